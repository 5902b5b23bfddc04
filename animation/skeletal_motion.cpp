/*
 * Samples a skeletal motion: submotions, each tied to a node by the ID of its name, give that
 * node's transform from their key tracks or their pose, optionally retargeted from the motion's
 * bind pose to the actor's. Link tables map node indices to submotion indices, with kNoSubMotion
 * where none applies; FillMotionLinks builds them, and Update and CalcNodeTransform then sample
 * node by node. When every keyed track is linear and all share one set of key times,
 * BuildSharedKeys lays the key values out in four-lane blocks, so BlendLanes can sample and blend
 * four nodes at a time, or eight with AVX2. HasSharedKeyTimes rebuilds that layout whenever the
 * key-data change count moves, so the layout is only current after it returned true.
 */
#include "animation/skeletal_motion.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "animation/actor.h"
#include "animation/actor_instance.h"
#include "animation/motion_instance.h"
#include "animation/id_generator.h"
#include "animation/memory_categories.h"
#include "animation/node.h"
#include "animation/pose_lanes8.h"
#include "animation/transform_data.h"

namespace Anim {

// All arrays start empty in the skeletal-motion memory category; the shared-key arrays are filled
// only by BuildSharedKeys.
SkeletalMotion::SkeletalMotion(const char* name)
    : Motion(name),
      mSubMotions(MEMCATEGORY_SKELETALMOTION),
      mSharedKeys(MEMCATEGORY_SKELETALMOTION),
      mSharedTimes(MEMCATEGORY_SKELETALMOTION),
      mSharedBlocks(MEMCATEGORY_SKELETALMOTION),
      mRotationLanes(MEMCATEGORY_SKELETALMOTION),
      mScaleRotationLanes(MEMCATEGORY_SKELETALMOTION),
      mPositionLanes(MEMCATEGORY_SKELETALMOTION),
      mScaleLanes(MEMCATEGORY_SKELETALMOTION) {}

// The motion owns its submotions and deletes them along with itself.
SkeletalMotion::~SkeletalMotion() { mSubMotions.ClearAndDelete(); }

bool SkeletalMotion::AddSubMotion(SkeletalSubMotion* subMotion) {
  if (subMotion == nullptr) return false;
  // The add counts as a key-data change even before it succeeds, so the shared-key layout is
  // rebuilt on the next HasSharedKeyTimes call.
  NoteKeyDataChange();
  // On a failed add the submotion is deleted here: a non-null pointer passed in is owned by the
  // motion either way and must not be used after a false return.
  if (!mSubMotions.Add(subMotion)) {
    AnimCore::Delete(subMotion);
    return false;
  }
  return true;
}

// Linear search; when two submotions share a name ID the first wins, and -1 means none matches.
int32_t SkeletalMotion::FindSubMotionByNodeID(uint32_t nodeID) const {
  for (uint32_t i = 0; i < mSubMotions.GetLength(); ++i) {
    if (mSubMotions[i]->GetNameID() == nodeID) return static_cast<int32_t>(i);
  }
  return -1;
}

// The max time is recomputed from zero on each call, so it can shrink, and with no submotions it
// is 0.
void SkeletalMotion::UpdateMaxTime() {
  mMaxTime = 0.0f;
  for (const SkeletalSubMotion* subMotion : mSubMotions) {
    const float subMaxTime = subMotion->CalcMaxTime();
    if (subMaxTime > mMaxTime) mMaxTime = subMaxTime;
  }
}

// Each submotion gets its loop keys first; the max time is then recomputed because the key ends
// have moved.
void SkeletalMotion::MakeLoopable(float fadeTime) {
  for (SkeletalSubMotion* subMotion : mSubMotions) subMotion->MakeLoopable(fadeTime);
  UpdateMaxTime();
}

void SkeletalMotion::SetBindPoseFromActor(Actor* actor) {
  if (actor == nullptr) return;
  const Transform* bind = actor->GetTransformData().GetBindTransforms();
  for (SkeletalSubMotion* subMotion : mSubMotions) {
    const Node* node = actor->FindNodeByID(subMotion->GetNameID());
    // Submotions with no node of their name keep their current bind values, and a null bind array
    // leaves every submotion as it was.
    if (node == nullptr || bind == nullptr) continue;
    const Transform& transform = bind[node->GetIndex()];
    // Rotations are stored compressed to 16 bits per component; positions and scales are copied as
    // floats.
    subMotion->bindRotation.FromQuaternion(transform.rotation);
    subMotion->bindScaleRotation.FromQuaternion(transform.scaleRotation);
    subMotion->bindPosition = transform.position;
    subMotion->bindScale = transform.scale;
  }
}

// Depth-first over the node's children: each node whose ID matches a submotion gets that index, if
// its slot fits in links. depth counts the levels walked; once it exceeds the node count, a child
// list must loop back, and the walk stops there instead of recursing without end.
void SkeletalMotion::LinkSubTree(const Actor& actor, uint32_t nodeIndex, uint16_t* links,
                                 uint32_t numLinks, uint32_t depth) const {
  const Node* node = actor.GetNode(nodeIndex);
  // A hierarchy deeper than the node count has a cycle in it.
  if (node == nullptr || depth > actor.GetNumNodes()) return;
  const int32_t subMotion = FindSubMotionByNodeID(node->GetID());
  // A submotion index not below kNoSubMotion is left out, so a stored index never collides with
  // the unlinked marker; slots at or past numLinks are never written.
  if (subMotion >= 0 && nodeIndex < numLinks && subMotion < kNoSubMotion) {
    links[nodeIndex] = static_cast<uint16_t>(subMotion);
  }
  for (uint32_t i = 0; i < node->GetNumChildNodes(); ++i) {
    LinkSubTree(actor, node->GetChildIndex(i), links, numLinks, depth + 1);
  }
}

// A negative start covers every node in index order, including further roots; a start index walks
// only that node's subtree. Slots without a matching submotion keep what the caller put in them,
// so callers fill the table with kNoSubMotion first.
void SkeletalMotion::FillMotionLinks(const Actor& actor, int32_t startNodeIndex, uint16_t* links,
                                     uint32_t numLinks) const {
  if (startNodeIndex >= 0) {
    LinkSubTree(actor, static_cast<uint32_t>(startNodeIndex), links, numLinks, 0);
    return;
  }
  const uint32_t numNodes = actor.GetNumNodes();
  // Bounded by both counts, so a table shorter than the node list is filled only up to its length.
  for (uint32_t i = 0; i < numNodes && i < numLinks; ++i) {
    const int32_t subMotion = FindSubMotionByNodeID(actor.GetNode(i)->GetID());
    if (subMotion >= 0 && subMotion < kNoSubMotion) links[i] = static_cast<uint16_t>(subMotion);
  }
}

}  // namespace Anim

namespace Anim {

// Writes into the instance's own link table, from its start node, leaving unmatched slots as they
// were.
void SkeletalMotion::CreateMotionLinks(Actor* actor, MotionInstance* instance) {
  if (actor == nullptr || instance == nullptr) return;
  AnimCore::Array<uint16_t>& links = instance->GetLinks();
  FillMotionLinks(*actor, instance->GetStartNodeIndex(), links.GetPtr(), links.GetLength());
}

// Moves a sampled transform from the motion's bind pose to the actor's: the scale by the
// difference of the bind scales, the position by the difference of the bind positions, except on
// the instance's retarget root, which gets only a vertical offset.
void SkeletalMotion::Retarget(const MotionInstance& instance, const SkeletalSubMotion& subMotion,
                              const Transform& bind, uint32_t nodeIndex, Transform& out) const {
  AnimCore::Vector3 offset;
  if (static_cast<int32_t>(nodeIndex) == instance.GetRetargetRootIndex()) {
    const float by = bind.position.y;
    const float rootOffset = instance.GetRetargetRootOffset();
    // The root's y offset scales with the sampled height over the bind height: bind y 1.0, sampled
    // y 0.5 and root offset 0.2 give 0.5 / 1.0 * 0.2 = 0.1. A bind height within 0.0001 of zero
    // would make the ratio blow up, so the full root offset is used instead.
    offset = std::fabs(by) > 0.0001f ? AnimCore::Vector3(0.0f, out.position.y / by * rootOffset, 0.0f)
                                     : AnimCore::Vector3(0.0f, rootOffset, 0.0f);
  } else {
    offset = bind.position - subMotion.bindPosition;
  }
  out.position += offset;
  out.scale += bind.scale - subMotion.bindScale;
}

void SkeletalMotion::CalcNodeTransform(MotionInstance* instance, Transform& out, Actor* actor,
                                       uint32_t nodeIndex, float time, bool enableRetargeting) {
  if (instance == nullptr || actor == nullptr) return;
  const ActorInstance* actorInstance = instance->GetActorInstance();
  const TransformData& data = actorInstance->GetTransformData();
  // A node index past the instance's node count leaves out untouched.
  if (nodeIndex >= data.GetNumNodes()) return;
  const uint16_t link = instance->GetLink(nodeIndex);
  // Unlinked nodes, and links past the current submotion count, take the actor instance's local
  // transform unchanged.
  if (link == kNoSubMotion || link >= mSubMotions.GetLength()) {
    out = data.GetLocalTransforms()[nodeIndex];
    return;
  }
  const SkeletalSubMotion& subMotion = *mSubMotions[link];
  subMotion.CalcTransform(time, out);
  // The bind transform here is the actor instance's for this node, while the submotion brings its
  // own bind values.
  if (enableRetargeting) Retarget(*instance, subMotion, data.GetBindTransforms()[nodeIndex], nodeIndex, out);
}

void SkeletalMotion::Update(const AnimCore::Array<Transform>& inPose,
                            AnimCore::Array<Transform>& outPose, MotionInstance* instance) {
  if (instance == nullptr) return;
  const TransformData& data = instance->GetActorInstance()->GetTransformData();
  const uint32_t numNodes = data.GetNumNodes();
  // The output is resized only when its length differs from the node count; if resizing fails, the
  // whole update is skipped and outPose keeps its old contents.
  if (outPose.GetLength() != numNodes && !outPose.Resize(numNodes)) return;
  const Transform* bind = data.GetBindTransforms();
  const float time = instance->GetCurrentTime();
  const bool retarget = instance->GetRetargeting();
  const uint32_t numInput = inPose.GetLength();
  const uint32_t numSubMotions = mSubMotions.GetLength();
  // Consecutive frames mostly sample the key intervals of the frame before.
  int32_t* keyCache = instance->GetKeyCache(numNodes);
  // Rotations are normalised four nodes at a time, before the retargeting below.
  AnimCore::Sse::NormalizeBatch batch;
  for (uint32_t i = 0; i < numNodes; ++i) {
    const uint16_t link = instance->GetLink(i);
    if (link == kNoSubMotion || link >= numSubMotions) {
      // Unlinked nodes copy the input pose; where the input is shorter, they keep whatever outPose
      // already held.
      if (i < numInput) outPose[i] = inPose[i];
      continue;
    }
    const SkeletalSubMotion& subMotion = *mSubMotions[link];
    if (keyCache != nullptr) {
      // Each node owns four cache slots starting at 4 * i; the size_t conversion keeps that offset
      // from being computed in 32 bits.
      subMotion.CalcTransform(time, outPose[i], keyCache + 4 * size_t{i}, batch);
    } else {
      subMotion.CalcTransform(time, outPose[i]);
    }
    if (retarget) Retarget(*instance, subMotion, bind[i], i, outPose[i]);
  }
  // Runs once after the loop so that rotations still held by the batch at its end are finished
  // too.
  batch.Flush();
}

}  // namespace Anim

namespace Anim {

namespace {

// Compares the raw bits rather than using ==, so the shared interval applies only when every
// track's key times are exactly the same bits.
template <class Key>
bool SameTimes(const Key* keys, uint32_t numKeys, const float* times) {
  for (uint32_t i = 0; i < numKeys; ++i) {
    // Bit for bit: -0 and +0 give different fractions at time 0.
    if (std::memcmp(&keys[i].time, &times[i], sizeof(float)) != 0) return false;
  }
  return true;
}

}  // namespace

// Builds the lane layout only when every track with keys is linear and has exactly the first such
// track's key times; any mismatch, a failed allocation or a motion with no keys at all returns
// false, and the lane path is not used. Entries for every submotion come first, then the key
// lanes, then the pose lanes.
bool SkeletalMotion::BuildSharedKeys() {
  const uint32_t numSubMotions = mSubMotions.GetLength();
  if (!mSharedKeys.Resize(numSubMotions)) return false;
  bool haveTimes = false;
  // Each track with keys either gives the times (the first one) or must repeat them.
  const auto take = [&](const auto* track, auto& slot) {
    // An absent or empty track gives no keys: its slot is null, and that part falls back to the
    // pose.
    if (track == nullptr || track->GetNumKeys() == 0) {
      slot = nullptr;
      return true;
    }
    // A track that is not linear rejects the whole layout, since the lanes only blend linearly
    // between neighbouring keys.
    if (!track->IsLinear()) return false;
    const uint32_t numKeys = track->GetNumKeys();
    if (!haveTimes) {
      if (!mSharedTimes.Resize(numKeys)) return false;
      for (uint32_t i = 0; i < numKeys; ++i) mSharedTimes[i] = track->GetKeys()[i].time;
      haveTimes = true;
    } else if (numKeys != mSharedTimes.GetLength() || !SameTimes(track->GetKeys(), numKeys, mSharedTimes.GetPtr())) {
      return false;
    }
    slot = track->GetKeys();
    return true;
  };
  for (uint32_t i = 0; i < numSubMotions; ++i) {
    const SkeletalSubMotion* sub = mSubMotions[i];
    SharedKeyEntry& entry = mSharedKeys[i];
    entry.subMotion = sub;
    if (!take(static_cast<const Vector3KeyTrack*>(sub->GetPositionTrack()), entry.position) ||
        !take(static_cast<const QuaternionKeyTrack*>(sub->GetRotationTrack()), entry.rotation) ||
        !take(static_cast<const Vector3KeyTrack*>(sub->GetScaleTrack()), entry.scale) ||
        !take(static_cast<const QuaternionKeyTrack*>(sub->GetScaleRotationTrack()), entry.scaleRotation)) {
      return false;
    }
    // keyed packs which parts have keys: bit 0 position, bit 1 rotation, bit 2 scale, bit 3 scale
    // rotation, the order the static_assert in BlendLanesAt fixes.
    entry.keyed = (entry.position != nullptr ? kKeyedPosition : 0u) | (entry.rotation != nullptr ? kKeyedRotation : 0u) |
                  (entry.scale != nullptr ? kKeyedScale : 0u) |
                  (entry.scaleRotation != nullptr ? kKeyedScaleRotation : 0u);
  }
  // Without any keys every node takes its pose: nothing to share.
  if (!haveTimes) return false;

  // The key values in lanes, four submotions a block; a part without keys in any
  // submotion takes no room.
  uint32_t anyKeyed = 0;
  for (uint32_t i = 0; i < numSubMotions; ++i) anyKeyed |= mSharedKeys[i].keyed;
  const uint32_t numKeys = mSharedTimes.GetLength();
  // Blocks of four round up: 5 submotions take 2 blocks, the second with three empty lanes.
  const uint32_t numBlocks = (numSubMotions + 3) / 4;
  const uint64_t numSlots = uint64_t{numBlocks} * numKeys;
  // numSlots * kLaneValues is computed in 32 bits below, so it is checked against UINT32_MAX
  // first; for example, 2 blocks and 10 keys make 20 slots.
  if (numSlots > UINT32_MAX / kLaneValues || !mSharedBlocks.Resize(numBlocks)) return false;
  const auto size = [&](uint32_t part, auto& lanes) {
    return lanes.Resize((anyKeyed & part) != 0 ? static_cast<uint32_t>(numSlots) * kLaneValues : 0u);
  };
  if (!size(kKeyedRotation, mRotationLanes) || !size(kKeyedScaleRotation, mScaleRotationLanes) ||
      !size(kKeyedPosition, mPositionLanes) || !size(kKeyedScale, mScaleLanes)) {
    return false;
  }
  for (uint32_t b = 0; b < numBlocks; ++b) {
    for (uint32_t k = 0; k < numKeys; ++k) {
      // The slot of block b at key k holds the x lanes at at, y at at + 4, z at at + 8 and, for
      // rotations, w at at + 12; lane j belongs to submotion 4b + j.
      const size_t at = (size_t{b} * numKeys + k) * kLaneValues;
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t i = 4 * b + j;
        const SharedKeyEntry* entry = i < numSubMotions ? &mSharedKeys[i] : nullptr;
        const auto rotation = [&](const QuaternionKey* keys, AnimCore::Array<int16_t>& lanes) {
          if (lanes.IsEmpty()) return;
          // Lanes past the last submotion, and parts a submotion has no keys for, are written as
          // zeros; the samplers replace those lanes with the pose or the caller's value.
          const Compressed16BitQuaternion q = keys != nullptr ? keys[k].value : Compressed16BitQuaternion(0, 0, 0, 0);
          lanes[at + j] = q.x;
          lanes[at + 4 + j] = q.y;
          lanes[at + 8 + j] = q.z;
          lanes[at + 12 + j] = q.w;
        };
        const auto vector = [&](const Vector3Key* keys, AnimCore::Array<float>& lanes) {
          if (lanes.IsEmpty()) return;
          const AnimCore::Vector3 v = keys != nullptr ? keys[k].value : AnimCore::Vector3();
          lanes[at + j] = v.x;
          lanes[at + 4 + j] = v.y;
          lanes[at + 8 + j] = v.z;
        };
        rotation(entry != nullptr ? entry->rotation : nullptr, mRotationLanes);
        rotation(entry != nullptr ? entry->scaleRotation : nullptr, mScaleRotationLanes);
        vector(entry != nullptr ? entry->position : nullptr, mPositionLanes);
        vector(entry != nullptr ? entry->scale : nullptr, mScaleLanes);
      }
    }
    SharedBlock& block = mSharedBlocks[b];
    for (uint32_t p = 0; p < 4; ++p) {
      block.keyed[p] = 0;
      for (uint32_t j = 0; j < 4 && 4 * b + j < numSubMotions; ++j) {
        // block.keyed[p] has bit j set when submotion 4b + j has keys for part p; for example, a
        // code of 3 (position and rotation) in lane 2 sets bit 2 of keyed[0] and of keyed[1].
        block.keyed[p] |= (mSharedKeys[4 * b + j].keyed >> p & 1u) << j;
      }
    }
  }
  // Needs mSharedBlocks sized above, since it fills each block's pose lanes.
  CopySharedPoses();
  return true;
}

// Fills each block's pose lanes with its submotions' pose values, expanded to floats, so the
// direct samplers get all four lanes' poses in one register per component; lanes past the last
// submotion stay zero from the zeroed staging array.
void SkeletalMotion::CopySharedPoses() {
  const uint32_t numSubMotions = mSubMotions.GetLength();
  for (uint32_t b = 0; b < mSharedBlocks.GetLength(); ++b) {
    // Rows 0 to 3 hold the rotation, 4 to 7 the scale rotation, 8 to 10 the position and 11 to 13
    // the scale; 16-byte alignment is what the aligned loads and stores need.
    alignas(16) float lanes[14][4] = {};
    for (uint32_t j = 0; j < 4 && 4 * b + j < numSubMotions; ++j) {
      const SkeletalSubMotion& pose = *mSubMotions[4 * b + j];
      // Expanded as Compressed16BitQuaternion::ToLanes does.
      alignas(16) float rotation[4];
      alignas(16) float scaleRotation[4];
      _mm_store_ps(rotation, pose.poseRotation->ToLanes());
      _mm_store_ps(scaleRotation, pose.poseScaleRotation->ToLanes());
      for (int c = 0; c < 4; ++c) {
        lanes[c][j] = rotation[c];
        lanes[4 + c][j] = scaleRotation[c];
      }
      lanes[8][j] = pose.posePosition->x;
      lanes[9][j] = pose.posePosition->y;
      lanes[10][j] = pose.posePosition->z;
      lanes[11][j] = pose.poseScale->x;
      lanes[12][j] = pose.poseScale->y;
      lanes[13][j] = pose.poseScale->z;
    }
    Lanes::Pose& pose = mSharedBlocks[b].pose;
    for (int c = 0; c < 4; ++c) {
      pose.rotation[c] = _mm_load_ps(lanes[c]);
      pose.scaleRotation[c] = _mm_load_ps(lanes[4 + c]);
    }
    for (int c = 0; c < 3; ++c) {
      pose.position[c] = _mm_load_ps(lanes[8 + c]);
      pose.scale[c] = _mm_load_ps(lanes[11 + c]);
    }
  }
}


// Rebuilds only when the key-data change count differs from the one last built at, and caches a
// failed build too, so an unsuitable motion is not rebuilt every frame until its keys change.
bool SkeletalMotion::HasSharedKeyTimes() {
  const uint64_t changes = GetKeyDataChanges();
  if (changes != mSharedKeysBuiltAt) {
    mHasSharedKeyTimes = BuildSharedKeys();
    mSharedKeysBuiltAt = changes;
  }
  return mHasSharedKeyTimes;
}

// One search on the shared times serves every submotion; cachedKey is passed on to
// FindKeyInterval, and the k, t and blend it fills are what BlendLanes uses to pick and weight the
// keys.
SkeletalMotion::SharedKeyInterval SkeletalMotion::FindSharedKeyInterval(float time, int32_t* cachedKey) const {
  const float* times = mSharedTimes.GetPtr();
  SharedKeyInterval at;
  at.blend = FindKeyInterval(mSharedTimes.GetLength(), time, cachedKey, [times](uint32_t i) { return times[i]; },
                             at.k, at.t);
  return at;
}

namespace {

// Stand-ins read by lanes whose part has no keys (two: the next key is read too);
// their results are replaced.
const Vector3Key kNoVectorKeys[2] = {};
const QuaternionKey kNoQuaternionKeys[2] = {};
const AnimCore::Vector3 kNoVector{};

// The values of four vector keys (one per lane) as x, y, z lanes.
inline void LoadVectorKeys(const Vector3Key* const keys[4], __m128 out[3]) {
  // A key is x, y, z and its time: 16 bytes.
  static_assert(sizeof(Vector3Key) == 16 && offsetof(Vector3Key, time) == 12);
  // Each 16-byte load takes x, y, z and the key's time; after the transpose the fourth row holds
  // the times and is dropped.
  __m128 k[4];
  for (int j = 0; j < 4; ++j) k[j] = _mm_loadu_ps(&keys[j]->value.x);
  Lanes::Transpose(k[0], k[1], k[2], k[3]);
  out[0] = k[0];
  out[1] = k[1];
  out[2] = k[2];
}

// Four compressed quaternions (one per lane) expanded into x, y, z, w lanes, as
// Compressed16BitQuaternion::ToLanes expands each.
inline void LoadCompressed(const Compressed16BitQuaternion* const q[4], __m128 out[4]) {
  // Each compressed quaternion is four 16-bit values, so it loads as one 64-bit word.
  static_assert(sizeof(Compressed16BitQuaternion) == 8);
  const auto words = [](const Compressed16BitQuaternion* c) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
  };
  const __m128i ab = _mm_unpacklo_epi64(words(q[0]), words(q[1]));  // x0 y0 z0 w0 x1 y1 z1 w1
  const __m128i cd = _mm_unpacklo_epi64(words(q[2]), words(q[3]));  // x2 y2 z2 w2 x3 y3 z3 w3
  const __m128i low = _mm_unpacklo_epi16(ab, cd);                    // x0 x2 y0 y2 z0 z2 w0 w2
  const __m128i high = _mm_unpackhi_epi16(ab, cd);                   // x1 x3 y1 y3 z1 z3 w1 w3
  const __m128i xy = _mm_unpacklo_epi16(low, high);                  // x0 x1 x2 x3 y0 y1 y2 y3
  const __m128i zw = _mm_unpackhi_epi16(low, high);                  // z0 z1 z2 z3 w0 w1 w2 w3
  // With this factor a stored 32767 becomes 1.0 and -32767 becomes -1.0.
  const __m128 factor = _mm_set1_ps(1.0f / 32767.0f);
  // Each 16-bit value into the top half of a 32-bit lane, shifted down with its sign.
  const auto expand = [&](__m128i pairs) { return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16)), factor); };
  // Interleaving a register with itself puts each 16-bit value in both halves of a 32-bit lane,
  // which is what the arithmetic shift in expand relies on.
  out[0] = expand(_mm_unpacklo_epi16(xy, xy));
  out[1] = expand(_mm_unpackhi_epi16(xy, xy));
  out[2] = expand(_mm_unpacklo_epi16(zw, zw));
  out[3] = expand(_mm_unpackhi_epi16(zw, zw));
}

}  // namespace

namespace {

// Position or scale lanes of a block: the keys' linear blend (kBlend), or key k as
// it is, in the lanes of keyed; the submotion's pose in the other linked lanes;
// under's in the unlinked ones.
template <bool kBlend, class Entry>
[[gnu::always_inline]] inline void SampleVectors(const Entry* const entries[4], uint32_t linked, uint32_t keyed,
                                                 const Vector3Key* Entry::*part,
                                                 const PoseValue<AnimCore::Vector3> SkeletalSubMotion::*pose, uint32_t k,
                                                 float t,
                                                 const __m128 under[3], __m128 result[3]) {
  // With no keyed lane the lanes start as zeros; the pose and under selects below fill every one
  // of them.
  if (keyed == 0) {
    for (int i = 0; i < 3; ++i) result[i] = _mm_setzero_ps();
  } else {
    const Vector3Key* a[4];
    // With all four lanes keyed, the key pointers are taken without the per-lane test.
    if (keyed == 15u) {
      for (uint32_t j = 0; j < 4; ++j) a[j] = entries[j]->*part + k;
    } else {
      for (uint32_t j = 0; j < 4; ++j) a[j] = (keyed >> j & 1u) != 0 ? entries[j]->*part + k : kNoVectorKeys;
    }
    LoadVectorKeys(a, result);
    if constexpr (kBlend) {
      const Vector3Key* b[4] = {a[0] + 1, a[1] + 1, a[2] + 1, a[3] + 1};
      __m128 next[3];
      LoadVectorKeys(b, next);
      const __m128 ta = _mm_set1_ps(1.0f - t);
      const __m128 tb = _mm_set1_ps(t);
      for (int i = 0; i < 3; ++i) result[i] = _mm_add_ps(_mm_mul_ps(result[i], ta), _mm_mul_ps(next[i], tb));
    }
  }
  if (const uint32_t posed = linked & ~keyed; posed != 0) {
    const AnimCore::Vector3* v[4];
    for (uint32_t j = 0; j < 4; ++j) v[j] = (posed >> j & 1u) != 0 ? &(entries[j]->subMotion->*pose).Get() : &kNoVector;
    const __m128 poseLanes[3] = {_mm_setr_ps(v[0]->x, v[1]->x, v[2]->x, v[3]->x),
                                 _mm_setr_ps(v[0]->y, v[1]->y, v[2]->y, v[3]->y),
                                 _mm_setr_ps(v[0]->z, v[1]->z, v[2]->z, v[3]->z)};
    if (posed == 15u) {
      for (int i = 0; i < 3; ++i) result[i] = poseLanes[i];
    } else {
      const __m128 mask = Lanes::MaskOf(posed);
      for (int i = 0; i < 3; ++i) result[i] = Lanes::Select(mask, poseLanes[i], result[i]);
    }
  }
  // Unlinked lanes keep under, the pose the result is being blended into.
  if (linked != 15u) {
    const __m128 mask = Lanes::MaskOf(linked);
    for (int i = 0; i < 3; ++i) result[i] = Lanes::Select(mask, result[i], under[i]);
  }
}

// Rotation or scale-rotation lanes: the keys' sign-corrected blend (kBlend), or key k
// as it is, normalised, in the lanes of keyed; the submotion's pose as it is in the
// other linked lanes; under's in the unlinked ones.
template <bool kBlend, class Entry>
[[gnu::always_inline]] inline void SampleRotations(const Entry* const entries[4], uint32_t linked, uint32_t keyed,
                                                   const QuaternionKey* Entry::*part,
                                                   const PoseValue<Compressed16BitQuaternion> SkeletalSubMotion::*pose,
                                                   uint32_t k, float t, const __m128 under[4], __m128 result[4]) {
  if (keyed == 0) {
    for (int i = 0; i < 4; ++i) result[i] = _mm_setzero_ps();
  } else {
    const QuaternionKey* a[4];
    if (keyed == 15u) {
      for (uint32_t j = 0; j < 4; ++j) a[j] = entries[j]->*part + k;
    } else {
      for (uint32_t j = 0; j < 4; ++j) a[j] = (keyed >> j & 1u) != 0 ? entries[j]->*part + k : kNoQuaternionKeys;
    }
    const Compressed16BitQuaternion* values[4] = {&a[0]->value, &a[1]->value, &a[2]->value, &a[3]->value};
    LoadCompressed(values, result);
    if constexpr (kBlend) {
      const Compressed16BitQuaternion* nextValues[4] = {&a[0][1].value, &a[1][1].value, &a[2][1].value,
                                                        &a[3][1].value};
      __m128 next[4];
      LoadCompressed(nextValues, next);
      Lanes::BlendSigned(result, next, t, result);
    }
    // Normalised even without blending, so a stored key that is not unit length comes out unit,
    // and an all-zero one as the identity.
    Lanes::Normalize(result);
  }
  // Poses are expanded but not normalised.
  if (const uint32_t posed = linked & ~keyed; posed != 0) {
    const Compressed16BitQuaternion* q[4];
    for (uint32_t j = 0; j < 4; ++j) {
      q[j] = (posed >> j & 1u) != 0 ? &(entries[j]->subMotion->*pose).Get() : &kNoQuaternionKeys[0].value;
    }
    __m128 poseLanes[4];
    LoadCompressed(q, poseLanes);
    if (posed == 15u) {
      for (int i = 0; i < 4; ++i) result[i] = poseLanes[i];
    } else {
      const __m128 mask = Lanes::MaskOf(posed);
      for (int i = 0; i < 4; ++i) result[i] = Lanes::Select(mask, poseLanes[i], result[i]);
    }
  }
  if (linked != 15u) {
    const __m128 mask = Lanes::MaskOf(linked);
    for (int i = 0; i < 4; ++i) result[i] = Lanes::Select(mask, result[i], under[i]);
  }
}

// Position or scale lanes of a block whose lanes are its submotions in order, from
// the values at key k (at lanes + at: x, then y, then z) and k + 1 (16 on).
template <bool kBlend>
[[gnu::always_inline]] inline void DirectVectors(const float* values, size_t at, uint32_t linked, uint32_t keyed,
                                                 const __m128 pose[3], float t, const __m128 under[3],
                                                 __m128 result[3]) {
  // With no keyed lane, the block's stored poses serve every lane, and only unlinked lanes are
  // replaced below.
  if (keyed == 0) {
    for (int i = 0; i < 3; ++i) result[i] = pose[i];
  } else {
    const float* lanes = values + at;
    for (int i = 0; i < 3; ++i) result[i] = _mm_loadu_ps(lanes + 4 * i);
    if constexpr (kBlend) {
      const __m128 ta = _mm_set1_ps(1.0f - t);
      const __m128 tb = _mm_set1_ps(t);
      for (int i = 0; i < 3; ++i) {
        // Key k + 1 of the same block lies 16 values on, in the slot after key k.
        result[i] = _mm_add_ps(_mm_mul_ps(result[i], ta), _mm_mul_ps(_mm_loadu_ps(lanes + 16 + 4 * i), tb));
      }
    }
    // Linked lanes without keys for this part take the block's stored pose.
    if (const uint32_t posed = linked & ~keyed; posed != 0) {
      const __m128 mask = Lanes::MaskOf(posed);
      for (int i = 0; i < 3; ++i) result[i] = Lanes::Select(mask, pose[i], result[i]);
    }
  }
  if (linked != 15u) {
    const __m128 mask = Lanes::MaskOf(linked);
    for (int i = 0; i < 3; ++i) result[i] = Lanes::Select(mask, result[i], under[i]);
  }
}

// Four 16-bit lanes of each of x, y, z, w expanded as Compressed16BitQuaternion
// expands them.
inline void ExpandLanes(const int16_t* lanes, __m128 out[4]) {
  // The first 8 values are the four x lanes and then the four y lanes; the next 8 are z and then
  // w, as BuildSharedKeys wrote them.
  const __m128i xy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
  const __m128i zw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 8));
  const __m128 factor = _mm_set1_ps(1.0f / 32767.0f);
  const auto expand = [&](__m128i pairs) { return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16)), factor); };
  out[0] = expand(_mm_unpacklo_epi16(xy, xy));
  out[1] = expand(_mm_unpackhi_epi16(xy, xy));
  out[2] = expand(_mm_unpacklo_epi16(zw, zw));
  out[3] = expand(_mm_unpackhi_epi16(zw, zw));
}

// Rotation or scale-rotation lanes of a block whose lanes are its submotions in
// order, from the values at key k (at lanes + at) and k + 1 (16 on).
template <bool kBlend>
[[gnu::always_inline]] inline void DirectRotations(const int16_t* values, size_t at, uint32_t linked,
                                                   uint32_t keyed, const __m128 pose[4], float t,
                                                   const __m128 under[4], __m128 result[4]) {
  if (keyed == 0) {
    for (int i = 0; i < 4; ++i) result[i] = pose[i];
  } else {
    const int16_t* lanes = values + at;
    ExpandLanes(lanes, result);
    if constexpr (kBlend) {
      __m128 next[4];
      ExpandLanes(lanes + 16, next);
      Lanes::BlendSigned(result, next, t, result);
    }
    Lanes::Normalize(result);
    if (const uint32_t posed = linked & ~keyed; posed != 0) {
      const __m128 mask = Lanes::MaskOf(posed);
      for (int i = 0; i < 4; ++i) result[i] = Lanes::Select(mask, pose[i], result[i]);
    }
  }
  if (linked != 15u) {
    const __m128 mask = Lanes::MaskOf(linked);
    for (int i = 0; i < 4; ++i) result[i] = Lanes::Select(mask, result[i], under[i]);
  }
}

}  // namespace

// Two blocks at once in eight lanes (see pose_lanes8.h).
ANIM_EIGHT_LANES_BEGIN

namespace {

using Lanes8::BlendSigned;
using Lanes8::Join;
using Lanes8::MaskOf;
using Lanes8::Normalize;
using Lanes8::Select;

// DirectVectors of blocks b (values at at0) and b + 1 (at at1).
template <bool kBlend>
[[gnu::always_inline]] inline void PairVectors(const float* values, size_t at0, size_t at1, uint32_t linked,
                                               uint32_t keyed, const __m128 pose0[3], const __m128 pose1[3], float t,
                                               const __m256 under[3], __m256 result[3]) {
  if (keyed == 0) {
    for (int i = 0; i < 3; ++i) result[i] = Join(pose0[i], pose1[i]);
  } else {
    // low is block b's slot and high block b + 1's; they lie one block stride apart.
    const float* low = values + at0;
    const float* high = values + at1;
    for (int i = 0; i < 3; ++i) result[i] = Join(_mm_loadu_ps(low + 4 * i), _mm_loadu_ps(high + 4 * i));
    if constexpr (kBlend) {
      const __m256 ta = _mm256_set1_ps(1.0f - t);
      const __m256 tb = _mm256_set1_ps(t);
      for (int i = 0; i < 3; ++i) {
        const __m256 next = Join(_mm_loadu_ps(low + 16 + 4 * i), _mm_loadu_ps(high + 16 + 4 * i));
        result[i] = _mm256_add_ps(_mm256_mul_ps(result[i], ta), _mm256_mul_ps(next, tb));
      }
    }
    if (const uint32_t posed = linked & ~keyed; posed != 0) {
      const __m256 mask = MaskOf(posed);
      for (int i = 0; i < 3; ++i) result[i] = Select(mask, Join(pose0[i], pose1[i]), result[i]);
    }
  }
  // In eight lanes, 255 means every lane of both blocks is linked.
  if (linked != 255u) {
    const __m256 mask = MaskOf(linked);
    for (int i = 0; i < 3; ++i) result[i] = Select(mask, result[i], under[i]);
  }
}

// ExpandLanes of two blocks: 16-bit x, y, z, w lanes of each, widened with their sign.
inline void ExpandPairLanes(const int16_t* low, const int16_t* high, __m256 out[4]) {
  const auto load = [](const int16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const __m128i xy0 = load(low), zw0 = load(low + 8), xy1 = load(high), zw1 = load(high + 8);
  const __m256 factor = _mm256_set1_ps(1.0f / 32767.0f);
  // Joining 64-bit halves gives block b's four x values and then block b + 1's, and likewise for
  // y, z and w; the 16-to-32-bit widening sign-extends as the shift in ExpandLanes does, so the
  // floats match the four-lane path.
  const __m128i lanes[4] = {_mm_unpacklo_epi64(xy0, xy1), _mm_unpackhi_epi64(xy0, xy1), _mm_unpacklo_epi64(zw0, zw1),
                            _mm_unpackhi_epi64(zw0, zw1)};
  for (int i = 0; i < 4; ++i) out[i] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(lanes[i])), factor);
}

// DirectRotations of blocks b (values at at0) and b + 1 (at at1).
template <bool kBlend>
[[gnu::always_inline]] inline void PairRotations(const int16_t* values, size_t at0, size_t at1, uint32_t linked,
                                                 uint32_t keyed, const __m128 pose0[4], const __m128 pose1[4], float t,
                                                 const __m256 under[4], __m256 result[4]) {
  if (keyed == 0) {
    for (int i = 0; i < 4; ++i) result[i] = Join(pose0[i], pose1[i]);
  } else {
    ExpandPairLanes(values + at0, values + at1, result);
    if constexpr (kBlend) {
      __m256 next[4];
      ExpandPairLanes(values + at0 + 16, values + at1 + 16, next);
      BlendSigned(result, next, t, result);
    }
    Normalize(result);
    if (const uint32_t posed = linked & ~keyed; posed != 0) {
      const __m256 mask = MaskOf(posed);
      for (int i = 0; i < 4; ++i) result[i] = Select(mask, Join(pose0[i], pose1[i]), result[i]);
    }
  }
  if (linked != 255u) {
    const __m256 mask = MaskOf(linked);
    for (int i = 0; i < 4; ++i) result[i] = Select(mask, result[i], under[i]);
  }
}

}  // namespace

// Samples blocks block and block + 1 in eight lanes and splits the result back; linked carries
// block b's lanes in bits 0 to 3 and block b + 1's in bits 4 to 7.
template <bool kBlend>
void SkeletalMotion::BlendLanesPair(uint32_t block, uint32_t k, float t, uint32_t linked, float weight,
                                    Lanes::Pose* poses) const {
  const SharedBlock& low = mSharedBlocks[block];
  const SharedBlock& high = mSharedBlocks[block + 1];
  const size_t stride = size_t{mSharedTimes.GetLength()} * kLaneValues;
  // stride is one block's span over all keys, so block b + 1's slot for key k is one stride past
  // block b's.
  const size_t at0 = block * stride + size_t{k} * kLaneValues;
  const size_t at1 = at0 + stride;
  uint32_t keyed[4];
  // The keyed bits of both blocks, with the high block shifted up four, masked to the linked lanes
  // so unlinked lanes never read keys.
  for (uint32_t p = 0; p < 4; ++p) keyed[p] = (low.keyed[p] | high.keyed[p] << 4) & linked;
  Lanes8::Pose under;
  // under is joined only when something reads it, which is a partly linked pair or a weight below
  // 1; otherwise it is never used.
  if (linked != 255u || weight < 1.0f) Lanes8::Join(poses[block], poses[block + 1], under);
  Lanes8::Pose sampled;
  // Parts go in bit order: keyed[0] position, keyed[1] rotation, keyed[2] scale, keyed[3] scale
  // rotation.
  PairVectors<kBlend>(mPositionLanes.GetPtr(), at0, at1, linked, keyed[0], low.pose.position, high.pose.position, t,
                      under.position, sampled.position);
  PairRotations<kBlend>(mRotationLanes.GetPtr(), at0, at1, linked, keyed[1], low.pose.rotation, high.pose.rotation, t,
                        under.rotation, sampled.rotation);
  PairVectors<kBlend>(mScaleLanes.GetPtr(), at0, at1, linked, keyed[2], low.pose.scale, high.pose.scale, t,
                      under.scale, sampled.scale);
  PairRotations<kBlend>(mScaleRotationLanes.GetPtr(), at0, at1, linked, keyed[3], low.pose.scaleRotation,
                        high.pose.scaleRotation, t, under.scaleRotation, sampled.scaleRotation);
  // A weight below 1 blends the sampled lanes into the caller's poses; a full weight overwrites
  // them.
  if (weight < 1.0f) {
    Lanes8::Blend(under, sampled, weight);
    Lanes8::Split(under, poses[block], poses[block + 1]);
  } else {
    Lanes8::Split(sampled, poses[block], poses[block + 1]);
  }
}

ANIM_EIGHT_LANES_END

template <bool kBlend>
void SkeletalMotion::BlendLanesAt(uint32_t k, float t, const uint16_t* links, uint32_t numNodes, float weight,
                                  Lanes::Pose* poses) const {
  // Stands in as the entry of unlinked lanes, so every lane has one to read.
  static const SharedKeyEntry kUnlinked;
  const uint32_t numSubMotions = mSharedKeys.GetLength();
  const uint32_t numKeys = mSharedTimes.GetLength();
  const bool eightLanes = Lanes::UseEightLanes();
  // The submotion of a lane; lanes past the last node count as unlinked.
  const auto linkOf = [&](uint32_t n) { return n < numNodes ? links[n] : kNoSubMotion; };
  // The linked lanes of the block from first, and whether each of them is linked to
  // the submotion of its own node (the block can then read its lanes directly).
  const auto linkedLanes = [&](uint32_t first, bool& direct) {
    uint32_t linked = 0;
    uint32_t inOrder = 0;
    for (uint32_t j = 0; j < 4; ++j) {
      const uint16_t link = linkOf(first + j);
      linked |= link < numSubMotions ? 1u << j : 0u;
      inOrder |= link == first + j ? 1u << j : 0u;
    }
    // direct needs at least one linked lane and every linked lane's submotion index equal to its
    // node index; for example, links 0, 1, none, 3 for nodes 0 to 3 give linked 0b1011 and are
    // direct, while links 1, 0, ... are not.
    direct = linked != 0 && (linked & ~inOrder) == 0;
    return linked;
  };
  // poses holds one four-lane pose per block of nodes, (numNodes + 3) / 4 of them; each is read as
  // the pose underneath and then written with the result.
  for (uint32_t first = 0, block = 0; first < numNodes; first += 4, ++block) {
    bool direct = false;
    const uint32_t linked = linkedLanes(first, direct);
    // A pair is tried only when this block is direct, eight lanes are on and the next block has
    // nodes; nextDirect implies a linked lane whose submotion index is at least first + 4, so
    // mSharedBlocks has block + 1.
    if (direct && eightLanes && first + 4 < numNodes) {
      bool nextDirect = false;
      const uint32_t nextLinked = linkedLanes(first + 4, nextDirect);
      if (nextDirect) {
        BlendLanesPair<kBlend>(block, k, t, linked | nextLinked << 4, weight, poses);
        // The pair used two blocks, so the second is skipped.
        first += 4;
        ++block;
        continue;
      }
    }
    Lanes::Pose& pose = poses[block];
    if (direct) {
      // Each linked lane's submotion is the one of that lane in this block.
      const SharedBlock& shared = mSharedBlocks[block];
      // The block index also names the submotion block, because direct lanes have submotion index
      // equal to node index.
      const size_t at = (size_t{block} * numKeys + k) * kLaneValues;
      Lanes::Pose sampled;
      DirectVectors<kBlend>(mPositionLanes.GetPtr(), at, linked, shared.keyed[0] & linked, shared.pose.position, t,
                            pose.position, sampled.position);
      DirectRotations<kBlend>(mRotationLanes.GetPtr(), at, linked, shared.keyed[1] & linked, shared.pose.rotation, t,
                              pose.rotation, sampled.rotation);
      DirectVectors<kBlend>(mScaleLanes.GetPtr(), at, linked, shared.keyed[2] & linked, shared.pose.scale, t,
                            pose.scale, sampled.scale);
      DirectRotations<kBlend>(mScaleRotationLanes.GetPtr(), at, linked, shared.keyed[3] & linked,
                              shared.pose.scaleRotation, t, pose.scaleRotation, sampled.scaleRotation);
      if (weight >= 1.0f) {
        pose = sampled;
      } else {
        Lanes::Blend(pose, sampled, weight);
      }
      continue;
    }
    // General path: lanes linked to any submotions gather their keys one entry at a time.
    const SharedKeyEntry* entries[4];
    for (uint32_t j = 0; j < 4; ++j) {
      const uint16_t link = linkOf(first + j);
      entries[j] = link < numSubMotions ? &mSharedKeys[link] : &kUnlinked;
    }
    // The lanes whose part has keys, part by part.
    uint32_t keyed[4];
    const uint32_t codes[4] = {entries[0]->keyed, entries[1]->keyed, entries[2]->keyed, entries[3]->keyed};
    // When all four entries share one code, each part is keyed in all lanes (15) or in none.
    if (codes[0] == codes[1] && codes[0] == codes[2] && codes[0] == codes[3]) {
      for (uint32_t p = 0; p < 4; ++p) keyed[p] = (codes[0] >> p & 1u) != 0 ? 15u : 0u;
    } else {
      // Otherwise bit j of keyed[p] is bit p of lane j's code; codes 3, 3, 1, 0 give position
      // 0b0111 and rotation 0b0011.
      for (uint32_t p = 0; p < 4; ++p) {
        keyed[p] = (codes[0] >> p & 1u) | (codes[1] >> p & 1u) << 1 | (codes[2] >> p & 1u) << 2 |
                   (codes[3] >> p & 1u) << 3;
      }
    }
    static_assert(kKeyedPosition == 1 && kKeyedRotation == 2 && kKeyedScale == 4 && kKeyedScaleRotation == 8);
    Lanes::Pose sampled;
    SampleVectors<kBlend>(entries, linked, keyed[0], &SharedKeyEntry::position, &SkeletalSubMotion::posePosition, k,
                          t, pose.position, sampled.position);
    SampleRotations<kBlend>(entries, linked, keyed[1], &SharedKeyEntry::rotation, &SkeletalSubMotion::poseRotation,
                            k, t, pose.rotation, sampled.rotation);
    SampleVectors<kBlend>(entries, linked, keyed[2], &SharedKeyEntry::scale, &SkeletalSubMotion::poseScale, k, t,
                          pose.scale, sampled.scale);
    SampleRotations<kBlend>(entries, linked, keyed[3], &SharedKeyEntry::scaleRotation,
                            &SkeletalSubMotion::poseScaleRotation, k, t, pose.scaleRotation, sampled.scaleRotation);
    if (weight >= 1.0f) {
      pose = sampled;
    } else {
      Lanes::Blend(pose, sampled, weight);
    }
  }
}

void SkeletalMotion::BlendLanes(const SharedKeyInterval& at, const uint16_t* links, uint32_t numNodes, float weight,
                                Lanes::Pose* poses) const {
  // As the general blend: a full weight replaces, a weight that is not > 0 keeps.
  if (!(weight > 0.0f)) return;
  // With blend false only key k is read; the template flag drops the load of key k + 1 at compile
  // time.
  if (at.blend) {
    BlendLanesAt<true>(at.k, at.t, links, numNodes, weight, poses);
  } else {
    BlendLanesAt<false>(at.k, at.t, links, numNodes, weight, poses);
  }
}

}  // namespace Anim
