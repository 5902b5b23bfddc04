#pragma once

#include <cstdint>

#include "animation/core/array.h"
#include "animation/motion.h"
#include "animation/pose_lanes.h"
#include "animation/skeletal_sub_motion.h"

namespace Anim {

class Actor;
class Node;

// A motion that animates nodes through one submotion per animated node.
class SkeletalMotion final : public Motion {
 public:
  static constexpr uint32_t TYPE_ID = TYPE_SKELETAL;
  // Link of a node that this motion does not animate.
  static constexpr uint16_t kNoSubMotion = 0xFFFF;

  explicit SkeletalMotion(const char* name);
  ~SkeletalMotion() override;

  uint32_t GetType() const override { return TYPE_ID; }
  const char* GetTypeString() const override { return "SkeletalMotion"; }
  void UpdateMaxTime() override;
  bool HidesAllMotionsBelow() const override { return true; }
  bool IsSkeletal() const override { return true; }
  void MakeLoopable(float fadeTime) override;
  void SetBindPoseFromActor(Actor* actor) override;
  void CalcNodeTransform(MotionInstance* instance, Transform& out, Actor* actor, uint32_t nodeIndex,
                         float time, bool enableRetargeting) override;
  void CreateMotionLinks(Actor* actor, MotionInstance* instance) override;
  void Update(const AnimCore::Array<Transform>& inPose, AnimCore::Array<Transform>& outPose,
              MotionInstance* instance) override;

  // Takes ownership (made with AnimCore::New); false when memory runs out, and the
  // submotion is deleted then.
  bool AddSubMotion(SkeletalSubMotion* subMotion);
  uint32_t GetNumSubMotions() const { return mSubMotions.GetLength(); }
  SkeletalSubMotion* GetSubMotion(uint32_t index) const {
    return index < mSubMotions.GetLength() ? mSubMotions[index] : nullptr;
  }
  // Index of the first submotion for the node name id, or -1.
  int32_t FindSubMotionByNodeID(uint32_t nodeID) const;

  // True when every track with keys has the linear interpolator (or none) and all of
  // them share one array of key times, as exported motions mostly do: the key
  // interval is then found once per motion and instance rather than per track, and
  // the keys are read from lanes laid out once. Laid out again after any change of a
  // key track, a submotion's tracks or poses, or the submotions.
  bool HasSharedKeyTimes();

  // Where the tracks of a motion with shared key times sample at a time: keys k and
  // k + 1 at fraction t when blend is set, else key k as it is (the last one).
  struct SharedKeyInterval {
    uint32_t k = 0;
    float t = 0.0f;
    bool blend = false;
  };
  // Only after HasSharedKeyTimes gave true. cachedKey as for KeyTrack::FindInterval.
  SharedKeyInterval FindSharedKeyInterval(float time, int32_t* cachedKey) const;
  // The pose sampled at the interval, as Update samples it (without retargeting),
  // blended into poses (one block of four nodes each, numNodes nodes) with weight as
  // the layer system blends a plain layer: links[n] is the submotion of node n
  // (kNoSubMotion: the node's pose is blended with itself, as Update copies its input
  // pose there). Only after HasSharedKeyTimes gave true.
  void BlendLanes(const SharedKeyInterval& at, const uint16_t* links, uint32_t numNodes, float weight,
                  Lanes::Pose* poses) const;

  // Fills a motion instance's link table (one entry per actor node): each node of
  // the start node's subtree, or of the whole actor when startNodeIndex is -1, gets
  // the index of its submotion; other entries are left as they are. Entries beyond
  // the table and node indices beyond the actor are never touched.
  void FillMotionLinks(const Actor& actor, int32_t startNodeIndex, uint16_t* links,
                       uint32_t numLinks) const;

 private:
  void LinkSubTree(const Actor& actor, uint32_t nodeIndex, uint16_t* links, uint32_t numLinks,
                   uint32_t depth) const;

  // Adds the retargeting offsets of node to a sampled transform.
  void Retarget(const MotionInstance& instance, const SkeletalSubMotion& subMotion,
                const Transform& bind, uint32_t nodeIndex, Transform& out) const;

  bool BuildSharedKeys();
  // The submotions' poses into the blocks.
  void CopySharedPoses();

  AnimCore::Array<SkeletalSubMotion*> mSubMotions;

  // The shared key times and, per submotion, its keys (null where the pose stands in).
  struct SharedKeyEntry {
    const Vector3Key* position = nullptr;
    const QuaternionKey* rotation = nullptr;
    const Vector3Key* scale = nullptr;
    const QuaternionKey* scaleRotation = nullptr;
    const SkeletalSubMotion* subMotion = nullptr;
    // Which of the four have keys: kKeyed... bits.
    uint32_t keyed = 0;
  };
  enum : uint32_t { kKeyedPosition = 1, kKeyedRotation = 2, kKeyedScale = 4, kKeyedScaleRotation = 8 };
  template <bool kBlend>
  void BlendLanesAt(uint32_t k, float t, const uint16_t* links, uint32_t numNodes, float weight,
                    Lanes::Pose* poses) const;
  // Blocks block and block + 1, both with their submotions in order, in eight lanes;
  // linked has a bit per node of the two.
  template <bool kBlend>
  void BlendLanesPair(uint32_t block, uint32_t k, float t, uint32_t linked, float weight, Lanes::Pose* poses) const;
  AnimCore::Array<SharedKeyEntry> mSharedKeys;
  AnimCore::Array<float> mSharedTimes;
  // Submotions 4b .. 4b + 3 in the lanes of block b, for the nodes linked to them in
  // that order (as an actor whose nodes the motion was made for links them): their
  // poses (rotations expanded) and, per part, the lanes whose part has keys.
  struct SharedBlock {
    Lanes::Pose pose;
    uint32_t keyed[4] = {};  // position, rotation, scale, scale rotation
  };
  AnimCore::Array<SharedBlock> mSharedBlocks;
  // The key values of block b at key k, at (b * number of keys + k) * kLaneValues:
  // per part the lanes of x, then of y, z (and w of rotations); zero where a lane has
  // no keys. Empty for a part that no submotion has keys for.
  static constexpr uint32_t kLaneValues = 16;
  AnimCore::Array<int16_t> mRotationLanes;
  AnimCore::Array<int16_t> mScaleRotationLanes;
  AnimCore::Array<float> mPositionLanes;
  AnimCore::Array<float> mScaleLanes;
  // The key data changes the table was built at; it is stale when they differ.
  uint64_t mSharedKeysBuiltAt = ~uint64_t{0};
  bool mHasSharedKeyTimes = false;
};

}  // namespace Anim
