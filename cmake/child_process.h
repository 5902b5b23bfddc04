// What the test guard and the X server starter share: a program started
// with the signals they wait for, and a parent that ends as its child did.
// Both are single-threaded, so a forked child may run anything before exec.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test_run {

// The signals the parent waits for. Blocked from the start, so none comes
// between two waits and is lost; the children get them unblocked.
inline sigset_t WaitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  return set;
}

inline void BlockWaitedSignals() {
  const sigset_t set = WaitedSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// The next waited signal, or 0 when none came within `milliseconds`.
inline int WaitForSignal(int milliseconds) {
  const sigset_t set = WaitedSignals();
  const timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  for (;;) {
    const int s = sigtimedwait(&set, nullptr, &limit);
    if (s > 0) return s;
    if (errno != EINTR) return 0;
  }
}

// Starts args[0] (looked up in PATH), running `prepare` in the child first;
// -1 when no process could be made. A program that cannot be run ends its
// child with 127 after saying why, as a shell's would.
inline pid_t Start(const std::vector<std::string>& args, const std::function<void()>& prepare = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (prepare) prepare();
  const sigset_t set = WaitedSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// Waits for `pid` for up to `milliseconds`; true (its status in *status)
// once it has ended and been reaped.
inline bool Reap(pid_t pid, int* status, int milliseconds) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const pid_t got = waitpid(pid, status, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) return got == pid;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= milliseconds) return false;
    WaitForSignal(static_cast<int>(std::min(50L, milliseconds - spent)));
  }
}

// Ends this process as a child that ended with `status` did: with its exit
// code, or by its signal (no core file), so the caller sees the status
// unchanged.
[[noreturn]] inline void EndAs(int status) {
  if (WIFSIGNALED(status)) {
    const int s = WTERMSIG(status);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::signal(s, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, s);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(s);
    std::exit(128 + s);  // a signal that does not end a process
  }
  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace test_run
