// What the occlusion geometry does to a channel: its direct level, and a
// one-pole low-pass whose cut-off falls as the occlusion grows. Targets are
// worked out at each System::update; the mix glides to them so that a sound
// passing behind a wall does not click.
#pragma once

#include <cstddef>

namespace FMOD::detail {

struct SystemState;

// Frames over which the level or the filter moves by its whole range (5 ms).
constexpr float kOcclusionRampFrames = 220.0f;
// The low-pass's cut-off at full occlusion; with none the sound is not
// filtered at all.
constexpr double kOccludedCutoff = 400.0;
constexpr double kOpenCutoff = 22050.0;

struct OcclusionState {
  float targetGain = 1.0f;
  float gain = 1.0f;
  float targetCoefficient = 1.0f;  // of the low-pass; 1 passes the sound as it is
  float coefficient = 1.0f;
  float low[2] = {0.0f, 0.0f};  // the low-pass's last output, left and right
  float direct = 0.0f;          // occlusion: 1 - the product of (1 - factor)
  float reverb = 0.0f;
  bool fresh = true;  // not yet worked out: the first targets apply at once
  bool primed = false;  // the low-pass holds the channel's last output

  // Whether the channel must be mixed apart and passed through Apply.
  bool Active() const {
    return gain != 1.0f || targetGain != 1.0f || coefficient != 1.0f || targetCoefficient != 1.0f;
  }
};

// The low-pass's coefficient for a direct occlusion from 0 to 1: the cut-off
// falls from kOpenCutoff to kOccludedCutoff along a geometric scale.
float OcclusionCoefficient(float direct);

// New targets of every playing 3-D channel, from the segment between
// listener 0 and the channel through every active geometry.
void UpdateOcclusion(SystemState& system);

// Filters and scales a channel's own mix (`frames` stereo frames) into `out`.
void ApplyOcclusion(OcclusionState& state, const float* channel, float* out, size_t frames);

}  // namespace FMOD::detail
