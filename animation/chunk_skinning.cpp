#include "animation/chunk_skinning.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "animation/actor.h"
#include "animation/chunk_reader.h"
#include "animation/core/log.h"
#include "animation/core/memory_manager.h"
#include "animation/memory_categories.h"
#include "animation/mesh.h"
#include "animation/mesh_deformer_stack.h"
#include "animation/node.h"
#include "animation/skinning_info_vertex_attribute.h"
#include "animation/soft_skin_deformer.h"

namespace Anim {

using namespace ChunkRead;

namespace {

// Walks the version-1 rows (a count byte, then count 8-byte records each) and
// returns to where it started. False when the data ends first; every row takes at
// least its byte, so the walk is bounded by the data.
bool CountVersion1Influences(AnimCore::MemoryFile* file, uint32_t numRows, uint32_t& total) {
  if (!Fits(file, numRows, 1)) return false;
  const uint32_t start = file->GetPos();
  uint64_t sum = 0;
  bool ok = true;
  for (uint32_t v = 0; ok && v < numRows; ++v) {
    uint8_t count = 0;
    ok = Bytes(file, &count, 1) && Skip(file, uint64_t{count} * 8);
    sum += count;
  }
  total = static_cast<uint32_t>(sum);  // at most an eighth of the data
  return file->Seek(start) && ok;
}

// Decodes n version-2 influence records (weight f32, node u16, two spare bytes) into
// out, bone numbers 0. Returns the largest node number, so that one comparison after
// the loop checks them all; a swapped file goes field by field.
uint32_t DecodeInfluences(const uint8_t* record, uint32_t n, uint32_t endianType, SkinInfluence* out) {
  static_assert(sizeof(SkinInfluence) == 8 && offsetof(SkinInfluence, weight) == 0 &&
                offsetof(SkinInfluence, boneNumber) == 4 && offsetof(SkinInfluence, nodeNumber) == 6);
  uint32_t maxNode = 0;
  uint32_t i = 0;
  if (endianType != ENDIAN_BIG) {
    // Two records at a time: the node word moves behind a zeroed bone word. Words are
    // compared signed after flipping the top bit, which orders them as unsigned.
    const __m128i keep = _mm_setr_epi16(-1, -1, 0, -1, -1, -1, 0, -1);
    const __m128i nodes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i flip = _mm_set1_epi16(INT16_MIN);
    __m128i largest = _mm_set1_epi16(INT16_MIN);
    for (; i + 2 <= n; i += 2) {
      __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 8 * size_t{i}));
      pair = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, _MM_SHUFFLE(2, 2, 1, 0)), _MM_SHUFFLE(2, 2, 1, 0));
      pair = _mm_and_si128(pair, keep);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pair);
      largest = _mm_max_epi16(largest, _mm_xor_si128(_mm_and_si128(pair, nodes), flip));
    }
    alignas(16) uint16_t words[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_xor_si128(largest, flip));
    maxNode = words[3] > words[7] ? words[3] : words[7];
  }
  for (; i < n; ++i) {
    const uint8_t* r = record + 8 * size_t{i};
    out[i].weight = F32At(r, endianType);
    out[i].boneNumber = 0;
    out[i].nodeNumber = U16At(r + 4, endianType);
    if (out[i].nodeNumber > maxNode) maxNode = out[i].nodeNumber;
  }
  return maxNode;
}

}  // namespace

bool ChunkProcessorActorSkinningInfo::Process(AnimCore::MemoryFile* file,
                                              AnimCore::Array<ImporterSharedData*>*, Actor* actor,
                                              Motion*, uint32_t endianType, ActorSettings*,
                                              SkeletalMotionSettings*, PMorphMotionSettings*) {
  if (actor == nullptr) return false;
  const bool v2 = GetVersion() == 2;
  uint8_t header[12];
  if (!Bytes(file, header, v2 ? 12 : 8)) return false;
  const uint32_t nodeIndex = U32At(header, endianType);
  const uint32_t total = v2 ? U32At(header + 4, endianType) : 0;
  const bool forCollisionMesh = header[v2 ? 8 : 4] != 0;
  Node* node = actor->GetNode(nodeIndex);
  Mesh* mesh = node == nullptr          ? nullptr
               : forCollisionMesh ? node->GetCollisionMesh(0)
                                  : node->GetMesh(0);
  if (mesh == nullptr) {
    AnimCore::Log("ChunkProcessorActorSkinningInfo::Process: Node %u has no such mesh.", nodeIndex);
    return false;
  }
  if (GetLogDetails()) {
    AnimCore::Log(v2 ? "- Skinning Information (chunk v2)" : "- Skinning Information");
    AnimCore::Log(v2 ? "   + Node number      = %d" : "   + Node number = %d", nodeIndex);
    AnimCore::Log(v2 ? "   + Node name        = %s" : "   + Node name   = %s", node->GetName());
    if (v2) {
      AnimCore::Log("   + Total influences = %d", total);
      AnimCore::Log("   + For Col. Mesh    = %d", forCollisionMesh ? 1 : 0);
    }
  }
  const uint32_t numOrg = mesh->GetNumOrgVertices();
  const uint32_t numNodes = actor->GetNumNodes();
  // Records are read before the layer is made, so a bad chunk leaves the mesh as it was.
  if (v2 && (!Fits(file, total, 8) || !Fits(file, uint64_t{total} * 8 + uint64_t{numOrg} * 8, 1))) {
    return false;
  }
  // Version 1 is walked once to count before anything is sized: the mesh's count is
  // the file's word, and growing the pool influence by influence is quadratic.
  uint32_t v1Total = 0;
  if (!v2 && !CountVersion1Influences(file, numOrg, v1Total)) {
    AnimCore::Log("ChunkProcessorActorSkinningInfo::Process: %u rows exceed the data.", numOrg);
    return false;
  }
  auto* skin = AnimCore::New<SkinningInfoVertexAttribute>(MEMCATEGORY_VERTEXATTRIBUTELAYER,
                                                          numOrg, false);
  if (skin == nullptr) return false;
  if (skin->GetNumAttributes() != numOrg) {
    AnimCore::Delete(skin);
    return false;
  }
  bool ok = true;
  const auto decodeInfluence = [&](const uint8_t* record, SkinInfluence& out) {
    out.weight = F32At(record, endianType);
    out.nodeNumber = U16At(record + 4, endianType);
    out.boneNumber = 0;
    if (out.nodeNumber >= numNodes) {
      AnimCore::Log("ChunkProcessorActorSkinningInfo::Process: Influence of missing node %d.",
                    out.nodeNumber);
      return false;
    }
    return true;
  };
  const auto readInfluence = [&](SkinInfluence& out) {
    uint8_t record[8];
    return Bytes(file, record, 8) && decodeInfluence(record, out);
  };
  AnimCore::Array<SkinningInfoVertexAttribute::Row>& rows = skin->GetRows();
  AnimCore::Array<SkinInfluence>& pool = skin->GetInfluences();
  if (!v2) {
    // Laid out as Shrink would leave them: each row behind the previous one. The
    // arrays are not zeroed first: the loop writes every row and entry, and a chunk
    // that stops short is thrown away with its layer.
    ok = rows.ResizeForOverwrite(numOrg) && pool.ResizeForOverwrite(v1Total);
    uint32_t at = 0;
    for (uint32_t v = 0; ok && v < numOrg; ++v) {
      uint8_t count = 0;
      ok = Bytes(file, &count, 1) && uint64_t{at} + count <= v1Total;  // as counted
      rows[v] = {at, count};
      for (uint32_t i = 0; ok && i < count; ++i) ok = readInfluence(pool[at++]);
    }
    ok = ok && at == v1Total;
  } else {
    // Both blocks were found above to lie in the data: they are decoded in place, and
    // each block is checked once, after its loop; the first bad entry is looked for
    // only to name it. Every entry and row is written below before anything reads
    // it, so the arrays are not zeroed first.
    ok = pool.ResizeForOverwrite(total) && rows.ResizeForOverwrite(numOrg);
    const uint8_t* record = file->GetMemoryStart() + file->GetPos();
    if (ok && total > 0 && DecodeInfluences(record, total, endianType, pool.GetPtr()) >= numNodes) {
      for (uint32_t i = 0; ok; ++i) ok = decodeInfluence(record + 8 * size_t{i}, pool[i]);
    }
    record += 8 * size_t{total};
    // Rows must lie in the pool; the deformer reads a count only up to 255.
    const auto rowAt = [&](uint32_t v) {
      const uint8_t* r = record + 8 * size_t{v};
      return SkinningInfoVertexAttribute::Row{U32At(r, endianType), U32At(r + 4, endianType)};
    };
    const auto outside = [total](const SkinningInfoVertexAttribute::Row& row) {
      return uint64_t{row.start} + row.count > total || row.count > 255;
    };
    bool anyOutside = false;
    uint32_t v = 0;
    if (ok && endianType != ENDIAN_BIG) {
      // The file's rows are the table's own layout: copied whole, then checked by a
      // plain loop without a branch a row, which the compiler vectorises. In 32 bits:
      // the pool lies in the data, so a start within it plus a count of 255 at most
      // cannot carry, and a larger count is out anyway.
      if (numOrg > 0) std::memcpy(rows.GetPtr(), record, 8 * size_t{numOrg});
      const SkinningInfoVertexAttribute::Row* const copied = rows.GetPtr();
      uint32_t bad = 0;
      for (v = 0; v < numOrg; ++v) {
        const uint32_t start = copied[v].start, count = copied[v].count;
        bad |= static_cast<uint32_t>(count > 255) | static_cast<uint32_t>(start > total) |
               static_cast<uint32_t>(start + count > total);
      }
      anyOutside = bad != 0;
    }
    for (; ok && v < numOrg; ++v) {
      const SkinningInfoVertexAttribute::Row row = rowAt(v);
      rows[v] = row;
      anyOutside |= outside(row);
    }
    if (ok && anyOutside) {
      uint32_t v = 0;
      while (!outside(rowAt(v))) ++v;
      AnimCore::Log("ChunkProcessorActorSkinningInfo::Process: Row %u lies outside the pool.", v);
      ok = false;
    }
    ok = ok && Skip(file, (uint64_t{total} + numOrg) * 8);
  }
  if (!ok || !mesh->AddSharedVertexAttributeLayer(skin)) {
    if (!ok) AnimCore::Delete(skin);
    return false;
  }
  if (GetLogDetails()) AnimCore::Log("   + Num org vertices = %d", numOrg);

  MeshDeformerStack* stack = forCollisionMesh ? node->GetCollisionMeshDeformerStack(0)
                                              : node->GetMeshDeformerStack(0);
  if (stack == nullptr) {
    stack = AnimCore::New<MeshDeformerStack>(MEMCATEGORY_MESHDEFORMER, mesh);
    if (stack == nullptr) return false;
    if (!(forCollisionMesh ? node->SetCollisionMeshDeformerStack(0, stack)
                           : node->SetMeshDeformerStack(0, stack))) {
      return false;
    }
  }
  return stack->AddDeformer(AnimCore::New<SoftSkinDeformer>(MEMCATEGORY_MESHDEFORMER, mesh, actor));
}

}  // namespace Anim
