/*
 * Tests start-up, shutdown and name registration of the animation manager. The AnimTest fixture
 * has the library started before each test body and shut down in TearDown, so most tests read the
 * singletons directly. The last test uses no fixture: it installs an allocator with a shrinking
 * budget and retries Initialize, checking that each failed start reports null and leaves no
 * allocation behind.
 */
#include "animation/anim_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "animation/actor_manager.h"
#include "animation/anim_test_support.h"
#include "animation/core/memory_manager.h"
#include "animation/event_manager.h"
#include "animation/id_generator.h"
#include "animation/importer.h"
#include "animation/memory_categories.h"

namespace Anim {
namespace {

using testing::AnimTest;

TEST_F(AnimTest, InitializeCreatesTheSingletonsAndLogsTheInformationBlock) {
  AnimManager* manager = GetAnimManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager->GetImporter(), nullptr);
  EXPECT_NE(manager->GetActorManager(), nullptr);
  EXPECT_NE(manager->GetIDGenerator(), nullptr);
  EXPECT_NE(manager->GetLODGenerator(), nullptr);
  EXPECT_NE(manager->GetEventManager(), nullptr);
  EXPECT_EQ(manager->GetVersionString().GetLength(), 9u);
  EXPECT_STREQ(manager->GetCompilationDate().AsChar(), "Mar 02 2007");

  const std::vector<std::string> expected = {
      "-----------------------------------------------",
      "Anim - Information",
      "-----------------------------------------------",
      "Version:          v3.1",
      "Version string:   Anim v3.1",
      "Compilation date: Mar 02 2007",
      "OpenMP supported: No",
      "-----------------------------------------------",
  };
  EXPECT_EQ(messages, expected);

  // A second start keeps the manager and logs nothing.
  EXPECT_TRUE(Initialize());
  EXPECT_EQ(GetAnimManager(), manager);
  EXPECT_EQ(messages.size(), expected.size());
}

TEST_F(AnimTest, MemoryCategoriesAreRegisteredByName) {
  const struct {
    uint32_t id;
    const char* name;
  } cases[] = {
      {MEMCATEGORY_LOCALSPACECONTROLLER, "Anim::LocalSpaceController"},
      {MEMCATEGORY_VERTEXATTRIBUTELAYER, "Anim::VertexAttributeLayer"},
      {MEMCATEGORY_MOTIONMISC, "Anim::MotionMisc"},
      {MEMCATEGORY_NODESMISC, "Anim::NodesMisc"},
      {MEMCATEGORY_WORLDPOSE, "Anim::WorldPose"},
      {MEMCATEGORY_ANIMMANAGER, "Anim::AnimManager"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(AnimCore::MemoryManager::FindCategoryName(c.id), c.name) << c.id;
  }
}

TEST_F(AnimTest, ShutdownIsHarmlessTwiceAndWithoutStart) {
  Shutdown();
  EXPECT_EQ(GetAnimManager(), nullptr);
  EXPECT_EQ(GetImporter(), nullptr);
  Shutdown();
  EXPECT_EQ(GetStringID("x"), kInvalidIndex);
  ASSERT_TRUE(Initialize());  // TearDown shuts down again
}

TEST_F(AnimTest, LowVersionTextStripsZerosAndPoint) {
  EXPECT_STREQ(GetAnimManager()->GetLowVersionText().AsChar(), "1");
}

TEST_F(AnimTest, IDGeneratorGivesTheEmptyNameZeroAndComparesExactly) {
  // IDs follow first registration: the empty name is 0, and each unseen name takes the next
  // number. "bip01" differs from "Bip01" only in case and "Bip0" is a prefix, yet each gets its
  // own ID. An unknown ID such as 999 gives an empty string.
  EXPECT_EQ(GetStringID(""), 0u);
  EXPECT_EQ(GetStringID("Bip01"), 1u);
  EXPECT_EQ(GetStringID("bip01"), 2u);
  EXPECT_EQ(GetStringID("Bip01"), 1u);
  EXPECT_EQ(GetStringID("Bip0"), 3u);
  EXPECT_STREQ(GetStringForID(2).AsChar(), "bip01");
  EXPECT_STREQ(GetStringForID(999).AsChar(), "");
}

TEST_F(AnimTest, IDGeneratorKeepsFirstRegistrationOrderAcrossManyNames) {
  // Enough names to remake the generator's index several times; names that share
  // prefixes or differ only in case, and each asked for again later.
  std::map<std::string, uint32_t> expected = {{"", 0}};
  std::vector<std::string> asked;
  // "Bone" plus i%1200 repeats from i = 1200 on. Every third i adds a new lowercase "bone" name.
  // Other i add i%40 'x' characters, which repeat every 40, and at i = 40 this is the empty name
  // with ID 0.
  for (int i = 0; i < 3000; ++i) {
    asked.push_back("Bone" + std::to_string(i % 1200));
    asked.push_back(i % 3 == 0 ? "bone" + std::to_string(i) : std::string(static_cast<size_t>(i % 40), 'x'));
  }
  for (const std::string& name : asked) {
    // emplace keeps an existing entry, so a repeated name expects its first ID. A new name expects
    // the map's size before insertion, matching the generator's sequential numbering.
    const auto [it, added] = expected.emplace(name, static_cast<uint32_t>(expected.size()));
    ASSERT_EQ(GetStringID(name.c_str()), it->second) << name << (added ? " (new)" : "");
  }
  // The count includes the empty name, registered from the start.
  ASSERT_EQ(GetAnimManager()->GetIDGenerator()->GetNumStrings(), expected.size());
  for (const auto& [name, id] : expected) {
    EXPECT_EQ(GetStringID(name.c_str()), id) << name;
    EXPECT_EQ(GetStringForID(id).AsChar(), name);
  }
}

// Fails every allocation from the n-th on, so start-up can run out at each step.
class FailingAllocator : public AnimCore::testing::TestAllocator {
 public:
  explicit FailingAllocator(int allowed) : mAllowed(allowed) {}
  void* Allocate(uint32_t numBytes, uint32_t category, uint32_t alignment,
                 uint32_t blockID) override {
    // Post-decrement: with allowed = 2 the first two calls pass (2→1, 1→0) and the third fails.
    // With 0 the first fails. Realloc draws on the same budget.
    if (mAllowed-- <= 0) return nullptr;
    return TestAllocator::Allocate(numBytes, category, alignment, blockID);
  }
  void* Realloc(void* block, uint32_t numBytes, uint32_t category, uint32_t alignment,
                uint32_t blockID) override {
    if (mAllowed-- <= 0) return nullptr;
    return TestAllocator::Realloc(block, numBytes, category, alignment, blockID);
  }

 private:
  int mAllowed;
};

TEST(AnimStartup, RunningOutOfMemoryReportsFailureAndLeavesNothingBehind) {
  // Count what a full start-up allocates, then fail at every point before that.
  ASSERT_TRUE(AnimCore::MemoryManager::SetMemoryAllocator(nullptr));
  int needed = 0;
  // The budget grows by one per round; the first round whose start succeeds gives the allocation
  // count a full start needs.
  for (int allowed = 0; allowed < 200; ++allowed) {
    auto* allocator = new FailingAllocator(allowed);
    ASSERT_TRUE(AnimCore::MemoryManager::SetMemoryAllocator(allocator));
    const bool started = Initialize();
    if (started) {
      Shutdown();
      // After a full start, Shutdown must return every block the allocator handed out.
      EXPECT_EQ(allocator->GetNumAllocations(), 0u);
      needed = allowed;
      break;
    }
    EXPECT_EQ(GetAnimManager(), nullptr) << allowed;
    EXPECT_EQ(allocator->GetNumAllocations(), 0u) << "leak after failing at " << allowed;
  }
  // needed stays 0 if no start succeeded. Above 6 shows the loop hit several failure points before
  // success.
  EXPECT_GT(needed, 6);
  ASSERT_TRUE(AnimCore::MemoryManager::SetMemoryAllocator(nullptr));
}

}  // namespace
}  // namespace Anim
