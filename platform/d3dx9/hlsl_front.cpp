/*
 * Turns one entry point of HLSL source into SPIR-V with glslang by parsing it as a vertex or
 * fragment stage, linking it into a program, then generating SPIR-V with glslang's optimizer on.
 * Every call holds one static mutex throughout, so glslang's process state is set up once and used
 * by one caller at a time.
 */
#include "platform/d3dx9/hlsl_front.h"

#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <mutex>

namespace platform::d3dx9 {

bool HlslToSpirv(const std::string& hlsl, const std::string& entry, bool pixel, std::vector<uint32_t>* spirv,
                 std::string* error) {
  static std::mutex mutex;  // glslang's process state
  std::lock_guard<std::mutex> lock(mutex);
  // Runs on the first call only, and under the lock, since the static is initialised after the
  // lock is taken.
  static const bool initialised = glslang::InitializeProcess();
  (void)initialised;
  const EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
  glslang::TShader shader(stage);
  const char* text = hlsl.c_str();
  const int length = static_cast<int>(hlsl.size());
  shader.setStringsWithLengths(&text, &length, 1);
  shader.setEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
  shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
  // glslang assigns the locations and bindings itself, so the source need not give them.
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  const auto messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslLegalization);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    *error = shader.getInfoLog();
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    *error = program.getInfoLog();
    return false;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = false;
  std::vector<unsigned> words;
  glslang::GlslangToSpv(*program.getIntermediate(stage), words, &options);
  if (words.empty()) {
    *error = "no SPIR-V";
    return false;
  }
  spirv->assign(words.begin(), words.end());
  return true;
}

}  // namespace platform::d3dx9
