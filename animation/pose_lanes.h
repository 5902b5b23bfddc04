#pragma once
// The transforms of four nodes across the four lanes of SSE registers (lane j holds
// node j of a block), for the frame's sampling and blending. Each lane computes
// what the one-node code computes, in the same order, so the results are the same
// to the bit; the lanes only take the sums of quaternion products and the square
// roots and divisions of their normalisation four nodes at a time.

#include <emmintrin.h>

#include <cstdint>

#include "animation/transform.h"

namespace Anim::Lanes {

// Whether the frame's lane code takes two blocks at a time in eight lanes
// (pose_lanes8.h): on by default where the processor has AVX2. Off, or on a
// processor without them, four lanes; the results are the same either way.
bool UseEightLanes();
void SetEightLanes(bool on);

struct Pose {
  __m128 rotation[4];  // x, y, z, w
  __m128 scaleRotation[4];
  __m128 position[3];  // x, y, z
  __m128 scale[3];
};

// Lane j set where bit j of mask is.
inline __m128 MaskOf(uint32_t mask) {
  return _mm_castsi128_ps(_mm_setr_epi32(-static_cast<int32_t>(mask & 1u), -static_cast<int32_t>((mask >> 1) & 1u),
                                         -static_cast<int32_t>((mask >> 2) & 1u),
                                         -static_cast<int32_t>((mask >> 3) & 1u)));
}
inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// Four rows of four floats turned into four columns.
inline void Transpose(__m128& a, __m128& b, __m128& c, __m128& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

inline void Load(const Transform* const from[4], Pose& out) {
  __m128 r[4], s[4], low[4], high[4];
  for (int j = 0; j < 4; ++j) {
    const float* f = &from[j]->rotation.x;
    r[j] = _mm_loadu_ps(f);
    s[j] = _mm_loadu_ps(f + 4);
    low[j] = _mm_loadu_ps(f + 8);    // position x, y, z, scale x
    high[j] = _mm_loadu_ps(f + 10);  // position z, scale x, y, z
  }
  Transpose(r[0], r[1], r[2], r[3]);
  Transpose(s[0], s[1], s[2], s[3]);
  Transpose(low[0], low[1], low[2], low[3]);
  Transpose(high[0], high[1], high[2], high[3]);
  for (int i = 0; i < 4; ++i) {
    out.rotation[i] = r[i];
    out.scaleRotation[i] = s[i];
  }
  out.position[0] = low[0];
  out.position[1] = low[1];
  out.position[2] = low[2];
  out.scale[0] = low[3];
  out.scale[1] = high[2];
  out.scale[2] = high[3];
}

inline void Store(const Pose& pose, Transform to[4]) {
  static_assert(sizeof(Transform) == 56);
  __m128 r[4] = {pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
  __m128 s[4] = {pose.scaleRotation[0], pose.scaleRotation[1], pose.scaleRotation[2], pose.scaleRotation[3]};
  __m128 low[4] = {pose.position[0], pose.position[1], pose.position[2], pose.scale[0]};
  __m128 high[4] = {pose.position[2], pose.scale[0], pose.scale[1], pose.scale[2]};
  Transpose(r[0], r[1], r[2], r[3]);
  Transpose(s[0], s[1], s[2], s[3]);
  Transpose(low[0], low[1], low[2], low[3]);
  Transpose(high[0], high[1], high[2], high[3]);
  for (int j = 0; j < 4; ++j) {
    float* f = &to[j].rotation.x;
    _mm_storeu_ps(f, r[j]);
    _mm_storeu_ps(f + 4, s[j]);
    _mm_storeu_ps(f + 8, low[j]);
    _mm_storeu_ps(f + 10, high[j]);  // the overlap gets the same values twice
  }
}

// ((x a + y b) + z c) + w d: the order of Quaternion::Dot.
inline __m128 Dot(const __m128 a[4], const __m128 b[4]) {
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2])),
                    _mm_mul_ps(a[3], b[3]));
}

// a (1 - t) + b t', t' = -t where a . b < 0: the sign-corrected blend, not normalised.
inline void BlendSigned(const __m128 a[4], const __m128 b[4], float t, __m128 out[4]) {
  const __m128 negative = _mm_cmplt_ps(Dot(a, b), _mm_setzero_ps());
  const __m128 ta = _mm_set1_ps(1.0f - t);
  const __m128 tb = Select(negative, _mm_set1_ps(-t), _mm_set1_ps(t));
  for (int i = 0; i < 4; ++i) out[i] = _mm_add_ps(_mm_mul_ps(a[i], ta), _mm_mul_ps(b[i], tb));
}

// Each component times 1 / length; a length that is not > 0 gives the identity.
inline void Normalize(__m128 q[4]) {
  const __m128 length = _mm_sqrt_ps(Dot(q, q));
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), length);
  const __m128 usable = _mm_cmpgt_ps(length, _mm_setzero_ps());
  for (int i = 0; i < 3; ++i) q[i] = _mm_and_ps(usable, _mm_mul_ps(q[i], inverse));
  q[3] = Select(usable, _mm_mul_ps(q[3], inverse), _mm_set1_ps(1.0f));
}

// a becomes the interpolating blend of a and b at w, without shortcuts: positions and
// scales a (1 - w) + b w, rotations blended with the sign correction and normalised.
inline void Blend(Pose& a, const Pose& b, float w) {
  const __m128 wa = _mm_set1_ps(1.0f - w);
  const __m128 wb = _mm_set1_ps(w);
  for (int i = 0; i < 3; ++i) {
    a.position[i] = _mm_add_ps(_mm_mul_ps(a.position[i], wa), _mm_mul_ps(b.position[i], wb));
    a.scale[i] = _mm_add_ps(_mm_mul_ps(a.scale[i], wa), _mm_mul_ps(b.scale[i], wb));
  }
  BlendSigned(a.rotation, b.rotation, w, a.rotation);
  Normalize(a.rotation);
  BlendSigned(a.scaleRotation, b.scaleRotation, w, a.scaleRotation);
  Normalize(a.scaleRotation);
}

}  // namespace Anim::Lanes
