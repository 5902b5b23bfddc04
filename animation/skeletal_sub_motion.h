#pragma once

#include <cstdint>

#include "animation/compressed.h"
#include "animation/core/quaternion_sse.h"
#include "animation/core/vector3.h"
#include "animation/key_track.h"
#include "animation/transform.h"

namespace Anim {

// A pose value of a submotion: read as the value itself; every assignment is counted
// as a change of the key data, so that tables built over the motion (its shared key
// lanes) take the new value up.
template <class T>
class PoseValue {
 public:
  PoseValue() = default;
  explicit PoseValue(const T& value) : mValue(value) {}
  PoseValue& operator=(const T& value) {
    NoteKeyDataChange();
    mValue = value;
    return *this;
  }
  PoseValue& operator=(const PoseValue& other) { return *this = other.mValue; }
  PoseValue(const PoseValue&) = default;
  operator const T&() const { return mValue; }
  const T& Get() const { return mValue; }
  const T* operator->() const { return &mValue; }
  bool operator==(const T& other) const { return mValue == other; }

 private:
  T mValue{};
};

// The animation of one node in a skeletal motion: up to four key tracks, the pose
// that stands in for a missing track, and the bind pose the motion was made for.
// Matched to an actor's node by the id of the node's name.
class SkeletalSubMotion {
 public:
  // A null name counts as "".
  explicit SkeletalSubMotion(const char* name);
  SkeletalSubMotion(const SkeletalSubMotion&) = delete;
  SkeletalSubMotion& operator=(const SkeletalSubMotion&) = delete;
  ~SkeletalSubMotion();

  // Each creates an empty track (no interpolator) unless the slot holds one; false
  // when memory runs out.
  bool CreatePositionTrack();
  bool CreateRotationTrack();
  bool CreateScaleRotationTrack();
  bool CreateScaleTrack();

  QuaternionKeyTrack* GetRotationTrack() const { return mRotationTrack; }
  QuaternionKeyTrack* GetScaleRotationTrack() const { return mScaleRotationTrack; }
  Vector3KeyTrack* GetPositionTrack() const { return mPositionTrack; }
  Vector3KeyTrack* GetScaleTrack() const { return mScaleTrack; }

  // The node's transform at time: each part from its track when that has keys, else
  // from the pose; rotations normalised.
  void CalcTransform(float time, Transform& out) const;
  // The same, keeping each track's key interval in keyCache[0..3] between calls
  // (position, rotation, scale, scale rotation; -1 = none).
  void CalcTransform(float time, Transform& out, int32_t* keyCache) const;
  // The same, leaving the sampled rotations to batch, which normalises them when
  // it is flushed. Inline: the motions call it for every node of every instance.
  void CalcTransform(float time, Transform& out, int32_t* keyCache, AnimCore::Sse::NormalizeBatch& batch) const;
  // The latest last-key time over the four tracks (0 without keys).
  float CalcMaxTime() const;
  void MakeLoopable(float fadeTime);

  uint32_t GetNameID() const { return mNameID; }
  const char* GetName() const;

  PoseValue<Compressed16BitQuaternion> poseRotation;
  Compressed16BitQuaternion bindRotation;
  PoseValue<Compressed16BitQuaternion> poseScaleRotation;
  Compressed16BitQuaternion bindScaleRotation;
  PoseValue<AnimCore::Vector3> posePosition;
  AnimCore::Vector3 bindPosition;
  PoseValue<AnimCore::Vector3> poseScale{AnimCore::Vector3(1.0f, 1.0f, 1.0f)};
  AnimCore::Vector3 bindScale{1.0f, 1.0f, 1.0f};

 private:
  QuaternionKeyTrack* mRotationTrack = nullptr;
  QuaternionKeyTrack* mScaleRotationTrack = nullptr;
  Vector3KeyTrack* mPositionTrack = nullptr;
  Vector3KeyTrack* mScaleTrack = nullptr;
  uint32_t mNameID;
};

namespace detail {

// A linear rotation track's value at time, not normalised: what GetValueAtTime gives.
[[gnu::always_inline]] inline __m128 SampleLinear(const QuaternionKeyTrack& track, float time,
                                                  int32_t* cachedKey) {
  const QuaternionKey* keys = track.GetKeys();
  uint32_t k = 0;
  float t = 0.0f;
  if (!track.FindInterval(time, cachedKey, k, t)) return keys[k].value.ToLanes();
  return AnimCore::Sse::BlendSigned(keys[k].value.ToLanes(), keys[k + 1].value.ToLanes(), t);
}

// Sampled rotations go to the batch (which turns a zero one into the identity, never
// NaNs); pose rotations are taken as they are.
[[gnu::always_inline]] inline void SampleRotation(const QuaternionKeyTrack* track, float time, int32_t* cachedKey,
                                                  const Compressed16BitQuaternion& pose, AnimCore::Quaternion& to,
                                                  AnimCore::Sse::NormalizeBatch& batch) {
  if (track == nullptr || track->GetNumKeys() == 0) {
    AnimCore::Sse::Store(to, pose.ToLanes());
    return;
  }
  if (track->IsLinear()) {
    AnimCore::Sse::Store(to, SampleLinear(*track, time, cachedKey));
  } else {
    to = track->GetValueAtTime(time, cachedKey);
  }
  batch.Add(to);
}

}  // namespace detail

[[gnu::always_inline]] inline void SkeletalSubMotion::CalcTransform(float time, Transform& out, int32_t* keyCache,
                                                                    AnimCore::Sse::NormalizeBatch& batch) const {
  const Vector3KeyTrack* position = mPositionTrack;
  out.position = position != nullptr && position->GetNumKeys() > 0 ? position->GetValueAtTime(time, &keyCache[0])
                                                                    : posePosition.Get();
  const Vector3KeyTrack* scale = mScaleTrack;
  out.scale = scale != nullptr && scale->GetNumKeys() > 0 ? scale->GetValueAtTime(time, &keyCache[2]) : poseScale.Get();
  detail::SampleRotation(mRotationTrack, time, &keyCache[1], poseRotation, out.rotation, batch);
  detail::SampleRotation(mScaleRotationTrack, time, &keyCache[3], poseScaleRotation, out.scaleRotation, batch);
}

}  // namespace Anim
