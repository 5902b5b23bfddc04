// The shader compiler process: glslang's HLSL front end runs in a program of
// its own, tarvel_shader_compiler, which lies beside this library (the build
// puts programs and libraries in one folder). It is started at the first
// compile and fed sources over a socket (shader_compiler_wire.h). glslang
// reads through null pointers on some malformed sources; such a fault ends
// that process only, the source gets the error of a shader that does not
// compile, and the next compile starts a new process.
//
// Locks: one mutex guards the process (its id, its socket and the id of the
// process that started it) and is held for a whole exchange, so compiles
// from several threads take turns. Only compiling threads wait on it; no
// real-time thread (mixer, video) compiles.
// Threads: any; effects compile on the thread that draws.
// Forks: a forked child finds the process started by another process id; it
// closes its copy of that socket, leaving the parent's compiler to the parent
// (never signalled nor waited for by the child), and starts its own at its
// first compile. Fork while no thread of this process compiles, or the
// child's copy of the mutex stays locked.
// A compiler that dies is reaped at once; at exit (not at _exit) the
// process that started it ends and reaps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3dx9 {

// One entry point of rewritten source to SPIR-V. False with the compiler's
// message, or with "the shader compiler stopped on this source ..." when the
// compiler process died on it.
bool CompileHlsl(const std::string& hlsl, const std::string& entry, bool pixel, std::vector<uint32_t>* spirv,
                 std::string* error);

}  // namespace platform::d3dx9
