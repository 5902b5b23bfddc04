/*
 * Keeps the eight-lane switch, first set from the processor's AVX2 support; SetEightLanes never
 * enables it without AVX2.
 */
#include "animation/pose_lanes.h"

namespace Anim::Lanes {

namespace {

bool ProcessorHasEightLanes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool gEightLanes = ProcessorHasEightLanes();

}  // namespace

bool UseEightLanes() { return gEightLanes; }

void SetEightLanes(bool on) { gEightLanes = on && ProcessorHasEightLanes(); }

}  // namespace Anim::Lanes
