/*
 * Works out how much active geometry occludes each playing channel, then filters and scales that
 * channel's mix to match. UpdateOcclusion sets the targets in each slot's OcclusionState once per
 * update. ApplyOcclusion runs on the mix and moves the live gain and low-pass coefficient toward
 * those targets frame by frame.
 */
#include "platform/fmod/occlusion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/fmod/dsp.h"
#include "platform/fmod/internal.h"

namespace FMOD::detail {

float OcclusionCoefficient(float direct) {
  // The negated test sends zero, negative and NaN occlusion to exactly 1. The formula at zero
  // would give a coefficient below 1, so Active could never go false.
  if (!(direct > 0.0f)) return 1.0f;
  // At 0.5 the cut-off is sqrt(22050 x 400) = 2969.8 Hz; at a 44100 mix rate the coefficient is 1
  // - exp(-2 pi 2969.8 / 44100) = 0.345.
  const double cutoff = kOpenCutoff * std::pow(kOccludedCutoff / kOpenCutoff, std::min(1.0f, direct));
  return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoff / platform::fmod::kMixRate));
}

void UpdateOcclusion(SystemState& system) {
  bool any = false;
  for (const GeometryState* geometry : system.geometries) any |= geometry->active && geometry->shape.PolygonCount() > 0;
  const FMOD_VECTOR& listener = system.listener[0][0];
  for (ChannelSlot& slot : system.slots) {
    if (!slot.used || slot.ended || !slot.sound) continue;
    float direct = 1.0f, reverb = 1.0f;
    if (any && slot.sound->Is3D())
      for (const GeometryState* geometry : system.geometries)
        if (geometry->active) geometry->shape.Occlude(listener, slot.position, &direct, &reverb);
    OcclusionState& state = slot.occlusion;
    state.direct = 1.0f - direct;
    state.reverb = 1.0f - reverb;
    state.targetGain = direct;
    state.targetCoefficient = OcclusionCoefficient(state.direct);
    // The first targets apply at once, so a sound that starts behind a wall does not glide down
    // from full level.
    if (state.fresh) {
      state.gain = state.targetGain;
      state.coefficient = state.targetCoefficient;
      state.fresh = false;
    }
  }
}

void ApplyOcclusion(OcclusionState& state, const float* channel, float* out, size_t frames) {
  constexpr float kStep = 1.0f / kOcclusionRampFrames;
  float gain = state.gain, coefficient = state.coefficient;
  if (!state.primed && frames > 0) {
    // Bypassed until now: the filter starts where the sound is, not at 0.
    state.low[0] = channel[0];
    state.low[1] = channel[1];
    state.primed = true;
  }
  float left = state.low[0], right = state.low[1];
  const float targetGain = state.targetGain, targetCoefficient = state.targetCoefficient;
  for (size_t k = 0; k < frames; ++k) {
    // Each moves by at most 1/220 a frame, so a gain going from 1 to 0.5 takes 110 frames.
    gain += std::clamp(targetGain - gain, -kStep, kStep);
    coefficient += std::clamp(targetCoefficient - coefficient, -kStep, kStep);
    left += coefficient * (channel[2 * k] - left);
    right += coefficient * (channel[2 * k + 1] - right);
    out[2 * k] += left * gain;
    out[2 * k + 1] += right * gain;
  }
  state.gain = gain;
  state.coefficient = coefficient;
  state.low[0] = left;
  state.low[1] = right;
  // Once settled at no occlusion, the filter restarts from the sound the next time the channel
  // becomes active.
  if (!state.Active()) state.primed = false;
}

}  // namespace FMOD::detail
