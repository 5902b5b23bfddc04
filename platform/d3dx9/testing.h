// Test controls of the D3DX layer: what an effect holds (every parameter's
// value, the running technique and pass) and the live-object count.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9_effect.h"

namespace platform::testing {

// A parameter's current value as floats (bools and ints converted; a
// matrix row by row), or nothing for an unknown name or a texture,
// sampler or string parameter.
std::optional<std::vector<float>> EffectFloats(ID3DXEffect* effect, const char* name);
// The texture a texture parameter holds (null when none); nothing for an
// unknown name or another type.
std::optional<IDirect3DBaseTexture9*> EffectTexture(ID3DXEffect* effect, const char* name);

struct EffectRunState {
  std::string technique;  // current technique, empty when none
  bool begun = false;
  int pass = -1;  // the pass begun, −1 outside a pass
  int lostCount = 0;  // OnLostDevice calls not yet matched by OnResetDevice
  int commits = 0;  // CommitChanges calls
};
EffectRunState EffectState(ID3DXEffect* effect);

// Effects, pools and buffers not yet freed.
int LiveD3DX9Objects();

// The shader compiler (shader_compiler.h). Sources sent to be compiled by
// this process so far (the results a run keeps are not compiled again);
// compiler processes it started; the id of its compiler process, -1 while
// it has none.
int ShaderCompiles();
int ShaderCompilerStarts();
int ShaderCompilerProcessId();
// While on, a source holding the marker ends the compiler process on it,
// as a fault of glslang does.
void ShaderCompilerDiesOnMarker(bool on);
const char* ShaderCompilerDeathMarker();
// Runs `path` as the compiler from the next compile on (the one beside the
// library when empty), ending this process's compiler; one that gave no
// answer is forgotten.
void UseShaderCompiler(const std::string& path);
// How long a compile waits for the compiler's answer before it ends that
// compiler; 0 for the layer's own limit.
void SetShaderCompilerTimeLimit(int milliseconds);
// For measuring only: glslang in this process, and every source compiled
// anew, as before the compiler had a process of its own.
void CompileShadersInProcess(bool on);
bool ShadersCompileInProcess();

}  // namespace platform::testing
