// The shader compiler program: started by the D3DX layer with a socket as
// its standard input and output, it answers each source with SPIR-V or the
// compiler's message (shader_compiler_wire.h) until the socket closes. A
// fault of glslang ends this process, not the game.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3dx9/hlsl_front.h"
#include "platform/d3dx9/shader_compiler_wire.h"

namespace wire = platform::d3dx9::wire;

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "tarvel_shader_compiler takes no arguments: the D3DX layer starts it and feeds it sources\n");
    return 2;
  }
  for (;;) {
    uint32_t flags = 0, stage = 0;
    std::string entry, hlsl;
    if (!wire::ReceiveWord(0, &flags)) return 0;  // the library closed its end
    if (!wire::ReceiveWord(0, &stage) || stage > 1 || !wire::ReceiveText(0, wire::kMaxEntry, &entry) ||
        !wire::ReceiveText(0, wire::kMaxSource, &hlsl)) {
      return 1;
    }
    if ((flags & wire::kFlagDieOnMarker) && hlsl.find(wire::kDeathMarker) != std::string::npos) raise(SIGKILL);
    std::vector<uint32_t> spirv;
    std::string error;
    bool ok = platform::d3dx9::HlslToSpirv(hlsl, entry, stage == 1, &spirv, &error);
    if (ok && spirv.size() > wire::kMaxSpirvWords) {
      ok = false;
      error = "the shader's SPIR-V is larger than the D3DX layer takes";
    }
    if (!ok && error.size() > wire::kMaxMessage) error.resize(wire::kMaxMessage);
    const bool sent =
        ok ? wire::SendWord(1, wire::kSpirv) && wire::SendWord(1, static_cast<uint32_t>(spirv.size())) &&
                 wire::SendAll(1, spirv.data(), spirv.size() * sizeof(uint32_t))
           : wire::SendWord(1, wire::kMessage) && wire::SendText(1, error);
    if (!sent) return 1;
  }
}
