#pragma once

// Helpers of the core layer's tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "animation/core/log.h"
#include "animation/core/matrix.h"
#include "animation/core/memory_manager.h"
#include "animation/core/string.h"

namespace AnimCore::testing {

// Two matrices of uneven values, with a negative zero among them.
inline void UnevenFactors(Matrix& c, Matrix& d) {
  for (int i = 0; i < 16; ++i) {
    c.m16[i] = 0.1f * static_cast<float>(i + 1) / 3.0f - 0.7f;
    d.m16[i] = 1.3f / static_cast<float>(i + 2) + (i % 3 == 0 ? -0.0f : 0.2f);
  }
}

// c d in floats, each element summing its four products from the first on: what a
// product of either form must give to the bit.
inline void InOrderProduct(const Matrix& c, const Matrix& d, float out[16]) {
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) {
      float sum = c.m16[4 * r] * d.m16[col];
      for (int k = 1; k < 4; ++k) sum = sum + c.m16[4 * r + k] * d.m16[4 * k + col];
      out[4 * r + col] = sum;
    }
  }
}

// Heap allocator that counts like the standard one and can be told to fail, for
// every request or for one category's.
class TestAllocator : public MemoryAllocator {
 public:
  uint32_t GetType() const override { return 100; }
  const char* GetTypeString() const override { return "TestAllocator"; }
  void* Allocate(uint32_t numBytes, uint32_t categoryID, uint32_t, uint32_t) override {
    lastCategory = categoryID;
    if (!Admit(numBytes, categoryID)) return nullptr;
    void* block = std::malloc(numBytes != 0 ? numBytes : 1);
    if (block != nullptr) ++mNumAllocations;
    return block;
  }
  void* Realloc(void* block, uint32_t numBytes, uint32_t categoryID, uint32_t,
                uint32_t blockID) override {
    lastCategory = categoryID;
    lastBlockID = blockID;
    if (!Admit(numBytes, categoryID)) return nullptr;
    void* result = std::realloc(block, numBytes != 0 ? numBytes : 1);
    if (block == nullptr && result != nullptr) ++mNumAllocations;
    return result;
  }
  void Free(void* block) override {
    if (block == nullptr) return;
    --mNumAllocations;
    std::free(block);
  }
  void GetCategoryStats(CategoryStats& stats, uint32_t categoryID) const override {
    stats = CategoryStats{};
    if (categoryID == 2) stats = {0, 3, 3000, 1000};
    if (categoryID == 1) stats = {0, 1, 2048, 2048};
  }

  bool failAll = false;
  uint32_t failCategory = 0xFFFFFFFFu;
  uint32_t refuseAbove = 0xFFFFFFFFu;  // bytes
  uint32_t largestRequest = 0;          // bytes, refused requests included
  uint32_t watchedCategory = 0xFFFFFFFFu;
  uint32_t watchedRequests = 0;  // allocations and reallocations of watchedCategory
  uint32_t lastCategory = 0;
  uint32_t lastBlockID = 0;

 private:
  bool Admit(uint32_t numBytes, uint32_t categoryID) {
    if (numBytes > largestRequest) largestRequest = numBytes;
    if (categoryID == watchedCategory) ++watchedRequests;
    return !failAll && categoryID != failCategory && numBytes <= refuseAbove;
  }
};

// Collects the messages of the library log.
class CapturedLog : public LogCallback {
 public:
  explicit CapturedLog(std::vector<std::string>* sink) : mSink(sink) {}
  void Log(const String& message) override { mSink->emplace_back(message.AsChar()); }

 private:
  std::vector<std::string>* mSink;
};

// Installs the standard allocator (or the fixture's own) and checks that a test
// leaves no block behind.
class CoreTest : public ::testing::Test {
 protected:
  // Null: the standard allocator. The manager takes ownership.
  virtual MemoryAllocator* NewAllocator() { return nullptr; }
  void SetUp() override {
    ASSERT_TRUE(MemoryManager::SetMemoryAllocator(NewAllocator()));
    mLiveAtStart = MemoryManager::GetMemoryAllocator()->GetNumAllocations();
  }
  void TearDown() override {
    LogManager::ClearLogCallbacks();
    EXPECT_EQ(MemoryManager::GetMemoryAllocator()->GetNumAllocations(), mLiveAtStart)
        << "blocks leaked by the test";
  }
  // Starts capturing the library log into messages.
  void CaptureLog() {
    LogManager::AddLogCallback(New<CapturedLog>(MEMCATEGORY_LOGFILECALLBACK, &messages));
  }

  std::vector<std::string> messages;
  uint32_t mLiveAtStart = 0;
};

}  // namespace AnimCore::testing
