#include "animation/deform_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "animation/core/core_test_support.h"

namespace Anim::DeformKernels {
namespace {

// The plans live in the library's memory.
class DeformKernelsTest : public AnimCore::testing::CoreTest {};

// The fast forms as a deformer runs them: the plan, then the plan on the job.
void SkinPlanned(const SkinJob& job) {
  SkinPlan plan;
  ASSERT_TRUE(PrepareSkin(job, plan));
  Skin(plan, job);
}
// Each form on its own (the AVX2 and AVX-512 ones only where the processor has them).
void SkinPlannedSse2(const SkinJob& job) {
  SkinPlan plan;
  ASSERT_TRUE(PrepareSkin(job, plan, SkinLayout::kGroups));
  SkinSse2(plan, job);
}
void SkinPlannedAvx2(const SkinJob& job) {
  SkinPlan plan;
  ASSERT_TRUE(PrepareSkin(job, plan, SkinLayout::kGroups));
  if (!SkinAvx2(plan, job)) SkinSse2(plan, job);
}
void SkinPlannedAvx512(const SkinJob& job) {
  SkinPlan plan;
  ASSERT_TRUE(PrepareSkin(job, plan, SkinLayout::kGroups));
  if (!SkinAvx512(plan, job)) SkinSse2(plan, job);
}
// Blocks are refused only without AVX-512 or past their bones; then the groups run.
void SkinPlannedBlocks(const SkinJob& job) {
  SkinPlan plan;
  if (PrepareSkin(job, plan, SkinLayout::kBlocks)) {
    ASSERT_TRUE(SkinBlocksAvx512(plan, job));
    return;
  }
  ASSERT_TRUE(!__builtin_cpu_supports("avx512f") || job.numBones > kMaxBlockBones);
  ASSERT_TRUE(PrepareSkin(job, plan, SkinLayout::kGroups));
  SkinSse2(plan, job);
}
constexpr void (*kSkinForms[])(const SkinJob&) = {SkinPlannedSse2, SkinPlannedAvx2, SkinPlannedAvx512,
                                                   SkinPlannedBlocks};
// A job over the given tables, without vertex data: a row and a number per vertex.
SkinJob JobOver(const std::vector<BoneRows>& bones, uint32_t numBones, const std::vector<SkinInfluence>& pool,
                const std::vector<SkinningInfoVertexAttribute::Row>& rows, const std::vector<uint32_t>& org) {
  SkinJob job;
  job.bones = bones.data();
  job.numBones = numBones;
  job.influences = pool.data();
  job.numInfluences = static_cast<uint32_t>(pool.size());
  job.rows = rows.data();
  job.numRows = static_cast<uint32_t>(rows.size());
  job.orgNumbers = org.data();
  job.numVertices = static_cast<uint32_t>(org.size());
  return job;
}

void MorphPlanned(const MorphJob& job) {
  MorphPlan plan;
  ASSERT_TRUE(PrepareMorph(job, plan));
  Morph(plan, job);
}

// Vertex attributes of n vertices; each kernel form runs on its own copy.
struct Attributes {
  std::vector<float> positions, normals, tangents;
  Attributes(uint32_t n, std::mt19937& rng) {
    std::uniform_real_distribution<float> any(-10.0f, 10.0f);
    positions.resize(3 * size_t{n});
    normals.resize(3 * size_t{n});
    tangents.resize(4 * size_t{n});
    for (float& f : positions) f = any(rng);
    for (float& f : normals) f = any(rng);
    for (float& f : tangents) f = any(rng);
  }
  bool SameBits(const Attributes& o) const {
    auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
      return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    };
    return same(positions, o.positions) && same(normals, o.normals) && same(tangents, o.tangents);
  }
};

TEST_F(DeformKernelsTest, SkinMatchesTheReferenceBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  // Vertex counts around the vector widths and the blocks of sixteen, layouts with and
  // without each attribute, and bone tables that fit a register's lanes or need two.
  for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 9u, 15u, 16u, 17u, 32u, 33u, 250u}) {
    for (int layout = 0; layout < 8; ++layout) {
      const uint32_t numBones = layout < 4 ? 6 : 23;
      // The last bone is all zeros, signed, so that products of ±0 reach the sums.
      std::vector<BoneRows> bones(numBones);
      for (BoneRows& b : bones) {
        for (float& f : b.m) f = &b == &bones.back() ? (rng() % 2 == 0 ? 0.0f : -0.0f) : any(rng);
      }
      // Weights: mostly any, some zero of either sign, some exactly one.
      auto weight = [&] {
        const uint32_t pick = rng() % 8;
        return pick == 0 ? 0.0f : pick == 1 ? -0.0f : pick == 2 ? 1.0f : any(rng);
      };
      // Rows of 0..5 influences; some name a bone past the table, the last rows run
      // past the pool, and some vertices name rows that do not exist.
      const uint32_t numRows = n + 2;
      std::vector<SkinInfluence> pool;
      std::vector<SkinningInfoVertexAttribute::Row> rows(numRows);
      for (uint32_t r = 0; r < numRows; ++r) {
        rows[r].start = static_cast<uint32_t>(pool.size());
        // Even vertex counts give long runs of four influences, odd ones mixed rows.
        rows[r].count = n % 2 == 0 ? 4 : rng() % 6;
        for (uint32_t i = 0; i < rows[r].count; ++i) {
          pool.push_back({weight(), static_cast<uint16_t>(rng() % (numBones + 2)), 0});
        }
      }
      if (numRows > 1) rows[numRows - 1].count += 3;
      if (numRows > 2) rows[numRows - 2].start = static_cast<uint32_t>(pool.size()) + 1;
      std::vector<uint32_t> org(n);
      for (uint32_t v = 0; v < n; ++v) org[v] = rng() % (numRows + 3);

      Attributes reference(n, rng);
      const Attributes undeformed = reference;
      const Attributes scribbled(n, rng);  // written from undeformed, over other values
      SkinJob job = JobOver(bones, static_cast<uint32_t>(bones.size()), pool, rows, org);
      auto run = [&](Attributes& a, void (*kernel)(const SkinJob&)) {
        SkinJob j = job;
        j.positions = a.positions.data();
        j.normals = layout % 4 == 1 || layout % 4 == 2 ? a.normals.data() : nullptr;
        j.tangents = layout % 4 >= 2 ? a.tangents.data() : nullptr;
        kernel(j);
      };
      run(reference, SkinReference);
      for (auto kernel : kSkinForms) {
        Attributes fast = undeformed;
        job.sourcePositions = job.sourceNormals = job.sourceTangents = nullptr;
        run(fast, kernel);
        EXPECT_TRUE(reference.SameBits(fast)) << n << " vertices, layout " << layout;
        job.sourcePositions = undeformed.positions.data();
        job.sourceNormals = undeformed.normals.data();
        job.sourceTangents = undeformed.tangents.data();
        Attributes elsewhere = scribbled;
        run(elsewhere, kernel);
        if (layout % 4 != 1 && layout % 4 != 2) elsewhere.normals = reference.normals;  // not written
        if (layout % 4 < 2) elsewhere.tangents = reference.tangents;
        EXPECT_TRUE(reference.SameBits(elsewhere)) << n << " vertices from their sources, layout " << layout;
      }
    }
  }
}

// Entries name their bones in 16 bits: the plan takes up to 8191 bones (the all-zero
// bone after them still fits) and refuses more, so the deformer falls back to the
// reference there.
TEST_F(DeformKernelsTest, SkinPlanTakesBonesUpToItsLimit) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  constexpr uint32_t kLimit = 8191;
  std::vector<BoneRows> bones(kLimit + 1);
  for (BoneRows& b : bones) {
    for (float& f : b.m) f = any(rng);
  }
  // Nine vertices naming the first, the last and middle bones, one with fewer entries.
  const uint16_t named[] = {0, kLimit - 1, 4095, 1, kLimit - 2};
  std::vector<SkinInfluence> pool;
  std::vector<SkinningInfoVertexAttribute::Row> rows(9);
  for (uint32_t r = 0; r < 9; ++r) {
    rows[r] = {static_cast<uint32_t>(pool.size()), r == 4 ? 1u : 3u};
    for (uint32_t i = 0; i < rows[r].count; ++i) pool.push_back({any(rng), named[(r + 2 * i) % 5], 0});
  }
  std::vector<uint32_t> org(9);
  for (uint32_t v = 0; v < 9; ++v) org[v] = v;
  Attributes reference(9, rng);
  const Attributes undeformed = reference;
  SkinJob job = JobOver(bones, kLimit, pool, rows, org);
  auto run = [&job](Attributes& a, void (*kernel)(const SkinJob&)) {
    SkinJob j = job;
    j.positions = a.positions.data();
    j.normals = a.normals.data();
    j.tangents = a.tangents.data();
    kernel(j);
  };
  run(reference, SkinReference);
  for (auto kernel : kSkinForms) {
    Attributes fast = undeformed;
    run(fast, kernel);
    EXPECT_TRUE(reference.SameBits(fast));
  }
  SkinPlan plan;
  job.numBones = kLimit + 1;
  EXPECT_FALSE(PrepareSkin(job, plan));
}

// Blocks hold a bone number in a byte and every bone's floats in two registers' lanes:
// up to 31 bones (the all-zero bone takes the last lane), one register up to 15. Each
// case names its last bone and pads short vertices; past 31 the plan is in groups.
TEST_F(DeformKernelsTest, SkinBlocksTakeBonesUpToTheirLimit) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  const bool blocks = __builtin_cpu_supports("avx512f");
  for (const uint32_t numBones : {1u, 15u, 16u, 31u, 32u}) {
    std::vector<BoneRows> bones(numBones);
    for (BoneRows& b : bones) {
      for (float& f : b.m) f = any(rng);
    }
    // Twenty vertices: four influences, then one, the last bone among them.
    constexpr uint32_t kVertices = 20;
    std::vector<SkinInfluence> pool;
    std::vector<SkinningInfoVertexAttribute::Row> rows(kVertices);
    std::vector<uint32_t> org(kVertices);
    for (uint32_t v = 0; v < kVertices; ++v) {
      rows[v] = {static_cast<uint32_t>(pool.size()), v % 3 == 0 ? 1u : 4u};
      for (uint32_t i = 0; i < rows[v].count; ++i) {
        pool.push_back({any(rng), static_cast<uint16_t>(i == 0 ? numBones - 1 : rng() % numBones), 0});
      }
      org[v] = v;
    }
    const SkinJob job = JobOver(bones, numBones, pool, rows, org);
    Attributes reference(kVertices, rng);
    Attributes fast = reference;
    auto attach = [&job](Attributes& a) {
      SkinJob j = job;
      j.positions = a.positions.data();
      j.normals = a.normals.data();
      j.tangents = a.tangents.data();
      return j;
    };
    SkinReference(attach(reference));
    SkinPlan plan;
    ASSERT_TRUE(PrepareSkin(job, plan));
    EXPECT_EQ(plan.layout, blocks && numBones <= kMaxBlockBones ? SkinLayout::kBlocks : SkinLayout::kGroups)
        << numBones << " bones";
    Skin(plan, attach(fast));
    EXPECT_TRUE(reference.SameBits(fast)) << numBones << " bones";
    EXPECT_EQ(PrepareSkin(job, plan, SkinLayout::kBlocks), blocks && numBones <= kMaxBlockBones) << numBones;
  }
}

TEST_F(DeformKernelsTest, SkinReferenceBlendsTheBones) {
  // Two bones: a translation by (1, 2, 3) and a scale by 2, half each.
  BoneRows bones[2] = {{{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}}, {{2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}}};
  const SkinInfluence pool[2] = {{0.5f, 0, 0}, {0.5f, 1, 0}};
  const SkinningInfoVertexAttribute::Row rows[1] = {{0, 2}};
  const uint32_t org[1] = {0};
  for (auto kernel : {SkinReference, SkinPlanned}) {
    float position[3] = {1, 1, 1};
    float normal[3] = {0, 1, 0};
    float tangent[4] = {1, 0, 0, -1};
    SkinJob job{bones, 2, pool, 2, rows, 1, org, 1, position, normal, tangent};
    kernel(job);
    EXPECT_FLOAT_EQ(position[0], 2.0f);
    EXPECT_FLOAT_EQ(position[1], 2.5f);
    EXPECT_FLOAT_EQ(position[2], 3.0f);
    EXPECT_FLOAT_EQ(normal[1], 1.5f);
    EXPECT_FLOAT_EQ(tangent[0], 1.5f);
    EXPECT_EQ(tangent[3], -1.0f);  // the handedness stays
  }
}

TEST_F(DeformKernelsTest, MorphMatchesTheReferenceBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  for (uint32_t n : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 100u}) {
    for (int layout = 0; layout < 4; ++layout) {
      // A run of consecutive vertices, then deltas in any order, repeated vertices, and
      // some past the mesh.
      std::vector<ProgressiveMorphTarget::VertexDelta> deltas(n + n / 2);
      for (auto& d : deltas) {
        for (uint16_t& q : d.position) q = static_cast<uint16_t>(rng());
        for (uint8_t& q : d.normal) q = static_cast<uint8_t>(rng());
        for (uint8_t& q : d.tangent) q = static_cast<uint8_t>(rng());
        // The first n deltas move vertices 0.. in order (one run), the rest any vertex.
        d.vertexNumber = &d - deltas.data() < n ? static_cast<uint32_t>(&d - deltas.data()) : rng() % (n + 2);
      }
      Attributes reference(n, rng);
      Attributes fast = reference;
      MorphJob job;
      job.deltas = deltas.data();
      job.numDeltas = static_cast<uint32_t>(deltas.size());
      job.minValue = -any(rng) - 0.1f;
      job.maxValue = any(rng) + 3.2f;
      job.weight = any(rng);
      job.numVertices = n;
      auto run = [&](Attributes& a, void (*kernel)(const MorphJob&)) {
        MorphJob j = job;
        j.positions = layout != 1 ? a.positions.data() : nullptr;
        j.normals = layout >= 1 ? a.normals.data() : nullptr;
        j.tangents = layout >= 2 ? a.tangents.data() : nullptr;
        kernel(j);
      };
      run(reference, MorphReference);
      run(fast, MorphPlanned);
      EXPECT_TRUE(reference.SameBits(fast)) << n << " vertices, layout " << layout;
    }
  }
}

TEST_F(DeformKernelsTest, MorphDecodesTheRangeEnds) {
  ProgressiveMorphTarget::VertexDelta d{{0, 65535, 32768}, {0, 255, 128}, {255, 0, 0}, 0};
  for (auto kernel : {MorphReference, MorphPlanned}) {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float tangent[4] = {0, 0, 0, 1};
    MorphJob job{&d, 1, -2.0f, 4.0f, 0.5f, 1, position, normal, tangent};
    kernel(job);
    EXPECT_FLOAT_EQ(position[0], -1.0f);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_NEAR(position[2], 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(normal[0], -0.5f);
    EXPECT_FLOAT_EQ(normal[1], 0.5f);
    EXPECT_FLOAT_EQ(tangent[0], 0.5f);
    EXPECT_EQ(tangent[3], 1.0f);
  }
}

// Several targets blended in one walk against the reset followed by each applied
// target's reference in order.
TEST_F(DeformKernelsTest, MorphBlendMatchesTheReferenceBitForBit) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  using Delta = ProgressiveMorphTarget::VertexDelta;
  auto randomDelta = [&rng](uint32_t vertex) {
    Delta d{};
    for (uint16_t& q : d.position) q = static_cast<uint16_t>(rng());
    for (uint8_t& q : d.normal) q = static_cast<uint8_t>(rng());
    for (uint8_t& q : d.tangent) q = static_cast<uint8_t>(rng());
    d.vertexNumber = vertex;
    return d;
  };
  struct Case {
    uint32_t numVertices;
    uint32_t numTargets;
  };
  // Up to six targets, so that vertices get more terms than one vector pass adds.
  const Case cases[] = {{0, 2}, {1, 1}, {2, 3}, {5, 6}, {17, 4}, {100, 3}, {257, 5}};
  for (const Case& c : cases) {
    const uint32_t n = c.numVertices;
    for (int layout = 0; layout < 4; ++layout) {
      // Each target: a run, then scattered and repeated vertices, some past the mesh;
      // the third moves vertex 1 forty times (more terms than one round gathers).
      std::vector<std::vector<Delta>> deltas(c.numTargets);
      std::vector<MorphJob> jobs(c.numTargets);
      for (uint32_t t = 0; t < c.numTargets; ++t) {
        const uint32_t start = n > 0 ? rng() % n : 0;
        for (uint32_t v = start; v < n && v < start + 9 + t; ++v) deltas[t].push_back(randomDelta(v));
        for (uint32_t k = 0; k < n / 3 + 1; ++k) deltas[t].push_back(randomDelta(rng() % (n + 2)));
        if (t == 2 && n > 1) {
          for (uint32_t k = 0; k < 40; ++k) deltas[t].push_back(randomDelta(1));
        }
        MorphJob& job = jobs[t];
        job.deltas = deltas[t].data();
        job.numDeltas = static_cast<uint32_t>(deltas[t].size());
        job.minValue = -any(rng) - 0.1f;
        job.maxValue = any(rng) + 3.2f;
        const uint32_t pick = rng() % 6;
        job.weight = pick == 0 ? 0.0f : pick == 1 ? -0.0f : pick == 2 ? 0.00005f : any(rng);
        job.numVertices = n;
      }
      // The second target is left out this time; the last takes no part in the blend.
      std::vector<uint8_t> apply(c.numTargets, 1);
      if (c.numTargets > 1) apply[1] = 0;
      const Attributes undeformed(n, rng);
      auto attach = [layout](MorphJob& job, Attributes& a) {
        job.positions = layout != 1 ? a.positions.data() : nullptr;
        job.normals = layout >= 1 ? a.normals.data() : nullptr;
        job.tangents = layout >= 2 ? a.tangents.data() : nullptr;
      };
      std::vector<MorphPlan> plans(c.numTargets);
      std::vector<const MorphPlan*> planPtrs(c.numTargets);
      std::vector<float> weights(c.numTargets);
      Attributes scratch = undeformed;
      for (uint32_t t = 0; t < c.numTargets; ++t) {
        MorphJob job = jobs[t];
        attach(job, scratch);
        ASSERT_TRUE(PrepareMorph(job, plans[t]));
        planPtrs[t] = t + 1 < c.numTargets || c.numTargets == 1 ? &plans[t] : nullptr;
        weights[t] = jobs[t].weight;
      }
      // The reference: the undeformed values, then each applied target in order.
      Attributes reference = undeformed;
      for (uint32_t t = 0; t < c.numTargets; ++t) {
        if (apply[t] == 0 || planPtrs[t] == nullptr) continue;
        MorphJob job = jobs[t];
        attach(job, reference);
        MorphReference(job);
      }
      MorphBlend blend;
      ASSERT_TRUE(PrepareMorphBlend(planPtrs.data(), c.numTargets, n, blend));
      std::unique_ptr<bool[]> applyArray(new bool[c.numTargets]);
      for (uint32_t t = 0; t < c.numTargets; ++t) applyArray[t] = apply[t] != 0;
      using Form = void (*)(const MorphBlend&, const MorphBlendJob&);
      const Form forms[] = {
          MorphBlendedSse2,
          [](const MorphBlend& b, const MorphBlendJob& j) {
            if (!MorphBlendedAvx2(b, j)) MorphBlendedSse2(b, j);
          },
          [](const MorphBlend& b, const MorphBlendJob& j) {
            if (!MorphBlendedAvx512(b, j)) MorphBlendedSse2(b, j);
          }};
      for (size_t f = 0; f < std::size(forms); ++f) {
        for (const bool fromSources : {false, true}) {
          // From the sources the targets start as other values and are written whole.
          Attributes blended = fromSources ? Attributes(n, rng) : undeformed;
          MorphBlendJob job;
          job.plans = planPtrs.data();
          job.weights = weights.data();
          job.apply = applyArray.get();
          job.numPlans = c.numTargets;
          job.numVertices = n;
          MorphJob targets;
          attach(targets, blended);
          job.positions = targets.positions;
          job.normals = targets.normals;
          job.tangents = targets.tangents;
          if (fromSources) {
            job.sourcePositions = undeformed.positions.data();
            job.sourceNormals = undeformed.normals.data();
            job.sourceTangents = undeformed.tangents.data();
          }
          forms[f](blend, job);
          // Attributes the layout leaves out are not written.
          if (job.positions == nullptr) blended.positions = reference.positions;
          if (job.normals == nullptr) blended.normals = reference.normals;
          if (job.tangents == nullptr) blended.tangents = reference.tangents;
          EXPECT_TRUE(reference.SameBits(blended))
              << n << " vertices, " << c.numTargets << " targets, layout " << layout << ", form " << f
              << (fromSources ? ", from the sources" : ", in place");
        }
      }
    }
  }
}

}  // namespace
}  // namespace Anim::DeformKernels
