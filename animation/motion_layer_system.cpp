/*
 * Blends the motion instances of one actor instance into a local pose each frame and hands that
 * pose to the actor instance. Update advances every instance's clock. It then removes instances
 * that are finished, and those hidden by a full-weight instance above them. Next it builds the
 * pose in one of two ways: in lanes of four nodes through UpdateNodesInLanes, used only when every
 * active instance is a plain skeletal motion with shared key times, or node by node from the bind
 * pose through Motion::Update and BlendInstance. mMotionInstances is kept sorted highest priority
 * first, so both paths walk it backwards to lay lower priorities down first. The layer passes run
 * after either path and the repositioning pass runs last; the system owns every pass.
 */
#include "animation/motion_layer_system.h"

#include <cstddef>

#include "animation/actor.h"
#include "animation/actor_instance.h"
#include "animation/core/matrix_decomposition.h"
#include "animation/core/quaternion_sse.h"
#include "animation/core/memory_manager.h"
#include "animation/layer_pass.h"
#include "animation/memory_categories.h"
#include "animation/morph_weight_layer_pass.h"
#include "animation/motion.h"
#include "animation/motion_event_handler.h"
#include "animation/motion_instance.h"
#include "animation/node.h"
#include "animation/pose_lanes.h"
#include "animation/skeletal_motion.h"

namespace Anim {

namespace {

// Normalised linear blend of a toward b. When the dot product is negative, b's weight is negated,
// which blends toward -b (the same rotation) along the shorter arc. Example: w = 0.25 with a·b < 0
// gives 0.75 a - 0.25 b before normalising.
AnimCore::Quaternion BlendRotation(const AnimCore::Quaternion& a, const AnimCore::Quaternion& b, float w) {
  const float wb = a.Dot(b) < 0.0f ? -w : w;
  const float wa = 1.0f - w;
  AnimCore::Quaternion q(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
  return q.Normalize();
}

// The rotation from d to b at w, relative to d, applied on top of a.
AnimCore::Quaternion AddRotation(const AnimCore::Quaternion& a, const AnimCore::Quaternion& b,
                                 const AnimCore::Quaternion& d, float w) {
  // At w >= 1, b is taken whole, so the result is b times the inverse of d times a, with no blend.
  const AnimCore::Quaternion toward = w < 1.0f ? BlendRotation(d, b, w) : b;
  AnimCore::Quaternion q = (toward * d.Inversed()) * a;
  return q.Normalize();
}

}  // namespace

namespace {

// Every blended node of every instance passes here each frame: four lanes at a time,
// each lane as the plain per-component blend computes it (a (1 - w) + b w, and
// BlendRotation for the rotations), the normalisation of both rotations left to
// batch.
void BlendTransformsDeferred(const Transform& a, const Transform& b, float w, Transform& out,
                             AnimCore::Sse::NormalizeBatch& batch) {
  // The unaligned loads below reach position and scale as floats 8 to 13 from rotation.x, so they
  // depend on this layout: 56 bytes is 14 floats, with position at float 8 and scale at float 11,
  // and the last load ends exactly at the struct's end.
  static_assert(sizeof(Transform) == 56 && offsetof(Transform, position) == 32 && offsetof(Transform, scale) == 44);
  const float* fa = &a.rotation.x;
  const float* fb = &b.rotation.x;
  const __m128 wa = _mm_set1_ps(1.0f - w);
  const __m128 wb = _mm_set1_ps(w);
  // Position and scale are floats 8 to 13, taken as 8..11 and 10..13 (the overlap
  // gets the same values twice).
  const __m128 low = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(fa + 8), wa), _mm_mul_ps(_mm_loadu_ps(fb + 8), wb));
  const __m128 high = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(fa + 10), wa), _mm_mul_ps(_mm_loadu_ps(fb + 10), wb));
  const __m128 rotation =
      AnimCore::Sse::BlendSigned(AnimCore::Sse::Load(a.rotation), AnimCore::Sse::Load(b.rotation), w);
  const __m128 scaleRotation =
      AnimCore::Sse::BlendSigned(AnimCore::Sse::Load(a.scaleRotation), AnimCore::Sse::Load(b.scaleRotation), w);
  // Every input is already in registers before the first store, so out may be the same Transform
  // as a, which is how BlendInstance calls it.
  float* fo = &out.rotation.x;
  _mm_storeu_ps(fo + 8, low);
  _mm_storeu_ps(fo + 10, high);
  AnimCore::Sse::Store(out.rotation, rotation);
  AnimCore::Sse::Store(out.scaleRotation, scaleRotation);
  // Added only after the stores, so the batch normalises the blended values; when that happens
  // depends on the batch the caller passed in.
  batch.Add(out.rotation);
  batch.Add(out.scaleRotation);
}

}  // namespace

void BlendTransforms(const Transform& a, const Transform& b, float w, Transform& out) {
  // The local batch is flushed when it goes out of scope at return, so out leaves here with both
  // rotations normalised.
  AnimCore::Sse::NormalizeBatch batch;
  BlendTransformsDeferred(a, b, w, out, batch);
}

void BlendTransformsAdditive(const Transform& a, const Transform& b, const Transform& d, float w,
                             Transform& out) {
  // A zero or negative weight leaves a unchanged and skips the rotation work.
  if (w <= 0.0f) {
    out = a;
    return;
  }
  // Each field of a is read before the same field of out is written, so out may alias a. Example:
  // a.position.x = 1, b = 3, d = 2, w = 0.5 gives 1 + (3 - 2) · 0.5 = 1.5.
  out.position = a.position + (b.position - d.position) * w;
  out.scale = a.scale + (b.scale - d.scale) * w;
  out.rotation = AddRotation(a.rotation, b.rotation, d.rotation, w);
  out.scaleRotation = AddRotation(a.scaleRotation, b.scaleRotation, d.scaleRotation, w);
}

namespace {

// m relative to its parent's matrix, decomposed into a local transform.
void RelativeTransform(const AnimCore::Matrix& m, const AnimCore::Matrix* parent, Transform& out) {
  // With a parent, the parent's inverse is applied on the right before decomposing; without one,
  // the matrix is decomposed as it stands.
  const AnimCore::MatrixDecomposition d(parent != nullptr ? m * parent->Inversed() : m);
  out.position = d.translation;
  out.rotation = d.rotation;
  out.scale = d.scale;
  out.scaleRotation = d.scaleRotation;
}

}  // namespace

void BlendWorldSpace(ActorInstance& instance, const AnimCore::Matrix* target, const uint8_t* mask,
                     float w) {
  // Weights at or below 0.0001 are ignored, and so is NaN, because the negated comparison rejects
  // it; a missing target or mask also leaves the pose untouched.
  if (!(w > 0.0001f) || target == nullptr || mask == nullptr) return;
  const Actor* actor = instance.GetActor();
  const uint32_t numNodes = instance.GetNumNodes();
  const AnimCore::Matrix* world = instance.GetTransformData().GetWorldMatrices();
  Transform current;
  Transform goal;
  Transform out;
  for (uint32_t i = 0; i < numNodes; ++i) {
    if (mask[i] == 0) continue;
    const uint32_t parent = actor->GetNode(i)->GetParentIndex();
    // A parent index of numNodes or more marks a root, whose goal is its target matrix decomposed
    // as it stands.
    const bool hasParent = parent < numNodes;
    // Each side against its own parent, so a subtree moved whole keeps its locals.
    RelativeTransform(target[i], hasParent ? &target[parent] : nullptr, goal);
    // Full weight needs no current pose: the goal replaces the local transform and the world
    // matrices are never read.
    if (w >= 1.0f) {
      instance.SetLocalTransform(i, goal);
      continue;
    }
    // The current side comes from the instance's world matrices and is decomposed against the
    // parent's world matrix, just like the goal.
    RelativeTransform(world[i], hasParent ? &world[parent] : nullptr, current);
    BlendTransforms(current, goal, w, out);
    instance.SetLocalTransform(i, out);
  }
}

// The morph weight pass goes into the ordinary list; the repositioning pass is held apart so that
// Update can run it after every other pass.
MotionLayerSystem::MotionLayerSystem(ActorInstance* actorInstance)
    : MotionSystem(actorInstance), mLayerPasses(MEMCATEGORY_MOTIONSYSTEM) {
  AddLayerPass(AnimCore::New<MorphWeightLayerPass>(MEMCATEGORY_MOTIONSYSTEM, this));
  mRepositioningPass = AnimCore::New<RepositioningLayerPass>(MEMCATEGORY_MOTIONSYSTEM, this);
}

MotionLayerSystem::~MotionLayerSystem() {
  // Both the listed passes and the repositioning pass belong to the system and are deleted with
  // it.
  for (LayerPass* pass : mLayerPasses) AnimCore::Delete(pass);
  mLayerPasses.Clear();
  AnimCore::Delete(mRepositioningPass);
}

// Takes ownership whatever the outcome: a pass that cannot be stored is deleted and false is
// returned, so the caller must not use it after a false return. A null pass returns false.
bool MotionLayerSystem::AddLayerPass(LayerPass* pass) {
  if (pass == nullptr) return false;
  if (!mLayerPasses.Add(pass)) {
    AnimCore::Delete(pass);
    return false;
  }
  return true;
}

void MotionLayerSystem::SetRepositioningPass(RepositioningLayerPass* pass) {
  // The old pass is deleted first. The system owns the new one, which may be null, in which case
  // no repositioning pass runs.
  AnimCore::Delete(mRepositioningPass);
  mRepositioningPass = pass;
}

MotionInstance* MotionLayerSystem::GetPrimaryInstance() const {
  // The list runs highest priority first, so this returns the highest-priority instance that is
  // not mixing; it returns null when every instance is mixing or none is playing.
  for (MotionInstance* instance : mMotionInstances) {
    if (!instance->IsMixing()) return instance;
  }
  return nullptr;
}

bool MotionLayerSystem::StartMotion(MotionInstance* instance, const sMotionPlayInfo* playInfo) {
  if (instance == nullptr) return false;
  // Links are built before the instance joins the list, so any pass over the list that reads links
  // finds them present.
  instance->GetMotion()->CreateMotionLinks(mActorInstance->GetActor(), instance);
  uint32_t at = 0;
  // Only entries of strictly higher priority are skipped, so the new instance lands above existing
  // ones of equal priority. Example: priorities 5, 3, 3, 1 and a new 3 stop at index 1, giving 5,
  // 3 (new), 3, 3, 1.
  while (at < mMotionInstances.GetLength() &&
         mMotionInstances[at]->GetPriorityLevel() > instance->GetPriorityLevel()) {
    ++at;
  }
  // On a failed insert the handler is not told and this function does not delete the instance.
  if (!mMotionInstances.Insert(at, instance)) return false;
  if (MotionEventHandler* handler = GetMotionEventHandler(); handler != nullptr) {
    handler->OnStartMotion(instance, playInfo);
  }
  instance->Unpause();
  instance->SetActive(true);
  // Without a record the struct's defaults apply: fade in over 0.3 seconds to weight 1.
  const sMotionPlayInfo defaults;
  const sMotionPlayInfo& info = playInfo != nullptr ? *playInfo : defaults;
  instance->SetWeight(info.targetWeight, info.blendInTime);
  return true;
}

void MotionLayerSystem::RemoveFinishedInstances() {
  MotionEventHandler* handler = GetMotionEventHandler();
  // i advances only at the end of the loop body, so after a removal at i the entry that moved into
  // that slot is tested next.
  for (uint32_t i = 0; i < mMotionInstances.GetLength();) {
    MotionInstance* instance = mMotionInstances[i];
    // An instance that is already stopping is not stopped or reported again.
    if (!instance->IsStopping()) {
      // An ended instance with FLAG_FREEZEATLASTFRAME is left running rather than stopped.
      if (instance->HasEnded() && !instance->HasFlag(MotionInstance::FLAG_FREEZEATLASTFRAME)) {
        if (handler != nullptr) handler->OnHasReachedMaxNumLoops(instance);
        instance->Stop();
      }
      // A max play time of 0, the default, means no limit.
      if (instance->GetMaxPlayTime() > 0.0f && instance->GetTotalPlayTime() >= instance->GetMaxPlayTime()) {
        if (handler != nullptr) handler->OnHasReachedMaxPlayTime(instance);
        instance->Stop();
      }
    }
    // Removal waits until no weight fade is running, so an instance fading in or out is never
    // dropped partway through the blend.
    if (!instance->IsBlending()) {
      // The constructor's default flags (0x0E60) include FLAG_DELETEONZEROWEIGHT and
      // FLAG_REMOVEUNDER, so unless they are changed later, a stopped instance is deleted once its
      // weight reaches 0.
      if (instance->GetWeight() <= 0.0f && instance->HasFlag(MotionInstance::FLAG_DELETEONZEROWEIGHT)) {
        mMotionInstances.Remove(i);
        DeleteInstance(instance);
        // continue skips ++i because Remove has shifted the next entry into slot i.
        continue;
      }
      // Only a full-weight, non-mixing instance in normal blend mode covers everything beneath it.
      if (instance->GetWeight() >= 1.0f && !instance->IsMixing() &&
          instance->GetBlendMode() != MotionInstance::BLENDMODE_ADDITIVE &&
          instance->HasFlag(MotionInstance::FLAG_REMOVEUNDER)) {
        const bool hidesAll = instance->GetMotion()->HidesAllMotionsBelow();
        const uint32_t type = instance->GetMotion()->GetType();
        // Only those below it: the instance itself stays.
        for (uint32_t j = mMotionInstances.GetLength(); j-- > i + 1;) {
          MotionInstance* under = mMotionInstances[j];
          // Without HidesAllMotionsBelow, only instances whose motion has the same type are
          // removed.
          if (hidesAll || under->GetMotion()->GetType() == type) {
            mMotionInstances.Remove(j);
            DeleteInstance(under);
          }
        }
      }
    }
    ++i;
  }
}

void MotionLayerSystem::BlendInstance(const MotionInstance& instance, AnimCore::Array<Transform>& current,
                                      const AnimCore::Array<Transform>& motionPose) const {
  const float w = instance.GetWeight();
  // Only nodes present in both poses are blended.
  const uint32_t numNodes = current.GetLength() < motionPose.GetLength() ? current.GetLength()
                                                                          : motionPose.GetLength();
  const Transform* bind = mActorInstance->GetTransformData().GetBindTransforms();
  const bool additive = instance.GetBlendMode() == MotionInstance::BLENDMODE_ADDITIVE;
  Transform* a = current.GetPtr();
  const Transform* b = motionPose.GetPtr();
  // Flushed when it goes out of scope, on every return below.
  AnimCore::Sse::NormalizeBatch batch;

  // A mixing instance touches only nodes linked to a submotion; every other node keeps what lower
  // layers wrote there.
  if (instance.IsMixing()) {
    for (uint32_t n = 0; n < numNodes; ++n) {
      if (instance.GetLink(n) == MotionInstance::kNoLink) continue;
      // Node weight bytes scale the instance weight. Example: w = 0.5 and byte 128 give 0.5 ·
      // 128/255 ≈ 0.251. Without node weights, GetNodeWeight returns 1.
      const float nw = w * instance.GetNodeWeight(n);
      if (additive) {
        // Additive mode adds the motion's offset from the bind pose, scaled by nw, on top of the
        // current pose.
        BlendTransformsAdditive(a[n], b[n], bind[n], nw, a[n]);
      } else if (nw >= 1.0f) {
        a[n] = b[n];
      } else if (nw > 0.0f) {
        BlendTransformsDeferred(a[n], b[n], nw, a[n], batch);
      }
    }
    return;
  }
  const bool hasNodeWeights = instance.GetNumNodeWeights() != 0;
  if (additive) {
    for (uint32_t n = 0; n < numNodes; ++n) {
      // Unlinked nodes take weight 1 here, so each gets the motion pose's full offset from the
      // bind pose, scaled by w.
      const float nodeWeight = instance.GetLink(n) == MotionInstance::kNoLink ? 1.0f : instance.GetNodeWeight(n);
      BlendTransformsAdditive(a[n], b[n], bind[n], w * nodeWeight, a[n]);
    }
    return;
  }
  // Without node weights one weight serves every node: all nodes are copied at 1 or more, and none
  // are touched at 0 or less.
  if (!hasNodeWeights) {
    if (w >= 1.0f) {
      for (uint32_t n = 0; n < numNodes; ++n) a[n] = b[n];
    } else if (w > 0.0f) {
      for (uint32_t n = 0; n < numNodes; ++n) BlendTransformsDeferred(a[n], b[n], w, a[n], batch);
    }
    return;
  }
  // Node weights apply only to linked nodes; unlinked ones take the instance weight alone.
  for (uint32_t n = 0; n < numNodes; ++n) {
    const float nw = w * (instance.GetLink(n) == MotionInstance::kNoLink ? 1.0f : instance.GetNodeWeight(n));
    if (nw >= 1.0f) {
      a[n] = b[n];
    } else if (nw > 0.0f) {
      BlendTransformsDeferred(a[n], b[n], nw, a[n], batch);
    }
  }
}

namespace {

// What handing one node's transform to the actor instance needs, gathered once per
// update.
class HandOver {
 public:
  // Every field is read once here, and HandPoseToActorInstance and UpdateNodesInLanes each build a
  // new HandOver per call, so nothing carries over from one update to the next.
  explicit HandOver(ActorInstance& instance)
      : mInstance(instance),
        mActor(*instance.GetActor()),
        mLocals(instance.GetTransformData().GetLocalTransforms()),
        mBind(instance.GetTransformData().GetBindTransforms()),
        mFlags(instance.GetTransformData().GetNodeFlags()),
        mReposNode(mActor.GetRepositioningNode()),
        mLOD(instance.GetLODLevel()),
        mOwnsLocals((instance.GetTransformData().GetOwnershipFlags() & TransformData::OWN_LOCALTRANSFORMS) != 0),
        mKeepReposNode((mActor.GetRepositioningMask() & Actor::REPOSITION_ROTATION) != 0),
        mDetecting(instance.IsChangeDetectionOn()) {}

  void Node(uint32_t n, const Transform& pose) const {
    // When the actor instance does not own its local transforms and the actor's repositioning mask
    // includes rotation, the repositioning node keeps its present position and rotation, and takes
    // only scale and scale rotation from the pose.
    if (!mOwnsLocals && mKeepReposNode && static_cast<int32_t>(n) == mReposNode) {
      Transform t = mLocals[n];
      t.scale = pose.scale;
      t.scaleRotation = pose.scaleRotation;
      mInstance.SetLocalTransform(n, t);
      return;
    }
    // A node disabled at this LOD falls back to its bind transform, or, when the locals are owned,
    // is set again to its present local.
    if (Enabled(n)) {
      mInstance.SetLocalTransform(n, pose);
    } else if (!mOwnsLocals) {
      mInstance.SetLocalTransform(n, mBind[n]);
    } else {
      // Copied first, so the argument is not a reference into the locals being written.
      const Transform kept = mLocals[n];
      mInstance.SetLocalTransform(n, kept);
    }
  }

  // Node() for the nodes first .. first + count - 1, whose pose is in lanes. Four
  // enabled nodes, none of them a repositioning node that is kept, are handed over
  // in the lanes: what SetLocalTransform does to each, its comparisons four at a time.
  void Block(uint32_t first, uint32_t count, const Lanes::Pose& pose) const {
    // Only a full block of four nodes qualifies; a partial last block, or any disabled node or
    // kept repositioning node, goes through Node one at a time.
    bool plain = count == 4;
    for (uint32_t j = 0; plain && j < 4; ++j) {
      plain = Enabled(first + j) &&
              !(!mOwnsLocals && mKeepReposNode && static_cast<int32_t>(first + j) == mReposNode);
    }
    if (!plain) {
      Transform out[4];
      // All four lanes are stored, but only count transforms are handed over; lanes past the last
      // node hold padding.
      Lanes::Store(pose, out);
      for (uint32_t j = 0; j < count; ++j) Node(first + j, out[j]);
      return;
    }
    Transform* locals = mLocals + first;
    // Without change detection all four nodes count as changed (bits 0 to 3).
    uint32_t changed = 15u;
    if (mDetecting) {
      const Transform* from[4] = {&locals[0], &locals[1], &locals[2], &locals[3]};
      Lanes::Pose kept;
      Lanes::Load(from, kept);
      // Positions and scales: the squared length of the difference > 0.00001;
      // rotations: any component off by more than 0.00001 (a NaN difference does not
      // count).
      const auto moved = [](const __m128 a[3], const __m128 b[3]) {
        const __m128 x = _mm_sub_ps(a[0], b[0]);
        const __m128 y = _mm_sub_ps(a[1], b[1]);
        const __m128 z = _mm_sub_ps(a[2], b[2]);
        const __m128 square = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        // Example: a position that moves 0.003 along one axis squares to 0.000009, which is not
        // above the bound, so that lane keeps its old position and is not marked changed.
        return _mm_cmpgt_ps(square, _mm_set1_ps(0.00001f));
      };
      const auto turned = [](const __m128 a[4], const __m128 b[4]) {
        __m128 any = _mm_setzero_ps();
        for (int i = 0; i < 4; ++i) {
          // Clearing the sign bit gives each component's absolute difference.
          const __m128 difference = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(a[i], b[i]));
          any = _mm_or_ps(any, _mm_cmpgt_ps(difference, _mm_set1_ps(0.00001f)));
        }
        return any;
      };
      const __m128 position = moved(kept.position, pose.position);
      const __m128 scale = moved(kept.scale, pose.scale);
      const __m128 rotation = turned(kept.rotation, pose.rotation);
      const __m128 scaleRotation = turned(kept.scaleRotation, pose.scaleRotation);
      for (int i = 0; i < 3; ++i) {
        // Each part is taken from the pose only in the lanes where it changed.
        kept.position[i] = Lanes::Select(position, pose.position[i], kept.position[i]);
        kept.scale[i] = Lanes::Select(scale, pose.scale[i], kept.scale[i]);
      }
      for (int i = 0; i < 4; ++i) {
        kept.rotation[i] = Lanes::Select(rotation, pose.rotation[i], kept.rotation[i]);
        kept.scaleRotation[i] = Lanes::Select(scaleRotation, pose.scaleRotation[i], kept.scaleRotation[i]);
      }
      // Parts that did not change are written back as they were.
      Lanes::Store(kept, locals);
      // One bit per node: bit j is set if any part of node first + j changed. Example: a mask of
      // 0101 marks nodes first and first + 2.
      changed = static_cast<uint32_t>(
          _mm_movemask_ps(_mm_or_ps(_mm_or_ps(position, scale), _mm_or_ps(rotation, scaleRotation))));
    } else {
      Lanes::Store(pose, locals);
    }
    // Scaled unless every scale component is within 0.0001 of 1.
    __m128 unscaled = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int i = 0; i < 3; ++i) {
      // Example: scale (1, 1, 1.0002) has |1.0002 - 1| = 0.0002, which is above the bound, so that
      // lane counts as scaled.
      const __m128 off = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(pose.scale[i], _mm_set1_ps(1.0f)));
      unscaled = _mm_and_ps(unscaled, _mm_cmple_ps(off, _mm_set1_ps(0.0001f)));
    }
    const uint32_t scaled = ~static_cast<uint32_t>(_mm_movemask_ps(unscaled)) & 15u;
    for (uint32_t j = 0; j < 4; ++j) {
      // Flags are only ORed in here, never cleared; every node of the block is marked written.
      mFlags[first + j] |= ((changed >> j) & 1u) * TransformData::NODEFLAG_CHANGED |
                           ((scaled >> j) & 1u) * TransformData::NODEFLAG_SCALED | TransformData::NODEFLAG_WRITTEN;
    }
  }

 private:
  bool Enabled(uint32_t n) const {
    // A mask has no bit for levels from 32 on: such a level enables no node.
    const Anim::Node* node = mActor.GetNode(n);
    // A node that the actor returns as null counts as enabled.
    return node == nullptr || (mLOD < 32 && ((node->GetLODMask() >> mLOD) & 1u) != 0);
  }

  ActorInstance& mInstance;
  const Actor& mActor;
  Transform* mLocals;
  const Transform* mBind;
  uint32_t* mFlags;
  int32_t mReposNode;
  uint32_t mLOD;
  bool mOwnsLocals;
  bool mKeepReposNode;
  bool mDetecting;
};

}  // namespace

void MotionLayerSystem::HandPoseToActorInstance(const AnimCore::Array<Transform>& current) {
  const TransformData& data = mActorInstance->GetTransformData();
  // Nodes beyond the shorter of the transform data and the pose are not handed over.
  const uint32_t numNodes = data.GetNumNodes() < current.GetLength() ? data.GetNumNodes() : current.GetLength();
  const HandOver handOver(*mActorInstance);
  for (uint32_t n = 0; n < numNodes; ++n) handOver.Node(n, current[n]);
}

bool MotionLayerSystem::UpdateNodesInLanes() {
  // The instances to sample, lowest priority first, each with its key interval.
  struct Layer {
    SkeletalMotion* motion;
    const uint16_t* links;
    SkeletalMotion::SharedKeyInterval at;
    float weight;
  };
  constexpr uint32_t kMaxLayers = 8;
  Layer layers[kMaxLayers];
  uint32_t numLayers = 0;
  const TransformData& data = mActorInstance->GetTransformData();
  const uint32_t numNodes = data.GetNumNodes();
  // Walked from the end, lowest priority first, so layers[0] is the bottom layer and later layers
  // blend over it. Inactive instances, and those with weight below 0.001, are skipped.
  for (uint32_t i = mMotionInstances.GetLength(); i-- > 0;) {
    MotionInstance* instance = mMotionInstances[i];
    if (!instance->IsActive() || instance->GetWeight() < 0.001f) continue;
    Motion* motion = instance->GetMotion();
    // Everything else takes the general path: more layers than fit here, other
    // motion types, mixing, additive blending, node weights and retargeting.
    if (numLayers == kMaxLayers || motion == nullptr || motion->GetType() != SkeletalMotion::TYPE_ID ||
        instance->IsMixing() || instance->GetBlendMode() == MotionInstance::BLENDMODE_ADDITIVE ||
        instance->GetNumNodeWeights() != 0 || instance->GetRetargeting() ||
        instance->GetLinks().GetLength() < numNodes) {
      // A single instance that fails these checks sends the whole frame to the general path. The
      // node count check requires links for every node, since BlendLanes receives the full node
      // count.
      return false;
    }
    auto* skeletal = static_cast<SkeletalMotion*>(motion);
    // Only motions whose tracks share key times can be sampled at one key interval per layer.
    if (!skeletal->HasSharedKeyTimes()) return false;
    layers[numLayers++] = {skeletal, instance->GetLinks().GetPtr(), {}, instance->GetWeight()};
  }
  // Uses the same filter in the same order, so layer l matches the instance found for it above,
  // and every instance that reaches here passed the first loop's checks.
  for (uint32_t l = 0, i = mMotionInstances.GetLength(); i-- > 0;) {
    MotionInstance* instance = mMotionInstances[i];
    if (!instance->IsActive() || instance->GetWeight() < 0.001f) continue;
    // The search is handed the instance's shared key cache, which holds the interval found last
    // time.
    layers[l++].at = static_cast<const SkeletalMotion*>(instance->GetMotion())
                         ->FindSharedKeyInterval(instance->GetCurrentTime(), instance->GetSharedKeyCache());
  }

  // The pose in lanes, four nodes a block: the bind pose, each layer blended in over
  // all blocks before the next, then handed over.
  AnimCore::Array<Lanes::Pose>& poses = mActorInstance->GetActor()->GetPoseLanes();
  // Rounded up: 10 nodes need 3 blocks, and the last block holds nodes 8 and 9.
  const uint32_t numBlocks = (numNodes + 3) / 4;
  // The lanes are grown and never shrunk; a failed resize falls back to the general path.
  if (poses.GetLength() < numBlocks && !poses.Resize(numBlocks)) return false;
  const Transform* bind = data.GetBindTransforms();
  // A first layer of full weight replaces every block whose four nodes it animates:
  // the bind pose is read only where it shows through.
  const bool firstReplaces = numLayers > 0 && layers[0].weight >= 1.0f;
  const uint32_t firstSubMotions = numLayers > 0 ? layers[0].motion->GetNumSubMotions() : 0;
  for (uint32_t first = 0, block = 0; first < numNodes; first += 4, ++block) {
    // A partial last block always loads the bind pose.
    if (firstReplaces && first + 4 <= numNodes) {
      const uint16_t* links = layers[0].links + first;
      if (links[0] < firstSubMotions && links[1] < firstSubMotions && links[2] < firstSubMotions &&
          links[3] < firstSubMotions) {
        continue;
      }
    }
    // Lanes past the last node repeat the block's first; they are never handed over.
    const Transform* from[4];
    // Example with 10 nodes: block 2 loads the bind transforms of nodes 8, 9, 8 and 8.
    for (uint32_t j = 0; j < 4; ++j) from[j] = &bind[first + (first + j < numNodes ? j : 0)];
    Lanes::Load(from, poses[block]);
  }
  // Layers go in order, bottom first, each over all blocks at its own weight.
  for (uint32_t l = 0; l < numLayers; ++l) {
    layers[l].motion->BlendLanes(layers[l].at, layers[l].links, numNodes, layers[l].weight, poses.GetPtr());
  }
  const HandOver handOver(*mActorInstance);
  for (uint32_t first = 0, block = 0; first < numNodes; first += 4, ++block) {
    // The last block hands over only the nodes that exist.
    handOver.Block(first, numNodes - first < 4 ? numNodes - first : 4, poses[block]);
  }
  // With no layers, the bind pose itself is handed over.
  return true;
}

void MotionLayerSystem::Update(float timeDelta, bool updateNodes) {
  // Every instance's clock is advanced, whether or not it is active.
  for (MotionInstance* instance : mMotionInstances) instance->Update(timeDelta);
  // Removal comes after the clock update, so instances that ended or reached their play limit this
  // frame are stopped in the same frame.
  RemoveFinishedInstances();
  if (mMotionQueue != nullptr) mMotionQueue->Update();

  // The lane path is tried first; the general path runs only when the lane path returns false.
  if (updateNodes && UpdateNodesInLanes()) {
    for (LayerPass* pass : mLayerPasses) pass->Process();
  } else if (updateNodes) {
    Actor* actor = mActorInstance->GetActor();
    const TransformData& data = mActorInstance->GetTransformData();
    const uint32_t numNodes = data.GetNumNodes();
    AnimCore::Array<Transform>& current = actor->GetCurrentPose();
    AnimCore::Array<Transform>& motionPose = actor->GetMotionPose();
    // A failed resize returns before any pass runs, including the repositioning pass.
    if (current.GetLength() != numNodes && !current.Resize(numNodes)) return;
    if (motionPose.GetLength() != numNodes && !motionPose.Resize(numNodes)) return;
    const Transform* bind = data.GetBindTransforms();
    // Each frame starts from the bind pose, so nothing carries over from the previous frame's
    // pose.
    for (uint32_t n = 0; n < numNodes; ++n) current[n] = bind[n];
    // Lowest priority first: each motion samples into motionPose (current is passed too), and the
    // result is then blended over current.
    for (uint32_t i = mMotionInstances.GetLength(); i-- > 0;) {
      MotionInstance* instance = mMotionInstances[i];
      if (!instance->IsActive() || instance->GetWeight() < 0.001f) continue;
      instance->GetMotion()->Update(current, motionPose, instance);
      BlendInstance(*instance, current, motionPose);
    }
    // The passes run only after the pose has reached the actor instance.
    HandPoseToActorInstance(current);
    for (LayerPass* pass : mLayerPasses) pass->Process();
  }
  // Runs even when updateNodes is false, and always after every other pass.
  if (mRepositioningPass != nullptr) mRepositioningPass->Process();
}

}  // namespace Anim
