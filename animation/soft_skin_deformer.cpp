#include "animation/soft_skin_deformer.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "animation/actor.h"
#include "animation/actor_instance.h"
#include "animation/core/memory_manager.h"
#include "animation/deform_kernels.h"
#include "animation/memory_categories.h"
#include "animation/mesh.h"
#include "animation/node.h"
#include "animation/skinning_info_vertex_attribute.h"
#include "animation/vertex_attribute_layer.h"

namespace Anim {
namespace {

SkinningInfoVertexAttribute* FindSkinningInfo(const Mesh* mesh) {
  return static_cast<SkinningInfoVertexAttribute*>(
      mesh->FindSharedVertexAttributeLayer(SkinningInfoVertexAttribute::TYPE_ID));
}

// A bound on the node numbers of n influences: every one of them is at most the
// bitwise or of them all (and that is less than twice the largest). Four at a time,
// with no more than an or per load.
uint32_t NodeNumberBound(const SkinInfluence* influences, uint32_t n) {
  static_assert(sizeof(SkinInfluence) == 8 && offsetof(SkinInfluence, nodeNumber) == 6);
  __m128i any0 = _mm_setzero_si128();
  __m128i any1 = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    any0 = _mm_or_si128(any0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(influences + i)));
    any1 = _mm_or_si128(any1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(influences + i + 2)));
  }
  alignas(16) uint16_t words[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_or_si128(any0, any1));
  uint32_t bound = uint32_t{words[3]} | words[7];
  for (; i < n; ++i) bound |= influences[i].nodeNumber;
  return bound;
}

}  // namespace

SoftSkinDeformer::SoftSkinDeformer(Mesh* mesh, Actor*)
    : MeshDeformer(mesh), mBones(MEMCATEGORY_MESHDEFORMER), mBoneRows(MEMCATEGORY_MESHDEFORMER) {
  mPlan.runs.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
  mPlan.weights.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
  mPlan.boneNumbers.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
  mPlan.bones.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
}

void SoftSkinDeformer::Reinitialize(Actor* actor) {
  mBones.Clear();
  SkinningInfoVertexAttribute* skin = mMesh != nullptr ? FindSkinningInfo(mMesh) : nullptr;
  if (skin == nullptr || actor == nullptr) return;
  const AnimCore::Array<SkinningInfoVertexAttribute::Row>& rowArray = skin->GetRows();
  AnimCore::Array<SkinInfluence>& pool = skin->GetInfluences();
  SkinInfluence* const influences = pool.GetPtr();
  const uint32_t poolLength = pool.GetLength();
  const SkinningInfoVertexAttribute::Row* const rows = rowArray.GetPtr();
  const uint32_t numRows = rowArray.GetLength();

  // The bone of each node number seen so far (kNone when none yet), and the nodes in
  // first-use order, so that the table is built in one pass and sized once. The
  // table covers every node number in the pool, so the pass needs no range test;
  // loaded influences name nodes of the actor and mostly fit it on the stack.
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  constexpr uint32_t kLocalNodes = 256;
  uint32_t localBoneOf[kLocalNodes];
  uint16_t localOrder[kLocalNodes];
  AnimCore::Array<uint32_t> heapBoneOf(MEMCATEGORY_MESHDEFORMER);
  AnimCore::Array<uint16_t> heapOrder(MEMCATEGORY_MESHDEFORMER);
  uint32_t* boneOfNode = localBoneOf;
  uint16_t* order = localOrder;
  const uint32_t tableSize = NodeNumberBound(influences, poolLength) + 1;
  if (tableSize > kLocalNodes) {
    if (!heapBoneOf.ResizeForOverwrite(tableSize) || !heapOrder.ResizeForOverwrite(tableSize)) return;
    boneOfNode = heapBoneOf.GetPtr();
    order = heapOrder.GetPtr();
  }
  for (uint32_t n = 0; n < tableSize; ++n) boneOfNode[n] = kNone;
  uint32_t numBones = 0;
  const auto assignOne = [&](SkinInfluence& influence) {
    const uint32_t node = influence.nodeNumber;
    uint32_t bone = boneOfNode[node];
    if (bone == kNone) [[unlikely]] {
      // Each bone has its own node, so the order list never outgrows the table.
      bone = numBones++;
      boneOfNode[node] = bone;
      order[bone] = static_cast<uint16_t>(node);
    }
    influence.boneNumber = static_cast<uint16_t>(bone);
  };
  const auto assign = [&](SkinInfluence* first, SkinInfluence* last) {
    // A new node is rare, and the loop is short enough that its own counting costs:
    // four at a time.
    for (; last - first >= 4; first += 4) {
      assignOne(first[0]);
      assignOne(first[1]);
      assignOne(first[2]);
      assignOne(first[3]);
    }
    for (; first != last; ++first) assignOne(*first);
  };
  // Loaded rows follow each other through the pool (Shrink leaves them so), and then
  // the walk over the vertices is one walk over that stretch of the pool: each row
  // starts where the one before it ends, and no count needs more than its low eight
  // bits. With fewer than 2^24 rows the stretch then spans less than 2^32 entries, so
  // an end that wrapped round lies before the start. Checked without a branch a row
  // (the compiler vectorises it).
  bool contiguous = numRows > 0 && numRows < (1u << 24);
  uint32_t end = 0;
  if (contiguous) {
    uint32_t bad = rows[numRows - 1].count & ~0xFFu;
    for (uint32_t v = 0; v + 1 < numRows; ++v) {
      bad |= (rows[v + 1].start ^ (rows[v].start + rows[v].count)) | (rows[v].count & ~0xFFu);
    }
    end = rows[numRows - 1].start + rows[numRows - 1].count;
    contiguous = bad == 0 && end >= rows[0].start && end <= poolLength;
  }
  if (contiguous) {
    assign(influences + rows[0].start, influences + end);
  } else {
    for (uint32_t v = 0; v < numRows; ++v) {
      const uint32_t start = rows[v].start;
      uint32_t count = rows[v].count & 0xFF;
      // Loaded rows lie in the pool; rows built by hand might not.
      if (start >= poolLength) continue;
      if (count > poolLength - start) count = poolLength - start;
      assign(influences + start, influences + start + count);
    }
  }
  if (!mBones.Resize(numBones)) return;
  for (uint32_t b = 0; b < numBones; ++b) mBones[b].nodeNumber = order[b];
}

void SoftSkinDeformer::Update(ActorInstance* actorInstance, Node* node, float) {
  Deform(actorInstance, node, false);
}

void SoftSkinDeformer::UpdateFromOriginals(ActorInstance* actorInstance, Node* node, float) {
  if (mMesh == nullptr) return;
  VertexAttributeLayer* rebuilt[3];
  ResetAllButRebuiltLayers(rebuilt);
  if (!Deform(actorInstance, node, true)) {
    for (VertexAttributeLayer* layer : rebuilt) {
      if (layer != nullptr) layer->ResetToOriginalData();
    }
  }
}

bool SoftSkinDeformer::Deform(ActorInstance* actorInstance, Node* node, bool fromOriginals) {
  if (actorInstance == nullptr || node == nullptr || mMesh == nullptr) return false;
  const TransformData& data = actorInstance->GetTransformData();
  const uint32_t numNodes = data.GetNumNodes();
  const AnimCore::Matrix* world = data.GetWorldMatrices();
  const AnimCore::Matrix* inverseBind = data.GetInverseBindMatrices();
  if (world == nullptr || inverseBind == nullptr || node->GetIndex() >= numNodes) return false;
  const SkinningInfoVertexAttribute* skin = FindSkinningInfo(mMesh);
  if (skin == nullptr) return false;

  const AnimCore::Matrix inverseNode = world[node->GetIndex()].Inversed();
  for (Bone& bone : mBones) {
    // Influences naming a node the instance lacks are refused at load time; keep
    // such a bone still rather than read outside the arrays.
    if (bone.nodeNumber >= numNodes) continue;
    bone.matrix = inverseBind[bone.nodeNumber] * world[bone.nodeNumber] * inverseNode;
  }

  auto* positions = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_POSITIONS));
  const auto* orgNumbers =
      static_cast<const uint32_t*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_ORGVTXNUMBERS));
  if (positions == nullptr || orgNumbers == nullptr) return false;
  // The kernel reads the bones' 4x3 parts packed; the table keeps its size between frames.
  const uint32_t numBones = mBones.GetLength();
  if (mBoneRows.GetLength() != numBones && !mBoneRows.Resize(numBones)) return false;
  for (uint32_t i = 0; i < numBones; ++i) {
    const float* m = mBones[i].matrix.m16;
    float* rows = mBoneRows[i].m;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) rows[3 * r + c] = m[4 * r + c];
    }
  }
  DeformKernels::SkinJob job;
  job.bones = mBoneRows.GetPtr();
  job.numBones = numBones;
  job.influences = skin->GetInfluences().GetPtr();
  job.numInfluences = skin->GetInfluences().GetLength();
  job.rows = skin->GetRows().GetPtr();
  job.numRows = skin->GetRows().GetLength();
  job.orgNumbers = orgNumbers;
  job.numVertices = mMesh->GetNumVertices();
  job.positions = positions;
  job.normals = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_NORMALS));
  job.tangents = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_TANGENTS));
  if (fromOriginals) {
    job.sourcePositions = static_cast<const float*>(mMesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_POSITIONS));
    job.sourceNormals = static_cast<const float*>(mMesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_NORMALS));
    job.sourceTangents = static_cast<const float*>(mMesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_TANGENTS));
  }
  // The compact stream is rebuilt when the influences, the bone table or the mesh's
  // vertices change; original vertex numbers are fixed once the mesh is loaded.
  const PlanSource source{skin,     skin->GetChangeStamp(), job.influences, job.numInfluences, job.rows,
                          job.numRows, orgNumbers,          job.numVertices, numBones};
  if (!(source == mPlanSource)) {
    mPlanSource = PlanSource();
    if (!DeformKernels::PrepareSkin(job, mPlan)) {
      // Out of memory: the same result, slower, in place.
      if (fromOriginals) {
        for (const uint32_t type : {LAYERTYPE_POSITIONS, LAYERTYPE_NORMALS, LAYERTYPE_TANGENTS}) {
          if (VertexAttributeLayer* layer = mMesh->FindVertexAttributeLayer(type, 0)) layer->ResetToOriginalData();
        }
      }
      DeformKernels::SkinReference(job);
      return true;
    }
    mPlanSource = source;
  }
  DeformKernels::Skin(mPlan, job);
  return true;
}

MeshDeformer* SoftSkinDeformer::Clone(Mesh* newMesh, Actor* actor) const {
  auto* clone = AnimCore::New<SoftSkinDeformer>(MEMCATEGORY_MESHDEFORMER, newMesh, actor);
  if (clone == nullptr) return nullptr;
  clone->mBones = mBones;
  return clone;
}

}  // namespace Anim
