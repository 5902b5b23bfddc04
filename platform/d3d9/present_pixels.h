// The per-pixel passes of Present. They sit in a file of their own so that
// the sanitized debug build compiles them optimised too: unoptimised, they
// took well over half of a sanitized play's time (CMakeLists.txt).
#pragma once

#include <cstddef>

#include "platform/d3d9/d3d9_types.h"

namespace platform::d3d9 {

// Pixels as the driver reads them back (red first) become A8R8G8B8 (blue
// first in memory) and opaque, in place.
void RedFirstToOpaque(BYTE* pixels, size_t count);
// A8R8G8B8 or X8R8G8B8 pixels copied and made opaque.
void CopyOpaque(const BYTE* from, BYTE* to, size_t count);
// The colour bytes of A8R8G8B8 pixels through their channel's table (blue,
// green, red); alpha as it is.
void ApplyGamma(const BYTE* from, BYTE* to, size_t count, const BYTE (&table)[3][256]);

}  // namespace platform::d3d9
