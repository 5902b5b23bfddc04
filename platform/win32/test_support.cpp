/*
 * Gives the tests their environment and child processes. PlatformTest gives each test a fresh
 * temporary folder holding a platform root and a working directory, and makes the working
 * directory current. RunSelf starts this same test binary on a single test with an adjusted
 * environment and collects its combined output through a pipe until end of file or a long silence.
 * InChild and WaitForChild run a function in a forked child under a time limit, and WriteText and
 * ReadText move whole files as raw bytes.
 */
#include "platform/win32/test_support.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/win32/testing.h"

extern char** environ;

namespace platform::testing {

void PlatformTest::SetUp() {
  // Tests never open a real window or audio device, even on a desktop
  // whose player names a video driver for every program.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Overwrite 0 keeps an audio driver the caller chose, while the video driver is always forced.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // mkdtemp replaces the XXXXXX with a unique name and creates the folder; root and work sit
  // inside it, so TearDown removes both by removing their parent.
  char base[] = "/tmp/tarvel-test-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  root_ = std::string(base) + "/root";
  work_ = std::string(base) + "/work";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(work_);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  oldCwd_ = cwd;
  // Relative Windows paths in the tests then resolve inside work_.
  ASSERT_EQ(chdir(work_.c_str()), 0);
  // Reset runs before SetPlatformRoot, so the layer's windows, clock, cached hives and settings
  // from a previous test are gone before the new root's testing.ini is read.
  Reset();
  SetPlatformRoot(root_);
}

void PlatformTest::TearDown() {
  Reset();
  // oldCwd_ is empty when SetUp stopped before reading it, and the directory is then left as it
  // is.
  if (!oldCwd_.empty()) (void)chdir(oldCwd_.c_str());
  std::error_code ignored;
  // Errors are ignored, so a partly created or already removed folder does not fail teardown.
  std::filesystem::remove_all(std::filesystem::path(root_).parent_path(), ignored);
}

ChildResult RunSelf(const std::string& test, const std::vector<std::string>& env) {
  ChildResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  std::vector<std::string> envText;
  // A variable given replaces the inherited one: of two, a program reads the first.
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // Matches names including the '=': with env {"A=1"}, an inherited "A=0" is dropped and "A=1"
    // appended, while "AB=2" stays; an added entry without '=' matches nothing.
    const auto sameName = [entry](const std::string& add) {
      const size_t end = add.find('=');
      return end != std::string::npos && entry.substr(0, end + 1) == std::string_view(add).substr(0, end + 1);
    };
    if (std::none_of(env.begin(), env.end(), sameName)) envText.emplace_back(entry);
  }
  for (const std::string& add : env) envText.push_back(add);
  std::vector<char*> envp;
  // envp points into envText's strings, so envText must not change after this.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  char exe[PATH_MAX];
  // When readlink fails, the /proc link itself is spawned.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) self.assign(exe, static_cast<size_t>(n));
  std::string filter = "--gtest_filter=" + test;
  // A case that runs only as a child is disabled, so ctest's runs leave it out.
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output and error share the one pipe, interleaved as written.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // The child closes its copy of the read end.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once, so read returns 0 once the child has closed its own.
  close(out[1]);
  if (rc == 0) {
    // A child that hangs is ended once it has written nothing for a long
    // while, so the test fails rather than CI hanging.
    constexpr int kSilentMs = 120000;
    int silent = 0;
    char buf[4096];
    for (;;) {
      pollfd poll{out[0], POLLIN, 0};
      // Waits one second at a time; each empty wait adds 1000 ms of silence and any data resets
      // it, so a child is killed only after 120 consecutive silent waits.
      const int ready = ::poll(&poll, 1, 1000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if ((silent += 1000) < kSilentMs) continue;
        kill(pid, SIGKILL);
        result.output += "\nRunSelf: ended after " + std::to_string(kSilentMs / 1000) + " s without output\n";
        break;
      }
      const ssize_t got = read(out[0], buf, sizeof buf);
      // End of file or a read error ends the loop; the child is then reaped.
      if (got <= 0) break;
      result.output.append(buf, static_cast<size_t>(got));
      silent = 0;
    }
    // Retried on EINTR so a signal to the parent does not lose the child's status.
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
  }
  close(out[0]);
  return result;
}

bool WaitForChild(pid_t pid, unsigned seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The pause doubles from 50 microseconds up to 5 ms, so a quick child is seen quickly without
  // spinning on a slow one.
  auto pause = std::chrono::microseconds(50);
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    // Only a normal exit with status 0 counts as success; a signal or any other code is failure.
    if (got == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (got < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      // Reaped after the kill so no zombie is left.
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

bool InChild(const std::function<bool()>& body, unsigned seconds) {
  // Flushing first keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  // _Exit skips the parent's exit handlers and stdio flushing in the child.
  if (pid == 0) std::_Exit(body() ? 0 : 1);
  // A failed fork, with a negative pid, counts as failure.
  return pid > 0 && WaitForChild(pid, seconds);
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  // Reads the whole file; a missing file gives an empty string.
  all << in.rdbuf();
  return all.str();
}

}  // namespace platform::testing
