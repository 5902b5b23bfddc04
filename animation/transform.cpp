#include "animation/transform.h"

#include <emmintrin.h>

#include <cmath>

#include "animation/pose_lanes8.h"

namespace Anim {

void CalcLocalMatrix(const Transform& transform, uint32_t multiplyOrder,
                     const AnimCore::Vector3* parentScale, AnimCore::Matrix& out) {
  const AnimCore::Vector3& s = transform.scale;
  const AnimCore::Quaternion& sr = transform.scaleRotation;

  // Most nodes have no scale rotation: the stretch is then diagonal and each row is
  // the rotation's row times its scale (what the full product gives, without the
  // zero terms). Every node of every instance passes here each frame, so the rows are
  // made in four lanes, each lane computing what the plain formula does in its order:
  //   row 0 = (ww + xx - yy - zz, 2 (xy + wz), 2 (xz - wy))
  //   row 1 = (2 (xy - wz), ww - xx + yy - zz, 2 (yz + wx))
  //   row 2 = (2 (xz + wy), 2 (yz - wx), ww - xx - yy + zz)
  // each times its scale, then each column times the undone parent scale.
  if (sr.x == 0.0f && sr.y == 0.0f && sr.z == 0.0f) {
    const AnimCore::Quaternion& q = transform.rotation;
    float inverse[3] = {1.0f, 1.0f, 1.0f};
    if (multiplyOrder == 0 && parentScale != nullptr) {
      const float p[3] = {parentScale->x, parentScale->y, parentScale->z};
      for (int i = 0; i < 3; ++i) {
        if (std::fabs(p[i]) > 1e-6f) inverse[i] = 1.0f / p[i];
      }
    }
    const __m128 lanes = _mm_loadu_ps(&q.x);
    const __m128 squares = _mm_mul_ps(lanes, lanes);                             // xx yy zz ww
    const auto splat = [](__m128 v, int i) {
      return i == 0 ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0))
             : i == 1 ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))
             : i == 2 ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))
                      : _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    };
    // Diagonal: ww +- xx +- yy +- zz, a - b being a + (-b) exactly.
    __m128 diagonal = _mm_add_ps(splat(squares, 3), _mm_xor_ps(splat(squares, 0), _mm_setr_ps(0.0f, -0.0f, -0.0f, 0.0f)));
    diagonal = _mm_add_ps(diagonal, _mm_xor_ps(splat(squares, 1), _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f)));
    diagonal = _mm_add_ps(diagonal, _mm_xor_ps(splat(squares, 2), _mm_setr_ps(-0.0f, -0.0f, 0.0f, 0.0f)));
    // (xy, xz, yz) and (wz, wy, wx); their sums and differences, doubled.
    const __m128 left = _mm_mul_ps(_mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(3, 1, 0, 0)),
                                   _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(3, 2, 2, 1)));
    const __m128 right = _mm_mul_ps(splat(lanes, 3), _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(3, 0, 1, 2)));
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 sums = _mm_mul_ps(two, _mm_add_ps(left, right));          // S0 S1 S2
    const __m128 differences = _mm_mul_ps(two, _mm_sub_ps(left, right));   // D0 D1 D2
    // row 0 = (d0, S0, D1), row 1 = (D0, d1, S2), row 2 = (S1, D2, d2); the fourth
    // lanes are cleared below.
    const __m128 dS = _mm_unpacklo_ps(diagonal, sums);         // d0 S0 d1 S1
    const __m128 Dd = _mm_unpacklo_ps(differences, diagonal);  // D0 d0 D1 d1
    const __m128 SD = _mm_shuffle_ps(sums, differences, _MM_SHUFFLE(2, 2, 1, 1));  // S1 S1 D2 D2
    const __m128 rows[3] = {_mm_shuffle_ps(dS, differences, _MM_SHUFFLE(1, 1, 1, 0)),
                            _mm_shuffle_ps(Dd, sums, _MM_SHUFFLE(2, 2, 3, 0)),
                            _mm_shuffle_ps(SD, diagonal, _MM_SHUFFLE(2, 2, 2, 0))};
    const __m128 columns = _mm_setr_ps(inverse[0], inverse[1], inverse[2], 0.0f);
    const float scale[3] = {s.x, s.y, s.z};
    // The fourth column is +0 whatever the scale (an infinite or negative one would
    // leave NaN or -0 there).
    const __m128 firstThree = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (int i = 0; i < 3; ++i) {
      const __m128 row = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(scale[i]), rows[i]), columns);
      _mm_storeu_ps(&out.m16[4 * i], _mm_and_ps(row, firstThree));
    }
    out(3, 0) = transform.position.x;
    out(3, 1) = transform.position.y;
    out(3, 2) = transform.position.z;
    out(3, 3) = 1.0f;
    return;
  }

  const AnimCore::Matrix r = transform.rotation.ToMatrix();

  // The 3x3 stretch SR^-1 * S * SR; without a scale rotation it is S itself.
  float stretch[3][3] = {{s.x, 0.0f, 0.0f}, {0.0f, s.y, 0.0f}, {0.0f, 0.0f, s.z}};
  if (!(sr.x == 0.0f && sr.y == 0.0f && sr.z == 0.0f)) {
    const AnimCore::Matrix q = sr.ToMatrix();
    const float scale[3] = {s.x, s.y, s.z};
    // (Q^T S Q)[i][j] = sum_k Q[k][i] * s_k * Q[k][j]
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) sum += q(k, i) * scale[k] * q(k, j);
        stretch[i][j] = sum;
      }
    }
  }

  float inverseParent[3] = {1.0f, 1.0f, 1.0f};
  if (multiplyOrder == 0 && parentScale != nullptr) {
    const float p[3] = {parentScale->x, parentScale->y, parentScale->z};
    for (int i = 0; i < 3; ++i) {
      if (std::fabs(p[i]) > 1e-6f) inverseParent[i] = 1.0f / p[i];
    }
  }

  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float value = stretch[i][0] * r(0, j) + stretch[i][1] * r(1, j) + stretch[i][2] * r(2, j);
      out(i, j) = value * inverseParent[j];
    }
    out(i, 3) = 0.0f;
  }
  out(3, 0) = transform.position.x;
  out(3, 1) = transform.position.y;
  out(3, 2) = transform.position.z;
  out(3, 3) = 1.0f;
}

void CalcLocalMatrices4(const Transform* const transforms[4], const AnimCore::Vector3* const parentScales[4],
                        AnimCore::Matrix* const out[4]) {
  // One node a lane: each lane computes the rows of the one-node version above, in
  // its order.
  __m128 q[4];
  __m128 low[4];   // position x, y, z, scale x
  __m128 high[4];  // position z, scale x, y, z
  __m128 parent[4];
  for (int j = 0; j < 4; ++j) {
    const float* f = &transforms[j]->rotation.x;
    q[j] = _mm_loadu_ps(f);
    low[j] = _mm_loadu_ps(f + 8);
    high[j] = _mm_loadu_ps(f + 10);
    const AnimCore::Vector3* p = parentScales[j];
    parent[j] = p != nullptr ? _mm_setr_ps(p->x, p->y, p->z, 1.0f) : _mm_set1_ps(1.0f);
  }
  _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
  _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
  _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
  _MM_TRANSPOSE4_PS(parent[0], parent[1], parent[2], parent[3]);
  const __m128 x = q[0], y = q[1], z = q[2], w = q[3];
  const __m128 scale[3] = {low[3], high[2], high[3]};
  // A parent scale of (near) zero cannot be undone; 1 / 1 is 1 for no parent scale.
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 inverse[3];
  for (int i = 0; i < 3; ++i) {
    const __m128 usable = _mm_cmpgt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), parent[i]), _mm_set1_ps(1e-6f));
    inverse[i] = _mm_or_ps(_mm_and_ps(usable, _mm_div_ps(one, parent[i])), _mm_andnot_ps(usable, one));
  }
  const __m128 xx = _mm_mul_ps(x, x), yy = _mm_mul_ps(y, y), zz = _mm_mul_ps(z, z), ww = _mm_mul_ps(w, w);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 xy = _mm_mul_ps(x, y), xz = _mm_mul_ps(x, z), yz = _mm_mul_ps(y, z);
  const __m128 wz = _mm_mul_ps(w, z), wy = _mm_mul_ps(w, y), wx = _mm_mul_ps(w, x);
  const __m128 rows[3][3] = {
      {_mm_sub_ps(_mm_sub_ps(_mm_add_ps(ww, xx), yy), zz), _mm_mul_ps(two, _mm_add_ps(xy, wz)),
       _mm_mul_ps(two, _mm_sub_ps(xz, wy))},
      {_mm_mul_ps(two, _mm_sub_ps(xy, wz)), _mm_sub_ps(_mm_add_ps(_mm_sub_ps(ww, xx), yy), zz),
       _mm_mul_ps(two, _mm_add_ps(yz, wx))},
      {_mm_mul_ps(two, _mm_add_ps(xz, wy)), _mm_mul_ps(two, _mm_sub_ps(yz, wx)),
       _mm_add_ps(_mm_sub_ps(_mm_sub_ps(ww, xx), yy), zz)}};
  __m128 m[4][4];
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) m[i][c] = _mm_mul_ps(_mm_mul_ps(scale[i], rows[i][c]), inverse[c]);
    m[i][3] = _mm_setzero_ps();
  }
  m[3][0] = low[0];
  m[3][1] = low[1];
  m[3][2] = low[2];
  m[3][3] = one;
  for (int i = 0; i < 4; ++i) {
    _MM_TRANSPOSE4_PS(m[i][0], m[i][1], m[i][2], m[i][3]);
    for (int j = 0; j < 4; ++j) _mm_storeu_ps(&out[j]->m16[4 * i], m[i][j]);
  }
}

ANIM_EIGHT_LANES_BEGIN

void CalcLocalMatrices8(const Transform* const transforms[8], const AnimCore::Vector3* const parentScales[8],
                        AnimCore::Matrix* const out[8]) {
  // CalcLocalMatrices4 for nodes 0 .. 3 in the low lanes and 4 .. 7 in the high ones.
  __m256 q[4];
  __m256 low[4];   // position x, y, z, scale x
  __m256 high[4];  // position z, scale x, y, z
  __m256 parent[4];
  const auto parentLanes = [](const AnimCore::Vector3* p) {
    return p != nullptr ? _mm_setr_ps(p->x, p->y, p->z, 1.0f) : _mm_set1_ps(1.0f);
  };
  for (int j = 0; j < 4; ++j) {
    const float* f = &transforms[j]->rotation.x;
    const float* g = &transforms[4 + j]->rotation.x;
    q[j] = Lanes8::Join(_mm_loadu_ps(f), _mm_loadu_ps(g));
    low[j] = Lanes8::Join(_mm_loadu_ps(f + 8), _mm_loadu_ps(g + 8));
    high[j] = Lanes8::Join(_mm_loadu_ps(f + 10), _mm_loadu_ps(g + 10));
    parent[j] = Lanes8::Join(parentLanes(parentScales[j]), parentLanes(parentScales[4 + j]));
  }
  Lanes8::Transpose(q[0], q[1], q[2], q[3]);
  Lanes8::Transpose(low[0], low[1], low[2], low[3]);
  Lanes8::Transpose(high[0], high[1], high[2], high[3]);
  Lanes8::Transpose(parent[0], parent[1], parent[2], parent[3]);
  const __m256 x = q[0], y = q[1], z = q[2], w = q[3];
  const __m256 scale[3] = {low[3], high[2], high[3]};
  const __m256 one = _mm256_set1_ps(1.0f);
  __m256 inverse[3];
  for (int i = 0; i < 3; ++i) {
    const __m256 usable =
        _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), parent[i]), _mm256_set1_ps(1e-6f), _CMP_GT_OS);
    inverse[i] = _mm256_or_ps(_mm256_and_ps(usable, _mm256_div_ps(one, parent[i])), _mm256_andnot_ps(usable, one));
  }
  const __m256 xx = _mm256_mul_ps(x, x), yy = _mm256_mul_ps(y, y), zz = _mm256_mul_ps(z, z), ww = _mm256_mul_ps(w, w);
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 xy = _mm256_mul_ps(x, y), xz = _mm256_mul_ps(x, z), yz = _mm256_mul_ps(y, z);
  const __m256 wz = _mm256_mul_ps(w, z), wy = _mm256_mul_ps(w, y), wx = _mm256_mul_ps(w, x);
  const __m256 rows[3][3] = {
      {_mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(ww, xx), yy), zz), _mm256_mul_ps(two, _mm256_add_ps(xy, wz)),
       _mm256_mul_ps(two, _mm256_sub_ps(xz, wy))},
      {_mm256_mul_ps(two, _mm256_sub_ps(xy, wz)), _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(ww, xx), yy), zz),
       _mm256_mul_ps(two, _mm256_add_ps(yz, wx))},
      {_mm256_mul_ps(two, _mm256_add_ps(xz, wy)), _mm256_mul_ps(two, _mm256_sub_ps(yz, wx)),
       _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(ww, xx), yy), zz)}};
  __m256 m[4][4];
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) m[i][c] = _mm256_mul_ps(_mm256_mul_ps(scale[i], rows[i][c]), inverse[c]);
    m[i][3] = _mm256_setzero_ps();
  }
  m[3][0] = low[0];
  m[3][1] = low[1];
  m[3][2] = low[2];
  m[3][3] = one;
  for (int i = 0; i < 4; ++i) {
    Lanes8::Transpose(m[i][0], m[i][1], m[i][2], m[i][3]);
    for (int j = 0; j < 4; ++j) {
      _mm_storeu_ps(&out[j]->m16[4 * i], _mm256_castps256_ps128(m[i][j]));
      _mm_storeu_ps(&out[4 + j]->m16[4 * i], _mm256_extractf128_ps(m[i][j], 1));
    }
  }
}

void MultiplyMatricesWide(const AnimCore::Matrix& a, const AnimCore::Matrix& b, AnimCore::Matrix& out) {
  // Two rows of the product at a time: lane c of each half sums a's row times b's
  // column c from the first product on, as Matrix::Multiply does.
  const __m256 top = _mm256_loadu_ps(a.m16);
  const __m256 bottom = _mm256_loadu_ps(a.m16 + 8);
  __m256 columns[4];
  for (int k = 0; k < 4; ++k) columns[k] = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m16 + 4 * k));
  const auto rows = [&columns](__m256 left) {
    const __m256 l0 = _mm256_shuffle_ps(left, left, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256 l1 = _mm256_shuffle_ps(left, left, _MM_SHUFFLE(1, 1, 1, 1));
    const __m256 l2 = _mm256_shuffle_ps(left, left, _MM_SHUFFLE(2, 2, 2, 2));
    const __m256 l3 = _mm256_shuffle_ps(left, left, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(l0, columns[0]), _mm256_mul_ps(l1, columns[1])),
                                       _mm256_mul_ps(l2, columns[2])),
                         _mm256_mul_ps(l3, columns[3]));
  };
  const __m256 first = rows(top);
  const __m256 second = rows(bottom);
  _mm256_storeu_ps(out.m16, first);
  _mm256_storeu_ps(out.m16 + 8, second);
}

ANIM_EIGHT_LANES_END

}  // namespace Anim
