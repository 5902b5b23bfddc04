/*
 * Implements the out-of-line parts of a node's submotion: creating its four key tracks on demand,
 * freeing them on destruction, resolving its name through the string id table, and sampling
 * through the inline CalcTransform with fresh key caches and a local normalise batch. Creating a
 * track counts as a key data change, so tables built over the motion are laid out again.
 */
#include "animation/skeletal_sub_motion.h"

#include <utility>

#include "animation/id_generator.h"
#include "animation/memory_categories.h"

namespace Anim {
namespace {

template <class Track>
bool CreateTrack(Track*& slot) {
  // Only an empty slot is filled and counted as a change; an existing track is kept and the call
  // just returns true.
  if (slot == nullptr) {
    NoteKeyDataChange();
    slot = AnimCore::New<Track>(MEMCATEGORY_KEYTRACK);
  }
  return slot != nullptr;
}

template <class Track>
bool HasKeys(const Track* track) {
  return track != nullptr && track->GetNumKeys() > 0;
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
  // -1 in each of the four slots means no cached interval, so every track searches for its
  // interval from scratch.
  int32_t keyCache[4] = {-1, -1, -1, -1};
  CalcTransform(time, out, keyCache);
}

void SkeletalSubMotion::CalcTransform(float time, Transform& out, int32_t* keyCache) const {
  AnimCore::Sse::NormalizeBatch batch;
  CalcTransform(time, out, keyCache, batch);
}

float SkeletalSubMotion::CalcMaxTime() const {
  float maxTime = 0.0f;
  auto include = [&maxTime](const auto* track) {
    // Tracks without keys are skipped, so the result stays 0 when none has keys; last keys at 1.5
    // and 2.0 give 2.0.
    if (HasKeys(track) && track->GetLastKey().time > maxTime) maxTime = track->GetLastKey().time;
  };
  include(mRotationTrack);
  include(mScaleRotationTrack);
  include(mPositionTrack);
  include(mScaleTrack);
  return maxTime;
}

void SkeletalSubMotion::MakeLoopable(float fadeTime) {
  // Only existing tracks are made loopable; a missing part keeps coming from the pose.
  if (mPositionTrack != nullptr) mPositionTrack->MakeLoopable(fadeTime);
  if (mScaleTrack != nullptr) mScaleTrack->MakeLoopable(fadeTime);
  if (mRotationTrack != nullptr) mRotationTrack->MakeLoopable(fadeTime);
  if (mScaleRotationTrack != nullptr) mScaleRotationTrack->MakeLoopable(fadeTime);
}

}  // namespace Anim
