// glslang's HLSL front end: one entry point of rewritten effect source to
// SPIR-V. It runs in the shader compiler process (shader_compiler.h), where
// a fault of glslang on a malformed source ends that process only; the
// library calls it in its own process only when a measurement asks for the
// old way (platform::testing::CompileShadersInProcess).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3dx9 {

// False with glslang's message. Serialised inside: glslang keeps process state.
bool HlslToSpirv(const std::string& hlsl, const std::string& entry, bool pixel, std::vector<uint32_t>* spirv,
                 std::string* error);

}  // namespace platform::d3dx9
