/*
 * Builds an actor in memory: a 37-vertex strip mesh with three progressive morph targets. It
 * checks that its morph deformer gives bit-exact results over a series of weight frames, against a
 * sum computed here one delta at a time. Both ways of running are checked: the stack morphing from
 * the originals, and a manual reset followed by an in-place update. The expected sum applies the
 * same clamping and near-zero rule as the deformer. The originals must be left unchanged.
 */
#include "animation/morph_mesh_deformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "animation/actor.h"
#include "animation/actor_instance.h"
#include "animation/anim_test_support.h"
#include "animation/importer.h"
#include "animation/mesh.h"
#include "animation/mesh_deformer_stack.h"
#include "animation/morph_setup.h"
#include "animation/morph_target.h"
#include "animation/node.h"
#include "animation/vertex_attribute_layer.h"
#include "tools/anim_file_writer.h"

namespace Anim {
namespace {

using testing::AnimTest;
using testing::Bits;

constexpr uint32_t kVertices = 37;
constexpr uint32_t kTargets = 3;

// One node with a mesh of kVertices (positions, normals, UVs, so tangents too, in a
// strip of triangles) and three targets on it: a run of vertices, scattered and
// repeated vertices, and every vertex.
Actor* LoadMorphedStrip() {
  // The vertices form a two-row strip. x steps 0.5 every two vertices, y alternates 0 and 1, and z
  // = 0.1 x² bends it so tangents differ per vertex.
  testkit::AnimFileWriter writer(testkit::AnimFileKind::Actor);
  testkit::AnimNodeChunk node;
  node.name = "face";
  writer.AddNode(node);
  testkit::AnimMeshChunk mesh;
  mesh.numOrgVertices = kVertices;
  mesh.numVertices = kVertices;
  testkit::AnimMeshChunk::Layer positions, normals, uvs;
  positions.type = LAYERTYPE_POSITIONS;
  normals.type = LAYERTYPE_NORMALS;
  uvs.type = LAYERTYPE_UVCOORDS;
  uvs.attributeSize = 8;
  for (uint32_t v = 0; v < kVertices; ++v) {
    const float x = 0.5f * static_cast<float>(v / 2), y = static_cast<float>(v % 2);
    for (float f : {x, y, 0.1f * x * x}) positions.words.push_back(Bits(f));
    // These normals are not unit length.
    for (float f : {-0.2f * x, 0.0f, 1.0f}) normals.words.push_back(Bits(f));
    for (float f : {0.25f * x, y}) uvs.words.push_back(Bits(f));
  }
  mesh.layers = {positions, normals, uvs};
  testkit::AnimMeshChunk::SubMesh sub;
  sub.numVertices = kVertices;
  for (uint32_t v = 0; v + 2 < kVertices; ++v) {
    // Every triangle of the strip wound the same way.
    if (v % 2 == 0) {
      sub.indices.insert(sub.indices.end(), {v, v + 1, v + 2});
    } else {
      sub.indices.insert(sub.indices.end(), {v + 1, v, v + 2});
    }
  }
  mesh.numIndices = static_cast<uint32_t>(sub.indices.size());
  mesh.subMeshes.push_back(sub);
  writer.AddMesh(mesh);

  // A fixed seed makes the quantised deltas the same on every run.
  uint32_t seed = 5;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (uint32_t t = 0; t < kTargets; ++t) {
    testkit::AnimMorphTargetChunk target;
    target.name = "target" + std::to_string(t);
    testkit::AnimMorphTargetChunk::DeformData data;
    data.minValue = -0.5f - static_cast<float>(t);
    data.maxValue = 0.75f + static_cast<float>(t);
    std::vector<uint32_t> vertices;
    if (t == 0) {
      // Target 0 covers the run 5 to 20. Target 1 is unordered and repeats vertex 2 three times
      // and vertex 17 twice, so their deltas add up. Target 2 covers all 37 vertices.
      for (uint32_t v = 5; v < 21; ++v) vertices.push_back(v);
    } else if (t == 1) {
      vertices = {30, 2, 2, 17, 36, 0, 17, 18, 19, 2};
    } else {
      for (uint32_t v = 0; v < kVertices; ++v) vertices.push_back(v);
    }
    for (const uint32_t v : vertices) {
      testkit::AnimMorphTargetChunk::Vertex vertex;
      // Truncated to 16-bit position quanta and 8-bit normal and tangent quanta.
      for (uint16_t& q : vertex.position) q = static_cast<uint16_t>(next());
      for (uint8_t& q : vertex.normal) q = static_cast<uint8_t>(next());
      for (uint8_t& q : vertex.tangent) q = static_cast<uint8_t>(next());
      vertex.vertexNumber = v;
      data.vertices.push_back(vertex);
    }
    target.deformDatas.push_back(data);
    writer.AddMorphTarget(target);
  }
  const testkit::AnimBytes bytes = writer.Finish();
  // The loaded node's stack already holds the morph deformer, as asserted below.
  return GetImporter()->LoadActor(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

struct Layers {
  std::vector<float> positions, normals, tangents, uvs;
};

// Reads kVertices attributes of each layer. A missing layer gives an empty vector.
Layers Read(Mesh* mesh, bool originals) {
  auto read = [mesh, originals](uint32_t type, size_t floats) {
    const auto* data = static_cast<const float*>(originals ? mesh->FindOriginalVertexAttributeLayerData(type)
                                                           : mesh->FindVertexAttributeLayerData(type));
    return data != nullptr ? std::vector<float>(data, data + floats * kVertices) : std::vector<float>();
  };
  return {read(LAYERTYPE_POSITIONS, 3), read(LAYERTYPE_NORMALS, 3), read(LAYERTYPE_TANGENTS, 4),
          read(LAYERTYPE_UVCOORDS, 2)};
}

// Exact bit comparison: the two paths must match the reference sum bit for bit, not approximately.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Whatever deformers ran before, the stack (morphing from the originals) and a reset
// followed by the deformer's own update (morphing in place) give, frame after frame,
// the originals plus each applied target's weighted deltas in target order, worked
// out here one record at a time. The weights clamp to the range, and a weight that
// drops near zero is applied once more and then left out.
TEST_F(AnimTest, MorphDeformerAddsTheAppliedTargetsInOrderFromTheOriginals) {
  Actor* actor = LoadMorphedStrip();
  ASSERT_NE(actor, nullptr);
  Node* node = actor->GetNode(0);
  Mesh* mesh = node->GetMesh(0);
  MeshDeformerStack* stack = node->GetMeshDeformerStack(0);
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(stack->GetNumDeformers(), 1u);
  MeshDeformer* deformer = stack->GetDeformer(0);
  ASSERT_EQ(deformer->GetType(), MorphMeshDeformer::TYPE_ID);
  const Layers originals = Read(mesh, true);
  // Tangents were generated on load, four floats per vertex.
  ASSERT_EQ(originals.tangents.size(), 4u * kVertices);
  for (float f : originals.tangents) ASSERT_TRUE(std::isfinite(f));

  ActorInstance* instance = AnimCore::New<ActorInstance>(MEMCATEGORY_ACTORINSTANCE, actor);
  MorphSetup* setup = actor->GetMorphSetup(0);
  ASSERT_EQ(setup->GetNumMorphTargets(), kTargets);
  std::vector<MorphSetupInstance::MorphTarget*> entries;
  std::vector<const ProgressiveMorphTarget*> targets;
  for (uint32_t t = 0; t < kTargets; ++t) {
    targets.push_back(static_cast<const ProgressiveMorphTarget*>(setup->GetMorphTarget(t)));
    entries.push_back(instance->GetMorphSetupInstance().FindMorphTargetByID(targets[t]->nameId));
    ASSERT_NE(entries[t], nullptr);
  }

  // In target 0, 0.00005 applies once and is then skipped, and later 0.0 applies once. In target
  // 1, 0.0001 equals the threshold and counts as non-zero. In target 2, -0.0 applies once, then
  // 0.0 and 0.00002 are skipped. Values such as 2.0 and -0.75 go through ClampWeight in both
  // paths.
  const float frames[][kTargets] = {
      {0.5f, 0.25f, 1.0f},      {0.00005f, -0.75f, 2.0f}, {0.00005f, 0.0f, 0.3f}, {0.6f, 0.0f, -0.0f},
      {0.6f, 0.0001f, 0.0f},    {0.0f, 0.9f, 0.00002f},   {1.0f, 1.0f, 1.0f},
  };
  for (const bool viaStack : {true, false}) {
    // The last frame sets every weight to 1, which clears the deformer's own flags. Restarting
    // these at false therefore keeps the second mode in step.
    bool nearZero[kTargets] = {false, false, false};
    for (size_t f = 0; f < std::size(frames); ++f) {
      Layers expected = originals;
      for (uint32_t t = 0; t < kTargets; ++t) {
        entries[t]->weight = frames[f][t];
        const float w = targets[t]->ClampWeight(frames[f][t]);
        if (std::fabs(w) >= 0.0001f) {
          nearZero[t] = false;
        } else if (nearZero[t]) {
          continue;
        } else {
          nearZero[t] = true;
        }
        const ProgressiveMorphTarget::DeformData* data = targets[t]->GetDeformData(0);
        for (uint32_t i = 0; i < data->numVertices; ++i) {
          const ProgressiveMorphTarget::VertexDelta& d = data->deltas[i];
          const size_t v = d.vertexNumber;
          for (int c = 0; c < 3; ++c) {
            // Positions decode over the data's range, normals and tangents over [-1, 1]. The
            // tangent's w is not changed.
            expected.positions[3 * v + c] += w * MorphQuant::Decode16(d.position[c], data->minValue, data->maxValue);
            expected.normals[3 * v + c] += w * MorphQuant::Decode8(d.normal[c], -1.0f, 1.0f);
            expected.tangents[4 * v + c] += w * MorphQuant::Decode8(d.tangent[c], -1.0f, 1.0f);
          }
        }
      }
      // Last frame's results and scribbles in every current layer: all are rebuilt.
      for (uint32_t type : {LAYERTYPE_POSITIONS, LAYERTYPE_NORMALS, LAYERTYPE_UVCOORDS}) {
        // Index 3 lies inside vertex 1 in each layer.
        auto* current = static_cast<float*>(mesh->FindVertexAttributeLayerData(type));
        current[3] = 1234.0f;
      }
      if (viaStack) {
        stack->Update(instance, node, 0.0f);
      } else {
        // The whole mesh is reset, and Update then adds the deltas onto the current data.
        mesh->ResetToOriginalData();
        deformer->Update(instance, node, 0.0f);
      }
      const Layers got = Read(mesh, false);
      const std::string where = std::string(viaStack ? "stack" : "in place") + ", frame " + std::to_string(f);
      EXPECT_TRUE(SameBits(got.positions, expected.positions)) << where;
      EXPECT_TRUE(SameBits(got.normals, expected.normals)) << where;
      EXPECT_TRUE(SameBits(got.tangents, expected.tangents)) << where;
      EXPECT_TRUE(SameBits(got.uvs, originals.uvs)) << where;
      // Reading the originals in stack mode must never write them.
      const Layers after = Read(mesh, true);
      EXPECT_TRUE(SameBits(after.positions, originals.positions) && SameBits(after.tangents, originals.tangents))
          << where;
    }
  }
  AnimCore::Delete(instance);
  AnimCore::Delete(actor);
}

}  // namespace
}  // namespace Anim
