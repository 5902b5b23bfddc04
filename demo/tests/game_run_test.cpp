// The watch that ends a play which stopped moving on: a child that keeps
// writing, however long it takes, is waited for; one that stops is ended
// once nothing moved for the stall time, which these cases make short. A
// game that still draws and logs but no longer moves on is ended too.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/tests/game_run.h"
#include "platform/win32/test_support.h"

namespace demo {
namespace {

constexpr std::chrono::milliseconds kStall{1000};

// A child that writes the line `line` every 20 ms, `writes` times (the first
// half to `first`, the rest to `second`, which does not exist before), then
// exits 0 or, when `hangs`, waits for ever. Only calls a forked child may make.
pid_t Writer(const std::string& first, const std::string& second, const std::string& line, int writes, bool hangs) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = -1;
  for (int i = 0; i < writes; ++i) {
    if (i == 0 || i == writes / 2) {
      if (fd >= 0) close(fd);
      fd = open((i == 0 ? first : second).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (fd < 0 || write(fd, line.data(), line.size()) != ssize_t(line.size())) _exit(2);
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
    const char* line;
    int writes;
    bool hangs;
    bool ended;  // by the watch
  } cases[] = {
      // 2.5 s in all, more than twice the stall time; the second file moves
      // on where the first stops.
      {"a child that moves on slowly but steadily, then quits", "line\n", 125, false, false},
      {"a child that moves on, then stops", "line\n", 10, true, true},
      {"a child that never moves", "line\n", 0, true, true},
      // A game stuck in a scene still counts the frames it draws.
      {"a child that only counts frames drawn", "100 frames drawn\n", 125, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& file : files) std::remove(file.c_str());
    const pid_t pid = Writer(files[0], files[1], c.line, c.writes, c.hangs);
    ASSERT_GT(pid, 0);
    const ChildEnd end = AwaitChild(pid, files, kStall);
    const double stall = std::chrono::duration<double>(kStall).count();
    if (c.ended) {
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

// A play that stands in for the engine: one line of trace, then a frame
// reported and counted in the log every 50 ms, while each of $MOVES in turn,
// for 6 s (more than the stall time), moves the game on: a line of trace, of
// game time towards input to come, of the log; or nothing. Then it quits.
class StandInPlayTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    const std::string engine = install_ + "/tarvel30x";
    std::filesystem::remove(engine);  // a link to the engine of the build
    platform::testing::WriteText(engine,
                                 "#!/bin/bash\n"
                                 "echo '10016 Yard cActor__walkTo(0, 0, 150)' >>script-trace.log\n"
                                 "i=0\n"
                                 "for moves in $MOVES; do\n"
                                 "  end=$((SECONDS + 6))\n"
                                 // stuck as a stuck play is: until it is ended
                                 "  [ $moves = nothing ] && end=$((SECONDS + 600))\n"
                                 "  while [ $SECONDS -lt $end ]; do\n"
                                 "    i=$((i + 1))\n"
                                 "    echo \"tarvel30x: frame $i draws=1 scenery_lit\" >>\"$WORK/d3d9.report\"\n"
                                 "    echo \"$i frames drawn\" >>tarvel.log\n"
                                 "    case $moves in\n"
                                 "      trace) echo \"$((10016 + i)) Yard cSystem__isLastScene(\\\"Shed\\\")\" >>script-trace.log ;;\n"
                                 "      clock) echo \"tarvel30x: $((100000 + i * 50))\" >>\"$WORK/clock.report\" ;;\n"
                                 "      log) echo \"Second file opened (resource.001).\" >>tarvel.log ;;\n"
                                 "    esac\n"
                                 "    sleep 0.05\n"
                                 "  done\n"
                                 "done\n");
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    stallTime_ = std::chrono::seconds(4);
  }
};

TEST_F(StandInPlayTest, APlayIsEndedOnceItOnlyDrawsAndCountsItsFrames) {
  const GameRun moving = Play("", {"WORK=" + work_, "MOVES=trace clock log"});
  EXPECT_TRUE(moving.exited && moving.exitCode == 0) << moving.Describe();

  const GameRun stuck = Play("", {"WORK=" + work_, "MOVES=nothing"});
  EXPECT_FALSE(stuck.frames.empty());
  EXPECT_TRUE(stuck.stalled) << stuck.Describe();
  const std::string description = stuck.Describe();
  EXPECT_NE(description.find("did not move on"), std::string::npos) << description;
  EXPECT_NE(description.find("cActor__walkTo(0, 0, 150)"), std::string::npos) << description;
}

}  // namespace
}  // namespace demo
