#include "animation/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "animation/core/core_test_support.h"
#include "animation/core/matrix_decomposition.h"
#include "animation/pose_lanes.h"

namespace Anim {
namespace {

using AnimCore::Matrix;
using AnimCore::Quaternion;
using AnimCore::Vector3;

void ExpectMatrix(const Matrix& m, const float (&expected)[16]) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m16[i], expected[i], 1e-6) << "element " << i;
}

const float kS = std::sqrt(0.5f);

TEST(LocalMatrix, ScaleRotationPositionInOrderOne) {
  // 90 degrees about z maps x to y. Scale (2, 3, 4) first, then the rotation:
  // row 0 = 2 * (0, 1, 0), row 1 = 3 * (-1, 0, 0), row 2 = 4 * (0, 0, 1).
  Transform t;
  t.rotation = Quaternion(0, 0, kS, kS);
  t.scale = Vector3(2, 3, 4);
  t.position = Vector3(5, 6, 7);
  Matrix m;
  CalcLocalMatrix(t, 1, nullptr, m);
  ExpectMatrix(m, {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
  // Order 0 with an unscaled parent (no parent scale given) is the same matrix.
  Matrix m0;
  CalcLocalMatrix(t, 0, nullptr, m0);
  ExpectMatrix(m0, {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
}

TEST(LocalMatrix, ScaleAlongTheScaleRotationAxes) {
  // Scale rotation of 90 degrees about z, scale (2, 1, 1): the stretch runs along y.
  // SR^-1 * diag(2,1,1) * SR = diag(1, 2, 1).
  Transform t;
  t.scaleRotation = Quaternion(0, 0, kS, kS);
  t.scale = Vector3(2, 1, 1);
  Matrix m;
  CalcLocalMatrix(t, 1, nullptr, m);
  ExpectMatrix(m, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(LocalMatrix, OrderZeroUndoesTheParentScaleAfterTheRotation) {
  // S * R * P^-1 * T with R = 90 degrees about z, parent scale (2, 4, 8):
  // rows of S * R as above with scale 1: (0,1,0), (-1,0,0), (0,0,1); then the columns
  // are divided by (2, 4, 8). The translation is not divided.
  Transform t;
  t.rotation = Quaternion(0, 0, kS, kS);
  t.position = Vector3(1, 1, 1);
  const Vector3 parentScale(2, 4, 8);
  Matrix m;
  CalcLocalMatrix(t, 0, &parentScale, m);
  ExpectMatrix(m, {0, 0.25f, 0, 0, -0.5f, 0, 0, 0, 0, 0, 0.125f, 0, 1, 1, 1, 1});
  // Order 1 ignores the parent scale.
  CalcLocalMatrix(t, 1, &parentScale, m);
  ExpectMatrix(m, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1});
  // A zero parent scale component cannot be undone and is left alone.
  const Vector3 flat(0, 1, 1);
  CalcLocalMatrix(t, 0, &flat, m);
  ExpectMatrix(m, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1});
}

TEST(LocalMatrix, DecompositionGivesTheTransformBack) {
  Transform t;
  t.rotation = Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalized();
  t.scaleRotation = Quaternion(0.3f, -0.1f, 0.2f, 0.8f).Normalized();
  t.scale = Vector3(1.5f, 0.5f, 2.0f);
  t.position = Vector3(-3, 4, 0.5f);
  Matrix m;
  CalcLocalMatrix(t, 1, nullptr, m);
  const AnimCore::MatrixDecomposition d(m);
  Transform back;
  back.rotation = d.rotation;
  back.scaleRotation = d.scaleRotation;
  back.scale = d.scale;
  back.position = d.translation;
  Matrix again;
  CalcLocalMatrix(back, 1, nullptr, again);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(again.m16[i], m.m16[i], 1e-4) << i;
  EXPECT_NEAR(d.translation.x, -3.0f, 1e-6);
}

// The matrix without a scale rotation against a plain product S * R * P^-1 + T, for
// rotations all round, odd scales, both orders and parent scales with a zero in them.
TEST(LocalMatrix, WithoutScaleRotationMatchesThePlainProduct) {
  const Vector3 parentScales[] = {Vector3(1, 1, 1), Vector3(2, 0.5f, 3), Vector3(0, 4, -2)};
  for (int n = 0; n < 40; ++n) {
    const float a = 0.37f * static_cast<float>(n);
    Transform t;
    t.rotation = Quaternion(std::sin(a), std::cos(1.3f * a), std::sin(2.1f * a + 1.0f), std::cos(a + 0.5f)).Normalized();
    t.scale = Vector3(1.0f + 0.1f * static_cast<float>(n % 5), -0.5f + 0.07f * static_cast<float>(n % 3), 2.0f);
    t.position = Vector3(a, -a, 0.5f * a);
    for (uint32_t order = 0; order < 2; ++order) {
      for (const Vector3& p : parentScales) {
        Matrix scale;
        scale(0, 0) = t.scale.x;
        scale(1, 1) = t.scale.y;
        scale(2, 2) = t.scale.z;
        Matrix undo;
        if (order == 0) {
          undo(0, 0) = std::fabs(p.x) > 1e-6f ? 1.0f / p.x : 1.0f;
          undo(1, 1) = std::fabs(p.y) > 1e-6f ? 1.0f / p.y : 1.0f;
          undo(2, 2) = std::fabs(p.z) > 1e-6f ? 1.0f / p.z : 1.0f;
        }
        Matrix expected = scale * t.rotation.ToMatrix() * undo;
        expected(3, 0) = t.position.x;
        expected(3, 1) = t.position.y;
        expected(3, 2) = t.position.z;
        Matrix m;
        CalcLocalMatrix(t, order, &p, m);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m16[i], expected.m16[i], 1e-5) << n << " " << order << " " << i;
        // And to the bit what the rotation's row formulas give, times the scale, times
        // the undone parent scale, in that order.
        const Quaternion& q = t.rotation;
        const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
        const float rows[3][3] = {
            {ww + xx - yy - zz, 2.0f * (q.x * q.y + q.w * q.z), 2.0f * (q.x * q.z - q.w * q.y)},
            {2.0f * (q.x * q.y - q.w * q.z), ww - xx + yy - zz, 2.0f * (q.y * q.z + q.w * q.x)},
            {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), ww - xx - yy + zz}};
        const float s[3] = {t.scale.x, t.scale.y, t.scale.z};
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(m(i, j), s[i] * rows[i][j] * undo(j, j)) << n << " " << order << " " << i << j;
          }
          EXPECT_EQ(std::signbit(m(i, 3)), false);
        }
      }
    }
  }
}

// Four and eight matrices at once against one at a time, to the bit: rotations all
// round, odd and zero scales, and in each lane a different parent scale (none, a zero
// and a negative component, a tiny one). Eight only where the processor has them.
TEST(LocalMatrix, FourAndEightAtOnceAreTheOneAtATimeMatrices) {
  const Vector3 parentScales[] = {Vector3(2, 0.5f, 3), Vector3(0, 4, -2), Vector3(1e-7f, 1, 1)};
  for (int n = 0; n < 24; ++n) {
    Transform t[8];
    const Transform* transforms[8];
    const Vector3* parents[8];
    Matrix four[8];
    Matrix eight[8];
    Matrix* outFour[8];
    Matrix* outEight[8];
    for (int j = 0; j < 8; ++j) {
      const float a = 0.29f * static_cast<float>(8 * n + j);
      t[j].rotation =
          Quaternion(std::sin(a), std::cos(1.7f * a), std::sin(0.6f * a + 2.0f), std::cos(a - 0.5f)).Normalized();
      t[j].scale = Vector3(1.0f + 0.3f * static_cast<float>(j), (n + j) % 4 == 0 ? 0.0f : -0.7f, 2.5f);
      t[j].position = Vector3(a, 1.0f / (a + 1.0f), -a);
      transforms[j] = &t[j];
      parents[j] = (n + j) % 4 == 3 ? nullptr : &parentScales[(n + j) % 4];
      outFour[j] = &four[j];
      outEight[j] = &eight[j];
    }
    CalcLocalMatrices4(transforms, parents, outFour);
    CalcLocalMatrices4(transforms + 4, parents + 4, outFour + 4);
    const bool eightLanes = Lanes::UseEightLanes();
    if (eightLanes) CalcLocalMatrices8(transforms, parents, outEight);
    for (int j = 0; j < 8; ++j) {
      Matrix one;
      CalcLocalMatrix(t[j], 0, parents[j], one);
      EXPECT_EQ(std::memcmp(&one, &four[j], sizeof(Matrix)), 0) << n << " lane " << j;
      if (eightLanes) {
        EXPECT_EQ(std::memcmp(&one, &eight[j], sizeof(Matrix)), 0) << n << " lane " << j << " of eight";
      }
    }
  }
}

// Each element sums its four products from the first on, to the bit, whichever factor
// the result replaces.
TEST(LocalMatrix, WideProductIsTheMatrixProduct) {
  if (!Lanes::UseEightLanes()) GTEST_SKIP() << "expected: the processor has no eight lanes";
  Matrix c;
  Matrix d;
  AnimCore::testing::UnevenFactors(c, d);
  c.m16[5] = std::numeric_limits<float>::infinity();
  float inOrder[16];
  AnimCore::testing::InOrderProduct(c, d, inOrder);
  Matrix apart;
  const Matrix left = c;
  const Matrix right = d;
  for (Matrix* out : {&apart, &c, &d}) {
    MultiplyMatricesWide(c, d, *out);
    EXPECT_EQ(std::memcmp(out->m16, inOrder, sizeof(inOrder)), 0);
    c = left;
    d = right;
  }
}

}  // namespace
}  // namespace Anim
