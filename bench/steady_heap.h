#pragma once
// Keeps the C library from handing freed memory back to the system between
// frames. The software rasteriser allocates a few megabytes for each frame's
// binned triangles and frees them when the frame is done; with the library's
// defaults the top of the heap is trimmed then, and the next draws fault the
// pages in again, zeroed by the kernel. Which of two paths timed in turn pays
// for that depends on how the heap lies in a given run, so a ratio of a
// drawn frame to its baseline read 1.0 in one run and 1.6 or more in the
// next. With the heap kept, both sides draw into memory already mapped.
#include <malloc.h>

namespace bench {

inline void KeepHeapMapped() {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // A fixed threshold: the library would otherwise raise it as large blocks
  // are freed, which changes the heap's layout from run to run.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

}  // namespace bench
