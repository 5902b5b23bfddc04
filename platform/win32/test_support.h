// Helpers of the Win32 layer's tests: a temporary platform root and working
// folder per test, and running this test program again as a child.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Whether the heap may be used by a child forked while another thread
// allocates: not under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define TARVEL_FORK_SAFE_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEL_FORK_SAFE_HEAP 0
#endif
#endif
#ifndef TARVEL_FORK_SAFE_HEAP
#define TARVEL_FORK_SAFE_HEAP 1
#endif

namespace platform::testing {

// Gives each test a fresh platform root and working folder, removed after.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string root_;
  std::string work_;

 private:
  std::string oldCwd_;
};

struct ChildResult {
  int status = 0;  // as waitpid reports it
  std::string output;
};

// Runs this test program with only `test` selected (a disabled case too:
// the cases that run only as a child are disabled) and the given extra
// environment (NAME=value), collecting its standard output and error; a
// child silent for two minutes is killed.
ChildResult RunSelf(const std::string& test, const std::vector<std::string>& env);

// Runs `body` in a forked child and tells whether it returned true. The
// parent waits `seconds` at most (far beyond what a child takes on a busy
// machine), then kills the child: a hang fails the test, not the run. The
// child ends with _Exit: no exit handler of the parent's runs there.
// A body that allocates may block for good in the heap of clang's
// AddressSanitizer if another thread allocated at the fork (it takes no
// lock of its heap around a fork; ThreadSanitizer's does): fork beside
// such threads only where the heap is fork-safe (TARVEL_FORK_SAFE_HEAP).
bool InChild(const std::function<bool()>& body, unsigned seconds = 20);

// Waits for the forked child `pid` as InChild does: whether it exited with
// 0 within `seconds`; killed after that.
bool WaitForChild(pid_t pid, unsigned seconds = 20);

// Writes `text` to `path`, creating the folders above it.
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

}  // namespace platform::testing
