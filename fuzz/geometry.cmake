# The sound layer's occlusion-geometry reader and its tree.
if(TARGET platform_fmod)
  tarvel_fuzz(geometry
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry_fuzz.cpp
    LIBS platform_fmod)
endif()
