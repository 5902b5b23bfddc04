// The shader compiler process: a source that ends it is that source's
// compile error and the next source compiles in a new one; a compiler that
// dies or hangs once takes no source with it; results are kept for the run,
// failures only when the source's own; a forked child uses a compiler of
// its own; every length on the socket is checked.
#include "platform/d3dx9/shader_compiler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3dx9/effect_shader.h"
#include "platform/d3dx9/shader_compiler_wire.h"
#include "platform/d3dx9/testing.h"
#include "platform/win32/test_support.h"

namespace fs = std::filesystem;
namespace pt = platform::testing;
namespace wire = platform::d3dx9::wire;

namespace {

// The compiler keeps what it compiled for the whole run, and tests share
// the process: each source here is new to it (comments would not do: the
// compiler never sees them).
std::string Fresh(const std::string& source) {
  static int made = 0;
  return "static const float fresh" + std::to_string(++made) + " = 0;\n" + source;
}

// The marker as the compiler sees it.
std::string Marked(const std::string& source) {
  return source + "static const float " + pt::ShaderCompilerDeathMarker() + " = 0;\n";
}

const char* const kTinted = "float4 tint;\nfloat4 VS(float4 p : POSITION) : POSITION { return p * tint; }\n";

using platform::d3dx9::CompileOutcome;

CompileOutcome Outcome(const std::string& effect, const char* function, std::string* error,
                       const std::map<std::string, int>& samplers = {}) {
  std::string hlsl, entry;
  platform::d3dx9::CompiledStage stage;
  if (!platform::d3dx9::RewriteEffectSource(effect, samplers, &hlsl, error) ||
      !platform::d3dx9::AddEntryPoint(&hlsl, function, "", &entry, error)) {
    return CompileOutcome::kSourceError;
  }
  return platform::d3dx9::CompileStage(hlsl, entry, false, samplers, &stage, error);
}

bool Compile(const std::string& effect, const char* function, std::string* error,
             const std::map<std::string, int>& samplers = {}) {
  return Outcome(effect, function, error, samplers) == CompileOutcome::kCompiled;
}

std::string RealCompiler() { return fs::canonical("/proc/self/exe").parent_path() / "tarvel_shader_compiler"; }

// Whether `pid` names no process, not even a zombie: ended and reaped.
bool Reaped(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

class ShaderCompilerTest : public pt::PlatformTest {
 protected:
  void TearDown() override {
    pt::ShaderCompilerDiesOnMarker(false);
    pt::UseShaderCompiler("");
    pt::SetShaderCompilerTimeLimit(0);
    pt::PlatformTest::TearDown();
  }

  // A stand-in compiler: a shell script that notes each start's process id
  // in `Starts()` and runs `body`.
  void UseStandIn(const std::string& body) {
    const std::string path = work_ + "/stand-in";
    pt::WriteText(path, "#!/bin/sh\necho $$ >> '" + work_ + "/starts'\n" + body + "\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    pt::UseShaderCompiler(path);
  }
  std::vector<int> Starts() {
    std::ifstream in(work_ + "/starts");
    std::vector<int> pids;
    for (int pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
  }
};

// A fuzzer's find: glslang's HLSL front end reads through a null pointer on
// this array parameter; and the test's marker, which ends the compiler on
// purpose. Either is this source's error, and the next source compiles in a
// new compiler.
TEST_F(ShaderCompilerTest, ACompilerThatDiesFailsOnlyItsSource) {
  pt::ShaderCompilerDiesOnMarker(true);
  const std::string deadly[] = {
      "float4 lightColor[2];\nfloat4 VS(float4 p : POSITION, uniform int ligh[ts) : POSITION { return p; }\n",
      Marked("float4 VS(float4 p : POSITION) : POSITION { return p; }\n"),
  };
  for (const std::string& source : deadly) {
    std::string error;
    ASSERT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
    const int before = pt::ShaderCompilerProcessId();
    ASSERT_GT(before, 0);
    EXPECT_FALSE(Compile(Fresh(source), "VS", &error)) << source;
    EXPECT_EQ(error.rfind("the shader compiler stopped on this source", 0), 0u) << error;
    EXPECT_EQ(pt::ShaderCompilerProcessId(), -1);
    // Reaped: no zombie left of it.
    EXPECT_NE(kill(before, 0), 0);
    EXPECT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
    EXPECT_GT(pt::ShaderCompilerProcessId(), 0);
    EXPECT_NE(pt::ShaderCompilerProcessId(), before);
  }
}

// Without the test's switch the marker is text like any other.
TEST_F(ShaderCompilerTest, TheMarkerIsInertOutsideTests) {
  std::string error;
  EXPECT_TRUE(Compile(Fresh(Marked(kTinted)), "VS", &error))
      << error;
}

// A compiler killed from outside after its last answer takes no source
// with it: the next one goes to a new compiler.
TEST_F(ShaderCompilerTest, ACompilerKilledBetweenSourcesIsReplaced) {
  std::string error;
  ASSERT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
  const int pid = pt::ShaderCompilerProcessId();
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
  EXPECT_NE(pt::ShaderCompilerProcessId(), pid);
}

// A compiler that dies between compiles is reaped at the next request for a
// stage, also one that is kept and sends nothing to a compiler.
TEST_F(ShaderCompilerTest, ACompilerThatDiesBetweenCompilesIsReaped) {
  const std::string source = Fresh(kTinted);
  std::string error;
  ASSERT_TRUE(Compile(source, "VS", &error)) << error;
  const int pid = pt::ShaderCompilerProcessId();
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  const int compiles = pt::ShaderCompiles();
  EXPECT_TRUE(Compile(source, "VS", &error)) << error;
  EXPECT_EQ(pt::ShaderCompiles(), compiles) << "the source was kept";
  EXPECT_TRUE(Reaped(pid)) << "left a zombie";
  EXPECT_EQ(pt::ShaderCompilerProcessId(), -1);
}

// A compiler that gives no answer (stopped, or one that reads and sleeps)
// is ended within the time limit, also while the source is still being
// sent, and the source goes to a new one. When that one gives no answer
// either, none is started again: this source and every later one fail at
// once with the reason. No such failure is kept as the source's own.
TEST_F(ShaderCompilerTest, ACompilerThatGivesNoAnswerIsEndedInTime) {
  pt::SetShaderCompilerTimeLimit(200);
  const std::string reason = "the shader compiler tarvel_shader_compiler gave no answer in 0.2 s, nor did a new one";
  const std::string sources[] = {Fresh(kTinted), Fresh(kTinted + std::string(4u << 20, ' '))};
  for (const std::string& source : sources) {
    UseStandIn("exec sleep 600");
    const int starts = pt::ShaderCompilerStarts();
    for (const std::string& next : {source, Fresh(kTinted), source}) {
      const int compiles = pt::ShaderCompiles();
      std::string error;
      EXPECT_EQ(Outcome(next, "VS", &error), CompileOutcome::kNoCompiler);
      EXPECT_EQ(error, reason);
      EXPECT_EQ(pt::ShaderCompiles(), compiles + 1) << "the failure was kept";
      EXPECT_EQ(pt::ShaderCompilerProcessId(), -1);
      EXPECT_EQ(pt::ShaderCompilerStarts(), starts + 2) << "one compiler and a new one, then none";
    }
  }
  // Each stand-in that got as far as noting its start was ended and reaped.
  for (int pid : Starts()) EXPECT_TRUE(Reaped(pid)) << pid;
}

// A compiler killed on its first start (the out-of-memory killer, a user)
// costs the source nothing: it compiles on the next one.
TEST_F(ShaderCompilerTest, ACompilerThatDiesOnceTakesNoSourceWithIt) {
  UseStandIn("if mkdir \"$0.once\" 2>/dev/null; then kill -9 $$; fi\nexec '" + RealCompiler() + "'");
  std::string error;
  EXPECT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
  const std::vector<int> starts = Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(Reaped(starts[0]));
  EXPECT_EQ(pt::ShaderCompilerProcessId(), starts[1]);
}

// A compiler that is not there at first is looked for again at the next
// compile, and the source that found none compiles then.
TEST_F(ShaderCompilerTest, ACompilerMissingAtFirstIsLookedForAgain) {
  const std::string later = work_ + "/later/tarvel_shader_compiler";
  pt::UseShaderCompiler(later);
  const std::string source = Fresh(kTinted);
  std::string error;
  EXPECT_EQ(Outcome(source, "VS", &error), CompileOutcome::kNoCompiler);
  EXPECT_NE(error.find("is not beside"), std::string::npos) << error;
  fs::create_directories(fs::path(later).parent_path());
  fs::create_symlink(RealCompiler(), later);
  EXPECT_TRUE(Compile(source, "VS", &error)) << error;
}

// A timer's signal, handled without restarting calls, interrupts the
// compiler's calls many times a compile: none is taken for the compiler's
// end.
TEST_F(ShaderCompilerTest, SignalsDuringCompilesEndNoCompiler) {
  std::string error;
  ASSERT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
  const int pid = pt::ShaderCompilerProcessId();
  struct sigaction tick {}, old {};
  tick.sa_handler = [](int) {};
  sigemptyset(&tick.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &tick, &old), 0);
  const itimerval every20us{{0, 20}, {0, 20}}, off{};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every20us, nullptr), 0);
  int compiled = 0;
  for (int i = 0; i < 40; ++i) compiled += Compile(Fresh(kTinted), "VS", &error);
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(compiled, 40) << error;
  EXPECT_EQ(pt::ShaderCompilerProcessId(), pid) << "a compiler was ended and another started";
}

// The library is looked for in this process's maps when the loader found it
// through a relative path; a game's folder may have spaces in its name.
TEST_F(ShaderCompilerTest, TheMapsNameAFileInAFolderWithSpaces) {
  const fs::path file = fs::canonical(work_) / "My Games" / "the game" / "libplatform_d3dx9.so";
  pt::WriteText(file.string(), std::string(4096, 'x'));
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_EQ(platform::d3dx9::MappedFile(static_cast<char*>(mapped) + 100), file);
  munmap(mapped, 4096);
  const int onTheStack = 0;
  EXPECT_EQ(platform::d3dx9::MappedFile(&onTheStack), fs::path());
}

// Results are kept for the run by source, entry, stage and sampler
// numbers; failures too when the source's own, but not a compiler's death.
TEST_F(ShaderCompilerTest, EachSourceIsCompiledOncePerRun) {
  pt::ShaderCompilerDiesOnMarker(true);
  const std::string sampled = Fresh(
      "sampler s;\nfloat4 VS(float4 p : POSITION) : POSITION { return p * tex2Dlod(s, float4(0, 0, 0, 0)); }\n"
      "float4 Other(float4 p : POSITION) : POSITION { return p; }\n");
  const std::string broken = Fresh("float4 VS(float4 p : POSITION) : POSITION { return q; }\n");
  const std::string deadly = Fresh(Marked("float4 VS() : POSITION { return 0; }\n"));
  struct Case {
    const std::string* source;
    const char* function;
    std::map<std::string, int> samplers;
    bool compiles;
    int compiled;  // sources sent to the compiler by this case
  };
  const Case cases[] = {
      {&sampled, "VS", {{"s", 0}}, true, 1},
      {&sampled, "VS", {{"s", 0}}, true, 0},
      {&sampled, "Other", {{"s", 0}}, true, 1},
      {&sampled, "VS", {{"s", 3}}, true, 1},
      {&broken, "VS", {}, false, 1},
      {&broken, "VS", {}, false, 0},
      {&deadly, "VS", {}, false, 1},
      {&deadly, "VS", {}, false, 1},
  };
  for (const Case& c : cases) {
    const int before = pt::ShaderCompiles();
    std::string error;
    EXPECT_EQ(Compile(*c.source, c.function, &error, c.samplers), c.compiles) << c.function << ": " << error;
    EXPECT_EQ(pt::ShaderCompiles() - before, c.compiled) << *c.source << c.function;
  }
}

// The tests below fork. AddressSanitizer's allocator can hang a child
// forked while another thread allocates, so they fork only while no other
// thread of this process runs but in a wait that allocates nothing, and
// wait for each child a bounded time (InChild): a child that starts a
// compiler may take many seconds on a busy machine, so the bound is wide.

constexpr unsigned kCompilingChildSeconds = 120;

// A forked child must not talk over its parent's socket: it starts its own
// compiler, and the parent's goes on serving the parent.
TEST_F(ShaderCompilerTest, AForkedChildStartsItsOwnCompiler) {
  std::string error;
  ASSERT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
  const int parents = pt::ShaderCompilerProcessId();
  const std::string childSource = Fresh(kTinted);
  EXPECT_TRUE(pt::InChild([&] {
    std::string childError;
    const bool compiled = Compile(childSource, "VS", &childError);
    const int own = pt::ShaderCompilerProcessId();
    pt::UseShaderCompiler("");  // ends and reaps the child's compiler
    return compiled && own > 0 && own != parents;
  }, kCompilingChildSeconds)) << "the child used its parent's compiler";
  EXPECT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
  EXPECT_EQ(pt::ShaderCompilerProcessId(), parents);
}

// Another thread holds the compiler through a compile (here one that waits
// for an answer which does not come) while this one forks: each child uses
// a compiler of its own and compiles in time. The stand-in notes when it has
// read the whole request: from then on the thread only waits in poll for
// the answer, until the test ends that stand-in, and the source goes to a
// real compiler.
TEST_F(ShaderCompilerTest, ForksBesideACompilingThreadLeaveNoChildHung) {
  const std::string readMark = work_ + "/request-read";
  UseStandIn("if mkdir \"$0.once\" 2>/dev/null; then\n"
             "  head -c 8 >/dev/null\n"
             "  n=$(head -c 4 | od -An -tu4); head -c $n >/dev/null\n"
             "  n=$(head -c 4 | od -An -tu4); head -c $n >/dev/null\n"
             "  touch '" + readMark + "'\n"
             "  exec sleep 600\n"
             "fi\n"
             "exec '" + RealCompiler() + "'");
  pt::SetShaderCompilerTimeLimit(120000);  // longer than the test: the test ends the wait
  const std::string waiting = Fresh(kTinted);
  std::string waitingError;
  bool waitingCompiled = false;
  std::thread compiler([&] { waitingCompiled = Compile(waiting, "VS", &waitingError); });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(readMark) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool readAll = fs::exists(readMark);
  int failed = 0;
  if (readAll) {
    const std::string real = RealCompiler();
    for (int child = 0; child < 3; ++child) {
      const std::string source = Fresh(kTinted);
      failed += !pt::InChild([&] {
        pt::UseShaderCompiler(real);
        std::string error;
        const bool ok = Compile(source, "VS", &error);
        pt::UseShaderCompiler("");  // ends and reaps the child's compiler
        return ok;
      }, kCompilingChildSeconds);
    }
  }
  // The thread still waits, unless a fork waited for it to end its compile.
  const std::vector<int> starts = Starts();
  const bool stillWaiting = !starts.empty() && kill(starts[0], SIGKILL) == 0;
  compiler.join();
  ASSERT_TRUE(readAll) << "the stand-in never read the request: " << waitingError;
  EXPECT_EQ(failed, 0) << "of 3 children";
  EXPECT_TRUE(stillWaiting) << "a fork waited for the compiling thread";
  EXPECT_TRUE(waitingCompiled) << waitingError;
}

// A process that exits ends and reaps its compiler: none is left behind
// for a first process that may never reap it. This test process takes the
// orphans of its child, so one left behind would be its to find.
TEST_F(ShaderCompilerTest, AnExitingProcessLeavesNoCompilerBehind) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string source = Fresh(kTinted);
  // Through exit, so that the exit handlers run.
  const bool exited = pt::InChild([&] {
    std::string error;
    const int compiler = Compile(source, "VS", &error) ? pt::ShaderCompilerProcessId() : -1;
    const bool written = write(ends[1], &compiler, sizeof compiler) == ssize_t(sizeof compiler);
    std::exit(written ? 0 : 1);
    return false;
  }, kCompilingChildSeconds);
  close(ends[1]);
  int compiler = -1;
  EXPECT_EQ(read(ends[0], &compiler, sizeof compiler), ssize_t(sizeof compiler));
  close(ends[0]);
  EXPECT_TRUE(exited);
  int status = 0;
  ASSERT_GT(compiler, 0);
  const pid_t left = waitpid(compiler, &status, WNOHANG);
  EXPECT_TRUE(left < 0 && errno == ECHILD) << "the child's compiler outlived it";
  if (left >= 0) {
    kill(compiler, SIGKILL);
    waitpid(compiler, &status, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Lengths over their limit, and streams that end early, are refused before
// anything is read into memory.
TEST(ShaderCompilerWireTest, LengthsAreCheckedBeforeTheyAreRead) {
  struct Case {
    uint32_t length;
    size_t bytesSent;
    bool accepted;
  };
  const Case cases[] = {{3, 3, true}, {0, 0, true}, {8, 8, true}, {9, 9, false}, {0xFFFFFFFFu, 0, false},
                        {5, 2, false}};
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const std::string bytes(c.bytesSent, 'x');
    ASSERT_TRUE(wire::SendWord(ends[0], c.length));
    ASSERT_TRUE(wire::SendAll(ends[0], bytes.data(), bytes.size()));
    close(ends[0]);
    std::string text;
    EXPECT_EQ(wire::ReceiveText(ends[1], 8, &text), c.accepted) << c.length;
    if (c.accepted) {
      EXPECT_EQ(text, bytes);
    }
    close(ends[1]);
  }
  // Words: a count over the limit is refused, whatever follows.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ASSERT_TRUE(wire::SendWord(ends[0], 3));
  close(ends[0]);
  std::vector<uint32_t> words;
  EXPECT_FALSE(wire::ReceiveWords(ends[1], 2, &words));
  close(ends[1]);
  // Writing to a closed end fails instead of raising SIGPIPE.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  close(ends[1]);
  EXPECT_FALSE(wire::SendWord(ends[0], 1));
  close(ends[0]);
}

// The program checks what it is sent: a request naming an unknown stage or
// a source over the limit ends it without an answer.
TEST(ShaderCompilerWireTest, TheProgramRefusesRequestsOutOfBounds) {
  const std::string program = std::filesystem::canonical("/proc/self/exe").parent_path() / "tarvel_shader_compiler";
  struct Case {
    uint32_t stage, entryLength, sourceLength;
  };
  const Case cases[] = {{2, 2, 0}, {0, wire::kMaxEntry + 1, 0}, {1, 2, wire::kMaxSource + 1}};
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    wire::SendWord(ends[0], 0);
    wire::SendWord(ends[0], c.stage);
    wire::SendWord(ends[0], c.entryLength);
    if (c.entryLength <= wire::kMaxEntry) {
      wire::SendAll(ends[0], "VS", 2);
      wire::SendWord(ends[0], c.sourceLength);
    }
    // Its end closes at once; a wait for more is bounded, and closing our
    // end then ends it.
    uint32_t kind = 0;
    const wire::Deadline deadline = wire::Clock::now() + std::chrono::seconds(60);
    EXPECT_FALSE(wire::ReceiveWord(ends[0], &kind, deadline)) << "answered a request out of bounds";
    EXPECT_LT(wire::Clock::now(), deadline) << "waited for more of a request out of bounds";
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.stage << " " << c.entryLength;
  }
}

}  // namespace
