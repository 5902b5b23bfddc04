/*
 * Tests of AnimCore::Array, each run under CoreTest, which installs an allocator and fails the
 * test if any block is still allocated at its end. They check the growth rules: one spare slot
 * after Add and Insert, and the exact length after Resize, copies and ResizeForOverwrite. They
 * also check the category and block ID of each request, that a refused allocation leaves the
 * contents unchanged, and that Insert and Remove keep order even for elements taken from the array
 * itself.
 */
#include "animation/core/array.h"

#include <gtest/gtest.h>

#include <vector>

#include "animation/core/core_test_support.h"
#include "animation/core/string.h"

namespace AnimCore {
namespace {

using testing::CoreTest;
using testing::TestAllocator;

// Copies the elements into a std::vector so a whole array can be compared with EXPECT_EQ and
// printed when it differs.
template <class T>
std::vector<T> Contents(const Array<T>& array) {
  return std::vector<T>(array.begin(), array.end());
}

TEST_F(CoreTest, ArrayGrowsToOneSpareSlot) {
  Array<int> array;
  EXPECT_EQ(array.GetMemoryCategory(), MEMCATEGORY_ARRAY);
  EXPECT_EQ(array.GetPtr(), nullptr);
  // Capacity after each Add: reallocations happen at lengths 1, 3, 5, ...
  const uint32_t expectedMax[] = {2, 2, 4, 4, 6, 6, 8};
  for (int i = 0; i < 7; ++i) {
    // Add goes through Insert, which grows to newLength + 1: the first Add asks for 2 slots, the
    // third (length 2 to 3) for 4, the fifth for 6.
    ASSERT_TRUE(array.Add(i * 10));
    EXPECT_EQ(array.GetLength(), static_cast<uint32_t>(i + 1));
    EXPECT_EQ(array.GetMaxLength(), expectedMax[i]) << "after add " << i + 1;
  }
  EXPECT_EQ(Contents(array), (std::vector<int>{0, 10, 20, 30, 40, 50, 60}));
}

TEST_F(CoreTest, ArrayResizeAndCopyGrowToExactLength) {
  Array<uint32_t> array(603);
  ASSERT_TRUE(array.Resize(5));
  EXPECT_EQ(array.GetMaxLength(), 5u);
  EXPECT_EQ(Contents(array), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
  array[4] = 9;
  ASSERT_TRUE(array.Resize(2));  // shrinking keeps the storage
  EXPECT_EQ(array.GetMaxLength(), 5u);

  // The copy takes the source's category 603 and sizes its storage to the source's length 2, not
  // its capacity 5.
  Array<uint32_t> copy(array);
  EXPECT_EQ(copy.GetMemoryCategory(), 603u);
  EXPECT_EQ(copy.GetMaxLength(), 2u);
  ASSERT_TRUE(copy.Add(7));
  Array<uint32_t> target;
  // The Add above grew copy from capacity 2 to 4, yet assignment allocates only copy's length, 3.
  target = copy;
  EXPECT_EQ(target.GetMaxLength(), 3u);
  EXPECT_EQ(Contents(target), (std::vector<uint32_t>{0, 0, 7}));

  // Sizing for overwrite keeps the elements already there and grows to the length asked.
  ASSERT_TRUE(target.ResizeForOverwrite(6));
  EXPECT_EQ(target.GetMaxLength(), 6u);
  for (uint32_t i = 3; i < 6; ++i) target[i] = i;
  EXPECT_EQ(Contents(target), (std::vector<uint32_t>{0, 0, 7, 3, 4, 5}));
  ASSERT_TRUE(target.ResizeForOverwrite(1));
  EXPECT_EQ(target.GetMaxLength(), 6u);
  EXPECT_EQ(Contents(target), (std::vector<uint32_t>{0}));
}

TEST_F(CoreTest, ArrayStorageUsesItsCategoryAndBlockId) {
  ASSERT_TRUE(MemoryManager::SetMemoryAllocator(new TestAllocator()));
  auto* allocator = static_cast<TestAllocator*>(MemoryManager::GetMemoryAllocator());
  {
    // The array has its own scope so its destructor frees the storage while TestAllocator is still
    // installed.
    Array<int> array(301);
    array.Add(1);
    // int is trivially copyable, so Array grows through Realloc, the only call where TestAllocator
    // records lastBlockID.
    EXPECT_EQ(allocator->lastCategory, 301u);
    EXPECT_EQ(allocator->lastBlockID, static_cast<uint32_t>(MEMBLOCK_ARRAY));

    // A failed allocation leaves the array as it was.
    array.Add(2);  // fills the spare slot
    // With length 2 and capacity 2, each call below needs new storage (4 slots for Add, 100 for
    // the resizes), so all three reach the refusing allocator.
    allocator->failAll = true;
    EXPECT_FALSE(array.Add(3));
    EXPECT_FALSE(array.Resize(100));
    EXPECT_FALSE(array.ResizeForOverwrite(100));
    allocator->failAll = false;
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 2}));
  }
  ASSERT_TRUE(MemoryManager::SetMemoryAllocator(nullptr));
}

TEST_F(CoreTest, ArrayInsertAndRemoveKeepOrder) {
  struct Case {
    const char* name;
    void (*apply)(Array<int>&);
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"insert front", [](Array<int>& a) { a.Insert(0, 9); }, {9, 1, 2, 3, 4}},
      {"insert middle", [](Array<int>& a) { a.Insert(2, 9); }, {1, 2, 9, 3, 4}},
      {"insert at end", [](Array<int>& a) { a.Insert(4, 9); }, {1, 2, 3, 4, 9}},
      {"insert past end", [](Array<int>& a) { EXPECT_FALSE(a.Insert(5, 9)); }, {1, 2, 3, 4}},
      {"remove front", [](Array<int>& a) { a.Remove(0); }, {2, 3, 4}},
      {"remove middle", [](Array<int>& a) { a.Remove(1); }, {1, 3, 4}},
      {"remove last", [](Array<int>& a) { a.Remove(3); }, {1, 2, 3}},
      {"remove out of range", [](Array<int>& a) { a.Remove(4); }, {1, 2, 3, 4}},
      {"remove by value", [](Array<int>& a) { EXPECT_TRUE(a.RemoveByValue(3)); }, {1, 2, 4}},
      {"remove absent value", [](Array<int>& a) { EXPECT_FALSE(a.RemoveByValue(7)); },
       {1, 2, 3, 4}},
      // The element comes from the array's own storage, which the growth moves.
      {"add own element", [](Array<int>& a) { a.Add(a[0]); a.Add(a[1]); }, {1, 2, 3, 4, 1, 2}},
      {"insert own element", [](Array<int>& a) { a.Insert(0, a[3]); a.Insert(0, a[4]); },
       {4, 4, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Array<int> array;
    // Four Adds leave length 4 and capacity 4, so every insert takes the growing branch. Insert(0,
    // a[3]) copies the 4 before the storage moves, giving {4, 1, 2, 3, 4} with capacity 6, and the
    // second insert shifts in place.
    for (int v : {1, 2, 3, 4}) array.Add(v);
    c.apply(array);
    EXPECT_EQ(Contents(array), c.expected) << c.name;
    EXPECT_GE(array.GetMaxLength(), array.GetLength()) << c.name;
  }
}

TEST_F(CoreTest, ArrayOfStringsMovesItsElements) {
  Array<String> names(601);
  for (const char* text : {"", "Bip01", "Bip01 Head", "Bip01 Spine"}) ASSERT_TRUE(names.Add(text));
  // names[3] lives in the storage this insert replaces, as the capacity is 4. Remove(0) then drops
  // the empty name.
  ASSERT_TRUE(names.Insert(1, names[3]));
  names.Remove(0);
  ASSERT_EQ(names.GetLength(), 4u);
  const char* expected[] = {"Bip01 Spine", "Bip01", "Bip01 Head", "Bip01 Spine"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(names[i].AsChar(), expected[i]) << i;
  EXPECT_EQ(names.Find(String("Bip01 Head")), 2);
  ASSERT_TRUE(names.Resize(6));
  EXPECT_EQ(names[5].GetData(), nullptr);  // new strings hold no text
  Array<String> copy = names;
  // Clearing the source frees its storage, yet copy still reads its own text.
  names.Clear();
  EXPECT_EQ(names.GetPtr(), nullptr);
  EXPECT_EQ(names.GetMaxLength(), 0u);
  EXPECT_STREQ(copy[1].AsChar(), "Bip01");
}

TEST_F(CoreTest, ArrayOfOwnedPointersDeletesThem) {
  struct Counted {
    explicit Counted(int* alive) : mAlive(alive) { ++*mAlive; }
    virtual ~Counted() { --*mAlive; }
    int* mAlive;
  };
  int alive = 0;
  Array<Counted*> owned(203);
  // alive counts the Counted objects not yet destroyed; the null element between them is skipped
  // by ClearAndDelete.
  owned.Add(New<Counted>(203, &alive));
  owned.Add(nullptr);
  owned.Add(New<Counted>(203, &alive));
  EXPECT_EQ(alive, 2);
  owned.ClearAndDelete();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(owned.GetLength(), 0u);
  EXPECT_EQ(owned.GetMaxLength(), 0u);
  EXPECT_EQ(owned.GetPtr(), nullptr);
}

TEST_F(CoreTest, ArrayRefusesSizesBeyondThirtyTwoBits) {
  struct Big {
    char bytes[64];
  };
  Array<Big> array;
  EXPECT_FALSE(array.Resize(0x08000000u));  // 8 GiB does not fit a 32-bit byte count
  EXPECT_EQ(array.GetLength(), 0u);
  // 0xFFFFFFFF elements of 64 bytes each also exceed a 32-bit byte count, so Reserve fails before
  // any request reaches the allocator.
  EXPECT_FALSE(array.Reserve(0xFFFFFFFFu));
}

}  // namespace
}  // namespace AnimCore
