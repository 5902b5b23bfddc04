# Script machine: the image loader and the interpreter on arbitrary bytes,
# checked against the plain reference interpreter the tests keep.
if(TARGET engine)
  tarvel_fuzz(script
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_fuzz.cpp
            ${PROJECT_SOURCE_DIR}/engine/core/tarvel_global.cpp
            ${PROJECT_SOURCE_DIR}/engine/script/script_reference.cpp
    LIBS engine)
endif()
