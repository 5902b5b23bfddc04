#pragma once
// The per-vertex loops of skinning and morphing. Each has a plain scalar form, the
// reference, and a fast form that the deformers run: the influences and deltas are
// first compiled into a plan (once, when they change), then the plan runs every
// frame in the widest vector form the processor has (SSE2 at least). All forms compute
// the same products and sums in the same order, so their results agree bit for bit.

#include <cstddef>
#include <cstdint>

#include "animation/core/array.h"
#include "animation/morph_target.h"
#include "animation/skinning_info_vertex_attribute.h"

namespace Anim::DeformKernels {

// The upper 4x3 part of a bone matrix, row after row (12 floats).
struct BoneRows {
  float m[12];
};

struct SkinJob {
  const BoneRows* bones = nullptr;
  uint32_t numBones = 0;
  const SkinInfluence* influences = nullptr;
  uint32_t numInfluences = 0;
  const SkinningInfoVertexAttribute::Row* rows = nullptr;
  uint32_t numRows = 0;
  const uint32_t* orgNumbers = nullptr;
  uint32_t numVertices = 0;
  float* positions = nullptr;  // 3 floats a vertex
  float* normals = nullptr;    // 3 floats a vertex, or none
  float* tangents = nullptr;   // 4 floats a vertex, or none
  // Where the fast form reads each attribute from when not from where it writes it
  // (the undeformed values, so that they need not be copied back first); the
  // reference always works in place.
  const float* sourcePositions = nullptr;
  const float* sourceNormals = nullptr;
  const float* sourceTangents = nullptr;
};

// Linear blend skinning in place.
void SkinReference(const SkinJob& job);

// How a plan lays its entries out.
enum class SkinLayout : uint8_t {
  // Groups of four vertices, vertex after vertex, each entry a weight and, beside it,
  // its bone's place in the padded table in 8-byte steps (8 x bone number, and
  // 8 x numBones for the all-zero bone): six bytes an entry. Every form runs it.
  kGroups,
  // Blocks of sixteen vertices, influence slot after slot: the sixteen vertices'
  // weights of the slot, then their bone numbers in one byte each (numBones for the
  // all-zero bone): five bytes an entry. Only the AVX-512 form runs it, and only up to
  // kMaxBlockBones bones: each of the twelve floats of every bone then fits one or
  // two registers, and a vertex picks its bones' values out of them by a permute in
  // place of a load per bone.
  kBlocks,
};
constexpr uint32_t kMaxBlockBones = 31;  // with the all-zero bone, 32 lanes

// The influences of a job resolved for its mesh vertices, in groups (or blocks) of
// vertices: each has the largest number of usable influences of its vertices, and the
// vertices with fewer are padded with zero-weight entries on an all-zero bone (adding
// exactly nothing); runs of groups with the same count follow each other. Influences
// the reference skips (a bone past the table, a row past the pool or missing) are
// left out, which adds nothing either.
struct SkinPlan {
  struct Run {
    uint32_t firstVertex;  // a multiple of the group's size
    uint32_t numVertices;  // a multiple of the group's size but in the mesh's last run
    uint32_t count;        // entries per vertex
  };
  AnimCore::Array<Run> runs;
  // The entries as the layout says, the last group whole.
  AnimCore::Array<float> weights;
  AnimCore::Array<uint16_t> boneNumbers;  // kGroups
  AnimCore::Array<uint8_t> blockBones;    // kBlocks
  // The frame's bones as the fast forms read them, refilled from the job by every
  // Skin: for kGroups 16 floats a bone (rows padded to four floats), then the all-zero
  // bone; for kBlocks each of the twelve floats of a bone in a row of 32 lanes, one a
  // bone, zero past them.
  AnimCore::Array<float> bones;
  uint32_t numBones = 0;
  uint32_t numVertices = 0;
  SkinLayout layout = SkinLayout::kGroups;
};

// Builds the plan of the job's bones, influences, rows and vertices, in blocks where
// the processor has AVX-512 and the job has at most kMaxBlockBones bones, else in
// groups; false when memory runs out or the job has more than 8191 bones (the plan is
// then empty).
bool PrepareSkin(const SkinJob& job, SkinPlan& plan);
// The same in the given layout (for the tests); blocks are refused (false, an empty
// plan) where the processor lacks AVX-512 or the job has more than kMaxBlockBones bones.
bool PrepareSkin(const SkinJob& job, SkinPlan& plan, SkinLayout layout);
// Skins the job's attributes with its bones as the plan says; the job must have as many
// bones and vertices as the plan was made for. Blocks of sixteen vertices in AVX-512;
// groups four vertices at a time in AVX-512 where the processor has it, else two in
// AVX2, else one in SSE2.
void Skin(SkinPlan& plan, const SkinJob& job);
// The forms on their own (for the tests); the group forms skin only plans in groups,
// SkinBlocksAvx512 only plans in blocks. The AVX2 and AVX-512 forms do nothing and
// answer false where the processor lacks them.
void SkinSse2(SkinPlan& plan, const SkinJob& job);
bool SkinAvx2(SkinPlan& plan, const SkinJob& job);
bool SkinAvx512(SkinPlan& plan, const SkinJob& job);
bool SkinBlocksAvx512(SkinPlan& plan, const SkinJob& job);

struct MorphJob {
  const ProgressiveMorphTarget::VertexDelta* deltas = nullptr;
  uint32_t numDeltas = 0;
  float minValue = 0.0f;
  float maxValue = 0.0f;
  float weight = 0.0f;
  uint32_t numVertices = 0;
  float* positions = nullptr;  // 3 floats a vertex, or none
  float* normals = nullptr;    // 3 floats a vertex, or none
  float* tangents = nullptr;   // 4 floats a vertex, or none
};

// Adds the weighted, decoded deltas of one morph target in place.
void MorphReference(const MorphJob& job);

// The deltas of a job decoded once (the same values the reference decodes every
// frame), those past the mesh left out, and grouped into runs of consecutive vertex
// numbers so that a run's attributes are updated as one stretch of floats.
struct MorphPlan {
  struct Run {
    uint32_t firstVertex;
    uint32_t numVertices;
  };
  AnimCore::Array<Run> runs;
  AnimCore::Array<float> positions;  // 3 a kept delta, when decoded
  AnimCore::Array<float> normals;
  AnimCore::Array<float> tangents;
  bool hasPositions = false;
  bool hasNormals = false;
  bool hasTangents = false;
};

// Builds the plan of the job's deltas for the attributes the job has (its attribute
// pointers and weight are not read otherwise); false when memory runs out.
bool PrepareMorph(const MorphJob& job, MorphPlan& plan);
// True when the plan decoded every attribute the job has.
bool MorphPlanCovers(const MorphPlan& plan, const MorphJob& job);
// Adds the plan's deltas, weighted by the job's weight, to the job's attributes; the
// plan must cover the job and have been made for its deltas and vertex count.
void Morph(const MorphPlan& plan, const MorphJob& job);

// The plans of several morph targets on one mesh, applied together: the mesh's
// vertices cut into segments within which the same runs of the same plans cover every
// vertex, each segment with its terms in plan order (and, for a plan that moves a
// vertex twice, in delta order), which is the order the reference adds them. A vertex
// is then read once, gets its weighted deltas summed onto it and is written once,
// instead of once per target; segments no plan covers are copied (or, in place, left).
struct MorphBlend {
  struct Segment {
    uint32_t firstVertex;
    uint32_t numVertices;
    uint32_t firstTerm;
    uint32_t numTerms;
  };
  struct Term {
    uint32_t plan;        // index into the plans the blend was made from
    uint32_t firstDelta;  // the plan's kept delta at the segment's first vertex
  };
  AnimCore::Array<Segment> segments;  // in vertex order, covering every vertex
  AnimCore::Array<Term> terms;
  uint32_t numPlans = 0;
  uint32_t numVertices = 0;
};

// Builds the blend of plans[0..numPlans) (a null plan takes no part) for a mesh of
// numVertices; each plan must have been made for that many vertices. False when memory
// runs out (the blend is then empty).
bool PrepareMorphBlend(const MorphPlan* const* plans, uint32_t numPlans, uint32_t numVertices, MorphBlend& blend);

struct MorphBlendJob {
  const MorphPlan* const* plans = nullptr;  // the plans the blend was made from
  const float* weights = nullptr;           // one a plan
  const bool* apply = nullptr;              // one a plan: false leaves that plan out this time
  uint32_t numPlans = 0;
  uint32_t numVertices = 0;
  float* positions = nullptr;  // 3 floats a vertex, or none
  float* normals = nullptr;    // 3 floats a vertex, or none
  float* tangents = nullptr;   // 4 floats a vertex, or none
  // The undeformed values to start from, or null to add in place.
  const float* sourcePositions = nullptr;
  const float* sourceNormals = nullptr;
  const float* sourceTangents = nullptr;
};

// For every vertex: its attributes (from the sources, or in place) plus the weighted
// deltas of the applied plans, summed in the reference's order; the result is the
// reference's (a reset, then MorphReference of each applied plan's job in order) bit
// for bit. Every applied plan must cover the job's attributes, and the blend must have
// been made from the job's plans and vertex count. Sixteen floats at a time in AVX-512,
// eight in AVX2, else four in SSE2.
void MorphBlended(const MorphBlend& blend, const MorphBlendJob& job);
// The forms on their own (for the tests); the wider ones do nothing and answer false
// where the processor lacks them.
void MorphBlendedSse2(const MorphBlend& blend, const MorphBlendJob& job);
bool MorphBlendedAvx2(const MorphBlend& blend, const MorphBlendJob& job);
bool MorphBlendedAvx512(const MorphBlend& blend, const MorphBlendJob& job);

}  // namespace Anim::DeformKernels
