// The watch that ends a play which stopped moving on: a child that keeps
// writing, however long it takes, is waited for; one that stops is ended
// once nothing moved for the stall time, which these cases make short.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/tests/game_run.h"
#include "platform/win32/test_support.h"

namespace demo {
namespace {

constexpr std::chrono::milliseconds kStall{1000};

// A child that writes a line every 20 ms, `writes` times (the first half to
// `first`, the rest to `second`, which does not exist before), then exits 0
// or, when `hangs`, waits for ever. Only calls a forked child may make.
pid_t Writer(const std::string& first, const std::string& second, int writes, bool hangs) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = -1;
  for (int i = 0; i < writes; ++i) {
    if (i == 0 || i == writes / 2) {
      if (fd >= 0) close(fd);
      fd = open((i == 0 ? first : second).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (fd < 0 || write(fd, "line\n", 5) != 5) _exit(2);
    const timespec gap{0, 20 * 1000 * 1000};
    nanosleep(&gap, nullptr);
  }
  while (hangs) pause();
  _exit(0);
}

class AwaitChildTest : public platform::testing::PlatformTest {};

TEST_F(AwaitChildTest, EndsAChildOnlyOnceNothingMovedForTheStallTime) {
  const std::vector<std::string> files = {work_ + "/a", work_ + "/b"};
  const struct {
    const char* what;
    int writes;
    bool hangs;
  } cases[] = {
      // 2.5 s in all, more than twice the stall time; the second file moves
      // on where the first stops.
      {"a child that moves on slowly but steadily, then quits", 125, false},
      {"a child that moves on, then stops", 10, true},
      {"a child that never moves", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& file : files) std::remove(file.c_str());
    const pid_t pid = Writer(files[0], files[1], c.writes, c.hangs);
    ASSERT_GT(pid, 0);
    const ChildEnd end = AwaitChild(pid, files, kStall);
    const double stall = std::chrono::duration<double>(kStall).count();
    if (c.hangs) {
      EXPECT_TRUE(end.stalled);
      EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL);
      EXPECT_GE(end.longestQuiet, stall);
      EXPECT_GE(end.seconds, stall);
    } else {
      EXPECT_FALSE(end.stalled);
      EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0);
      EXPECT_GE(end.seconds, c.writes * 0.02);
    }
  }
}

}  // namespace
}  // namespace demo
