// What the D3DX layer needs of the device beyond the Direct3D interfaces:
// naming the effect pass that draws run under (for recorded draws) and
// reading surfaces that cannot be locked (render targets), as the real
// D3DX reads them through the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace platform::d3d9::gl {
struct Program;
}

namespace platform::d3d9 {

// Draws on the device are recorded under this technique and pass from now
// on; a null technique clears it.
void SetEffectPass(IDirect3DDevice9* device, const char* technique, int pass);

struct SurfaceMemory {
  BYTE* bits = nullptr;
  UINT pitch = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0;
  UINT height = 0;
};
// The memory of any surface of this layer, multisampled ones held resolved
// (false for a null surface).
bool GetSurfaceMemory(IDirect3DSurface9* surface, SurfaceMemory* memory);

// ---- Programs of effect passes ----------------------------------------------
// Whether the device runs its draws on OpenGL (and programs can be made).
bool ExecutesDraws(IDirect3DDevice9* device);
// The programs of one pass: its vertex stage, a vertex stage for
// pre-transformed vertices (screen positions) and its pixel stage. The
// pixel stage's text is compiled with the macros TARVEL_ALPHA_FUNC (the
// alpha test's comparison, 8 for none) and TARVEL_SPRITE (1: texture
// coordinates come from the point sprite), so a variant holds only the
// work its draws need: a comparison or a choice left to run time would
// cost a software rasteriser on every pixel, and a pixel stage that may
// discard costs it its early depth test. The device links each variant at
// the first draw that needs it.
//
// Names the device fills in: the uniform blocks "TarvelVS" and "TarvelPS"
// (the constants given to SetPassProgram), samplers "tarvel_s0" to
// "tarvel_s15" (bound to those units), "tarvel_viewport" (x, y, width,
// height), "tarvel_alpha" (alpha-test function and reference) and
// "tarvel_point" (sprite flag, point size). Vertex inputs sit at
// gl::AttributeLocation of their usage.
//
// A switch is a scalar integer or boolean constant of the pixel stage
// that its text reads through a macro: a draw's program defines the macro
// to the value in the draw's constants, so the branches the switch chooses
// are settled at compile time (a software rasteriser runs both sides of a
// branch on every pixel). Each pass keeps at most kMaxSpecialised such
// programs; draws past them run the program that reads the constants.
constexpr int kPassVariants = 2 * 2 * 8;  // vertex stage × sprite × comparison
constexpr size_t kMaxSpecialised = 32;
struct PassSwitch {
  uint32_t offset = 0;  // in the pixel constants
  std::string macro;
  bool isSigned = false;
};
struct PassPrograms {
  std::string vertex, pretransformed, pixel;
  std::vector<PassSwitch> switches;
  gl::Program* variants[kPassVariants] = {};
  bool failed[kPassVariants] = {};
  struct Specialised {
    int variant = 0;
    std::vector<uint32_t> values;  // of the switches, in order
    gl::Program* program = nullptr;  // null: it did not link
  };
  std::vector<Specialised> specialised;
};
// The variant index of a draw: pre-transformed vertices or not, point
// sprites or not, and the comparison (D3DCMP_NEVER to D3DCMP_ALWAYS; any
// other value fails every pixel, as no comparison holds).
int PassVariant(bool pretransformed, bool sprite, DWORD comparison);
// The program of one variant for a draw with these pixel constants
// (null: the program that reads every switch from them), linked if it is
// not there yet; null (with the driver's message the first time) when it
// does not link.
gl::Program* PassProgram(IDirect3DDevice9* device, PassPrograms* programs, int variant, const void* pixelConstants,
                         size_t pixelBytes, std::string* error);
// Frees every variant made.
void DeletePassPrograms(PassPrograms* programs);
// Draws from now on run the variants of these programs, which stay the
// caller's and must outlive their use, with copies of these constants;
// null programs stand for the fixed pipeline.
void SetPassProgram(IDirect3DDevice9* device, PassPrograms* programs, const void* vertexConstants,
                    size_t vertexBytes, const void* pixelConstants, size_t pixelBytes);

}  // namespace platform::d3d9
