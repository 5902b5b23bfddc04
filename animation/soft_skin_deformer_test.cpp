/*
 * Checks that Reinitialize numbers bones in first-use order and writes the bone number of each
 * pool entry it reaches, for any row layout: contiguous, gapped, overlapping, past the pool, with
 * oversized counts, or with node numbers large enough to need heap tables. Each case is compared
 * with FirstUseOrder, a plain reference.
 */
#include "animation/soft_skin_deformer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "animation/anim_test_support.h"
#include "animation/mesh.h"
#include "animation/skinning_info_vertex_attribute.h"

namespace Anim {
namespace {

using testing::AnimTest;

struct BoneTableCase {
  const char* name;
  std::vector<uint16_t> nodes;  // the pool's node numbers, in pool order
  std::vector<SkinningInfoVertexAttribute::Row> rows;
};

// The bone table built the plain way: every vertex, every influence up to the low
// eight bits of its count that lies in the pool, each node looked up in the list of
// nodes met so far.
struct ExpectedTable {
  std::vector<uint32_t> boneNodes;
  std::vector<uint16_t> boneNumbers;  // per pool entry; untouched ones keep theirs
};
ExpectedTable FirstUseOrder(const BoneTableCase& c, uint16_t untouched) {
  ExpectedTable expected;
  expected.boneNumbers.assign(c.nodes.size(), untouched);
  for (const SkinningInfoVertexAttribute::Row& row : c.rows) {
    for (uint32_t i = 0; i < (row.count & 0xFF); ++i) {
      const uint64_t at = uint64_t{row.start} + i;
      // Once an entry lies past the pool, so does the rest of the row; the 64-bit sum keeps start
      // + i from wrapping.
      if (at >= c.nodes.size()) break;
      uint32_t bone = 0;
      while (bone < expected.boneNodes.size() && expected.boneNodes[bone] != c.nodes[at]) ++bone;
      if (bone == expected.boneNodes.size()) expected.boneNodes.push_back(c.nodes[at]);
      expected.boneNumbers[at] = static_cast<uint16_t>(bone);
    }
  }
  return expected;
}

TEST_F(AnimTest, SkinBoneTableIsBuiltInFirstUseOrderForAnyRowLayout) {
  using Row = SkinningInfoVertexAttribute::Row;
  std::vector<uint16_t> manyNodes;  // 300 distinct nodes, then all of them again backwards
  // With more than 256 nodes the deformer's stack table is too small, so it takes the heap path;
  // the backward repeat adds no bones.
  for (uint16_t n = 0; n < 300; ++n) manyNodes.push_back(static_cast<uint16_t>((n * 7) % 300));
  for (uint16_t n = 300; n-- > 0;) manyNodes.push_back(n);
  std::vector<Row> manyRows;
  for (uint32_t v = 0; v < 200; ++v) manyRows.push_back({3 * v, 3});
  // Worked case: pool {7, 3, 3, 7} with rows {0, 2}, {2, 2} gives bones for nodes 7 then 3, and
  // bone numbers {0, 1, 1, 0}. A count of 256 keeps its low eight bits, which are 0, so only entry
  // 256 gets a bone and entries 0 to 255 stay untouched.
  const BoneTableCase cases[] = {
      {"nodes 7 then 3", {7, 3, 3, 7}, {{0, 2}, {2, 2}}},
      {"contiguous, empty rows between", {2, 0, 1, 0, 2}, {{0, 1}, {1, 0}, {1, 3}, {4, 0}, {4, 1}}},
      {"contiguous from a later start", {9, 1, 2, 1}, {{1, 2}, {3, 1}}},
      {"rows out of order and overlapping", {4, 5, 6, 7}, {{2, 2}, {0, 3}, {1, 1}}},
      {"a row past the pool and one running off it", {1, 2, 3}, {{5, 1}, {2, 4}, {0, 1}}},
      {"a count above 255 uses its low eight bits", {1, 2, 3}, {{0, 256 + 2}, {2, 1}}},
      {"a contiguous row of 256 uses none", std::vector<uint16_t>(257, 5), {{0, 256}, {256, 1}}},
      {"nodes past the actor and the last node number", {2, 65535, 400, 2, 0, 65535}, {{0, 3}, {3, 3}}},
      {"hundreds of nodes", manyNodes, {{0, 300}}},
      {"hundreds of nodes, rows of three", manyNodes, manyRows},
      {"no rows", {1, 2}, {}},
  };
  // The actor has ten nodes, so node numbers 400 and 65535 lie beyond it, yet the bone table must
  // still record them.
  Actor* actor = testing::MakeActor({{"root", -1}, {"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 4},
                                     {"f", 5}, {"g", 6}, {"h", 7}, {"i", 8}});
  // A sentinel stored in every entry's bone number, so entries that Reinitialize never reaches can
  // be told apart.
  constexpr uint16_t kUntouched = 0xBEEF;
  // Reinitialize sets only node numbers, so each bone's matrix must match a default-constructed
  // one.
  const AnimCore::Matrix kIdentity;
  for (const BoneTableCase& c : cases) {
    const auto numRows = static_cast<uint32_t>(c.rows.size());
    Mesh* mesh = AnimCore::New<Mesh>(MEMCATEGORY_MESH, numRows, 0u, numRows);
    // Without allocate, the pool and rows are filled directly below, giving layouts that Resize
    // and AddInfluence would not make.
    auto* skin = AnimCore::New<SkinningInfoVertexAttribute>(MEMCATEGORY_VERTEXATTRIBUTELAYER, numRows, false);
    ASSERT_TRUE(mesh->AddSharedVertexAttributeLayer(skin));
    ASSERT_TRUE(skin->GetInfluences().Resize(static_cast<uint32_t>(c.nodes.size())));
    for (uint32_t i = 0; i < c.nodes.size(); ++i) skin->GetInfluences()[i] = {0.5f, kUntouched, c.nodes[i]};
    ASSERT_TRUE(skin->GetRows().Resize(numRows));
    for (uint32_t v = 0; v < numRows; ++v) skin->GetRows()[v] = c.rows[v];

    auto* deformer = AnimCore::New<SoftSkinDeformer>(MEMCATEGORY_MESHDEFORMER, mesh, actor);
    // Twice, as a second reinitialisation starts the table afresh.
    const ExpectedTable expected = FirstUseOrder(c, kUntouched);
    // On the second pass the entries already hold the first pass's bone numbers, and the result
    // must still match.
    for (int pass = 0; pass < 2; ++pass) {
      deformer->Reinitialize(actor);
      ASSERT_EQ(deformer->GetNumBones(), expected.boneNodes.size()) << c.name;
      for (uint32_t b = 0; b < expected.boneNodes.size(); ++b) {
        EXPECT_EQ(deformer->GetBone(b).nodeNumber, expected.boneNodes[b]) << c.name << " bone " << b;
        const float* m = deformer->GetBone(b).matrix.m16;
        EXPECT_EQ(std::vector<float>(m, m + 16), std::vector<float>(kIdentity.m16, kIdentity.m16 + 16))
            << c.name << " bone " << b;
      }
      for (uint32_t i = 0; i < c.nodes.size(); ++i) {
        EXPECT_EQ(skin->GetInfluences()[i].boneNumber, expected.boneNumbers[i]) << c.name << " entry " << i;
      }
    }
    AnimCore::Delete(deformer);
    AnimCore::Delete(mesh);
  }
  AnimCore::Delete(actor);
}

}  // namespace
}  // namespace Anim
