#pragma once
// Four-wide forms of the quaternion steps that every node of every instance takes
// each frame (sampling and blending). Each lane does what the scalar code does, in
// the same order, so the results are the same to the bit.

#include <emmintrin.h>

#include <cstdint>

#include "animation/core/quaternion.h"

namespace AnimCore::Sse {

inline __m128 Load(const Quaternion& q) { return _mm_loadu_ps(&q.x); }
inline void Store(Quaternion& q, __m128 v) { _mm_storeu_ps(&q.x, v); }

// ((p0 + p1) + p2) + p3 in lane 0: the order in which Quaternion::Dot adds.
inline __m128 SumInOrder(__m128 p) {
  __m128 s = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
  s = _mm_add_ss(s, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)));
  return _mm_add_ss(s, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
}

// a (1 - t) + b t', with t' = -t when a . b < 0: the sign-corrected blend, not
// normalised.
inline __m128 BlendSigned(__m128 a, __m128 b, float t) {
  const float dot = _mm_cvtss_f32(SumInOrder(_mm_mul_ps(a, b)));
  const float tb = dot < 0.0f ? -t : t;
  return _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(1.0f - t)), _mm_mul_ps(b, _mm_set1_ps(tb)));
}

// Two quaternions normalised as Quaternion::Normalize does (each component times
// 1 / length; a length that is not > 0 gives the identity), with one square root
// and one division for both.
inline void Normalize2(__m128& p, __m128& q) {
  const __m128 squares = _mm_unpacklo_ps(SumInOrder(_mm_mul_ps(p, p)), SumInOrder(_mm_mul_ps(q, q)));
  const __m128 length = _mm_sqrt_ps(squares);
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), length);
  const __m128 usable = _mm_cmpgt_ps(length, _mm_setzero_ps());
  const __m128 identity = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
  const auto apply = [&](__m128 v, __m128 lane, __m128 ok) {
    return _mm_or_ps(_mm_and_ps(ok, _mm_mul_ps(v, lane)), _mm_andnot_ps(ok, identity));
  };
  p = apply(p, _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(0, 0, 0, 0)),
            _mm_shuffle_ps(usable, usable, _MM_SHUFFLE(0, 0, 0, 0)));
  q = apply(q, _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(1, 1, 1, 1)),
            _mm_shuffle_ps(usable, usable, _MM_SHUFFLE(1, 1, 1, 1)));
}

// Quaternions gathered to be normalised four at a time, as Quaternion::Normalize
// would one by one: the square roots and divisions of four nodes then overlap
// instead of each waiting for the one before. Flush before the values are read.
class NormalizeBatch {
 public:
  NormalizeBatch() = default;
  NormalizeBatch(const NormalizeBatch&) = delete;
  NormalizeBatch& operator=(const NormalizeBatch&) = delete;
  ~NormalizeBatch() { Flush(); }

  void Add(Quaternion& q) {
    mPending[mCount++] = &q;
    if (mCount == 4) Flush();
  }
  void Flush() {
    if (mCount == 0) return;
    Quaternion spare;
    for (uint32_t i = mCount; i < 4; ++i) mPending[i] = &spare;
    __m128 v[4];
    __m128 squares[4];
    for (int i = 0; i < 4; ++i) {
      v[i] = Load(*mPending[i]);
      squares[i] = SumInOrder(_mm_mul_ps(v[i], v[i]));
    }
    const __m128 all = _mm_movelh_ps(_mm_unpacklo_ps(squares[0], squares[1]), _mm_unpacklo_ps(squares[2], squares[3]));
    const __m128 length = _mm_sqrt_ps(all);
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), length);
    alignas(16) float inverses[4];
    alignas(16) int32_t usable[4];
    _mm_store_ps(inverses, inverse);
    _mm_store_si128(reinterpret_cast<__m128i*>(usable), _mm_castps_si128(_mm_cmpgt_ps(length, _mm_setzero_ps())));
    for (uint32_t i = 0; i < mCount; ++i) {
      if (usable[i] != 0) {
        Store(*mPending[i], _mm_mul_ps(v[i], _mm_set1_ps(inverses[i])));
      } else {
        *mPending[i] = Quaternion();
      }
    }
    mCount = 0;
  }

 private:
  Quaternion* mPending[4] = {};
  uint32_t mCount = 0;
};

}  // namespace AnimCore::Sse
