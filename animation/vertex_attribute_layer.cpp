/*
 * Implements the flat per-vertex attribute block: one 16-byte-aligned allocation holding the
 * current values, followed by the same number of original values when originals are kept. While
 * mCurrentPending is set the current half is stale. Reading, resetting, swapping and removing
 * first copy the originals over it, and Clone carries the pending state over instead. Swaps and
 * removals act on both halves, so an index names the same attribute in each.
 */
#include "animation/vertex_attribute_layer.h"

#include <cstring>
#include <limits>
#include <utility>

#include "animation/core/memory_manager.h"
#include "animation/memory_categories.h"

namespace Anim {

const char* GetLayerTypeName(uint32_t type) {
  switch (type) {
    case LAYERTYPE_POSITIONS: return "Positions";
    case LAYERTYPE_NORMALS: return "Normals";
    case LAYERTYPE_TANGENTS: return "Tangents";
    case LAYERTYPE_UVCOORDS: return "UV Coordinates";
    case LAYERTYPE_COLORS32: return "32-bit Colors";
    case LAYERTYPE_ORGVTXNUMBERS: return "Original Vertex Numbers";
    case LAYERTYPE_COLORS128: return "128-bit Colors";
    default: return "<Unknown>";
  }
}

VertexAttributeLayerAbstractData::VertexAttributeLayerAbstractData(uint32_t numAttributes,
                                                                   uint32_t typeID,
                                                                   uint32_t attributeSize,
                                                                   bool keepOriginals)
    : VertexAttributeLayer(numAttributes, keepOriginals),
      mAttributeSize(attributeSize),
      mTypeID(typeID) {
  // The size is worked out in 64 bits, so 100000 attributes of 48 bytes with originals give
  // 9,600,000 bytes. A zero size or one past the 32-bit allocator limit allocates nothing.
  const uint64_t bytes =
      uint64_t{numAttributes} * attributeSize * (keepOriginals ? 2u : 1u);
  if (bytes > 0 && bytes <= std::numeric_limits<uint32_t>::max()) {
    mData = static_cast<uint8_t*>(AnimCore::MemoryManager::Allocate(
        static_cast<uint32_t>(bytes), MEMCATEGORY_VERTEXATTRIBUTELAYER, 16));
  }
  // With no block, zero attributes make every later index check fail, so nothing touches the null
  // pointer.
  if (mData == nullptr) mNumAttributes = 0;
}

VertexAttributeLayerAbstractData::~VertexAttributeLayerAbstractData() {
  AnimCore::MemoryManager::Free(std::exchange(mData, nullptr));
  AnimCore::MemoryManager::Free(std::exchange(mSwapBuffer, nullptr));
}

uint32_t VertexAttributeLayerAbstractData::CalcTotalDataSizeInBytes(bool includeOriginals) const {
  const uint32_t size = mAttributeSize * mNumAttributes;
  // The 32-bit product cannot overflow, because the constructor refused blocks whose doubled size
  // passes 32 bits.
  return includeOriginals && mKeepOriginals ? size * 2 : size;
}

void* VertexAttributeLayerAbstractData::GetOriginalData() {
  if (mData == nullptr || !mKeepOriginals) return mData;
  // The caller may write the originals through the pointer; the current values must
  // not follow them.
  if (mCurrentPending) CopyOriginalsToCurrent();
  // The originals start right after the current half: 10 attributes of 12 bytes put them at offset
  // 120.
  return mData + size_t{mAttributeSize} * mNumAttributes;
}

void VertexAttributeLayerAbstractData::ResetToOriginalData() {
  if (!mKeepOriginals || mData == nullptr) return;
  CopyOriginalsToCurrent();
}

void VertexAttributeLayerAbstractData::CopyOriginalsToCurrent() {
  const size_t size = size_t{mAttributeSize} * mNumAttributes;
  // This copies the second half (the originals) over the first (the current values).
  std::memcpy(mData, mData + size, size);
  mCurrentPending = false;
}

void VertexAttributeLayerAbstractData::SwapAttributes(uint32_t a, uint32_t b) {
  // Equal indices, out-of-range indices and zero-size attributes leave the data untouched.
  if (a >= mNumAttributes || b >= mNumAttributes || a == b || mAttributeSize == 0) return;
  if (mCurrentPending) CopyOriginalsToCurrent();
  if (mSwapBuffer == nullptr) {
    mSwapBuffer = static_cast<uint8_t*>(AnimCore::MemoryManager::Allocate(
        mAttributeSize, MEMCATEGORY_VERTEXATTRIBUTELAYER));
    if (mSwapBuffer == nullptr) return;
  }
  const size_t size = mAttributeSize;
  const size_t block = size * mNumAttributes;
  // Both halves are swapped at the same indices, block bytes apart, so current and original still
  // pair up.
  const int copies = mKeepOriginals ? 2 : 1;
  for (int c = 0; c < copies; ++c) {
    uint8_t* base = mData + c * block;
    std::memcpy(mSwapBuffer, base + a * size, size);
    std::memcpy(base + a * size, base + b * size, size);
    std::memcpy(base + b * size, mSwapBuffer, size);
  }
}

void VertexAttributeLayerAbstractData::RemoveAttributes(uint32_t first, uint32_t last) {
  // Reversed bounds are accepted, and a range running past the end is clipped below.
  if (first > last) std::swap(first, last);
  if (first >= mNumAttributes || mData == nullptr) return;
  if (last >= mNumAttributes) last = mNumAttributes - 1;
  if (mCurrentPending) CopyOriginalsToCurrent();

  const size_t size = mAttributeSize;
  const size_t oldCount = mNumAttributes;
  const size_t removed = size_t{last} - first + 1;
  const size_t newCount = oldCount - removed;
  // These are the bytes after the removed range. With 10 attributes and 2..4 removed, newCount is
  // 7 and the tail is 5 attributes.
  const size_t tail = (oldCount - last - 1) * size;

  std::memmove(mData + first * size, mData + (size_t{last} + 1) * size, tail);
  if (mKeepOriginals) {
    uint8_t* originals = mData + oldCount * size;
    std::memmove(originals + first * size, originals + (size_t{last} + 1) * size, tail);
    // The shrunken originals are moved down to sit directly after the new current half. memmove is
    // used because the ranges can overlap.
    std::memmove(mData + newCount * size, originals, newCount * size);
  }
  mNumAttributes = static_cast<uint32_t>(newCount);

  const size_t bytes = newCount * size * (mKeepOriginals ? 2 : 1);
  // Removing every attribute frees the block, leaving the layer with no data and no attributes.
  if (bytes == 0) {
    AnimCore::MemoryManager::Free(std::exchange(mData, nullptr));
    return;
  }
  // Shrinking in place keeps the data even when the allocator cannot move it.
  void* block = AnimCore::MemoryManager::Realloc(mData, static_cast<uint32_t>(bytes),
                                                 MEMCATEGORY_VERTEXATTRIBUTELAYER, 16);
  // If Realloc fails, the old, larger block stays in use; it already holds the data at the new
  // offsets.
  if (block != nullptr) mData = static_cast<uint8_t*>(block);
}

VertexAttributeLayer* VertexAttributeLayerAbstractData::Clone(Actor*, Node*, Mesh*) const {
  auto* clone = AnimCore::New<VertexAttributeLayerAbstractData>(
      MEMCATEGORY_VERTEXATTRIBUTELAYER, mNumAttributes, mTypeID, mAttributeSize, mKeepOriginals);
  if (clone == nullptr) return nullptr;
  if (mData != nullptr) {
    if (clone->mData == nullptr) {
      AnimCore::Delete(clone);
      return nullptr;
    }
    // Only the originals are copied, into the clone's second half, because the source's current
    // half is stale.
    if (mCurrentPending) {
      // The clone's current values are put off too, to the same originals.
      const size_t size = CalcTotalDataSizeInBytes(false);
      std::memcpy(clone->mData + size, mData + size, size);
      clone->mCurrentPending = true;
    } else {
      std::memcpy(clone->mData, mData, CalcTotalDataSizeInBytes(true));
    }
  }
  return clone;
}

}  // namespace Anim
