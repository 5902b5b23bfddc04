// The shader compiler process: glslang's HLSL front end runs in a program of
// its own, tarvel_shader_compiler, which lies beside this library (the build
// puts programs and libraries in one folder). It is started at the first
// compile and fed sources over a socket (shader_compiler_wire.h). glslang
// reads through null pointers on some malformed sources; such a fault ends
// that process only, and the next compile starts a new process.
//
// A compiler that dies on a source, or gives no answer within the time
// limit (then it is ended), may have met something other than the source
// (the out-of-memory killer, a user's kill or stop): the source is tried
// once more on a new compiler, and fails only when that one fails too.
// When the new one gives no answer either, no compiler is to be had: every
// later compile fails at once with that reason, as waiting out the limit
// twice for each shader stage would leave a game's screen empty for
// minutes before it could say why.
//
// Locks: one mutex guards the process (its id, its socket, and why none is
// to be had) and is held for a whole exchange, so compiles from several
// threads take turns; an exchange ends within the time limit. Only compiling threads wait on it;
// no real-time thread (mixer, video) compiles.
// Threads: any; effects compile on the thread that draws.
// Forks: at any time, with no lock held across them. A forked child leaves
// its copy of the parent's compiler (its mutex perhaps held by a thread the
// child does not have) untouched but for closing its socket: the parent's
// compiler is the parent's to use, signal and reap. The child starts its
// own at its first compile.
// A compiler that dies is reaped when this process next looks at it: at the
// next request for a shader stage, compiled or kept (ReapDeadCompiler); at
// exit (not at _exit) the process that started it ends and reaps it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::d3dx9 {

enum class CompileOutcome {
  kCompiled,
  kSourceError,     // the compiler's message: the source fails so every time
  kCompilerFailed,  // a new compiler too died on this source
  kNoCompiler,      // none is to be had: missing, cannot start, or gives no answer
};

// One entry point of rewritten source to SPIR-V; otherwise the error: the
// compiler's message, or why no compiler answered ("the shader compiler
// stopped on this source ...").
CompileOutcome CompileHlsl(const std::string& hlsl, const std::string& entry, bool pixel,
                           std::vector<uint32_t>* spirv, std::string* error);

// Reaps this process's compiler if it has died since its last answer, so
// that none stays a zombie while the shaders a game asks for are kept ones.
void ReapDeadCompiler();

// The file mapped at `address` in this process, as /proc/self/maps names
// it; empty when none is.
std::filesystem::path MappedFile(const void* address);

}  // namespace platform::d3dx9
