/*
 * Unit tests for Mesh and VertexAttributeLayerAbstractData. They cover finding layers by type and
 * occurrence, and resetting, swapping and removing attributes in both the current and the original
 * data. They also check that a deferred reset matches an immediate one, and they test bounds, ray
 * hits in the mesh's space, tangent generation and deep cloning. Each test builds its own layers
 * or unit-quad mesh with the helpers below and frees them with AnimCore::Delete.
 */
#include "animation/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/anim_test_support.h"

namespace Anim {
namespace {

using AnimCore::Matrix;
using AnimCore::Vector3;
using testing::AnimTest;

// Builds a layer that keeps originals (the final true) from a flat list of floats. The attribute
// count is the number of floats divided by the floats per attribute. For example, positions of
// size 12 have 3 floats each, so 12 values make 4 attributes.
VertexAttributeLayerAbstractData* MakeLayer(uint32_t type, uint32_t size,
                                            const std::vector<float>& values) {
  // Assumes every attribute is made only of 4-byte floats, so size must be a multiple of 4.
  const uint32_t floatsPerAttribute = size / 4;
  const uint32_t count = static_cast<uint32_t>(values.size()) / floatsPerAttribute;
  auto* layer = AnimCore::New<VertexAttributeLayerAbstractData>(MEMCATEGORY_VERTEXATTRIBUTELAYER,
                                                                count, type, size, true);
  std::memcpy(layer->GetOriginalData(), values.data(), values.size() * 4);
  // Copies the originals into the current data, so tests reading either view see the same values.
  layer->ResetToOriginalData();
  return layer;
}

// Copies count floats out of raw layer memory so they can be compared with vector equality.
std::vector<float> Floats(const void* data, size_t count) {
  std::vector<float> out(count);
  std::memcpy(out.data(), data, count * 4);
  return out;
}

// The unit quad in z = 0 as two triangles (0, 1, 2) and (0, 2, 3).
Mesh* MakeQuad(const std::vector<float>& uvs, const std::vector<float>& normals,
               bool withPositions = true) {
  Mesh* mesh = AnimCore::New<Mesh>(MEMCATEGORY_MESH, 4u, 2u, 4u);
  const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(mesh->GetIndices(), indices, sizeof(indices));
  // Without positions the mesh has no geometry. This is used for the invalid-bounds case and for
  // the tangent preconditions.
  if (withPositions) {
    mesh->AddVertexAttributeLayer(
        MakeLayer(LAYERTYPE_POSITIONS, 12, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  }
  // Layers are appended as positions, normals, then UVs. When all three are present they get
  // numbers 0, 1 and 2, which the tests below rely on.
  if (!normals.empty()) mesh->AddVertexAttributeLayer(MakeLayer(LAYERTYPE_NORMALS, 12, normals));
  if (!uvs.empty()) mesh->AddVertexAttributeLayer(MakeLayer(LAYERTYPE_UVCOORDS, 8, uvs));
  return mesh;
}

const std::vector<float> kUpNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const std::vector<float> kUVs = {0, 0, 1, 0, 1, 1, 0, 1};

// The second UV layer is appended as layer 3, so it is occurrence 1 of its type. Occurrence 2, or
// a type with no layer, gives -1 and null data.
TEST_F(AnimTest, LayersAreFoundByTypeAndOccurrence) {
  Mesh* mesh = MakeQuad(kUVs, kUpNormals);
  mesh->AddVertexAttributeLayer(MakeLayer(LAYERTYPE_UVCOORDS, 8, {9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(mesh->FindVertexAttributeLayerNumber(LAYERTYPE_UVCOORDS, 0), 2);
  EXPECT_EQ(mesh->FindVertexAttributeLayerNumber(LAYERTYPE_UVCOORDS, 1), 3);
  EXPECT_EQ(mesh->FindVertexAttributeLayerNumber(LAYERTYPE_UVCOORDS, 2), -1);
  EXPECT_EQ(mesh->FindVertexAttributeLayerNumber(LAYERTYPE_TANGENTS, 0), -1);
  EXPECT_EQ(mesh->FindVertexAttributeLayerData(LAYERTYPE_TANGENTS, 0), nullptr);
  EXPECT_EQ(mesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_COLORS32, 0), nullptr);
  // The 9 shows that occurrence 1 returns the added layer, not the first UV layer.
  EXPECT_EQ(Floats(mesh->FindVertexAttributeLayerData(LAYERTYPE_UVCOORDS, 1), 1)[0], 9.0f);
  EXPECT_EQ(mesh->FindSharedVertexAttributeLayer(LAYERTYPE_POSITIONS, 0), nullptr);
  EXPECT_EQ(mesh->GetNumIndices(), 6u);
  EXPECT_STREQ(GetLayerTypeName(LAYERTYPE_COLORS128), "128-bit Colors");
  // A type number with no name falls back to "<Unknown>".
  EXPECT_STREQ(GetLayerTypeName(42), "<Unknown>");
  AnimCore::Delete(mesh);
}

TEST_F(AnimTest, LayerResetSwapAndRemove) {
  std::vector<float> values;
  for (int i = 0; i < 8; ++i) values.push_back(float(i));
  // One float per 4-byte attribute, so the eight values make eight attributes.
  VertexAttributeLayerAbstractData* layer = MakeLayer(LAYERTYPE_COLORS32, 4, values);
  // 8 attributes of 4 bytes give 32 bytes. Counting the originals too doubles this to 64.
  EXPECT_EQ(layer->CalcTotalDataSizeInBytes(false), 32u);
  EXPECT_EQ(layer->CalcTotalDataSizeInBytes(true), 64u);

  static_cast<float*>(layer->GetData())[0] = 100;  // a deformed value
  layer->ResetToOriginalData();
  EXPECT_EQ(Floats(layer->GetData(), 1)[0], 0.0f);

  // The swap changes the current and the original data alike.
  layer->SwapAttributes(0, 7);
  EXPECT_EQ(Floats(layer->GetData(), 8), (std::vector<float>{7, 1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(Floats(layer->GetOriginalData(), 8), (std::vector<float>{7, 1, 2, 3, 4, 5, 6, 0}));
  // Index 8 equals the count, so the swap does nothing, as the later contents show.
  layer->SwapAttributes(0, 8);  // out of range: nothing

  // The two arguments are inclusive ends in either order. From {7,1,2,3,4,5,6,0}, indices 2 to 5
  // go, leaving {7,1,6,0}.
  layer->RemoveAttributes(5, 2);  // 2 to 5, four attributes
  EXPECT_EQ(layer->GetNumAttributes(), 4u);
  EXPECT_EQ(Floats(layer->GetData(), 4), (std::vector<float>{7, 1, 6, 0}));
  EXPECT_EQ(Floats(layer->GetOriginalData(), 4), (std::vector<float>{7, 1, 6, 0}));
  // From index 3 the range is clipped to the end, so only the last attribute goes.
  layer->RemoveAttributes(3, 100);  // clipped to the layer
  EXPECT_EQ(Floats(layer->GetOriginalData(), 3), (std::vector<float>{7, 1, 6}));
  // Removing indices 0 to 2 empties the layer, and its data pointer becomes null.
  layer->RemoveAttributes(0, 2);
  EXPECT_EQ(layer->GetNumAttributes(), 0u);
  EXPECT_EQ(layer->GetData(), nullptr);
  AnimCore::Delete(layer);

  // Without originals both views are the same block.
  auto* plain = AnimCore::New<VertexAttributeLayerAbstractData>(MEMCATEGORY_VERTEXATTRIBUTELAYER,
                                                                3u, 4u, 4u, false);
  // One block of 3 attributes of 4 bytes is counted once, giving 12.
  EXPECT_EQ(plain->GetData(), plain->GetOriginalData());
  EXPECT_EQ(plain->CalcTotalDataSizeInBytes(true), 12u);
  AnimCore::Delete(plain);
}

// Each case compares a layer whose reset is pending (index 1) with one reset at once (index 0).
// Each is tried directly and after cloning, so a clone must carry the pending state.
TEST_F(AnimTest, DeferredResetLooksLikeAnImmediateOne) {
  // A layer whose reset was put off, beside one reset at once: after each operation
  // both views of both layers must agree.
  struct Case {
    const char* name;
    void (*operate)(VertexAttributeLayerAbstractData* layer);
  };
  const Case cases[] = {
      {"read", [](VertexAttributeLayerAbstractData*) {}},
      {"originals written", [](VertexAttributeLayerAbstractData* layer) {
         // The immediately reset layer keeps 1 here. So writing the originals must not let a
         // pending reset later pick up the 50.
         static_cast<float*>(layer->GetOriginalData())[1] = 50;  // current keeps 1 until a reset
       }},
      {"originals written, then reset", [](VertexAttributeLayerAbstractData* layer) {
         static_cast<float*>(layer->GetOriginalData())[1] = 50;
         layer->ResetToOriginalData();
       }},
      {"current written", [](VertexAttributeLayerAbstractData* layer) {
         // A write to the current data must land on reset values, not on the stale -1s.
         static_cast<float*>(layer->GetData())[2] = 60;
       }},
      {"swapped", [](VertexAttributeLayerAbstractData* layer) { layer->SwapAttributes(1, 6); }},
      {"removed", [](VertexAttributeLayerAbstractData* layer) { layer->RemoveAttributes(2, 5); }},
      {"deferred twice", [](VertexAttributeLayerAbstractData* layer) { layer->DeferResetToOriginalData(); }},
  };
  std::vector<float> values;
  for (int i = 0; i < 8; ++i) values.push_back(float(i));
  for (const Case& c : cases) {
    for (const bool cloned : {false, true}) {
      VertexAttributeLayerAbstractData* layers[2];
      for (int deferred = 0; deferred < 2; ++deferred) {
        auto* layer = AnimCore::New<VertexAttributeLayerAbstractData>(MEMCATEGORY_VERTEXATTRIBUTELAYER, 8u,
                                                                      LAYERTYPE_COLORS32, 4u, true);
        std::memcpy(layer->GetOriginalData(), values.data(), values.size() * 4);
        // Stale -1s reveal any read of current data that skips a pending reset.
        for (uint32_t i = 0; i < 8; ++i) static_cast<float*>(layer->GetData())[i] = -1;  // stale values
        if (deferred == 1) {
          layer->DeferResetToOriginalData();
        } else {
          layer->ResetToOriginalData();
        }
        if (cloned) {
          auto* clone = static_cast<VertexAttributeLayerAbstractData*>(layer->Clone(nullptr, nullptr, nullptr));
          AnimCore::Delete(layer);
          layer = clone;
        }
        c.operate(layer);
        layers[deferred] = layer;
      }
      // Taken from the reference layer. The "removed" case shrinks both layers to 4 attributes.
      const uint32_t n = layers[0]->GetNumAttributes();
      ASSERT_EQ(layers[1]->GetNumAttributes(), n) << c.name;
      // Originals first, so that reading them must not disturb the current values.
      EXPECT_EQ(Floats(layers[1]->GetOriginalData(), n), Floats(layers[0]->GetOriginalData(), n))
          << c.name << (cloned ? " (clone)" : "");
      EXPECT_EQ(Floats(layers[1]->GetData(), n), Floats(layers[0]->GetData(), n)) << c.name << (cloned ? " (clone)" : "");
      for (VertexAttributeLayerAbstractData* layer : layers) AnimCore::Delete(layer);
    }
  }

  // Without originals there is nothing to put off.
  auto* plain = AnimCore::New<VertexAttributeLayerAbstractData>(MEMCATEGORY_VERTEXATTRIBUTELAYER, 2u, 4u, 4u, false);
  // Deferring on a layer without originals leaves its current value, 3, as it is.
  static_cast<float*>(plain->GetData())[0] = 3;
  plain->DeferResetToOriginalData();
  EXPECT_EQ(Floats(plain->GetData(), 1)[0], 3.0f);
  AnimCore::Delete(plain);
}

// The step picks every step-th vertex. The matrix is used with translation in row 3.
TEST_F(AnimTest, BoundsOfTransformedPositionsWithAStep) {
  Mesh* mesh = MakeQuad({}, {});
  Matrix m;
  // Rotating the unit quad gives x in [-1, 0] and y in [0, 1]. Adding 10 to x gives [9, 10].
  m.SetRotationMatrixZ(float(M_PI / 2));  // (x, y) -> (-y, x)
  m(3, 0) = 10;
  AnimCore::AABB box;
  mesh->CalcBounds(box, m, 1);
  EXPECT_NEAR(box.min.x, 9.0f, 1e-6);
  EXPECT_NEAR(box.max.x, 10.0f, 1e-6);
  EXPECT_NEAR(box.min.y, 0.0f, 1e-6);
  EXPECT_NEAR(box.max.y, 1.0f, 1e-6);
  // With step 2 only (0,0,0) and (1,1,0) are visited, so the box is exactly their span.
  mesh->CalcBounds(box, Matrix(), 2);  // vertices 0 and 2 only
  EXPECT_EQ(box.min, Vector3(0, 0, 0));
  EXPECT_EQ(box.max, Vector3(1, 1, 0));
  AnimCore::Delete(mesh);

  // With no positions nothing is added, and the box stays invalid.
  Mesh* empty = MakeQuad({}, {}, false);
  empty->CalcBounds(box, Matrix(), 1);
  EXPECT_FALSE(box.IsValid());
  AnimCore::Delete(empty);
}

// The ray runs from its first point to its second. The world matrix moves the quad to z = 5 before
// testing.
TEST_F(AnimTest, RayTestInTheMeshsSpace) {
  Mesh* mesh = MakeQuad({}, {});
  Matrix world;
  world(3, 2) = 5;  // the quad lies in z = 5
  EXPECT_TRUE(mesh->Intersects(world, AnimCore::Ray({0.5f, 0.5f, 10}, {0.5f, 0.5f, 0})));
  // The segment stops at z = 6, above the quad, so it misses. The same holds at x = 1.5 outside
  // the quad, and with the identity matrix, which leaves the quad at z = 0.
  EXPECT_FALSE(mesh->Intersects(world, AnimCore::Ray({0.5f, 0.5f, 10}, {0.5f, 0.5f, 6})));
  EXPECT_FALSE(mesh->Intersects(world, AnimCore::Ray({1.5f, 0.5f, 10}, {1.5f, 0.5f, 0})));
  EXPECT_FALSE(mesh->Intersects(Matrix(), AnimCore::Ray({0.5f, 0.5f, 10}, {0.5f, 0.5f, 6})));
  AnimCore::Delete(mesh);
}

TEST_F(AnimTest, TangentAndBinormalOfOneTriangle) {
  Vector3 t, b;
  const float uv0[2] = {0, 0}, uv1[2] = {1, 0}, uv2[2] = {1, 1};
  // The positions are the UVs scaled by 2, yet T and B come out unit length.
  Mesh::CalcTangentAndBinormal({0, 0, 0}, {2, 0, 0}, {2, 2, 0}, uv0, uv1, uv2, &t, &b);
  EXPECT_EQ(t, Vector3(1, 0, 0));
  EXPECT_EQ(b, Vector3(0, 1, 0));

  // Degenerate texture coordinates: T = (0, 0, 1), B = T x (a, b_x, g_x).
  // p0 (0,0,0), p1 (1,0,0), p2 (0,1,0), all uv (0.5, 0.5): a = 0, b_x = 0, g_x = 0.
  const float same[2] = {0.5f, 0.5f};
  Mesh::CalcTangentAndBinormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, same, same, same, &t, &b);
  EXPECT_EQ(t, Vector3(0, 0, 1));
  // The degenerate fallback is not normalised, as B = (2, 0, 0) below also shows.
  EXPECT_EQ(b, Vector3(0, 0, 0));
  // uv0 (0,0), uv1 (1,1), uv2 (2,2): du1 = dv1 = 1, du2 = dv2 = 2, a = 0;
  // e1 = (1,0,0), e2 = (0,1,0): b_x = 1*0 - 1*2 = -2, g_x = 1*2 - 1*0 = 2.
  // (0,0,1) x (0,-2,2) = (0*2 - 1*(-2), 1*0 - 0*2, 0) = (2, 0, 0).
  const float d0[2] = {0, 0}, d1[2] = {1, 1}, d2[2] = {2, 2};
  Mesh::CalcTangentAndBinormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, d0, d1, d2, &t, &b);
  EXPECT_EQ(t, Vector3(0, 0, 1));
  EXPECT_EQ(b, Vector3(2, 0, 0));
}

TEST_F(AnimTest, TangentsOfAQuadMatchHandComputedValues) {
  // u runs along -x (mirrored): every triangle gives T = (-1, 0, 0), B = (0, 1, 0).
  // Vertex 0 has the tilted normal (1, 0, 1): N = (s, 0, s), T' = T - N (N.T) =
  // (-1, 0, 0) + s (s, 0, s) = (-0.5, 0, 0.5), normalised (-s, 0, s);
  // (T x B) . N = (0, 0, -1) . N = -s < 0, so w = -1.
  // Vertex 3 has a zero normal, which stays zero and keeps T; w = +1 as 0 >= 0.
  const float s = std::sqrt(0.5f);
  // Vertex 0 has u = 1 and vertex 1 has u = 0, so u decreases along +x. The normal (0,0,3) of
  // vertex 2 is not unit length.
  Mesh* mesh = MakeQuad({1, 0, 0, 0, 0, 1, 1, 1}, {1, 0, 1, 0, 0, 1, 0, 0, 3, 0, 0, 0});
  mesh->CalcTangents(0);
  // The tangent layer is appended after positions, normals and UVs.
  ASSERT_EQ(mesh->FindVertexAttributeLayerNumber(LAYERTYPE_TANGENTS, 0), 3);
  const std::vector<float> tangents =
      Floats(mesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_TANGENTS, 0), 16);
  // Four floats per vertex: xyz, then the handedness w. Vertices 1 and 2, with normal +z, give (T
  // x B) . N = -1 and so w = -1.
  const std::vector<float> expected = {-s, 0, s, -1, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0, 1};
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(tangents[i], expected[i], 1e-6) << i;
  // The current tangents equal the originals right after the calculation.
  EXPECT_EQ(Floats(mesh->FindVertexAttributeLayerData(LAYERTYPE_TANGENTS, 0), 16), tangents);

  // The normal originals are normalised in place: (0,0,3) becomes (0,0,1), and the zero normal
  // stays zero rather than becoming NaN.
  const std::vector<float> normals =
      Floats(mesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_NORMALS, 0), 12);
  const std::vector<float> expectedNormals = {s, 0, s, 0, 0, 1, 0, 0, 1, 0, 0, 0};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_FALSE(std::isnan(normals[i])) << i;
    EXPECT_NEAR(normals[i], expectedNormals[i], 1e-6) << i;
  }

  // A second run overwrites the layer in place.
  mesh->CalcTangents(0);
  // Still four layers, because the existing tangent layer is reused.
  EXPECT_EQ(mesh->GetNumVertexAttributeLayers(), 4u);
  AnimCore::Delete(mesh);
}

TEST_F(AnimTest, TangentsNeedPositionsNormalsAndUVs) {
  struct Case {
    bool positions;
    bool normals;
    bool uvs;
  } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    // Each case leaves out exactly one of the three inputs. CalcTangents then adds no layer.
    Mesh* mesh = MakeQuad(c.uvs ? kUVs : std::vector<float>{},
                          c.normals ? kUpNormals : std::vector<float>{}, c.positions);
    const uint32_t layers = mesh->GetNumVertexAttributeLayers();
    mesh->CalcTangents(0);
    EXPECT_EQ(mesh->GetNumVertexAttributeLayers(), layers);
    EXPECT_EQ(mesh->FindVertexAttributeLayer(LAYERTYPE_TANGENTS, 0), nullptr);
    AnimCore::Delete(mesh);
  }
}

TEST_F(AnimTest, CloneCopiesEverythingDeeply) {
  Mesh* mesh = MakeQuad(kUVs, kUpNormals);
  mesh->AddSubMesh(AnimCore::New<SubMesh>(MEMCATEGORY_MESH, mesh, 0u, 0u, 4u, 6u, 3u, 2u));
  // Sets a bone at index 1 so the clone can be checked for the value 17.
  mesh->GetSubMesh(0)->SetBone(1, 17);
  Mesh* clone = mesh->Clone(nullptr, nullptr);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetNumVertexAttributeLayers(), 3u);
  // The index buffers are distinct but hold the same 24 bytes (six uint32 values).
  EXPECT_NE(clone->GetIndices(), mesh->GetIndices());
  EXPECT_EQ(std::memcmp(clone->GetIndices(), mesh->GetIndices(), 24), 0);
  // The cloned submesh points back at the clone, not at the source mesh.
  EXPECT_EQ(clone->GetSubMesh(0)->GetMesh(), clone);
  EXPECT_EQ(clone->GetSubMesh(0)->GetBone(1), 17u);
  EXPECT_EQ(clone->GetSubMesh(0)->GetMaterialIndex(), 3u);
  EXPECT_EQ(Floats(clone->FindOriginalVertexAttributeLayerData(LAYERTYPE_UVCOORDS, 0), 8), kUVs);
  // The source is deleted before the clone is read, which shows the clone shares no layer data
  // with it.
  AnimCore::Delete(mesh);
  EXPECT_EQ(Floats(clone->FindVertexAttributeLayerData(LAYERTYPE_NORMALS, 0), 12), kUpNormals);
  // ReleaseData frees the vertex data and indices, but the mesh object stays valid and still needs
  // deleting.
  clone->ReleaseData();
  EXPECT_EQ(clone->GetNumVertices(), 0u);
  EXPECT_EQ(clone->GetIndices(), nullptr);
  AnimCore::Delete(clone);
}

}  // namespace
}  // namespace Anim
