#pragma once
// The lanes of pose_lanes.h eight wide, for processors with AVX2 (Lanes::UseEightLanes
// says whether to take them): two blocks of four nodes at once, block b in the low
// four lanes and b + 1 in the high four. Each lane computes what the four-lane code
// computes, with the same operations in the same order and no fused multiply-add, so
// the results are the same to the bit.
//
// Everything from ANIM_EIGHT_LANES_BEGIN to ANIM_EIGHT_LANES_END is compiled for AVX2
// and must only run after Lanes::UseEightLanes() gave true.

#include <immintrin.h>

#include <cstdint>

#include "animation/pose_lanes.h"

#if defined(__clang__)
#define ANIM_EIGHT_LANES_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ANIM_EIGHT_LANES_END _Pragma("clang attribute pop")
#else
#define ANIM_EIGHT_LANES_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ANIM_EIGHT_LANES_END _Pragma("GCC pop_options")
#endif

ANIM_EIGHT_LANES_BEGIN

namespace Anim::Lanes8 {

struct Pose {
  __m256 rotation[4];
  __m256 scaleRotation[4];
  __m256 position[3];
  __m256 scale[3];
};

inline __m256 Join(__m128 low, __m128 high) { return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1); }

inline void Join(const Lanes::Pose& a, const Lanes::Pose& b, Pose& out) {
  for (int i = 0; i < 4; ++i) {
    out.rotation[i] = Join(a.rotation[i], b.rotation[i]);
    out.scaleRotation[i] = Join(a.scaleRotation[i], b.scaleRotation[i]);
  }
  for (int i = 0; i < 3; ++i) {
    out.position[i] = Join(a.position[i], b.position[i]);
    out.scale[i] = Join(a.scale[i], b.scale[i]);
  }
}

inline void Split(const __m256* from, int count, __m128* low, __m128* high) {
  for (int i = 0; i < count; ++i) {
    low[i] = _mm256_castps256_ps128(from[i]);
    high[i] = _mm256_extractf128_ps(from[i], 1);
  }
}

inline void Split(const Pose& pose, Lanes::Pose& a, Lanes::Pose& b) {
  Split(pose.rotation, 4, a.rotation, b.rotation);
  Split(pose.scaleRotation, 4, a.scaleRotation, b.scaleRotation);
  Split(pose.position, 3, a.position, b.position);
  Split(pose.scale, 3, a.scale, b.scale);
}

// Lane j set where bit j of mask is.
inline __m256 MaskOf(uint32_t mask) {
  const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_castsi256_ps(
      _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(mask)), bits), bits));
}
inline __m256 Select(__m256 mask, __m256 a, __m256 b) {
  return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

inline __m256 Dot(const __m256 a[4], const __m256 b[4]) {
  return _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], b[0]), _mm256_mul_ps(a[1], b[1])), _mm256_mul_ps(a[2], b[2])),
      _mm256_mul_ps(a[3], b[3]));
}

inline void BlendSigned(const __m256 a[4], const __m256 b[4], float t, __m256 out[4]) {
  const __m256 negative = _mm256_cmp_ps(Dot(a, b), _mm256_setzero_ps(), _CMP_LT_OS);
  const __m256 ta = _mm256_set1_ps(1.0f - t);
  const __m256 tb = Select(negative, _mm256_set1_ps(-t), _mm256_set1_ps(t));
  for (int i = 0; i < 4; ++i) out[i] = _mm256_add_ps(_mm256_mul_ps(a[i], ta), _mm256_mul_ps(b[i], tb));
}

inline void Normalize(__m256 q[4]) {
  const __m256 length = _mm256_sqrt_ps(Dot(q, q));
  const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), length);
  const __m256 usable = _mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_GT_OS);
  for (int i = 0; i < 3; ++i) q[i] = _mm256_and_ps(usable, _mm256_mul_ps(q[i], inverse));
  q[3] = Select(usable, _mm256_mul_ps(q[3], inverse), _mm256_set1_ps(1.0f));
}

inline void Blend(Pose& a, const Pose& b, float w) {
  const __m256 wa = _mm256_set1_ps(1.0f - w);
  const __m256 wb = _mm256_set1_ps(w);
  for (int i = 0; i < 3; ++i) {
    a.position[i] = _mm256_add_ps(_mm256_mul_ps(a.position[i], wa), _mm256_mul_ps(b.position[i], wb));
    a.scale[i] = _mm256_add_ps(_mm256_mul_ps(a.scale[i], wa), _mm256_mul_ps(b.scale[i], wb));
  }
  BlendSigned(a.rotation, b.rotation, w, a.rotation);
  Normalize(a.rotation);
  BlendSigned(a.scaleRotation, b.scaleRotation, w, a.scaleRotation);
  Normalize(a.scaleRotation);
}

// Four rows of four floats turned into four columns, in each half.
inline void Transpose(__m256& a, __m256& b, __m256& c, __m256& d) {
  const __m256 t0 = _mm256_unpacklo_ps(a, b);
  const __m256 t1 = _mm256_unpackhi_ps(a, b);
  const __m256 t2 = _mm256_unpacklo_ps(c, d);
  const __m256 t3 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  b = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  c = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  d = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

}  // namespace Anim::Lanes8

ANIM_EIGHT_LANES_END
