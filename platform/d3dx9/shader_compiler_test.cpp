// The shader compiler process: a source that ends it is that source's
// compile error and the next source compiles in a new one; results are kept
// for the run; a forked child uses a compiler of its own; every length on
// the socket is checked.
#include "platform/d3dx9/shader_compiler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3dx9/effect_shader.h"
#include "platform/d3dx9/shader_compiler_wire.h"
#include "platform/d3dx9/testing.h"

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

bool Compile(const std::string& effect, const char* function, std::string* error,
             const std::map<std::string, int>& samplers = {}) {
  std::string hlsl, entry;
  platform::d3dx9::CompiledStage stage;
  return platform::d3dx9::RewriteEffectSource(effect, samplers, &hlsl, error) &&
         platform::d3dx9::AddEntryPoint(&hlsl, function, "", &entry, error) &&
         platform::d3dx9::CompileStage(hlsl, entry, false, samplers, &stage, error);
}

class ShaderCompilerTest : public ::testing::Test {
 protected:
  void TearDown() override { pt::ShaderCompilerDiesOnMarker(false); }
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

// Results, failures included, are kept for the run by source, entry, stage
// and sampler numbers.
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
      {&deadly, "VS", {}, false, 0},
  };
  for (const Case& c : cases) {
    const int before = pt::ShaderCompiles();
    std::string error;
    EXPECT_EQ(Compile(*c.source, c.function, &error, c.samplers), c.compiles) << c.function << ": " << error;
    EXPECT_EQ(pt::ShaderCompiles() - before, c.compiled) << *c.source << c.function;
  }
}

// A forked child must not talk over its parent's socket: it starts its own
// compiler, and the parent's goes on serving the parent.
TEST_F(ShaderCompilerTest, AForkedChildStartsItsOwnCompiler) {
  std::string error;
  ASSERT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
  const int parents = pt::ShaderCompilerProcessId();
  const std::string childSource = Fresh(kTinted);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::string childError;
    const bool compiled = Compile(childSource, "VS", &childError);
    const int own = pt::ShaderCompilerProcessId();
    std::exit(compiled && own > 0 && own != parents ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child used its parent's compiler";
  EXPECT_TRUE(Compile(Fresh(kTinted), "VS", &error)) << error;
  EXPECT_EQ(pt::ShaderCompilerProcessId(), parents);
}

// A process that exits ends and reaps its compiler: none is left behind
// for a first process that may never reap it. This test process takes the
// orphans of its child, so one left behind would be its to find.
TEST_F(ShaderCompilerTest, AnExitingProcessLeavesNoCompilerBehind) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string source = Fresh(kTinted);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    const int compiler = Compile(source, "VS", &error) ? pt::ShaderCompilerProcessId() : -1;
    const bool written = write(ends[1], &compiler, sizeof compiler) == ssize_t(sizeof compiler);
    std::exit(written ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  close(ends[1]);
  int compiler = -1;
  EXPECT_EQ(read(ends[0], &compiler, sizeof compiler), ssize_t(sizeof compiler));
  close(ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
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
    uint32_t kind = 0;
    EXPECT_FALSE(wire::ReceiveWord(ends[0], &kind)) << "answered a request out of bounds";
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.stage << " " << c.entryLength;
  }
}

}  // namespace
