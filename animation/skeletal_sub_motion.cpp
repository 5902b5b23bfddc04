#include "animation/skeletal_sub_motion.h"

#include <utility>

#include "animation/core/quaternion_sse.h"
#include "animation/id_generator.h"
#include "animation/memory_categories.h"

namespace Anim {
namespace {

template <class Track>
bool CreateTrack(Track*& slot) {
  if (slot == nullptr) slot = AnimCore::New<Track>(MEMCATEGORY_KEYTRACK);
  return slot != nullptr;
}

template <class Track>
bool HasKeys(const Track* track) {
  return track != nullptr && track->GetNumKeys() > 0;
}

// A linear rotation track's value at time, not normalised: what GetValueAtTime gives.
__m128 SampleLinear(const QuaternionKeyTrack& track, float time, int32_t* cachedKey) {
  const QuaternionKey* keys = track.GetKeys();
  uint32_t k = 0;
  float t = 0.0f;
  if (!track.FindInterval(time, cachedKey, k, t)) return keys[k].value.ToLanes();
  return AnimCore::Sse::BlendSigned(keys[k].value.ToLanes(), keys[k + 1].value.ToLanes(), t);
}

}  // namespace

SkeletalSubMotion::SkeletalSubMotion(const char* name)
    : mNameID(GetStringID(name != nullptr ? name : "")) {}

SkeletalSubMotion::~SkeletalSubMotion() {
  AnimCore::Delete(std::exchange(mPositionTrack, nullptr));
  AnimCore::Delete(std::exchange(mRotationTrack, nullptr));
  AnimCore::Delete(std::exchange(mScaleRotationTrack, nullptr));
  AnimCore::Delete(std::exchange(mScaleTrack, nullptr));
}

bool SkeletalSubMotion::CreatePositionTrack() { return CreateTrack(mPositionTrack); }
bool SkeletalSubMotion::CreateRotationTrack() { return CreateTrack(mRotationTrack); }
bool SkeletalSubMotion::CreateScaleRotationTrack() { return CreateTrack(mScaleRotationTrack); }
bool SkeletalSubMotion::CreateScaleTrack() { return CreateTrack(mScaleTrack); }

const char* SkeletalSubMotion::GetName() const { return GetStringForID(mNameID).AsChar(); }

void SkeletalSubMotion::CalcTransform(float time, Transform& out) const {
  int32_t keyCache[4] = {-1, -1, -1, -1};
  CalcTransform(time, out, keyCache);
}

void SkeletalSubMotion::CalcTransform(float time, Transform& out, int32_t* keyCache) const {
  AnimCore::Sse::NormalizeBatch batch;
  CalcTransform(time, out, keyCache, batch);
}

void SkeletalSubMotion::CalcTransform(float time, Transform& out, int32_t* keyCache,
                                      AnimCore::Sse::NormalizeBatch& batch) const {
  out.position = HasKeys(mPositionTrack) ? mPositionTrack->GetValueAtTime(time, &keyCache[0]) : posePosition;
  out.scale = HasKeys(mScaleTrack) ? mScaleTrack->GetValueAtTime(time, &keyCache[2]) : poseScale;
  // Sampled rotations are normalised by the batch (a zero one becomes the identity,
  // never NaNs); pose rotations are taken as they are.
  const auto rotation = [&](const QuaternionKeyTrack* track, int32_t* cachedKey,
                            const Compressed16BitQuaternion& pose, AnimCore::Quaternion& to) {
    if (!HasKeys(track)) {
      AnimCore::Sse::Store(to, pose.ToLanes());
      return;
    }
    if (track->IsLinear()) {
      AnimCore::Sse::Store(to, SampleLinear(*track, time, cachedKey));
    } else {
      to = track->GetValueAtTime(time, cachedKey);
    }
    batch.Add(to);
  };
  rotation(mRotationTrack, &keyCache[1], poseRotation, out.rotation);
  rotation(mScaleRotationTrack, &keyCache[3], poseScaleRotation, out.scaleRotation);
}

float SkeletalSubMotion::CalcMaxTime() const {
  float maxTime = 0.0f;
  auto include = [&maxTime](const auto* track) {
    if (HasKeys(track) && track->GetLastKey().time > maxTime) maxTime = track->GetLastKey().time;
  };
  include(mRotationTrack);
  include(mScaleRotationTrack);
  include(mPositionTrack);
  include(mScaleTrack);
  return maxTime;
}

void SkeletalSubMotion::MakeLoopable(float fadeTime) {
  if (mPositionTrack != nullptr) mPositionTrack->MakeLoopable(fadeTime);
  if (mScaleTrack != nullptr) mScaleTrack->MakeLoopable(fadeTime);
  if (mRotationTrack != nullptr) mRotationTrack->MakeLoopable(fadeTime);
  if (mScaleRotationTrack != nullptr) mScaleRotationTrack->MakeLoopable(fadeTime);
}

}  // namespace Anim
