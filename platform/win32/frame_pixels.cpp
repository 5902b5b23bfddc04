// Per-pixel work of every presented frame, compiled optimised in every build
// (CMakeLists.txt): unoptimised, a sanitized play spent much of its time here.
#include <cstring>

#include "platform/win32/internal.h"

namespace platform::detail {

// A8R8G8B8 in memory is B, G, R, A: the little-endian word without its
// alpha, taken whole so the copy is widened.
void CopyWithoutAlpha(const uint8_t* from, uint32_t* to, size_t count) {
  for (size_t x = 0; x < count; ++x) {
    uint32_t pixel;
    std::memcpy(&pixel, from + x * 4, 4);
    to[x] = pixel & 0x00FFFFFFu;
  }
}

}  // namespace platform::detail
