/*
 * Gives each distinct name a dense id, its position in mStrings, and maps ids back to names.
 * Lookups go through mSlots, an open-addressed table with linear probing that stores id + 1 per
 * slot, so 0 marks a free slot. When that table could not be allocated, lookups scan mStrings in
 * order instead. The table is rebuilt once the names pass half the slots. The free functions reach
 * the generator held by the library's AnimManager.
 */
#include "animation/id_generator.h"

#include <cstring>

#include "animation/anim_manager.h"
#include "animation/memory_categories.h"

namespace Anim {
namespace {
// Returned by reference for unknown ids, so it has static storage and outlives every call.
const AnimCore::String kEmptyString;

uint32_t HashName(const char* name, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(name[i])) * 16777619u;
  return hash;
}

}  // namespace

// The empty name is registered first. With no table yet it takes the linear path, and then the
// first RebuildIndex makes 16 slots.
IDGenerator::IDGenerator() : mStrings(MEMCATEGORY_IDGENERATOR), mSlots(MEMCATEGORY_IDGENERATOR) {
  GenerateIDForString("");
}

IDGenerator::~IDGenerator() { mStrings.Clear(); }

uint32_t IDGenerator::GenerateIDForString(const char* name) {
  if (name == nullptr) name = "";
  const size_t length = std::strlen(name);
  const auto matches = [&](uint32_t id) {
    const AnimCore::String& entry = mStrings[id];
    return entry.GetLength() == length && (length == 0 || std::memcmp(entry.AsChar(), name, length) == 0);
  };
  const uint32_t hash = HashName(name, length);
  if (!mSlots.IsEmpty()) {
    const uint32_t mask = mSlots.GetLength() - 1;
    // The probe stops because the table holds at most half as many names as slots, so a free slot
    // is always reached.
    for (uint32_t slot = hash & mask; mSlots[slot] != 0; slot = (slot + 1) & mask) {
      if (matches(mSlots[slot] - 1)) return mSlots[slot] - 1;
    }
  } else {
    for (uint32_t i = 0; i < mStrings.GetLength(); ++i) {
      if (matches(i)) return i;
    }
  }
  if (length > 0xFFFFFFFEu) return kInvalidIndex;
  AnimCore::String copy(name, static_cast<uint32_t>(length));
  if (length > 0 && copy.GetData() == nullptr) return kInvalidIndex;
  if (!mStrings.Add(copy)) return kInvalidIndex;
  const uint32_t id = mStrings.GetLength() - 1;
  // Example: with 16 slots the 9th name gives 18 > 16, so the table grows to 64 slots. The next
  // rebuild comes at the 33rd name.
  if (uint64_t{mStrings.GetLength()} * 2 > mSlots.GetLength()) {
    RebuildIndex();
  } else {
    IndexID(id, hash);
  }
  return id;
}

void IDGenerator::IndexID(uint32_t id, uint32_t hash) {
  const uint32_t mask = mSlots.GetLength() - 1;
  uint32_t slot = hash & mask;
  while (mSlots[slot] != 0) slot = (slot + 1) & mask;
  mSlots[slot] = id + 1;
}

void IDGenerator::RebuildIndex() {
  // Four slots a name, so that the index is remade only when the names double.
  uint64_t size = 16;
  while (size < uint64_t{mStrings.GetLength()} * 4) size *= 2;
  mSlots.Clear();
  // When the table is left empty here, the scan takes over, and each later new name tries the
  // rebuild again.
  if (size > 0x40000000u || !mSlots.Resize(static_cast<uint32_t>(size))) {
    mSlots.Clear();
    return;
  }
  for (uint32_t id = 0; id < mStrings.GetLength(); ++id) {
    const AnimCore::String& entry = mStrings[id];
    IndexID(id, HashName(entry.AsChar(), entry.GetLength()));
  }
}

const AnimCore::String& IDGenerator::GetStringForID(uint32_t id) const {
  return id < mStrings.GetLength() ? mStrings[id] : kEmptyString;
}

uint32_t GetStringID(const char* name) {
  AnimManager* manager = GetAnimManager();
  if (manager == nullptr || manager->GetIDGenerator() == nullptr) return kInvalidIndex;
  return manager->GetIDGenerator()->GenerateIDForString(name);
}

const AnimCore::String& GetStringForID(uint32_t id) {
  AnimManager* manager = GetAnimManager();
  if (manager == nullptr || manager->GetIDGenerator() == nullptr) return kEmptyString;
  return manager->GetIDGenerator()->GetStringForID(id);
}

}  // namespace Anim
