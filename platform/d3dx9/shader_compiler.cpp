#include "platform/d3dx9/shader_compiler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/d3dx9/hlsl_front.h"
#include "platform/d3dx9/shader_compiler_wire.h"
#include "platform/d3dx9/testing.h"

extern char** environ;

namespace platform::d3dx9 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "tarvel_shader_compiler";

std::atomic<bool> g_inProcess{false};
std::atomic<bool> g_dieOnMarker{false};
std::atomic<int> g_compiles{0};
std::atomic<int> g_starts{0};

// How long an exchange may go without the compiler's answer before that
// compiler is taken for hung (a source waits at most twice this, as it is
// tried once more). The slowest compile measured, a sample game's effect in
// the sanitized build with three test programs sharing two cores of a busy
// machine, took 1.2 s, a compiler's start included; a 1 MB source, the most
// the fuzz entry point sends, 7 s (glslang's time grows faster than the
// source).
constexpr int kTimeLimitMs = 30000;
std::atomic<int> g_timeLimitMs{kTimeLimitMs};

std::string Seconds(int milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
  return text;
}

// The file this library was loaded from, absolute: the loader may have
// found it through a relative search path, and the engine changes its
// working folder before it compiles.
fs::path ThisLibrary() {
  const void* self = reinterpret_cast<const void*>(&CompileHlsl);
  Dl_info info{};
  if (dladdr(self, &info) && info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
  return MappedFile(self);
}

// Beside the library as loaded (a game folder may link to it), beside the
// file the link names, or beside the program; a test's stand-in, when it
// names one, instead.
std::string FindProgram(const std::string& standIn) {
  if (!standIn.empty()) return access(standIn.c_str(), X_OK) == 0 ? standIn : std::string();
  std::vector<fs::path> folders;
  std::error_code ec;
  const fs::path library = ThisLibrary();
  if (!library.empty()) {
    folders.push_back(library.parent_path());
    const fs::path real = fs::canonical(library, ec);
    if (!ec) folders.push_back(real.parent_path());
  }
  const fs::path program = fs::canonical("/proc/self/exe", ec);
  if (!ec) folders.push_back(program.parent_path());
  for (const fs::path& folder : folders) {
    const fs::path candidate = folder / kProgram;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

class CompilerProcess {
 public:
  CompilerProcess() = default;

  // A forked child's own, in place of its copy of the parent's: that copy's
  // mutex may be held by a thread the child does not have, and its compiler
  // is the parent's to use and reap. Only the child's thread runs here. The
  // program is looked up again: a thread may have been finding it.
  explicit CompilerProcess(CompilerProcess* parents) : standIn_(parents->standIn_), parents_(parents) {
    if (parents->socket_ >= 0) close(parents->socket_);
    parents->socket_ = -1;
  }

  CompileOutcome Compile(const std::string& hlsl, const std::string& entry, bool pixel,
                         std::vector<uint32_t>* spirv, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!broken_.empty()) {
      *error = broken_;
      return CompileOutcome::kNoCompiler;
    }
    // A compiler that died after its last answer (killed from outside)
    // takes no blame for this source: it goes to a new one.
    if (socket_ >= 0 && Gone()) Stop();
    for (int attempt = 0;; ++attempt) {
      if (socket_ < 0 && !Start(error)) return CompileOutcome::kNoCompiler;
      const int limit = g_timeLimitMs;
      const wire::Deadline deadline = wire::Clock::now() + std::chrono::milliseconds(limit);
      bool compiled = false;
      if (Exchange(hlsl, entry, pixel, deadline, spirv, error, &compiled)) {
        return compiled ? CompileOutcome::kCompiled : CompileOutcome::kSourceError;
      }
      const bool late = wire::Clock::now() >= deadline;
      const int status = Stop();
      if (late && attempt == 1) {
        broken_ = std::string("the shader compiler ") + kProgram + " gave no answer in " + Seconds(limit) +
                  ", nor did a new one";
        *error = broken_;
        return CompileOutcome::kNoCompiler;
      }
      *error = late ? "the shader compiler gave no answer on this source in " + Seconds(limit) + " and was ended"
                    : "the shader compiler stopped on this source" + Status(status);
      if (attempt == 1) return CompileOutcome::kCompilerFailed;
      std::printf("Shader compiler: %s; the source goes to a new one\n", error->c_str());
      std::fflush(stdout);
    }
  }

  // At exit the compiler is ended and reaped rather than left to find the
  // end of its socket: an orphan becomes a zombie where the first process
  // does not reap (a container's). Not while another thread compiles.
  void End() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && socket_ >= 0) Stop();
  }

  // Without waiting behind a compile, which sees a dead compiler itself.
  void ReapIfDead() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || pid_ <= 0) return;
    int status = 0;
    pid_t reaped;
    do {
      reaped = waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) return;  // alive
    close(socket_);
    socket_ = -1;
    pid_ = -1;
  }

  void UseProgram(const std::string& standIn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ >= 0) Stop();
    standIn_ = standIn;
    program_.clear();
    broken_.clear();
  }

  int ProcessId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pid_;
  }

 private:
  bool Start(std::string* error) {
    // Looked up until found: a game folder may be mended while it runs.
    if (program_.empty()) program_ = FindProgram(standIn_);
    if (program_.empty()) {
      *error = std::string("the shader compiler ") + kProgram + " is not beside the D3DX library nor the program";
      return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      *error = std::string("the shader compiler cannot be started: ") + std::strerror(errno);
      return false;
    }
    // Its end as standard input and output (dup2 drops close-on-exec
    // there); its reports (a sanitizer's, of a fault of glslang) go
    // nowhere, as they are this source's compile error; nothing else of
    // ours stays open in it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string path = program_;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
      close(ends[0]);
      *error = std::string("the shader compiler cannot be started: ") + std::strerror(failed);
      return false;
    }
    pid_ = pid;
    socket_ = ends[0];
    ++g_starts;
    return true;
  }

  // One request and its answer, SPIR-V or the compiler's message, by the
  // deadline; false when the compiler died or went past it.
  bool Exchange(const std::string& hlsl, const std::string& entry, bool pixel, wire::Deadline deadline,
                std::vector<uint32_t>* spirv, std::string* error, bool* compiled) {
    const uint32_t flags = g_dieOnMarker ? wire::kFlagDieOnMarker : 0;
    uint32_t kind = 0;
    if (!wire::SendWord(socket_, flags, deadline) || !wire::SendWord(socket_, pixel ? 1 : 0, deadline) ||
        !wire::SendText(socket_, entry, deadline) || !wire::SendText(socket_, hlsl, deadline) ||
        !wire::ReceiveWord(socket_, &kind, deadline)) {
      return false;
    }
    *compiled = kind == wire::kSpirv;
    if (kind == wire::kSpirv) return wire::ReceiveWords(socket_, wire::kMaxSpirvWords, spirv, deadline);
    if (kind == wire::kMessage) return wire::ReceiveText(socket_, wire::kMaxMessage, error, deadline);
    return false;
  }

  static std::string Status(int status) {
    if (status >= 0 && WIFSIGNALED(status)) return " (signal " + std::to_string(WTERMSIG(status)) + ")";
    if (status >= 0 && WIFEXITED(status)) return " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return {};
  }

  // Whether the compiler's end has closed: it says nothing between answers.
  bool Gone() const {
    pollfd p{socket_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
  }

  // Ends and reaps the compiler; its wait status, or -1 when another
  // waiter of this process reaped it first.
  int Stop() {
    close(socket_);
    socket_ = -1;
    int status = 0;
    pid_t reaped = -1;
    // (Never kill(-1): that would end every process of the user.)
    if (pid_ > 0) {
      kill(pid_, SIGKILL);  // no effect on one that has died
      do {
        reaped = waitpid(pid_, &status, 0);
      } while (reaped < 0 && errno == EINTR);
    }
    pid_ = -1;
    return reaped > 0 ? status : -1;
  }

  std::mutex mutex_;
  std::string standIn_;
  std::string program_;  // empty until found
  // Why no compiler is to be had, once a new one has also given no answer;
  // a forked child's own compiler is tried afresh.
  std::string broken_;
  // In a forked child: the copy it replaced, still reachable so the leak
  // checker does not count it.
  [[maybe_unused]] CompilerProcess* parents_ = nullptr;
  pid_t pid_ = -1;
  int socket_ = -1;
};

// Never destroyed: a compile from another library's exit handler still
// finds it. Replaced in a forked child, before any of its code runs.
CompilerProcess* g_compiler = nullptr;

CompilerProcess& Compiler() {
  static const bool made = [] {
    g_compiler = new CompilerProcess;
    std::atexit([] { Compiler().End(); });
    pthread_atfork(nullptr, nullptr, [] { g_compiler = new CompilerProcess(g_compiler); });
    return true;
  }();
  (void)made;
  return *g_compiler;
}

}  // namespace

CompileOutcome CompileHlsl(const std::string& hlsl, const std::string& entry, bool pixel,
                           std::vector<uint32_t>* spirv, std::string* error) {
  ++g_compiles;
  if (g_inProcess) {
    return HlslToSpirv(hlsl, entry, pixel, spirv, error) ? CompileOutcome::kCompiled : CompileOutcome::kSourceError;
  }
  if (hlsl.size() > wire::kMaxSource || entry.size() > wire::kMaxEntry) {
    *error = "the shader source is larger than the shader compiler takes";
    return CompileOutcome::kSourceError;
  }
  return Compiler().Compile(hlsl, entry, pixel, spirv, error);
}

void ReapDeadCompiler() { Compiler().ReapIfDead(); }

fs::path MappedFile(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    // Range, permissions, offset, device and inode, then the path to the
    // end of the line: a folder's name may hold spaces.
    uintptr_t from = 0, to = 0;
    int path = -1;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &from, &to, &path) != 2 ||
        path < 0 || line.c_str()[path] != '/') {
      continue;
    }
    if (at >= from && at < to) return line.substr(static_cast<size_t>(path));
  }
  return {};
}

}  // namespace platform::d3dx9

namespace platform::testing {

void CompileShadersInProcess(bool on) { platform::d3dx9::g_inProcess = on; }
bool ShadersCompileInProcess() { return platform::d3dx9::g_inProcess; }
void ShaderCompilerDiesOnMarker(bool on) { platform::d3dx9::g_dieOnMarker = on; }
const char* ShaderCompilerDeathMarker() { return platform::d3dx9::wire::kDeathMarker; }
int ShaderCompilerProcessId() { return platform::d3dx9::Compiler().ProcessId(); }
int ShaderCompiles() { return platform::d3dx9::g_compiles; }
int ShaderCompilerStarts() { return platform::d3dx9::g_starts; }
void UseShaderCompiler(const std::string& path) { platform::d3dx9::Compiler().UseProgram(path); }
void SetShaderCompilerTimeLimit(int milliseconds) {
  platform::d3dx9::g_timeLimitMs = milliseconds > 0 ? milliseconds : platform::d3dx9::kTimeLimitMs;
}

}  // namespace platform::testing
