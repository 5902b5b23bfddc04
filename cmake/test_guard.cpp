// Runs one test's command so that nothing it starts outlives it, and so
// that a test that reaches its time limit shows where it waited:
//   test_guard --limit <seconds> <program> <args...>
//
// Every process the command starts descends from this one, which is also
// the subreaper of its descendants: one whose parent ended comes to us, not
// to init. Once the command has ended, any of them still running a few
// seconds later (time to see its socket close and exit) is named, ended
// and reaped, and the test fails: a server, window manager or engine left
// by one test takes the cores, displays and files of the next.
//
// At the limit, which ctest's own lies beyond (ctest kills every process
// outright and shows nothing), the stacks of every thread of each process
// are printed through gdb; then the command is told to end (so a starter
// can end its server), and a few seconds later everything left is killed.
//
// Exits with the command's status; a command that passed (or skipped) but
// left a process running, or reached the limit, fails with 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "child_process.h"

namespace {

constexpr const char* kName = "test_guard";
constexpr int kGraceMilliseconds = 10000;
constexpr int kStackLimitSeconds = 60;     // one gdb
constexpr int kStacksLimitSeconds = 90;    // all of them: ctest's limit lies 120 s beyond ours
constexpr int kEndLimitMilliseconds = 5000;

struct Process {
  pid_t pid = 0, parent = 0;
  char state = '?';
  std::string name;     // the executable's, as the kernel keeps it
  std::string command;  // its arguments, spaced
};

// A file of /proc, whole. Plain reads: a process may end while it is read
// (ESRCH), which a stream would throw for.
bool ReadProcFile(const std::string& path, std::string* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return got == 0;
}

bool ReadProcess(pid_t pid, Process* p) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string line;
  if (!ReadProcFile(dir + "/stat", &line)) return false;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream rest(line.substr(close + 1));
  rest >> p->state >> p->parent;
  if (!rest) return false;
  p->pid = pid;
  p->name = line.substr(open + 1, close - open - 1);
  std::string args;
  ReadProcFile(dir + "/cmdline", &args);  // empty for one that has just ended
  while (!args.empty() && args.back() == '\0') args.pop_back();
  std::replace(args.begin(), args.end(), '\0', ' ');
  if (args.size() > 300) args = args.substr(0, 300) + " ...";
  p->command = args.empty() ? "[" + p->name + "]" : args;
  return true;
}

// This process's living descendants, parents before their children. Zombies
// are not counted: they have ended, and whoever is their parent reaps them.
std::vector<Process> Descendants() {
  std::multimap<pid_t, Process> byParent;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      Process p;
      if (pid > 0 && *end == '\0' && ReadProcess(static_cast<pid_t>(pid), &p)) byParent.emplace(p.parent, p);
    }
    closedir(proc);
  }
  std::vector<Process> out;
  std::vector<pid_t> parents{getpid()};
  for (std::size_t i = 0; i < parents.size(); ++i) {
    const auto [from, to] = byParent.equal_range(parents[i]);
    for (auto it = from; it != to; ++it) {
      parents.push_back(it->second.pid);
      if (it->second.state != 'Z') out.push_back(it->second);
    }
  }
  return out;
}

// Reaps every child of ours that has ended; the command's status into
// *status when it is one of them.
bool ReapEnded(pid_t command, int* status) {
  bool commandEnded = false;
  int s;
  for (pid_t pid; (pid = waitpid(-1, &s, WNOHANG)) > 0;) {
    if (pid == command) {
      *status = s;
      commandEnded = true;
    }
  }
  return commandEnded;
}

// Kills every descendant until none is left (one may start another until
// it is killed itself), reaping what comes to us.
void KillAll() {
  for (int round = 0; round < 200; ++round) {
    const std::vector<Process> left = Descendants();
    if (left.empty()) break;
    for (const Process& p : left) kill(p.pid, SIGKILL);
    int ignored;
    ReapEnded(-1, &ignored);
    test_run::WaitForSignal(10);
  }
  int ignored;
  ReapEnded(-1, &ignored);
}

// Our own shell and its tees: their stacks say nothing of a hang.
bool Plumbing(const Process& p) {
  return p.name == "bash" || p.name == "sh" || p.name == "dash" || p.name == "tee";
}

void PrintStacks(int limitSeconds) {
  std::fprintf(stderr, "%s: the test has run for its limit of %d s: its processes, and each one's threads' stacks\n",
               kName, limitSeconds);
  const std::vector<Process> all = Descendants();
  for (const Process& p : all) {
    std::fprintf(stderr, "%s: process %d (parent %d, state %c): %s\n", kName, p.pid, p.parent, p.state,
                 p.command.c_str());
  }
  std::fflush(stderr);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (const Process& p : all) {
    if (Plumbing(p)) continue;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > kStacksLimitSeconds) {
      std::fprintf(stderr, "%s: no time left for the stacks of process %d\n", kName, p.pid);
      continue;
    }
    std::fprintf(stderr, "%s: the stacks of process %d (%s):\n", kName, p.pid, p.name.c_str());
    std::fflush(stderr);
    const pid_t gdb = test_run::Start({"gdb", "-p", std::to_string(p.pid), "-batch", "-nx", "-q", "-ex",
                                       "set pagination off", "-ex", "thread apply all bt"},
                                      [] { dup2(STDERR_FILENO, STDOUT_FILENO); });
    int status;
    if (gdb > 0 && !test_run::Reap(gdb, &status, kStackLimitSeconds * 1000)) {
      kill(gdb, SIGKILL);
      waitpid(gdb, &status, 0);
      std::fprintf(stderr, "%s: gdb gave no stacks within %d s\n", kName, kStackLimitSeconds);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int limit = 0;
  if (argc > 3 && std::string(argv[1]) == "--limit") limit = std::atoi(argv[2]);
  if (limit <= 0) {
    std::fprintf(stderr, "usage: %s --limit <seconds> <program> <args...>\n", kName);
    return 2;
  }
  test_run::BlockWaitedSignals();
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::fprintf(stderr, "%s: cannot take in the processes the test leaves: %s\n", kName, std::strerror(errno));
    return 2;
  }
  const pid_t command = test_run::Start(std::vector<std::string>(argv + 3, argv + argc));
  if (command < 0) {
    std::fprintf(stderr, "%s: cannot start %s\n", kName, argv[3]);
    return 2;
  }

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int status = 0;
  for (;;) {
    const int s = test_run::WaitForSignal(1000);
    if (s == SIGTERM || s == SIGINT || s == SIGHUP) kill(command, s);
    if (ReapEnded(command, &status)) break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= limit) {
      PrintStacks(limit);
      kill(command, SIGTERM);
      test_run::Reap(command, &status, kEndLimitMilliseconds);
      KillAll();
      std::fprintf(stderr, "%s: ended at the test's limit of %d s\n", kName, limit);
      return 1;
    }
  }

  // What a process does as it ends (a compiler seeing its socket close, a
  // sanitizer's check at exit) may take a moment on a busy machine.
  std::vector<Process> left;
  for (int waited = 0;; waited += 50) {
    int ignored;
    ReapEnded(-1, &ignored);
    left = Descendants();
    if (left.empty() || waited >= kGraceMilliseconds) break;
    test_run::WaitForSignal(50);
  }
  if (left.empty()) test_run::EndAs(status);
  for (const Process& p : left) {
    std::fprintf(stderr, "%s: still running %d s after the test ended, so ended now: process %d (%s)\n", kName,
                 kGraceMilliseconds / 1000, p.pid, p.command.c_str());
  }
  KillAll();
  const bool passed = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 77);
  if (passed) {
    std::fprintf(stderr, "%s: the test fails: it left %zu process%s running\n", kName, left.size(),
                 left.size() == 1 ? "" : "es");
    return 1;
  }
  test_run::EndAs(status);
}
