// Sound-occlusion blocks of any content: read them, and where the reader
// takes one, test segments against it through the tree and through every
// polygon, which must agree. Segments are few and fixed, so the work is
// bounded by the block's size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fmod/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::fmod::OcclusionGeometry geometry;
  std::string error;
  if (geometry.Read(data, size, &error) != FMOD_OK) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const FMOD_VECTOR ends[] = {{0, 0, 0}, {0, 0, 5}, {3, 1, -2}, {-4, 0.5f, 7}, {1e6f, -1e6f, 3}, {0.5f, 0.5f, 2}};
  for (const FMOD_VECTOR& from : ends)
    for (const FMOD_VECTOR& to : ends) {
      float direct = 1, reverb = 1, everyDirect = 1, everyReverb = 1;
      geometry.Occlude(from, to, &direct, &reverb);
      geometry.OccludeEveryPolygon(from, to, &everyDirect, &everyReverb);
      // The same factors, perhaps multiplied in another order.
      if (!(direct >= 0 && direct <= 1) || std::fabs(direct - everyDirect) > 1e-4f * everyDirect + 1e-30f ||
          std::fabs(reverb - everyReverb) > 1e-4f * everyReverb + 1e-30f)
        std::abort();
    }
  return 0;
}
