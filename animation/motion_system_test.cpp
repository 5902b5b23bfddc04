/*
 * Tests the motion system and the actor-instance code around it by driving PlayMotion and Update,
 * then checking recorded hooks, local transforms, node flags, matrices and manager lists against
 * values worked out by hand. RecordingHandler appends a short name for each event-handler hook to
 * the list that gHooks points at, so a test can check the order in which hooks fired. The fixture
 * sets gHooks before it installs the handler, builds a three-node chain actor, and offers helpers
 * for instances and one-track motions. TearDown deletes the instance before the motions and the
 * actor it refers to. The last test checks, bit for bit, the poses of the shared-key lane path
 * against the general path.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "animation/actor_instance.h"
#include "animation/actor_manager.h"
#include "animation/anim_manager.h"
#include "animation/controller.h"
#include "animation/anim_test_support.h"
#include "animation/event_manager.h"
#include "animation/layer_pass.h"
#include "animation/local_space_controller.h"
#include "animation/mesh.h"
#include "animation/motion_event_handler.h"
#include "animation/motion_instance.h"
#include "animation/motion_layer_system.h"
#include "animation/skeletal_motion.h"
#include "animation/update_scheduler.h"
#include "animation/vertex_attribute_layer.h"
#include "animation/world_pose.h"

namespace Anim {
namespace {

using AnimCore::Matrix;
using AnimCore::Quaternion;
using AnimCore::Vector3;

// Global because the handler is made by AnimCore::New with no constructor arguments. SetUp points
// it at the fixture's list and TearDown sets it back to null.
std::vector<std::string>* gHooks = nullptr;

// Each hook override records one fixed name, so a test can compare the sequence of hooks with an
// expected vector of strings.
class RecordingHandler final : public MotionEventHandler {
 public:
  // A hook that fires while gHooks is null, before SetUp or after TearDown has cleared it, is
  // dropped and not recorded.
  void Record(const char* hook) {
    if (gHooks != nullptr) gHooks->push_back(hook);
  }
  void OnPlayMotion(Motion*, const sMotionPlayInfo*) override { Record("play"); }
  void OnStartMotion(MotionInstance*, const sMotionPlayInfo*) override { Record("start"); }
  void OnDeleteMotionInstance(MotionInstance*) override { Record("delete"); }
  void OnStop(MotionInstance*) override { Record("stop"); }
  void OnHasLooped(MotionInstance*) override { Record("loop"); }
  void OnIsFrozenAtLastFrame(MotionInstance*) override { Record("frozen"); }
  void OnChangedPauseState(MotionInstance*) override { Record("pause"); }
  void OnChangedActiveState(MotionInstance*) override { Record("active"); }
  void OnStartBlending(MotionInstance*) override { Record("blend+"); }
  void OnStopBlending(MotionInstance*) override { Record("blend-"); }
  void OnQueueMotionInstance(MotionInstance*, const sMotionPlayInfo*) override { Record("queue"); }
  // Records "event " plus the parameter string; EventsIn later keeps only entries with that
  // prefix. push_back copies the temporary's characters into a new string before the temporary is
  // destroyed.
  void OnEvent(float, uint32_t, const char* parameters, ActorInstance*, MotionInstance*) override {
    Record((std::string("event ") + parameters).c_str());
  }
};

// Fixture shared by most tests: it owns the actor, at most one instance at a time, and every
// motion made through its helpers.
class MotionSystemTest : public testing::AnimTest {
 protected:
  void SetUp() override {
    testing::AnimTest::SetUp();
    gHooks = &hooks;
    // The handler is installed only after gHooks points at this test's list, so the hooks of the
    // setup itself land there.
    GetEventManager()->SetEventHandler(AnimCore::New<RecordingHandler>(MEMCATEGORY_MOTIONMISC));
    // root -> child -> tip
    actor = testing::MakeActor({{"root", -1}, {"child", 0}, {"tip", 1}});
  }
  // Deleted in dependency order: the instance first, since it plays the motions and refers to the
  // actor; then the motions; then the actor.
  void TearDown() override {
    AnimCore::Delete(instance);
    for (Motion* motion : motions) AnimCore::Delete(motion);
    AnimCore::Delete(actor);
    gHooks = nullptr;
    testing::AnimTest::TearDown();
  }
  // Stores the new instance in the fixture so TearDown deletes it. Loops that make several
  // instances delete the previous one and reset the field first.
  ActorInstance* MakeInstance(uint32_t flags = ActorInstance::kDefaultTransformDataFlags) {
    instance = AnimCore::New<ActorInstance>(MEMCATEGORY_ACTORINSTANCE, actor, flags);
    return instance;
  }
  // A motion of length maxTime moving node's position linearly from `from` to `to`.
  SkeletalMotion* MakeMotion(const char* node, Vector3 from, Vector3 to, float maxTime = 1.0f,
                             Quaternion rotation = Quaternion()) {
    // Every motion is named "m". Only its submotion's name ties it to a node of the actor.
    SkeletalMotion* motion = AnimCore::New<SkeletalMotion>(MEMCATEGORY_SKELETALMOTION, "m");
    SkeletalSubMotion* sub = AnimCore::New<SkeletalSubMotion>(MEMCATEGORY_SKELETALMOTION, node);
    // Two position keys, at 0 and at maxTime. With the linear interpolator a time t gives from +
    // (to - from) * t / maxTime; for example, from 0 to (2,0,0) over 2 s gives x equal to t.
    sub->CreatePositionTrack();
    sub->GetPositionTrack()->AddKey(0.0f, from);
    sub->GetPositionTrack()->AddKey(maxTime, to);
    sub->GetPositionTrack()->CreateLinearInterpolator();
    // No rotation track is made, so this pose rotation, stored in 16-bit form, is what the motion
    // gives for the node's rotation.
    sub->poseRotation = Compressed16BitQuaternion(rotation);
    motion->AddSubMotion(sub);
    // Sets the motion's length from its keys. With maxTime 0 both keys lie at 0 and the length is
    // 0, as AMotionWithoutLengthStaysAtTimeZero checks.
    motion->UpdateMaxTime();
    // Kept so TearDown can delete the motion after the instance that plays it.
    motions.push_back(motion);
    return motion;
  }
  // Returns a reference into the instance's own array. It is valid only until that instance is
  // deleted.
  const Transform& Local(uint32_t node) { return instance->GetTransformData().GetLocalTransforms()[node]; }

  std::vector<std::string> hooks;
  Actor* actor = nullptr;
  ActorInstance* instance = nullptr;
  std::vector<Motion*> motions;
};

// Compares each component within eps, which defaults to 1e-4.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The default play gives an active instance with target weight 1 and the hooks play, blend+,
// start. A queued play adds pause, active and queue instead of start, and the entry is not listed
// until an update starts it.
TEST_F(MotionSystemTest, HooksOfPlayQueueStartAndDeleteComeInOrder) {
  MakeInstance();
  SkeletalMotion* motion = MakeMotion("root", {}, {1, 0, 0});
  MotionSystem* system = instance->GetMotionSystem();
  hooks.clear();
  MotionInstance* now = system->PlayMotion(motion, nullptr);
  EXPECT_EQ(hooks, (std::vector<std::string>{"play", "blend+", "start"}));
  EXPECT_TRUE(now->IsActive());
  EXPECT_FLOAT_EQ(now->GetTargetWeight(), 1.0f);

  hooks.clear();
  sMotionPlayInfo info;
  // playNow 0 queues the motion: the instance comes back paused and stays outside the system's
  // list.
  info.playNow = 0;
  MotionInstance* queued = system->PlayMotion(motion, &info);
  EXPECT_EQ(hooks, (std::vector<std::string>{"play", "blend+", "pause", "active", "queue"}));
  EXPECT_TRUE(queued->IsPaused());
  EXPECT_FALSE(system->IsListed(queued));

  hooks.clear();
  now->Stop(0.3f);  // still at weight 0: its fade ends at once and it is deleted
  // Stopping the only listed instance leaves the system empty during this update, so the queued
  // entry is started and listed at once.
  instance->Update(0.1f, true);
  EXPECT_TRUE(system->IsListed(queued));  // on an empty system the queue starts at once
  EXPECT_EQ(system->GetNumMotionInstances(), 1u);
  EXPECT_EQ(hooks, (std::vector<std::string>{"stop", "blend-", "delete", "start", "pause", "active"}));

  sMotionPlayInfo additive;
  // Additive blending forces mixing. The test also expects PlayMotion to write mix = 1 back into
  // the caller's info struct.
  additive.blendMode = MotionInstance::BLENDMODE_ADDITIVE;
  EXPECT_TRUE(system->PlayMotion(motion, &additive)->IsMixing());
  EXPECT_EQ(additive.mix, 1);
  // A null motion gives a null instance.
  EXPECT_EQ(system->PlayMotion(nullptr, nullptr), nullptr);
}

// The instance list cannot grow: its category is refused on demand.
class MotionListOutOfMemoryTest : public MotionSystemTest {
 protected:
  // Gives the fixture the test allocator, and keeps a pointer to it so a test can choose which
  // memory category it refuses.
  AnimCore::MemoryAllocator* NewAllocator() override {
    allocator = new AnimCore::testing::TestAllocator();
    return allocator;
  }
  AnimCore::testing::TestAllocator* allocator = nullptr;
};

TEST_F(MotionListOutOfMemoryTest, AnInstanceTheListCannotTakeIsNeverHandedOut) {
  MakeInstance();
  SkeletalMotion* motion = MakeMotion("root", {}, {1, 0, 0});
  MotionSystem* system = instance->GetMotionSystem();

  // Played now: the instance is deleted and the caller gets none.
  hooks.clear();
  // From here on, growth of the instance list is refused.
  allocator->failCategory = MEMCATEGORY_MOTIONSYSTEM;
  EXPECT_EQ(system->PlayMotion(motion, nullptr), nullptr);
  // Neither start nor a listed instance follows play and blend+: the new instance is deleted and
  // the caller gets null.
  EXPECT_EQ(hooks, (std::vector<std::string>{"play", "blend+", "delete"}));
  EXPECT_EQ(system->GetNumMotionInstances(), 0u);

  // Queued: the entry waits (the caller's pointer stays good) until the list can
  // take it.
  allocator->failCategory = 0xFFFFFFFFu;
  // Queued while allocations still succeed, so the entry is made and the caller gets a pointer.
  sMotionPlayInfo later;
  later.playNow = 0;
  MotionInstance* queued = system->PlayMotion(motion, &later);
  ASSERT_NE(queued, nullptr);
  // List growth is refused again before the update that would start the queued entry.
  allocator->failCategory = MEMCATEGORY_MOTIONSYSTEM;
  hooks.clear();
  instance->Update(0.1f, false);
  ASSERT_EQ(system->GetMotionQueue()->GetNumEntries(), 1u);
  EXPECT_EQ(system->GetMotionQueue()->GetEntry(0).instance, queued);
  EXPECT_FALSE(system->IsListed(queued));
  EXPECT_TRUE(queued->IsPaused());
  // The failed start leaves the entry queued, paused and unlisted, and fires no hook, so the next
  // update can try again.
  EXPECT_EQ(hooks, std::vector<std::string>{});
  allocator->failCategory = 0xFFFFFFFFu;
  // With allocations allowed again, this update starts the entry: it leaves the queue, is listed
  // and unpaused, and start, pause, active fire.
  instance->Update(0.1f, false);
  EXPECT_EQ(system->GetMotionQueue()->GetNumEntries(), 0u);
  EXPECT_TRUE(system->IsListed(queued));
  EXPECT_FALSE(queued->IsPaused());
  EXPECT_EQ(hooks, (std::vector<std::string>{"start", "pause", "active"}));
}

// MotionInstance built directly, outside any system, so its own weight, stop, loop and freeze
// rules can be checked without an update of the actor.
TEST_F(MotionSystemTest, WeightsStopsLoopsAndFreezing) {
  MakeInstance();
  SkeletalMotion* motion = MakeMotion("root", {}, {2, 0, 0}, 2.0f);
  MotionInstance mi(motion, instance, -1);
  // With no blend time the weight jumps to its target, and the target is clamped to 1.
  mi.SetWeight(1.7f, 0.0f);
  EXPECT_FLOAT_EQ(mi.GetWeight(), 1.0f);
  // The target -2 is clamped to 0. Going from weight 1 to 0 over 0.5 s gives a delta of -2 per
  // second; unclamped it would be -6.
  mi.SetWeight(-2.0f, 0.5f);
  EXPECT_FLOAT_EQ(mi.GetWeightDelta(), -2.0f);
  // Stop with no fade time sets the weight to 0 at once, and the instance does not count as
  // stopping.
  mi.Stop(0.0f);
  EXPECT_FLOAT_EQ(mi.GetWeight(), 0.0f);
  EXPECT_FALSE(mi.IsStopping());
  mi.SetWeight(1.0f, 0.0f);
  // A fade time leaves the instance stopping until its weight reaches 0.
  mi.Stop(0.3f);
  EXPECT_TRUE(mi.IsStopping());

  sMotionPlayInfo info;
  // Two loops of a 2-second motion with freezing at the last frame: 4 seconds of play at most.
  info.numLoops = 2;
  info.freezeAtLastFrame = 1;
  mi.SetPlayInfo(info);
  mi.Unpause();
  hooks.clear();
  // Six steps of 1.5 s make 9 s, far past the 4 s of play. The clock holds at the end (2.0) in
  // loop 1, counting from 0, and the frozen hook fires once, not once per later update.
  for (int i = 0; i < 6; ++i) mi.Update(1.5f);
  EXPECT_FLOAT_EQ(mi.GetCurrentTime(), 2.0f);
  EXPECT_EQ(mi.GetCurrentLoop(), 1u);
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "frozen"), 1);
  EXPECT_TRUE(mi.HasFlag(MotionInstance::FLAG_FROZEN));
}

// With length 0 the clock stays at 0 for either speed sign and either play mode, so no wrap or
// division by the length is reached.
TEST_F(MotionSystemTest, AMotionWithoutLengthStaysAtTimeZero) {
  MakeInstance();
  SkeletalMotion* motion = MakeMotion("root", {}, {}, 0.0f);
  ASSERT_EQ(motion->GetMaxTime(), 0.0f);
  for (float speed : {1.0f, -1.0f}) {
    // The play modes are passed as the raw values 0 and 1.
    for (uint32_t mode : {0u, 1u}) {
      MotionInstance mi(motion, instance, -1);
      sMotionPlayInfo info;
      info.playSpeed = speed;
      info.playMode = mode;
      mi.SetPlayInfo(info);
      mi.Update(0.25f);
      EXPECT_EQ(mi.GetCurrentTime(), 0.0f) << speed << " " << mode;
    }
  }
}

// The first motion plays three 2-second loops. The queued one has a 0.2 s blend-in and must start
// only once the clock in the last loop reaches the threshold that the comment at the final update
// shows.
TEST_F(MotionSystemTest, QueuedMotionStartsInTheLastLoopBeforeTheEnd) {
  MakeInstance();
  SkeletalMotion* motion = MakeMotion("root", {}, {1, 0, 0}, 2.0f);
  MotionSystem* system = instance->GetMotionSystem();
  sMotionPlayInfo first;
  first.numLoops = 3;
  first.blendInTime = 0.0f;
  MotionInstance* primary = system->PlayMotion(motion, &first);
  sMotionPlayInfo next;
  next.playNow = 0;
  next.blendInTime = 0.2f;
  MotionInstance* queued = system->PlayMotion(motion, &next);
  // 2.5 s gives loop 1 at time 0.5; the next 2.0 s gives loop 2 at time 0.5, the last of the three
  // loops.
  instance->Update(2.5f, false);
  instance->Update(2.0f, false);  // loop 2 at time 0.5
  ASSERT_EQ(primary->GetCurrentLoop(), 2u);
  // Time 1.4 is still below 2.0 - (0.2 + 0.3) = 1.5, so the entry stays queued.
  instance->Update(0.9f, false);
  EXPECT_FALSE(system->IsListed(queued));
  instance->Update(0.1f, false);  // 1.5 >= 2.0 - (0.2 + 0.3)
  EXPECT_TRUE(system->IsListed(queued));
}

// Checks priority order and blending. b, at priority 1 and weight 0.5, blends over a: positions 2
// and 4 give 3. The rotations are the identity and -(0,0,s,s); their dot product is -s, so b's
// weight is negated before the blend.
TEST_F(MotionSystemTest, BlendsTwoAndThreeMotionsAndHonoursPriority) {
  MakeInstance();
  const float s = std::sqrt(0.5f);
  SkeletalMotion* a = MakeMotion("child", {2, 0, 0}, {2, 0, 0}, 1.0f, Quaternion(0, 0, 0, 1));
  SkeletalMotion* b = MakeMotion("child", {4, 0, 0}, {4, 0, 0}, 1.0f, Quaternion(0, 0, -s, -s));
  MotionSystem* system = instance->GetMotionSystem();
  sMotionPlayInfo info;
  info.blendInTime = 0.0f;
  system->PlayMotion(a, &info);
  info.targetWeight = 0.5f;
  info.priorityLevel = 1;
  system->PlayMotion(b, &info);
  instance->Update(0.0f, true);
  // b's rotation is -(0,0,s,s): the sign is corrected, then the blend normalised.
  ExpectNear(Local(1).position, {3, 0, 0});
  // The unnormalised blend is z = 0.5 * s and w = 0.5 + 0.5 * s, because both b terms pick up a
  // negated sign. len is the length of that quaternion, and the expected z and w are each divided
  // by it.
  const float len = std::sqrt(s * s * 0.25f + (0.5f + 0.5f * s) * (0.5f + 0.5f * s));
  EXPECT_NEAR(Local(1).rotation.z, 0.5f * s / len, 1e-5f);
  EXPECT_NEAR(Local(1).rotation.w, (0.5f + 0.5f * s) / len, 1e-5f);

  // A third, additive, moves the node by its offset from the bind pose at weight 0.5.
  SkeletalMotion* c = MakeMotion("child", {10, 0, 0}, {10, 0, 0});
  // Additive, so this instance mixes and does not replace what lies under it.
  info.blendMode = MotionInstance::BLENDMODE_ADDITIVE;
  info.priorityLevel = 2;
  system->PlayMotion(c, &info);
  instance->Update(0.0f, true);
  // The child's bind position is 0, so c's offset is 10. At weight 0.5 it adds 5 to the blended 3,
  // giving 8.
  ExpectNear(Local(1).position, {8, 0, 0});
  // The highest priority comes first in the list. The primary instance is b, because c carries the
  // mix flag.
  EXPECT_EQ(system->GetMotionInstance(0)->GetMotion(), c);
  EXPECT_EQ(system->GetPrimaryInstance()->GetMotion(), b);
}

// The frame's sampling and blending, node by node against a plain reference: the
// last key strictly before the time, the linear blend of the two keys (rotations
// expanded from their 16-bit form, the far one negated, then each component times
// 1 / length; a zero one becoming the identity), then the upper motion blended over
// the lower at its weight. Every track kind and a node without tracks take part,
// and the results must match to the bit.
TEST_F(MotionSystemTest, SampledAndBlendedPosesMatchAPlainReference) {
  // Keys of one track. values hold x, y, z, and also w for quaternion tracks.
  struct Keys {
    std::vector<float> times;
    std::vector<std::array<float, 4>> values;  // x, y, z (, w)
  };
  struct Node {
    const char* name;
    Keys position, rotation, scale, scaleRotation;
  };
  // Times shared by every track. A track with fewer values uses the leading times, so all tracks
  // of both motions agree on their key times.
  const std::vector<float> times = {0.0f, 0.3f, 0.45f, 1.1f, 1.6f, 2.0f};
  const auto keys = [&](std::vector<std::array<float, 4>> values) {
    return Keys{std::vector<float>(times.begin(), times.begin() + values.size()), std::move(values)};
  };
  // Lower motion: root with all four tracks; child with rotation keys in opposite
  // hemispheres and a zero stretch of rotation; tip untouched.
  const std::vector<Node> lower = {
      {"root", keys({{1, 2, 3}, {-1, 0.5f, 2}, {0.25f, 0, -4}, {3, 3, 3}, {0, 0, 0}, {1, 1, 1}}),
       keys({{0, 0, 0, 1}, {0.6f, 0, 0, 0.8f}, {-0.5f, 0.5f, -0.5f, 0.5f}, {0, 0.8f, 0, -0.6f}}),
       keys({{1, 1, 1}, {2, 0.5f, 1}, {1, 1, 3}}),
       keys({{0, 0, 0.6f, 0.8f}, {0, 0, -0.6f, -0.8f}, {0.36f, 0.48f, 0, 0.8f}})},
      {"child", keys({{0, 1, 0}, {0, 2, 0}}),
       keys({{0.1f, 0.2f, 0.3f, 0.927f}, {-0.1f, -0.2f, -0.3f, -0.927f}, {0, 0, 0, 0}, {0, 0, 0, 0},
             {0.7f, 0, 0.7f, 0.1414f}}),
       {}, {}},
  };
  // Upper motion: child and tip only, one key on the child's rotation.
  const std::vector<Node> upper = {
      {"child", keys({{5, 5, 5}, {-5, 0, 5}, {0, 0, 1}}), keys({{0.28f, 0.96f, 0, 0}}), {}, {}},
      {"tip", keys({{0, 0, 0}, {2, 2, 2}}), keys({{0, 0, 1, 0}, {0, 0, -0.6f, 0.8f}, {1, 0, 0, 0}}),
       keys({{1, 2, 3}, {3, 2, 1}}), keys({{0.8f, 0, 0, 0.6f}, {0, 0.8f, 0, 0.6f}})},
  };
  // Builds a motion from node descriptions and keeps it in motions, so TearDown deletes it.
  const auto make = [&](const std::vector<Node>& nodes) {
    SkeletalMotion* motion = AnimCore::New<SkeletalMotion>(MEMCATEGORY_SKELETALMOTION, "m");
    for (const Node& node : nodes) {
      SkeletalSubMotion* sub = AnimCore::New<SkeletalSubMotion>(MEMCATEGORY_SKELETALMOTION, node.name);
      // Generic lambda: if constexpr picks quaternion keys for a QuaternionKeyTrack and vector
      // keys for any other track type.
      const auto fill = [](auto* track, const Keys& k) {
        for (size_t i = 0; i < k.times.size(); ++i) {
          const auto& v = k.values[i];
          if constexpr (std::is_same_v<std::remove_pointer_t<decltype(track)>, QuaternionKeyTrack>) {
            track->AddKey(k.times[i], Quaternion(v[0], v[1], v[2], v[3]));
          } else {
            track->AddKey(k.times[i], Vector3(v[0], v[1], v[2]));
          }
        }
        track->CreateLinearInterpolator();
      };
      // A track is made only when the description has keys, and only filled when its creation
      // succeeds. A node with no keys gets no track at all.
      if (!node.position.times.empty() && sub->CreatePositionTrack()) fill(sub->GetPositionTrack(), node.position);
      if (!node.rotation.times.empty() && sub->CreateRotationTrack()) fill(sub->GetRotationTrack(), node.rotation);
      if (!node.scale.times.empty() && sub->CreateScaleTrack()) fill(sub->GetScaleTrack(), node.scale);
      if (!node.scaleRotation.times.empty() && sub->CreateScaleRotationTrack()) {
        fill(sub->GetScaleRotationTrack(), node.scaleRotation);
      }
      // Every submotion gets the same pose rotation. The reference rebuilds it through expand.
      sub->poseRotation = Compressed16BitQuaternion(Quaternion(0, 0.6f, 0, 0.8f));  // taken as it is
      motion->AddSubMotion(sub);
    }
    motion->UpdateMaxTime();
    motions.push_back(motion);
    return motion;
  };

  // The plain reference.
  const auto expand = [](float c) {
    // Models the 16-bit storage of rotation components: scaled by 32767, truncated toward zero to
    // int16, then scaled back. For example, 0.6 gives 19660.2, then 19660, then 19660 / 32767.
    return static_cast<float>(static_cast<int16_t>(c * 32767.0f)) * (1.0f / 32767.0f);
  };
  // A zero length gives the identity. So does a NaN length, because !(length > 0) is true for NaN.
  const auto normalise = [](Quaternion q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0f)) return Quaternion();
    const float inverse = 1.0f / length;
    return Quaternion(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse);
  };
  // Sign-corrected linear blend: when the dot product is negative, b's weight is negated so the
  // blend takes the shorter path. The result is not normalised here.
  const auto blendRotation = [](const Quaternion& a, const Quaternion& b, float t) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float tb = dot < 0.0f ? -t : t;
    return Quaternion(a.x * (1.0f - t) + b.x * tb, a.y * (1.0f - t) + b.y * tb, a.z * (1.0f - t) + b.z * tb,
                      a.w * (1.0f - t) + b.w * tb);
  };
  const auto lerp = [](const Vector3& a, const Vector3& b, float t) {
    return Vector3(a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t);
  };
  // The sampled value as {value, true}, or {_, false} without keys.
  const auto sample = [&](const Keys& k, float time, bool quaternion) -> std::pair<Quaternion, bool> {
    if (k.times.empty()) return {Quaternion(), false};
    const auto value = [&](size_t i) {
      const auto& v = k.values[i];
      return quaternion ? Quaternion(expand(v[0]), expand(v[1]), expand(v[2]), expand(v[3]))
                        : Quaternion(v[0], v[1], v[2], 0.0f);
    };
    // The start value, the key count, stays in place when no key lies at or after the time. The
    // last-value default below then applies.
    size_t at = k.times.size();
    for (size_t i = 0; i < k.times.size(); ++i) {
      if (k.times[i] >= time) {
        at = i > 0 ? i - 1 : 0;
        break;
      }
    }
    Quaternion result = value(k.times.size() - 1);
    if (at + 1 < k.times.size()) {
      const float t = (time - k.times[at]) / (k.times[at + 1] - k.times[at]);
      const Quaternion a = value(at);
      const Quaternion b = value(at + 1);
      if (quaternion) {
        result = blendRotation(a, b, t);
      } else {
        const Vector3 v = lerp({a.x, a.y, a.z}, {b.x, b.y, b.z}, t);
        result = Quaternion(v.x, v.y, v.z, 0.0f);
      }
    }
    // Only rotations are normalised. Positions and scales come back as they were blended.
    return {quaternion ? normalise(result) : result, true};
  };
  // A node's pose from one motion. Tracks it lacks fall back to position 0, the expanded pose
  // rotation, unit scale and a scale rotation whose w is expand(1.0f). A node that the motion does
  // not name at all takes the transform passed in as under.
  const auto pose = [&](const std::vector<Node>& nodes, uint32_t index, float time, const Transform& under) {
    const char* names[] = {"root", "child", "tip"};
    for (const Node& node : nodes) {
      if (std::strcmp(node.name, names[index]) != 0) continue;
      Transform t;
      const Quaternion poseRotation(expand(0), expand(0.6f), expand(0), expand(0.8f));
      const auto [position, hasPosition] = sample(node.position, time, false);
      const auto [rotation, hasRotation] = sample(node.rotation, time, true);
      const auto [scale, hasScale] = sample(node.scale, time, false);
      const auto [scaleRotation, hasScaleRotation] = sample(node.scaleRotation, time, true);
      t.position = hasPosition ? Vector3(position.x, position.y, position.z) : Vector3();
      t.rotation = hasRotation ? rotation : poseRotation;
      t.scale = hasScale ? Vector3(scale.x, scale.y, scale.z) : Vector3(1, 1, 1);
      t.scaleRotation = hasScaleRotation ? scaleRotation : Quaternion(0, 0, 0, expand(1.0f));
      return t;
    }
    return under;  // not animated by this motion
  };

  // Flags 0, so every sampled transform reaches the local transforms unfiltered and can be
  // compared exactly.
  MakeInstance(0);  // without change detection every transform is handed over as it is
  SkeletalMotion* a = make(lower);
  SkeletalMotion* b = make(upper);
  sMotionPlayInfo info;
  info.blendInTime = 0.0f;
  MotionInstance* first = instance->GetMotionSystem()->PlayMotion(a, &info);
  // The second motion is weighted 0.37 over the first, which is at full weight from its zero
  // blend-in.
  info.targetWeight = 0.37f;
  info.priorityLevel = 1;
  MotionInstance* second = instance->GetMotionSystem()->PlayMotion(b, &info);
  // Steps that land between keys, on a key, and wrap past the end.
  for (float step : {0.0f, 0.1f, 0.2f, 0.15f, 0.65f, 0.5f, 0.05f, 0.4f, 0.7f, 1.3f}) {
    instance->Update(step, true);
    const Transform* bind = actor->GetTransformData().GetBindTransforms();
    for (uint32_t n = 0; n < 3; ++n) {
      SCOPED_TRACE(::testing::Message() << "node " << n << " at " << first->GetCurrentTime());
      // The lower layer falls back to the bind pose. The upper one falls back to the lower result,
      // so a node the upper motion does not name blends the lower pose with itself.
      const Transform low = pose(lower, n, first->GetCurrentTime(), bind[n]);
      const Transform high = pose(upper, n, second->GetCurrentTime(), low);
      const float w = 0.37f;
      Transform expected;
      expected.position = lerp(low.position, high.position, w);
      expected.scale = lerp(low.scale, high.scale, w);
      expected.rotation = normalise(blendRotation(low.rotation, high.rotation, w));
      expected.scaleRotation = normalise(blendRotation(low.scaleRotation, high.scaleRotation, w));
      const Transform& got = Local(n);
      // Components are gathered into flat arrays so that each can be checked with exact float
      // equality.
      const float e[14] = {expected.rotation.x, expected.rotation.y, expected.rotation.z, expected.rotation.w,
                           expected.scaleRotation.x, expected.scaleRotation.y, expected.scaleRotation.z,
                           expected.scaleRotation.w, expected.position.x, expected.position.y,
                           expected.position.z, expected.scale.x, expected.scale.y, expected.scale.z};
      const float g[14] = {got.rotation.x, got.rotation.y, got.rotation.z, got.rotation.w,
                           got.scaleRotation.x, got.scaleRotation.y, got.scaleRotation.z,
                           got.scaleRotation.w, got.position.x, got.position.y,
                           got.position.z, got.scale.x, got.scale.y, got.scale.z};
      for (int i = 0; i < 14; ++i) EXPECT_EQ(g[i], e[i]) << "component " << i;
    }
  }
}

// Two plays of one motion at the default blend-in. The test expects the top instance to reach full
// weight within the second update; the lower one is then removed. The stopped top goes once its
// 0.3 s fade ends.
TEST_F(MotionSystemTest, FullWeightMotionRemovesTheOnesUnderItAndStoppedOnesGo) {
  MakeInstance();
  SkeletalMotion* a = MakeMotion("root", {}, {1, 0, 0});
  MotionSystem* system = instance->GetMotionSystem();
  system->PlayMotion(a, nullptr);
  MotionInstance* top = system->PlayMotion(a, nullptr);
  instance->Update(0.2f, true);
  EXPECT_EQ(system->GetNumMotionInstances(), 2u);  // still blending in
  instance->Update(0.2f, true);
  ASSERT_EQ(system->GetNumMotionInstances(), 1u);
  EXPECT_EQ(system->GetMotionInstance(0), top);
  top->Stop(0.3f);
  instance->Update(0.2f, true);
  EXPECT_EQ(system->GetNumMotionInstances(), 1u);
  instance->Update(0.2f, true);
  EXPECT_EQ(system->GetNumMotionInstances(), 0u);
}

// A node takes the motion's value only when the bit for the instance's LOD level is set in its
// mask. For example, mask 0x5 holds bits 0 and 2, so level 2 is on and level 3 is off. An off node
// keeps (7,7,7) when the instance owns its local transforms and gets the bind pose otherwise.
TEST_F(MotionSystemTest, NodesOutsideTheInstancesLevelOfDetailTakeTheDefaultOrKeepTheirTransform) {
  // The motion puts "child" at (3, 0, 0); its bind pose is (0, 1, 0); before the
  // update it holds (7, 7, 7).
  actor->GetTransformData().GetBindTransforms()[1].position = {0, 1, 0};
  SkeletalMotion* motion = MakeMotion("child", {3, 0, 0}, {3, 0, 0});
  struct Case {
    uint32_t level;
    uint32_t mask;
    bool enabled;
  };
  const Case cases[] = {
      {0, 0xFFFFFFFFu, true}, {0, 0x1, true},  {1, 0x1, false},          {1, 0x2, true},
      {2, 0x5, true},         {3, 0x5, false}, {31, 0x80000000u, true}, {0, 0x0, false},
  };
  // Flags 0 (the game's) leave 0x10 clear; the default flags set it.
  for (uint32_t flags : {0u, ActorInstance::kDefaultTransformDataFlags}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "flags " << flags << " level " << c.level << " mask "
                                        << c.mask);
      // Set on the actor's node before the instance is made, for each case.
      actor->GetNode(1)->SetLODMask(c.mask);
      MakeInstance(flags);
      instance->SetLODLevel(c.level);
      sMotionPlayInfo info;
      info.blendInTime = 0.0f;
      ASSERT_NE(instance->GetMotionSystem()->PlayMotion(motion, &info), nullptr);
      // Written after PlayMotion and before the update, so that an off node shows whether it kept
      // its transform.
      instance->GetTransformData().GetLocalTransforms()[1].position = {7, 7, 7};
      // The motion system's update is called directly, not through the instance.
      instance->GetMotionSystem()->Update(0.1f, true);
      const bool keeps = (flags & TransformData::OWN_LOCALTRANSFORMS) != 0;
      const Vector3 expected = c.enabled ? Vector3{3, 0, 0} : keeps ? Vector3{7, 7, 7} : Vector3{0, 1, 0};
      ExpectNear(Local(1).position, expected);
      // Every node is handed a transform, whichever it is.
      EXPECT_NE(instance->GetTransformData().GetNodeFlags()[1] & TransformData::NODEFLAG_WRITTEN, 0u);
      // Deleted and cleared here so the next case, and TearDown, never see it.
      AnimCore::Delete(instance);
      instance = nullptr;
    }
  }
}

// Under change detection a node is marked changed only when the new transform differs past the
// thresholds the case comments give. A move of 0.003 has squared distance 0.000009, within
// 0.00001, so it is not marked. The scale flag needs a scale component more than 0.0001 away from
// 1. Without detection every write counts as changed.
TEST_F(MotionSystemTest, NodeFlagsMarkChangedScaledAndWrittenNodes) {
  const Transform bind;  // identity, unit scale
  struct Case {
    const char* what;
    Vector3 position;
    Vector3 scale;
    float rotationZ;
    uint32_t detecting;  // flags with change detection
    uint32_t plain;      // without
  };
  using TD = TransformData;
  const Case cases[] = {
      {"same transform again", {0, 0, 0}, {1, 1, 1}, 0.0f, TD::NODEFLAG_WRITTEN,
       TD::NODEFLAG_CHANGED | TD::NODEFLAG_WRITTEN},
      // Squared distance 0.000009 is within 0.00001; 0.000016 is not.
      {"moved by 0.003", {0.003f, 0, 0}, {1, 1, 1}, 0.0f, TD::NODEFLAG_WRITTEN,
       TD::NODEFLAG_CHANGED | TD::NODEFLAG_WRITTEN},
      {"moved by 0.004", {0.004f, 0, 0}, {1, 1, 1}, 0.0f, TD::NODEFLAG_CHANGED | TD::NODEFLAG_WRITTEN,
       TD::NODEFLAG_CHANGED | TD::NODEFLAG_WRITTEN},
      {"rotation off by 0.00002", {0, 0, 0}, {1, 1, 1}, 0.00002f,
       TD::NODEFLAG_CHANGED | TD::NODEFLAG_WRITTEN, TD::NODEFLAG_CHANGED | TD::NODEFLAG_WRITTEN},
      // A scale within 0.0001 of 1 counts as none (and within the change threshold).
      {"scale 1.00009", {0, 0, 0}, {1.00009f, 1, 1}, 0.0f, TD::NODEFLAG_WRITTEN,
       TD::NODEFLAG_CHANGED | TD::NODEFLAG_WRITTEN},
      {"scale 1.0002 in z", {0, 0, 0}, {1, 1, 1.0002f}, 0.0f, TD::NODEFLAG_SCALED | TD::NODEFLAG_WRITTEN,
       TD::NODEFLAG_CHANGED | TD::NODEFLAG_SCALED | TD::NODEFLAG_WRITTEN},
      {"scale 2", {0, 0, 0}, {2, 1, 1}, 0.0f, TD::NODEFLAG_CHANGED | TD::NODEFLAG_SCALED | TD::NODEFLAG_WRITTEN,
       TD::NODEFLAG_CHANGED | TD::NODEFLAG_SCALED | TD::NODEFLAG_WRITTEN},
  };
  // Change detection needs both the local matrices (0x2) and the local transforms
  // (0x10) of the instance's own.
  const uint32_t detecting = TD::OWN_LOCALMATRICES | TD::OWN_LOCALTRANSFORMS;
  // Five flag sets. Only those holding both bits of detecting turn detection on.
  for (uint32_t flags : {detecting, ActorInstance::kDefaultTransformDataFlags, 0u,
                         uint32_t{TD::OWN_LOCALTRANSFORMS}, uint32_t{TD::OWN_LOCALMATRICES}}) {
    MakeInstance(flags);
    const bool detects = (flags & detecting) == detecting;
    EXPECT_EQ(instance->IsChangeDetectionOn(), detects);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", flags " << flags);
      instance->Update(0.0f, true);  // clears the flag words; the bind pose is in place
      ASSERT_EQ(instance->GetTransformData().GetNodeFlags()[1], 0u);
      Transform t = bind;
      t.position = c.position;
      t.scale = c.scale;
      t.rotation.z = c.rotationZ;
      // Writes node 1 directly. The flag word and the copy then depend on whether this instance
      // detects changes.
      instance->SetLocalTransform(1, t);
      EXPECT_EQ(instance->GetTransformData().GetNodeFlags()[1], detects ? c.detecting : c.plain);
      // An unchanged part is not copied under change detection.
      const bool copied = !detects || (c.detecting & TD::NODEFLAG_CHANGED) != 0;
      // Under detection an unchanged transform is not copied, so node 1 keeps the bind position 0.
      // In the 0.003 case the position stays 0, within 1e-7.
      ExpectNear(Local(1).position, copied ? c.position : Vector3{0, 0, 0}, 1e-7f);
    }
    AnimCore::Delete(instance);
    instance = nullptr;
  }
}

// Bind transforms chain a 90-degree turn about z at the child. The instance is placed at z = 5, so
// the world matrices, bounds and attachments can be worked out by hand.
TEST_F(MotionSystemTest, WorldMatricesOfAChainAndBoundsAndAttachments) {
  const float s = std::sqrt(0.5f);
  Transform* bind = actor->GetTransformData().GetBindTransforms();
  bind[0].position = {1, 0, 0};
  bind[1].position = {0, 2, 0};
  bind[1].rotation = Quaternion(0, 0, s, s);  // 90 degrees about z
  bind[2].position = {3, 0, 0};
  MakeInstance();
  instance->SetPosition({0, 0, 5});
  instance->Update(0.0f, true);
  // By hand: tip at (3,0,0) in child space; the child turns x into y: (0,3,0),
  // plus (0,2,0) and the root's (1,0,0), plus the instance's (0,0,5).
  const Matrix& tip = instance->GetTransformData().GetWorldMatrices()[2];
  // Row 3 of the matrix holds the translation and rows 0 to 2 the turned axes, as the x-axis check
  // on the next line shows.
  ExpectNear({tip(3, 0), tip(3, 1), tip(3, 2)}, {1, 5, 5});
  ExpectNear({tip(0, 0), tip(0, 1), tip(0, 2)}, {0, 1, 0});

  // The expected bounds span the three node origins, (1,0,5), (1,2,5) and (1,5,5), with no extent
  // in x or z.
  instance->CalcNodeBasedBounds(const_cast<AnimCore::AABB&>(instance->GetBounds()), 2);
  ExpectNear(instance->GetBounds().min, {1, 0, 5});
  ExpectNear(instance->GetBounds().max, {1, 5, 5});

  ActorInstance* prop = AnimCore::New<ActorInstance>(MEMCATEGORY_ACTORINSTANCE, actor);
  // Refused for node 3, which does not exist in this three-node actor, and for attaching the
  // instance to itself.
  EXPECT_FALSE(instance->AddAttachment(3, prop));
  EXPECT_FALSE(instance->AddAttachment(0, instance));
  ASSERT_TRUE(instance->AddAttachment(2, prop));
  // The prop is already attached, so a second attachment is refused, as is one back to the
  // instance, which would close a cycle.
  EXPECT_FALSE(instance->AddAttachment(1, prop));
  EXPECT_FALSE(prop->AddAttachment(0, instance));  // a cycle
  instance->Update(0.0f, true);
  prop->Update(0.0f, true);
  const Matrix& propRoot = prop->GetTransformData().GetWorldMatrices()[0];
  // The prop's root (1,0,0) in the tip's frame (x turned into y) at (1,5,5).
  ExpectNear({propRoot(3, 0), propRoot(3, 1), propRoot(3, 2)}, {1, 6, 5});
  EXPECT_EQ(prop->FindAttachmentRoot(), instance);
  // Deleting the instance detaches the prop, leaving it unattached at depth 0 with an identity
  // parent transform. The fixture then deletes the prop.
  AnimCore::Delete(instance);
  instance = prop;
  EXPECT_EQ(prop->GetAttachedTo(), nullptr);
  EXPECT_EQ(prop->GetAttachmentDepth(), 0);
  EXPECT_TRUE(prop->GetParentTransform().IsIdentity(0.0f));

  // An unknown bounds type logs this message.
  instance->UpdateBounds(0, 7, 1);
  EXPECT_TRUE(Logged("*** ActorInstance::UpdateBounds() - Unknown boundsType specified! (7) ***"));
}

// With root node 0 repositioning, the root's motion moves the instance's position and the root's
// local position stays at 0. At 1.5 s the walk from 0 to 4 over 2 s gives z = 3.
TEST_F(MotionSystemTest, RepositioningAddsRootMovementAcrossTheLoop) {
  actor->SetRepositioningNode(0);
  MakeInstance();
  SkeletalMotion* walk = MakeMotion("root", {0, 0, 0}, {0, 0, 4}, 2.0f);
  sMotionPlayInfo info;
  info.blendInTime = 0.0f;
  instance->GetMotionSystem()->PlayMotion(walk, &info);
  instance->Update(1.5f, true);
  ExpectNear(instance->GetPosition(), {0, 0, 3});
  // The step crosses the loop's end. The root movement on each side is added, 1 + 1, so z goes
  // from 3 to 5 and does not jump back to the start.
  instance->Update(1.0f, true);  // 1.5 -> 2.0 (1 unit), then 0 -> 0.5 (1 unit)
  ExpectNear(instance->GetPosition(), {0, 0, 5});
  ExpectNear(Local(0).position, {0, 0, 0});
}

// Local-space controller whose pose is the input with node 1 set to (7,7,7), so the test can see
// that its pose reaches the instance.
class TestLocalController final : public LocalSpaceController {
 public:
  using LocalSpaceController::LocalSpaceController;
  uint32_t GetType() const override { return 77; }
  const char* GetTypeString() const override { return "TestLocalController"; }
  void Update() override {}
  void CreateMotionLinks(Actor*, MotionInstance* instance) override { instance->GetLinks()[1] = 0; }
  void UpdatePose(const AnimCore::Array<Transform>& in, AnimCore::Array<Transform>& out,
                  MotionInstance*) override {
    out = in;
    out[1].position = {7, 7, 7};
  }
};

// Activating the controller plays a motion instance in the instance's system. Deleting the
// controller removes that instance, even while it is still fading out.
TEST_F(MotionSystemTest, LocalSpaceControllerPlaysItsPoseAndLeavesNoInstanceBehind) {
  MakeInstance();
  auto* controller = AnimCore::New<TestLocalController>(MEMCATEGORY_LOCALSPACECONTROLLER, instance);
  controller->Activate(5, 0.0f);
  MotionSystem* system = instance->GetMotionSystem();
  ASSERT_EQ(system->GetNumMotionInstances(), 1u);
  instance->Update(0.1f, true);
  ExpectNear(Local(1).position, {7, 7, 7});
  controller->Deactivate(0.3f);
  EXPECT_TRUE(system->GetMotionInstance(0)->IsStopping());
  // The update after the deletion runs on an empty system.
  AnimCore::Delete(controller);  // its motion dies with it: so does the instance
  EXPECT_EQ(system->GetNumMotionInstances(), 0u);
  instance->Update(0.1f, true);
}

// Keeps only the hooks that start with "event ", minus that prefix. rfind with position 0 checks
// only the start of the string.
std::vector<std::string> EventsIn(const std::vector<std::string>& hooks) {
  std::vector<std::string> events;
  for (const std::string& hook : hooks) {
    if (hook.rfind("event ", 0) == 0) events.push_back(hook.substr(6));
  }
  return events;
}

// Backward play starts at the end and counts down. The motion's x equals its time, so the local
// root position shows the clock.
TEST_F(MotionSystemTest, BackwardPlayRunsTheClockDownAndWrapsAtZero) {
  MakeInstance();
  SkeletalMotion* motion = MakeMotion("root", {}, {2, 0, 0}, 2.0f);  // x equals the time
  sMotionPlayInfo info;
  info.blendInTime = 0.0f;
  info.playMode = MotionInstance::PLAYMODE_BACKWARD;
  MotionInstance* mi = instance->GetMotionSystem()->PlayMotion(motion, &info);
  EXPECT_FLOAT_EQ(mi->GetCurrentTime(), 2.0f);
  struct Step {
    float dt;
    float time;
    uint32_t loop;
  };
  // 2.0 -> 1.5 -> 0.5 -> (-0.5 wraps to) 1.5 -> 1.2
  for (const Step& step : {Step{0.5f, 1.5f, 0}, Step{1.0f, 0.5f, 0}, Step{1.0f, 1.5f, 1},
                           Step{0.3f, 1.2f, 1}}) {
    instance->Update(step.dt, true);
    EXPECT_NEAR(mi->GetCurrentTime(), step.time, 1e-5f);
    EXPECT_NEAR(mi->GetTimeDelta(), -step.dt, 1e-6f);
    EXPECT_EQ(mi->GetCurrentLoop(), step.loop);
    ExpectNear(Local(0).position, {step.time, 0, 0});
  }
  // The total play time adds the step sizes: 0.5 + 1.0 + 1.0 + 0.3 = 2.8.
  EXPECT_NEAR(mi->GetTotalPlayTime(), 2.8f, 1e-5f);

  // One loop backward with freezing holds at time 0 and reports it once.
  MotionInstance once(motion, instance, -1);
  info.numLoops = 1;
  info.freezeAtLastFrame = 1;
  once.SetPlayInfo(info);
  once.Unpause();
  hooks.clear();
  for (int i = 0; i < 3; ++i) once.Update(1.5f);
  // The clock holds at 0 with a time delta of 0, the loop counter stays 0, and the frozen hook
  // fires once.
  EXPECT_EQ(once.GetCurrentTime(), 0.0f);
  EXPECT_EQ(once.GetCurrentLoop(), 0u);
  EXPECT_EQ(once.GetTimeDelta(), 0.0f);
  EXPECT_TRUE(once.HasFlag(MotionInstance::FLAG_FROZEN));
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "frozen"), 1);
}

TEST_F(MotionSystemTest, MotionEventsFireThroughTheInstanceInBothDirections) {
  MakeInstance();
  // The event type must be registered before events of type "sound" can be added to the motion's
  // table.
  ASSERT_NE(GetEventManager()->RegisterEventType("sound", kInvalidIndex), kInvalidIndex);
  SkeletalMotion* motion = MakeMotion("root", {}, {2, 0, 0}, 2.0f);
  motion->GetEventTable().AddEvent(0.0f, "sound", "start");
  motion->GetEventTable().AddEvent(1.0f, "sound", "middle");
  motion->GetEventTable().AddEvent(2.0f, "sound", "end");

  sMotionPlayInfo info;
  info.blendInTime = 0.0f;
  MotionInstance forward(motion, instance, -1);
  forward.SetPlayInfo(info);
  forward.Unpause();
  hooks.clear();
  // Forward ranges include the start and exclude the end, except when a wrap reaches the end: then
  // the event at 2.0 fires, followed by the one at 0.
  forward.Update(1.5f);  // [0, 1.5)
  EXPECT_EQ(EventsIn(hooks), (std::vector<std::string>{"start", "middle"}));
  hooks.clear();
  forward.Update(1.0f);  // the wrap: [1.5, end], then [0, 0.5)
  EXPECT_EQ(EventsIn(hooks), (std::vector<std::string>{"end", "start"}));

  info.playMode = MotionInstance::PLAYMODE_BACKWARD;
  MotionInstance backward(motion, instance, -1);
  backward.SetPlayInfo(info);
  backward.Unpause();
  hooks.clear();
  // Backward ranges exclude the lower bound and include the upper one. Across a wrap the part down
  // to 0 includes 0, so "start" fires before "end".
  backward.Update(0.5f);  // (1.5, 2]
  backward.Update(1.0f);  // (0.5, 1.5]
  backward.Update(1.0f);  // the wrap: [0, 0.5) forward, then (1.5, 2]
  EXPECT_EQ(EventsIn(hooks), (std::vector<std::string>{"end", "middle", "start", "end"}));

  // Below the weight threshold, paused, or with events off: nothing fires.
  struct Case {
    float weight;
    bool paused;
    uint8_t events;
  };
  // Three cases that fire no event: weight 0.25 under the 0.5 threshold, a paused instance, and
  // events switched off.
  for (const Case& c : {Case{0.25f, false, 1}, Case{1.0f, true, 1}, Case{1.0f, false, 0}}) {
    sMotionPlayInfo quiet;
    quiet.blendInTime = 0.0f;
    quiet.targetWeight = c.weight;
    quiet.eventWeightThreshold = 0.5f;
    quiet.enableMotionEvents = c.events;
    MotionInstance mi(motion, instance, -1);
    mi.SetPlayInfo(quiet);
    if (c.paused) mi.Pause();
    else mi.Unpause();
    hooks.clear();
    mi.Update(1.5f);
    EXPECT_TRUE(EventsIn(hooks).empty()) << c.weight << " " << c.paused;
  }
}

// Retargeting in CalcNodeTransform. The root's y is adjusted from the bind heights plus the
// offset. Other nodes add the actor's bind position minus the submotion's, and the same for scale.
TEST_F(MotionSystemTest, RetargetingThroughCalcNodeTransform) {
  Transform* bind = actor->GetTransformData().GetBindTransforms();
  bind[0].position = {0, 2, 0};
  bind[1].position = {1, 3, 0};
  bind[1].scale = {2, 2, 2};
  MakeInstance();
  SkeletalMotion* motion = MakeMotion("root", {0, 0, 0}, {0, 4, 0});
  SkeletalSubMotion* child = AnimCore::New<SkeletalSubMotion>(MEMCATEGORY_SKELETALMOTION, "child");
  child->posePosition = Vector3(5, 5, 5);
  child->bindPosition = {1, 1, 1};
  child->bindScale = {1.5f, 1, 1};
  ASSERT_TRUE(motion->AddSubMotion(child));
  MotionInstance mi(motion, instance, -1);
  sMotionPlayInfo info;
  info.retargetRootIndex = 0;
  info.retargetRootOffset = 0.5f;
  info.retarget = 1;
  mi.SetPlayInfo(info);
  // The links must exist before CalcNodeTransform can find each node's submotion.
  motion->CreateMotionLinks(actor, &mi);

  Transform out;
  // Without retargeting the root's y at 0.5 s is the sampled 2, half of 4.
  motion->CalcNodeTransform(&mi, out, actor, 0, 0.5f, false);
  ExpectNear(out.position, {0, 2, 0});
  // The root: y scaled by its own bind height, 2 / 2 * 0.5.
  motion->CalcNodeTransform(&mi, out, actor, 0, 0.5f, true);
  ExpectNear(out.position, {0, 2.5f, 0});
  // Others: the actor's bind position minus the submotion's, and the same for scale.
  motion->CalcNodeTransform(&mi, out, actor, 1, 0.0f, true);
  // The actor's bind (1,3,0) minus the submotion's (1,1,1) gives (0,2,-1), added to the pose
  // (5,5,5). The scales work the same way: (2,2,2) - (1.5,1,1) + 1 gives (1.5,2,2).
  ExpectNear(out.position, {5 + 0, 5 + 2, 5 - 1});
  ExpectNear(out.scale, {1 + 0.5f, 1 + 1, 1 + 1});
  // A node the motion does not animate gives the instance's current local transform.
  instance->SetLocalPosition(2, {9, 8, 7});
  // The tip is not named by the motion, so the instance's own current local transform comes back.
  motion->CalcNodeTransform(&mi, out, actor, 2, 0.5f, true);
  ExpectNear(out.position, {9, 8, 7});

  // A root without bind height gets exactly the offset.
  instance->GetTransformData().GetBindTransforms()[0].position = {0, 0, 0};
  motion->CalcNodeTransform(&mi, out, actor, 0, 0.5f, true);
  ExpectNear(out.position, {0, 2.5f, 0});
  info.retargetRootOffset = -1.25f;
  mi.SetPlayInfo(info);
  // At 0.25 s the sampled y is 1. With the offset -1.25 the result is -0.25.
  motion->CalcNodeTransform(&mi, out, actor, 0, 0.25f, true);
  ExpectNear(out.position, {0, 1 - 1.25f, 0});
}

// Counts its runs, so the test can tell which updates ran it.
class CountingController final : public WorldSpaceController {
 public:
  using WorldSpaceController::WorldSpaceController;
  uint32_t GetType() const override { return 99; }
  const char* GetTypeString() const override { return "CountingController"; }
  Controller* Clone() override { return nullptr; }
  void Update(WorldPose&, float) override { ++runs; }
  int runs = 0;
};

// The fixture's actor is replaced by a five-node tree. The new actor is the one TearDown deletes.
TEST_F(MotionSystemTest, ControllerNodeMasksAndWeights) {
  AnimCore::Delete(actor);
  // root -> a -> a1, root -> b, a -> a2
  actor = testing::MakeActor({{"root", -1}, {"a", 0}, {"a1", 1}, {"b", 0}, {"a2", 1}});
  MakeInstance();
  auto* controller = AnimCore::New<CountingController>(MEMCATEGORY_WORLDSPACECONTROLLER, instance);
  const auto mask = [&] {
    std::vector<int> values;
    for (uint32_t i = 0; i < controller->GetNodeMask().GetLength(); ++i) {
      values.push_back(controller->GetNodeMask()[i]);
    }
    return values;
  };
  EXPECT_EQ(mask(), (std::vector<int>{0, 0, 0, 0, 0}));
  // Sets node a and its whole subtree, a1 and a2, to the value; b is untouched.
  controller->SetNodeMaskRecursive(1, 1);
  EXPECT_EQ(mask(), (std::vector<int>{0, 1, 1, 0, 1}));
  controller->SetNodeMaskRecursive(3, 4);
  controller->SetNodeMaskRecursive(2, 0);
  // Index 5 is past the last node, so the mask is left as it was.
  controller->SetNodeMaskRecursive(5, 9);  // out of range: nothing
  EXPECT_EQ(mask(), (std::vector<int>{0, 1, 0, 4, 1}));
  controller->SetNodeMaskRecursive(0, 2);
  EXPECT_EQ(mask(), (std::vector<int>{2, 2, 2, 2, 2}));

  ASSERT_TRUE(instance->AddWorldSpaceController(controller));
  instance->Update(0.1f, true);
  // A controller starts at weight 0 and is not run while its weight is 0.
  EXPECT_EQ(controller->runs, 0);  // weight 0 after construction
  controller->Activate(0.3f);
  instance->Update(0.2f, true);
  // Activated over 0.3 s, so after 0.2 s the weight is 0.2 / 0.3 = 2/3.
  EXPECT_NEAR(controller->GetWeight(), 2.0f / 3.0f, 1e-5f);
  instance->Update(0.2f, true);  // passes the target: stops at exactly 1
  EXPECT_EQ(controller->GetWeight(), 1.0f);
  EXPECT_FALSE(controller->IsBlending());
  EXPECT_EQ(controller->runs, 2);
  // A 0.2 s fade: 0.5 after 0.1 s, which still runs, then 0, which does not, so the count ends at
  // 3.
  controller->Deactivate(0.2f);
  instance->Update(0.1f, true);
  instance->Update(0.1f, true);  // reaches 0 here and is not run
  EXPECT_EQ(controller->GetWeight(), 0.0f);
  EXPECT_EQ(controller->runs, 3);
}

// Moves the world matrices of the nodes its mask selects by `shift`.
class ShiftController final : public WorldSpaceController {
 public:
  using WorldSpaceController::WorldSpaceController;
  uint32_t GetType() const override { return 98; }
  const char* GetTypeString() const override { return "ShiftController"; }
  Controller* Clone() override { return nullptr; }
  void Update(WorldPose& pose, float) override {
    for (uint32_t i = 0; i < pose.GetNumNodes(); ++i) {
      if (GetNodeMask()[i] == 0) continue;
      pose.GetMatrices()[i](3, 0) += shift.x;
      pose.GetMatrices()[i](3, 1) += shift.y;
      pose.GetMatrices()[i](3, 2) += shift.z;
    }
  }
  Vector3 shift;
};

// A world-space shift of the child's subtree must come back as local transforms. The root turns x
// into y, so a world x shift shows up as negative y in the root's frame.
TEST_F(MotionSystemTest, WorldSpaceControllersBlendBackIntoLocalTransforms) {
  const float s = std::sqrt(0.5f);
  Transform* bind = actor->GetTransformData().GetBindTransforms();
  bind[0].position = {1, 0, 0};
  bind[0].rotation = Quaternion(0, 0, s, s);  // x turns into y
  bind[1].position = {0, 2, 0};
  bind[2].position = {3, 0, 0};
  MakeInstance();
  instance->Update(0.0f, true);
  auto* controller = AnimCore::New<ShiftController>(MEMCATEGORY_WORLDSPACECONTROLLER, instance);
  controller->SetNodeMaskRecursive(1, 1);  // child and tip move as one
  controller->shift = {4, 0, 10};
  ASSERT_TRUE(instance->AddWorldSpaceController(controller));

  struct Case {
    float weight;
    Vector3 child;  // by hand: the world shift turned back into the root's frame
  };
  // The root maps x to y, so a world shift (4, 0, 10) is (0, -4, 10) in its frame.
  for (const Case& c : {Case{1.0f, {0, 2 - 4, 10}}, Case{0.25f, {0, 2 - 1, 2.5f}}, Case{0.0f, {0, 2, 0}}}) {
    instance->SetLocalPosition(1, {0, 2, 0});
    instance->Update(0.0f, true);
    controller->SetWeight(c.weight, 0.0f);
    instance->Update(0.0f, true);
    ExpectNear(Local(1).position, c.child);
    // The tip moved with its parent, so its local transform is unchanged and the shift lands once,
    // on the child.
    ExpectNear(Local(2).position, {3, 0, 0});  // unchanged relative to its moved parent
    ExpectNear(Local(0).position, {1, 0, 0});  // not selected
    // A pure translation leaves the child's rotation the identity, up to sign.
    EXPECT_NEAR(std::fabs(Local(1).rotation.w), 1.0f, 1e-5f);
  }
}

// The unit quad in the mesh's z = 0 plane.
Mesh* MakeUnitQuad() {
  // A mesh of four vertices at the corners (0,0), (1,0), (1,1) and (0,1), split into two triangles
  // by the index list.
  Mesh* mesh = AnimCore::New<Mesh>(MEMCATEGORY_MESH, 4u, 2u, 4u);
  const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(mesh->GetIndices(), indices, sizeof(indices));
  const float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  auto* layer = AnimCore::New<VertexAttributeLayerAbstractData>(MEMCATEGORY_VERTEXATTRIBUTELAYER, 4u,
                                                                uint32_t{LAYERTYPE_POSITIONS}, 12u, true);
  std::memcpy(layer->GetOriginalData(), positions, sizeof(positions));
  // Copies the original positions into the layer's current data, which hit tests read.
  layer->ResetToOriginalData();
  mesh->AddVertexAttributeLayer(layer);
  return mesh;
}

// Both quads lie in the instance's space, moved to x = 5; the child's quad is at world z = 2 and
// the tip's at z = 4. The result is the first node that is hit in index order, not the nearest
// one.
TEST_F(MotionSystemTest, MeshHitTestReturnsTheFirstNodeHitInIndexOrder) {
  Transform* bind = actor->GetTransformData().GetBindTransforms();
  bind[1].position = {0, 0, 2};  // child's quad at world z = 2
  bind[2].position = {0, 0, 2};  // tip's quad at world z = 4
  actor->GetNode(1)->SetMesh(0, MakeUnitQuad());
  actor->GetNode(2)->SetMesh(0, MakeUnitQuad());
  MakeInstance();
  instance->SetPosition({5, 0, 0});
  instance->Update(0.0f, true);

  struct Case {
    Vector3 from, to;
    uint32_t lod;
    int node;  // -1: no hit
  };
  const Case cases[] = {
      {{5.5f, 0.5f, 10}, {5.5f, 0.5f, -10}, 0, 1},  // through both: the child, though the tip is nearer
      {{5.5f, 0.5f, 3}, {5.5f, 0.5f, 10}, 0, 2},    // only the tip's quad lies on the segment
      {{5.5f, 0.5f, 10}, {5.5f, 0.5f, 5}, 0, -1},   // stops short of both
      {{0.5f, 0.5f, 10}, {0.5f, 0.5f, -10}, 0, -1}, // where the quads would be without the instance's move
      {{5.5f, 0.5f, 10}, {5.5f, 0.5f, -10}, 1, -1}, // no meshes at LOD 1
  };
  for (const Case& c : cases) {
    // Each segment runs from `from` to `to`. A quad only counts when the segment reaches it.
    const Node* hit = instance->IntersectsMesh(c.lod, AnimCore::Ray(c.from, c.to));
    EXPECT_EQ(hit, c.node < 0 ? nullptr : actor->GetNode(static_cast<uint32_t>(c.node)))
        << "from z " << c.from.z << " to z " << c.to.z << " x " << c.from.x << " lod " << c.lod;
  }
}

// An instance shares its actor's materials through reference-counted pointers. It lists the actor
// itself as dependency 0 with kind 2, and then the actor's own dependencies.
TEST_F(MotionSystemTest, InstanceSharesMaterialsPerLODAndListsItsDependencies) {
  Actor* other = testing::MakeActor({{"a", -1}}, "other");
  ASSERT_TRUE(actor->AddDependency(other, 1));
  ASSERT_TRUE(actor->AddMaterial(0, AnimCore::New<Material>(MEMCATEGORY_MATERIAL)));
  ASSERT_TRUE(actor->AddMaterial(0, AnimCore::New<Material>(MEMCATEGORY_MATERIAL)));
  AnimCore::Array<AnimCore::Pointer<Material>>& shared = *actor->GetMaterialPointers(0);
  MakeInstance();

  ASSERT_EQ(instance->GetNumDependencies(), 2u);
  EXPECT_EQ(instance->GetDependency(0).actor, actor);
  EXPECT_EQ(instance->GetDependency(0).kind, 2u);
  EXPECT_EQ(instance->GetDependency(1).actor, other);
  EXPECT_EQ(instance->GetDependency(1).kind, 1u);

  ASSERT_EQ(instance->GetNumLODs(), 1u);
  ASSERT_EQ(instance->GetNumLODMaterials(0), 2u);
  EXPECT_EQ(instance->GetMaterial(0, 1), actor->GetMaterial(0, 1));
  // One reference is held by the actor and one by the instance.
  EXPECT_EQ(shared[0].GetReferenceCount(), 2u);  // shared, not copied

  // Growing the count fills the new slots with null and keeps the existing shared entries. Reading
  // past the end also gives null.
  ASSERT_TRUE(instance->SetLODMaterialCount(0, 4));
  EXPECT_EQ(instance->GetNumLODMaterials(0), 4u);
  EXPECT_EQ(instance->GetMaterial(0, 0), actor->GetMaterial(0, 0));
  EXPECT_EQ(instance->GetMaterial(0, 3), nullptr);
  EXPECT_EQ(instance->GetMaterial(0, 4), nullptr);  // out of range reads as none

  // Shrinking to one drops the instance's reference to the second material, leaving only the
  // actor's.
  ASSERT_TRUE(instance->SetLODMaterialCount(0, 1));
  EXPECT_EQ(instance->GetNumLODMaterials(0), 1u);
  EXPECT_EQ(shared[0].GetReferenceCount(), 2u);
  EXPECT_EQ(shared[1].GetReferenceCount(), 1u);  // the dropped reference was released

  // LOD 1 does not exist, so the call fails and the count reads as 0.
  EXPECT_FALSE(instance->SetLODMaterialCount(1, 3));  // the actor has one LOD
  EXPECT_EQ(instance->GetNumLODMaterials(1), 0u);

  // Deleting the instance releases its remaining shared reference. The fixture field is cleared
  // first so TearDown does not delete it again.
  AnimCore::Delete(std::exchange(instance, nullptr));
  EXPECT_EQ(shared[0].GetReferenceCount(), 1u);
  AnimCore::Delete(other);
}

// Records every add and remove as '+' or '-' with the instance, so the test can check what
// attaching and detaching tell the scheduler.
class RecordingScheduler final : public UpdateScheduler {
 public:
  explicit RecordingScheduler(std::vector<std::pair<char, ActorInstance*>>* calls) : mCalls(calls) {}
  const char* GetTypeString() const override { return "RecordingScheduler"; }
  uint32_t GetType() const override { return 99; }
  void AddActorInstance(ActorInstance* instance) override { mCalls->push_back({'+', instance}); }
  void RemoveActorInstance(ActorInstance* instance) override { mCalls->push_back({'-', instance}); }

 private:
  std::vector<std::pair<char, ActorInstance*>>* mCalls;
};

TEST_F(MotionSystemTest, ManagerListsInstancesAndAttachingInformsTheScheduler) {
  using Calls = std::vector<std::pair<char, ActorInstance*>>;
  Calls calls;
  ActorManager* manager = GetActorManager();
  manager->SetScheduler(AnimCore::New<RecordingScheduler>(MEMCATEGORY_UPDATESCHEDULER, &calls));
  // An instance can be made only for a registered actor.
  EXPECT_EQ(manager->CreateActorInstance(actor), nullptr);  // not registered
  ASSERT_TRUE(manager->RegisterActor(actor));

  ActorInstance* a = manager->CreateActorInstance(actor);
  ActorInstance* b = manager->CreateActorInstance(actor);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  instance = a;  // the fixture deletes it
  // The instance refers to the registered actor, not a copy of it.
  EXPECT_EQ(a->GetActor(), actor);  // no clones: always the actor itself
  ASSERT_EQ(manager->GetNumActorInstances(), 2u);
  EXPECT_EQ(manager->GetActorInstance(0), a);
  EXPECT_EQ(manager->GetActorInstance(1), b);
  EXPECT_EQ(manager->GetNumRootActorInstances(), 2u);
  // Updating the registration of an instance that is already a root does not list it twice.
  manager->UpdateActorInstanceRegistration(a);  // already a root: listed once
  EXPECT_EQ(manager->GetNumRootActorInstances(), 2u);
  EXPECT_TRUE(calls.empty());

  // Node 99 does not exist. The refused attachment changes no list and informs no scheduler.
  EXPECT_FALSE(a->AddAttachment(99, b));
  EXPECT_TRUE(calls.empty());  // a refused attachment tells nobody
  a->SetIsEnabled(true);
  ASSERT_TRUE(a->AddAttachment(1, b));
  // Attaching b to the enabled a takes both out of the scheduler and adds a back. b is then no
  // root, and only a remains in the root list.
  EXPECT_EQ(calls, (Calls{{'-', a}, {'-', b}, {'+', a}}));
  ASSERT_EQ(manager->GetNumRootActorInstances(), 1u);
  EXPECT_EQ(manager->GetRootActorInstance(0), a);
  EXPECT_EQ(manager->GetNumActorInstances(), 2u);

  calls.clear();
  Attachment* record = a->GetAttachment(0);
  // With false the record is not deleted, so the test deletes it. Both instances go back to the
  // scheduler and the root list.
  a->RemoveAttachment(0, false);  // the record stays ours
  EXPECT_EQ(calls, (Calls{{'-', a}, {'+', a}, {'+', b}}));
  EXPECT_EQ(manager->GetNumRootActorInstances(), 2u);
  AnimCore::Delete(record);

  a->SetIsEnabled(false);
  ASSERT_TRUE(a->AddAttachment(0, b));
  calls.clear();
  // Deleting an attached instance removes it from a's attachments, from the scheduler and from
  // both manager lists; a is taken out and added back.
  AnimCore::Delete(b);  // leaves a's attachments and both lists
  EXPECT_EQ(a->GetNumAttachments(), 0u);
  EXPECT_EQ(calls, (Calls{{'-', a}, {'+', a}, {'-', b}}));
  ASSERT_EQ(manager->GetNumActorInstances(), 1u);
  EXPECT_EQ(manager->GetActorInstance(0), a);
  EXPECT_EQ(manager->GetNumRootActorInstances(), 1u);

  // Deleting the last instance empties both manager lists. The field is cleared so TearDown does
  // not delete it again.
  AnimCore::Delete(std::exchange(instance, nullptr));
  EXPECT_EQ(manager->GetNumActorInstances(), 0u);
  EXPECT_EQ(manager->GetNumRootActorInstances(), 0u);
}

}  // namespace
}  // namespace Anim

namespace Anim {
namespace {

// A rotation track blended by holding each key until the next: any interpolator but
// the linear one keeps a motion off the shared key path.
class StepInterpolator final : public Interpolator<Quaternion, Compressed16BitQuaternion> {
 public:
  using Interpolator::Interpolator;
  // The time argument is ignored, so the result is the stored key value at keyIndex.
  Quaternion Interpolate(uint32_t keyIndex, float) const override {
    return mTrack->GetKeys()[keyIndex].GetValue();
  }
  uint32_t GetType() const override { return 2; }
  const char* GetTypeString() const override { return "StepInterpolator"; }
};

// The layers sampled with shared key times against the same layers on the general
// path: two actors alike, one playing each motion, the other its twin with one more
// submotion (for no node of the actor) whose keys lie elsewhere, which keeps it off
// the shared path. Every local transform and flag word must match to the bit,
// through loops, a change of the keys in the middle, and each case below.
TEST_F(MotionSystemTest, SharedKeyTimesGiveTheGeneralPathsPoses) {
  // Eleven nodes: two full blocks of four (eight lanes) and three in the next.
  const std::vector<std::pair<const char*, int>> nodes = {{"root", -1}, {"a", 0}, {"b", 1}, {"c", 1},
                                                          {"d", 0},     {"e", 4}, {"f", 5}, {"g", 2},
                                                          {"h", 6},     {"i", 0}, {"j", 9}};
  // How one layer's motion is keyed. The defaults are five keys at shared times, linear
  // interpolation and scale tracks on odd nodes.
  struct Recipe {
    uint32_t numKeys = 5;
    bool unsharedTimes = false;      // one track of node "a" keyed at other times
    bool duplicateTime = false;      // keys 1 and 2 at one time
    bool stepInterpolator = false;   // on node "b"'s rotation track
    bool scaleTracks = true;         // scale and scale rotation keyed on some nodes
    bool inNodeOrder = true;         // submotion n for node n (else the root has none)
  };
  // One played layer: its recipe and the play options it is started with. startNode -1 leaves the
  // start node to the default.
  struct Layer {
    Recipe recipe;
    float weight = 1.0f;
    bool retarget = false;
    bool mix = false;
    bool additive = false;
    bool nodeWeights = false;
    int32_t startNode = -1;
  };
  // shared is the expected HasSharedKeyTimes of the first layer's motion on the fast side. The
  // general side's twin never has shared key times.
  struct Case {
    const char* what;
    std::vector<Layer> layers;
    bool shared;  // HasSharedKeyTimes of the first layer's motion
    uint32_t flags = ActorInstance::kDefaultTransformDataFlags;
    bool lodAndRepositioning = false;  // node "c" off at level 1, node "a" repositioned
  };
  const Recipe plain;
  Recipe single;
  single.numKeys = 1;
  Recipe duplicate;
  duplicate.duplicateTime = true;
  Recipe unshared;
  unshared.unsharedTimes = true;
  Recipe stepped;
  stepped.stepInterpolator = true;
  Recipe bare;
  bare.scaleTracks = false;
  Recipe shifted;
  shifted.inNodeOrder = false;
  // The usual upper layer: the plain recipe at weight 0.37, so the lower pose shows through.
  Layer half{plain, 0.37f};
  // Copies the layer, applies one change, and returns the copy, so the cases can vary half one
  // option at a time.
  const auto with = [](Layer layer, auto change) {
    change(layer);
    return layer;
  };
  const Case cases[] = {
      {"two plain layers", {Layer{plain}, half}, true},
      {"submotions not in node order", {Layer{shifted}, with(half, [&](Layer& l) { l.recipe = shifted; })}, true},
      {"three layers, the middle one full", {Layer{plain}, Layer{bare}, half}, true},
      {"the bind pose showing through the first layer", {Layer{plain, 0.6f}, half}, true},
      {"one key per track", {Layer{single}, with(half, [&](Layer& l) { l.recipe = single; })}, true},
      {"two keys at one time", {Layer{duplicate}, half}, true},
      {"without change detection", {Layer{plain}, half}, true, 0u},
      {"a subtree only, a node out of the level of detail, a repositioned node",
       {Layer{plain}, with(half, [](Layer& l) { l.startNode = 4; })}, true, 0u, true},
      {"the same with change detection",
       {Layer{plain}, with(half, [](Layer& l) { l.startNode = 1; })}, true,
       ActorInstance::kDefaultTransformDataFlags, true},
      {"tracks keyed at other times", {Layer{unshared}, half}, false},
      {"a stepping interpolator", {Layer{stepped}, half}, false},
      {"retargeting", {Layer{plain}, with(half, [](Layer& l) { l.retarget = true; })}, true},
      {"mixing", {Layer{plain}, with(half, [](Layer& l) { l.mix = true; })}, true},
      {"additive", {Layer{plain}, with(half, [](Layer& l) { l.additive = true; })}, true},
      {"node weights", {Layer{plain}, with(half, [](Layer& l) { l.nodeWeights = true; })}, true},
  };

  // A motion over the nodes ("root" and "d" keep their poses), with values from the
  // seed; the twin adds a submotion for no node keyed at other times.
  const auto make = [&](const Recipe& recipe, uint32_t seed, bool twin) {
    // Both sides build a layer with the same seed and draw in the same order. The twin's extra
    // submotion is added after the loop, so the nodes get the same values on both sides.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    SkeletalMotion* motion = AnimCore::New<SkeletalMotion>(MEMCATEGORY_SKELETALMOTION, "m");
    // Key times are evenly spread over 1.5 s. With five keys they are 0, 0.375, 0.75, 1.125 and
    // 1.5. duplicateTime moves key 2 onto key 1's time, and a single key sits at 0.
    const auto time = [&](uint32_t k) {
      if (recipe.numKeys == 1) return 0.0f;
      if (recipe.duplicateTime && k == 2) --k;
      return 1.5f * static_cast<float>(k) / static_cast<float>(recipe.numKeys - 1);
    };
    // Out of node order, the root gets no submotion and the list starts at node a.
    for (size_t n = recipe.inNodeOrder ? 0 : 1; n < nodes.size(); ++n) {
      SkeletalSubMotion* sub = AnimCore::New<SkeletalSubMotion>(MEMCATEGORY_SKELETALMOTION, nodes[n].first);
      sub->posePosition = Vector3(unit(random), unit(random), unit(random));
      sub->poseScale = Vector3(1.0f + 0.2f * unit(random), 1.0f, 1.0f);
      sub->poseRotation = Compressed16BitQuaternion(Quaternion(unit(random), unit(random), unit(random), 1.0f).Normalized());
      sub->poseScaleRotation = Compressed16BitQuaternion(Quaternion(0.0f, unit(random), 0.0f, 1.0f).Normalized());
      sub->bindPosition = Vector3(unit(random), 2.0f, 0.0f);
      sub->bindScale = Vector3(1.0f, 0.5f, 1.0f);
      // Node "d" keeps every pose; the others have position and rotation keys, and
      // every other one scale and scale-rotation keys, one of those all zero.
      if (n != 0 && n != 4) {
        sub->CreatePositionTrack();
        sub->CreateRotationTrack();
        // Scale tracks go only on odd nodes, and only when the recipe has them.
        const bool scaled = recipe.scaleTracks && n % 2 == 1;
        if (scaled) {
          sub->CreateScaleTrack();
          sub->CreateScaleRotationTrack();
        }
        for (uint32_t k = 0; k < recipe.numKeys; ++k) {
          // With unsharedTimes, node a's position keys sit at half the times, so the motion no
          // longer shares one set of key times.
          const float at = recipe.unsharedTimes && n == 1 ? time(k) * 0.5f : time(k);
          sub->GetPositionTrack()->AddKey(at, Vector3(unit(random), unit(random), unit(random)));
          sub->GetRotationTrack()->AddKey(
              time(k), Quaternion(unit(random), unit(random), unit(random), unit(random)).Normalized());
          if (scaled) {
            sub->GetScaleTrack()->AddKey(time(k), Vector3(1.0f + unit(random), 1.0f, 0.5f));
            // Node 3's scale rotation keys are all zero quaternions. They sample as the identity,
            // as the reference test's normalise shows for a zero length.
            sub->GetScaleRotationTrack()->AddKey(
                time(k), n == 3 ? Quaternion(0, 0, 0, 0) : Quaternion(unit(random), 0.0f, 0.0f, 1.0f).Normalized());
          }
        }
        sub->GetPositionTrack()->CreateLinearInterpolator();
        // The stepping interpolator replaces the linear one on node b's rotation track only.
        if (recipe.stepInterpolator && n == 2) {
          QuaternionKeyTrack* track = sub->GetRotationTrack();
          track->SetInterpolator(AnimCore::New<StepInterpolator>(MEMCATEGORY_INTERPOLATOR, track));
        } else {
          sub->GetRotationTrack()->CreateLinearInterpolator();
        }
      }
      motion->AddSubMotion(sub);
    }
    // The twin adds a submotion for a node the actor lacks. Its two keys lie at 0 and at the last
    // key time, which with more than one key differs from the shared times.
    if (twin) {
      SkeletalSubMotion* sub = AnimCore::New<SkeletalSubMotion>(MEMCATEGORY_SKELETALMOTION, "no such node");
      sub->CreatePositionTrack();
      sub->GetPositionTrack()->AddKey(0.0f, Vector3(1, 2, 3));
      sub->GetPositionTrack()->AddKey(time(recipe.numKeys - 1), Vector3(3, 2, 1));
      motion->AddSubMotion(sub);
    }
    motion->UpdateMaxTime();
    motions.push_back(motion);
    return motion;
  };

  // Four lanes, then eight where the processor has them; the default again after.
  struct RestoreLanes {
    // Runs when the test leaves, even through an early return after a failed ASSERT, so later
    // tests see eight lanes switched back on.
    ~RestoreLanes() { Lanes::SetEightLanes(true); }
  } restoreLanes;
  for (const bool eightLanes : {false, true}) {
    Lanes::SetEightLanes(eightLanes);
    // Skips the eight-lane pass when the processor cannot run it.
    if (eightLanes && !Lanes::UseEightLanes()) break;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << (eightLanes ? ", eight lanes" : ", four lanes"));
      Actor* actors[2] = {testing::MakeActor(nodes, "shared"), testing::MakeActor(nodes, "general")};
      ActorInstance* instances[2];
      std::vector<SkeletalMotion*> played[2];
      for (int side = 0; side < 2; ++side) {
        Actor* a = actors[side];
        for (uint32_t n = 0; n < a->GetNumNodes(); ++n) {
          Transform& bind = a->GetTransformData().GetBindTransforms()[n];
          // Bind transforms differ per node, so the bind pose showing through a layer is visible
          // in the results.
          bind.position = Vector3(0.1f * static_cast<float>(n), n == 1 ? 0.0f : 1.0f, 0.0f);
          bind.scale = Vector3(1.0f, 1.0f + 0.1f * static_cast<float>(n), 1.0f);
        }
        // Node c is enabled only at LOD 0 while the instance runs at level 1. Node a repositions
        // with the rotation mask.
        if (c.lodAndRepositioning) {
          a->GetNode(3)->SetLODMask(0x1);
          a->SetRepositioningNode(1);
          a->SetRepositioningMask(Actor::REPOSITION_ROTATION);
        }
        instances[side] = AnimCore::New<ActorInstance>(MEMCATEGORY_ACTORINSTANCE, a, c.flags);
        if (c.lodAndRepositioning) instances[side]->SetLODLevel(1);
        uint32_t priority = 0;
        for (const Layer& layer : c.layers) {
          // The same seed on both sides, 7 plus the layer's priority, so the layers match and only
          // the twin's extra submotion differs.
          SkeletalMotion* motion = make(layer.recipe, 7 + priority, side == 1);
          played[side].push_back(motion);
          sMotionPlayInfo info;
          info.blendInTime = 0.0f;
          info.targetWeight = layer.weight;
          info.priorityLevel = priority++;
          info.retarget = layer.retarget ? 1 : 0;
          info.retargetRootIndex = 1;
          info.retargetRootOffset = 0.25f;
          info.mix = layer.mix ? 1 : 0;
          info.blendMode = layer.additive ? uint32_t(MotionInstance::BLENDMODE_ADDITIVE) : 0u;
          info.startNodeIndex = layer.startNode;
          MotionInstance* playing = instances[side]->GetMotionSystem()->PlayMotion(motion, &info);
          ASSERT_NE(playing, nullptr);
          if (layer.nodeWeights) {
            ASSERT_TRUE(playing->GetNodeWeights().Resize(a->GetNumNodes()));
            for (uint32_t n = 0; n < a->GetNumNodes(); ++n) playing->GetNodeWeights()[n] = static_cast<uint8_t>(40 * n);
          }
        }
      }
      EXPECT_EQ(played[0][0]->HasSharedKeyTimes(), c.shared);
      EXPECT_FALSE(played[1][0]->HasSharedKeyTimes());
      // Steps between keys, onto keys, across the end; a pose changed, then the keys
      // made loopable, on the way.
      const float steps[] = {0.0f, 0.1f, 0.275f, 0.375f, 0.9f, 0.05f, 0.7f, 0.0f, 0.33f, 1.2f, 0.6f};
      for (size_t s = 0; s < std::size(steps); ++s) {
        // Before step 3 the pose values of every submotion on both sides change alike. A cached
        // pose would then show as a mismatch.
        if (s == 3) {
          for (int side = 0; side < 2; ++side) {
            for (SkeletalMotion* motion : played[side]) {
              for (uint32_t i = 0; i < motion->GetNumSubMotions(); ++i) {
                SkeletalSubMotion* sub = motion->GetSubMotion(i);
                sub->poseScale = sub->poseScale.Get() + Vector3(0.0f, 0.5f, 0.0f);
                sub->poseScaleRotation = Compressed16BitQuaternion(Quaternion(0.6f, 0.0f, 0.0f, 0.8f));
                sub->posePosition = sub->posePosition.Get() - Vector3(0.0f, 0.0f, 1.0f);
                sub->poseRotation = Compressed16BitQuaternion(Quaternion(0.0f, 0.0f, 0.8f, 0.6f));
              }
            }
          }
        }
        // Before step 6 the keys on both sides are made loopable. Shared key times must survive
        // that change.
        if (s == 6) {
          for (int side = 0; side < 2; ++side) {
            for (SkeletalMotion* motion : played[side]) motion->MakeLoopable(0.25f);
          }
          EXPECT_EQ(played[0][0]->HasSharedKeyTimes(), c.shared);
        }
        for (ActorInstance* i : instances) {
          // Both sides get the same poke before each update, so the node shows whether either path
          // writes it.
          i->GetTransformData().GetLocalTransforms()[1].position = Vector3(5, 5, 5);  // the repositioned node keeps it
          i->GetMotionSystem()->Update(steps[s], true);
        }
        const TransformData& fast = instances[0]->GetTransformData();
        const TransformData& general = instances[1]->GetTransformData();
        for (uint32_t n = 0; n < nodes.size(); ++n) {
          SCOPED_TRACE(::testing::Message() << "step " << s << " node " << n);
          // memcmp compares each whole Transform byte for byte, so the fast path must give exactly
          // the general path's bits.
          EXPECT_EQ(std::memcmp(&fast.GetLocalTransforms()[n], &general.GetLocalTransforms()[n], sizeof(Transform)), 0);
          EXPECT_EQ(fast.GetNodeFlags()[n], general.GetNodeFlags()[n]);
        }
      }
      for (ActorInstance* i : instances) AnimCore::Delete(i);
      for (Actor* a : actors) AnimCore::Delete(a);
    }
  }
}

}  // namespace
}  // namespace Anim
