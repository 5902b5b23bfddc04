/*
 * Keeps, per original vertex, a row {start, count} into one shared pool of influences. Resize
 * gives new rows reserved pool entries, AddInfluence fills a row's reserve in place or inserts and
 * shifts later starts, and Shrink packs the rows back to back. Each mutating call takes a fresh
 * stamp from a process-wide counter.
 */
#include "animation/skinning_info_vertex_attribute.h"

#include <atomic>
#include <utility>

#include "animation/core/memory_manager.h"
#include "animation/memory_categories.h"

namespace Anim {

uint64_t SkinningInfoVertexAttribute::NextStamp() {
  static std::atomic<uint64_t> stamps{0};
  // Relaxed order is enough because only the value's uniqueness matters; the + 1 makes the first
  // stamp 1, so no layer carries 0, the stamp of a default PlanSource.
  return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

SkinningInfoVertexAttribute::SkinningInfoVertexAttribute(uint32_t numOrgVertices, bool allocate)
    : VertexAttributeLayer(numOrgVertices, false),
      mInfluences(MEMCATEGORY_VERTEXATTRIBUTELAYER),
      mRows(MEMCATEGORY_VERTEXATTRIBUTELAYER) {
  // When Resize fails, the layer reports no attributes rather than rows it does not have.
  if (allocate && !Resize(numOrgVertices)) mNumAttributes = 0;
}

bool SkinningInfoVertexAttribute::Resize(uint32_t numRows) {
  Touch();
  const uint32_t oldRows = mRows.GetLength();
  // Dropping rows leaves the pool as it is; their entries stay until Shrink.
  if (numRows <= oldRows) return mRows.Resize(numRows);
  // Example: 3 rows, a pool of 6, Resize(5) gives poolEnd 6 + 2 * 2 = 10 and new rows {6, 0} and
  // {8, 0}. The sum is taken in 64 bits so it cannot wrap before the UINT32_MAX test.
  const uint64_t poolEnd = mInfluences.GetLength() +
                           uint64_t{numRows - oldRows} * kPreallocatedPerRow;
  if (poolEnd > UINT32_MAX || !mRows.Resize(numRows)) return false;
  uint32_t start = mInfluences.GetLength();
  if (!mInfluences.Resize(static_cast<uint32_t>(poolEnd))) {
    mRows.Resize(oldRows);
    return false;
  }
  for (uint32_t r = oldRows; r < numRows; ++r, start += kPreallocatedPerRow) mRows[r] = {start, 0};
  return true;
}

bool SkinningInfoVertexAttribute::AddInfluence(uint32_t vertex, uint16_t nodeNumber, float weight,
                                               uint16_t boneNumber) {
  Touch();
  if (vertex >= mRows.GetLength()) return false;
  Row& row = mRows[vertex];
  const uint32_t at = row.start + row.count;
  // In place when the reserved entries reach that far (rows lie in row order),
  // otherwise one entry is inserted and every later row moves up.
  const uint32_t nextStart =
      vertex + 1 < mRows.GetLength() ? mRows[vertex + 1].start : mInfluences.GetLength();
  const bool free = at < nextStart;
  const SkinInfluence influence{weight, boneNumber, nodeNumber};
  if (free) {
    mInfluences[at] = influence;
  } else {
    if (!mInfluences.Insert(at, influence)) return false;
    for (uint32_t r = 0; r < mRows.GetLength(); ++r) {
      if (r > vertex) ++mRows[r].start;
    }
  }
  ++row.count;
  return true;
}

void SkinningInfoVertexAttribute::Shrink() {
  Touch();
  // Rows in row order, each packed behind the previous one.
  AnimCore::Array<SkinInfluence> packed(MEMCATEGORY_VERTEXATTRIBUTELAYER);
  uint64_t total = 0;
  for (const Row& row : mRows) total += row.count;
  // If the packed copy cannot be reserved, the layout stays as it was, reserves included.
  if (!packed.Reserve(static_cast<uint32_t>(total))) return;
  for (Row& row : mRows) {
    const uint32_t start = packed.GetLength();
    for (uint32_t i = 0; i < row.count; ++i) packed.Add(mInfluences[row.start + i]);
    row.start = start;
  }
  mInfluences = std::move(packed);
}

void SkinningInfoVertexAttribute::SwapAttributes(uint32_t a, uint32_t b) {
  Touch();
  if (a < mRows.GetLength() && b < mRows.GetLength()) std::swap(mRows[a], mRows[b]);
}

void SkinningInfoVertexAttribute::RemoveAttributes(uint32_t first, uint32_t last) {
  Touch();
  if (first > last || last >= mRows.GetLength()) return;
  // Removing from last down keeps the indices still to go valid. For example, first 1 and last 2
  // of four rows removes row 2, then row 1, leaving rows 0 and 3; Shrink then drops their pool
  // entries.
  for (uint32_t i = last + 1; i-- > first;) mRows.Remove(i);
  mNumAttributes = mRows.GetLength();
  Shrink();
}

VertexAttributeLayer* SkinningInfoVertexAttribute::Clone(Actor*, Node*, Mesh*) const {
  auto* clone = AnimCore::New<SkinningInfoVertexAttribute>(MEMCATEGORY_VERTEXATTRIBUTELAYER,
                                                           mNumAttributes, false);
  if (clone == nullptr) return nullptr;
  clone->mInfluences = mInfluences;
  clone->mRows = mRows;
  // A copy whose length differs is taken as failed, and the half-built clone is freed.
  if (clone->mInfluences.GetLength() != mInfluences.GetLength() ||
      clone->mRows.GetLength() != mRows.GetLength()) {
    AnimCore::Delete(clone);
    return nullptr;
  }
  return clone;
}

}  // namespace Anim
