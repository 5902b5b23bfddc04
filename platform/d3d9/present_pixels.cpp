/*
 * Per-pixel loops over 32-bit pixels that swap red and blue, force alpha to 0xFF, or pass each
 * colour byte through a lookup table. Each pixel is read and written through memcpy, so the byte
 * buffers need no 4-byte alignment.
 */
#include "platform/d3d9/present_pixels.h"

#include <cstdint>
#include <cstring>

namespace platform::d3d9 {

// Whole words (alpha is the top byte), which the compiler widens.
void RedFirstToOpaque(BYTE* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, pixels + i * 4, 4);
    // Bytes R,G,B,A in memory read as 0xAABBGGRR on a little-endian host. Red moves to bits 16–23
    // and blue to 0–7, while green stays. For example, 0x00C08040 becomes 0xFF4080C0.
    pixel = 0xFF000000u | (pixel & 0x0000FF00u) | (pixel & 0xFFu) << 16 | (pixel >> 16 & 0xFFu);
    std::memcpy(pixels + i * 4, &pixel, 4);
  }
}

void CopyOpaque(const BYTE* from, BYTE* to, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, from + i * 4, 4);
    pixel |= 0xFF000000u;
    std::memcpy(to + i * 4, &pixel, 4);
  }
}

void ApplyGamma(const BYTE* from, BYTE* to, size_t count, const BYTE (&table)[3][256]) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, from + i * 4, 4);
    pixel = (pixel & 0xFF000000u) | uint32_t{table[2][pixel >> 16 & 0xFFu]} << 16 |
            uint32_t{table[1][pixel >> 8 & 0xFFu]} << 8 | table[0][pixel & 0xFFu];
    std::memcpy(to + i * 4, &pixel, 4);
  }
}

}  // namespace platform::d3d9
