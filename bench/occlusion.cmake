# Sound occlusion: 64 channels heard through 10,000 polygons, the layer's
# tree beside testing every polygon, in the same run.
tarvel_bench(bench_occlusion
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/occlusion_bench.cpp
  LIBS platform_fmod platform_fmod_audio testkit)
