#include "platform/d3dx9/shader_compiler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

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

// The file this library was loaded from, absolute: the loader may have
// found it through a relative search path, and the engine changes its
// working folder before it compiles.
fs::path ThisLibrary() {
  const void* self = reinterpret_cast<const void*>(&CompileHlsl);
  Dl_info info{};
  if (dladdr(self, &info) && info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
  std::ifstream maps("/proc/self/maps");
  const auto address = reinterpret_cast<uintptr_t>(self);
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    const size_t dash = range.find('-');
    if (dash == std::string::npos || path.empty() || path[0] != '/') continue;
    const uintptr_t from = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (address >= from && address < to) return path;
  }
  return {};
}

// Beside the library as loaded (a game folder may link to it), beside the
// file the link names, or beside the program.
std::string FindProgram() {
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
  bool Compile(const std::string& hlsl, const std::string& entry, bool pixel, std::vector<uint32_t>* spirv,
               std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != getpid()) {
      // A fork's copy of the parent's compiler: the parent's to use and reap.
      if (socket_ >= 0) close(socket_);
      owner_ = getpid();
      pid_ = -1;
      socket_ = -1;
    }
    const uint32_t flags = g_dieOnMarker ? wire::kFlagDieOnMarker : 0;
    // A compiler that died after its last answer (killed from outside)
    // takes no blame for this source: it goes to a new one.
    if (socket_ >= 0 && Gone()) Stop();
    if (socket_ < 0 && !Start(error)) return false;
    const bool sent = wire::SendWord(socket_, flags) && wire::SendWord(socket_, pixel ? 1 : 0) &&
                      wire::SendText(socket_, entry) && wire::SendText(socket_, hlsl);
    uint32_t kind = 0;
    bool answered = sent && wire::ReceiveWord(socket_, &kind);
    if (answered && kind == wire::kSpirv) {
      answered = wire::ReceiveWords(socket_, wire::kMaxSpirvWords, spirv);
    } else if (answered && kind == wire::kMessage) {
      answered = wire::ReceiveText(socket_, wire::kMaxMessage, error);
    } else {
      answered = false;
    }
    if (answered) return kind == wire::kSpirv;
    const int status = Stop();
    *error = "the shader compiler stopped on this source";
    if (status >= 0 && WIFSIGNALED(status)) {
      *error += " (signal " + std::to_string(WTERMSIG(status)) + ")";
    } else if (status >= 0 && WIFEXITED(status)) {
      *error += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return false;
  }

  // At exit the compiler is ended and reaped rather than left to find the
  // end of its socket: an orphan becomes a zombie where the first process
  // does not reap (a container's). Not while another thread compiles.
  void End() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && owner_ == getpid() && socket_ >= 0) Stop();
  }

  int ProcessId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ == getpid() ? pid_ : -1;
  }

 private:
  bool Start(std::string* error) {
    static const std::string program = FindProgram();
    if (program.empty()) {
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
    std::string path = program;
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
    return true;
  }

  // Whether the compiler's end has closed: it says nothing between answers.
  bool Gone() const {
    pollfd p{socket_, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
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
  pid_t owner_ = -1;
  pid_t pid_ = -1;
  int socket_ = -1;
};

// Never destroyed: a compile from another library's exit handler still
// finds it.
CompilerProcess& Compiler() {
  static CompilerProcess* compiler = [] {
    auto* made = new CompilerProcess;
    std::atexit([] { Compiler().End(); });
    return made;
  }();
  return *compiler;
}

}  // namespace

bool CompileHlsl(const std::string& hlsl, const std::string& entry, bool pixel, std::vector<uint32_t>* spirv,
                 std::string* error) {
  ++g_compiles;
  if (g_inProcess) return HlslToSpirv(hlsl, entry, pixel, spirv, error);
  if (hlsl.size() > wire::kMaxSource || entry.size() > wire::kMaxEntry) {
    *error = "the shader source is larger than the shader compiler takes";
    return false;
  }
  return Compiler().Compile(hlsl, entry, pixel, spirv, error);
}

}  // namespace platform::d3dx9

namespace platform::testing {

void CompileShadersInProcess(bool on) { platform::d3dx9::g_inProcess = on; }
bool ShadersCompileInProcess() { return platform::d3dx9::g_inProcess; }
void ShaderCompilerDiesOnMarker(bool on) { platform::d3dx9::g_dieOnMarker = on; }
const char* ShaderCompilerDeathMarker() { return platform::d3dx9::wire::kDeathMarker; }
int ShaderCompilerProcessId() { return platform::d3dx9::Compiler().ProcessId(); }
int ShaderCompiles() { return platform::d3dx9::g_compiles; }

}  // namespace platform::testing
