# Warnings every target of ours builds with.
function(tarvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The properties of every test that runs a program of ours: its environment,
# and the exit code with which cmake/test_launcher.sh says that a case
# skipped, so that ctest shows the test as skipped.
# - The software rasteriser draws on the calling thread: ctest runs many
#   tests at once, and a pool of idle driver threads per process only crowds
#   the cores and the leak checker's stop of every thread at exit.
# - No shader cache: with a cold cache (a fresh machine) the driver's cache
#   writer leaves a block the leak checker reports now and then, and a test
#   should not read or write the user's cache anyway.
# Two properties of one value each: test discovery splits a list value.
set(TARVEL_TEST_ENVIRONMENT
    ENVIRONMENT LP_NUM_THREADS=0 ENVIRONMENT_MODIFICATION MESA_SHADER_CACHE_DISABLE=set:true SKIP_RETURN_CODE 77)

# tarvel_add_test(<name> LIMIT <seconds> [SCREEN <width>x<height>x<depth>] COMMAND <program> <args...>)
# A test whose command runs under test_guard (cmake/test_guard.cpp: nothing
# it starts outlives it, and at its limit it prints the stacks of what it
# started), with SCREEN on an X server of its own (cmake/with_x_server.cpp).
# A program of this build as the command runs through cmake/test_launcher.sh.
# ctest's own limit lies beyond the guard's by the time the stacks may take.
function(tarvel_add_test name)
  cmake_parse_arguments(T "" "LIMIT;SCREEN" "COMMAND" ${ARGN})
  set(command $<TARGET_FILE:test_guard> --limit ${T_LIMIT})
  if(T_SCREEN)
    list(APPEND command $<TARGET_FILE:with_x_server> --screen ${T_SCREEN})
  endif()
  list(POP_FRONT T_COMMAND program)
  if(TARGET ${program})
    list(APPEND command ${PROJECT_SOURCE_DIR}/cmake/test_launcher.sh $<TARGET_FILE:${program}>)
  else()
    list(APPEND command ${program})
  endif()
  add_test(NAME ${name} COMMAND ${command} ${T_COMMAND})
  tarvel_ctest_timeout(${T_LIMIT} timeout)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ${TARVEL_TEST_ENVIRONMENT})
endfunction()

# ctest's limit for a test the guard ends at <limit>: gdb takes up to
# 90 s for the stacks, the ending a few more.
function(tarvel_ctest_timeout limit result)
  math(EXPR timeout "${limit} + 120")
  set(${result} ${timeout} PARENT_SCOPE)
endfunction()

# Whether a test program is built: TARVEL_TESTS, when set, names the only ones.
#   tarvel_test_wanted(<program> <result-variable>)
function(tarvel_test_wanted program result)
  set(wanted ${TARVEL_BUILD_TESTS})
  if(wanted AND TARVEL_TESTS AND NOT program IN_LIST TARVEL_TESTS)
    set(wanted OFF)
  endif()
  set(${result} ${wanted} PARENT_SCOPE)
endfunction()

# What every test program gets: a check that it ends its threads before it
# exits, and the launcher that runs a test once more when its only failure
# was a crash of the leak checker's tracer (cmake/test_launcher.sh says why).
# Under ThreadSanitizer also the sanitizer's options (cmake/tsan_options.cpp).
function(tarvel_test_program target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/single_thread_at_exit.cpp)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/tsan_options.cpp)
  endif()
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/test_launcher.sh
    TEST_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/test_launcher.sh)
endfunction()

# tarvel_test(<name> SOURCES <files...> LIBS <targets...> [EACH_CASE] [TIMEOUT <seconds>] [COST <n>])
# One GoogleTest executable per folder. ctest runs each of its suites as one
# test in one process: a sanitized process takes about a second to start and
# to be checked for leaks at its exit, which with a process for each of some
# 1,700 cases was a third of CI's time on two cores. EACH_CASE gives each
# case a process and a test of its own instead, for programs of long plays
# that ctest should spread over the cores. A test may take TIMEOUT seconds
# (its guard's limit: tarvel_add_test), by default
# 300 for a case, 900 for a suite (the slowest suite took 67 s in a CI run
# held to two cores beside other work).
# A COST starts the program's tests before cheaper ones where ctest has no
# times of its own yet (a clean clone), so long tests do not run alone at the
# end; without one a suite costs its count of cases.
function(tarvel_test name)
  tarvel_test_wanted(${name} wanted)
  if(NOT wanted)
    return()
  endif()
  cmake_parse_arguments(T "EACH_CASE" "TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tarvel_warnings(${name})
  tarvel_test_program(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Parsing these again in each of some 220 test sources took a fifth of the
  # dev build's time.
  target_precompile_headers(${name} PRIVATE <gmock/gmock.h> <gtest/gtest.h> <filesystem> <fstream> <string>
                            <vector>)
  set(cost)
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
    if(T_EACH_CASE)
      set(T_TIMEOUT 300)
    endif()
  endif()
  tarvel_ctest_timeout(${T_TIMEOUT} timeout)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TARVEL_SUITES_NAME [==[${name}]==])
set(TARVEL_SUITES_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(TARVEL_SUITES_GUARD [==[$<TARGET_FILE:test_guard>]==])
set(TARVEL_SUITES_LIMIT ${T_TIMEOUT})
set(TARVEL_SUITES_LAUNCHER [==[${PROJECT_SOURCE_DIR}/cmake/test_launcher.sh]==])
set(TARVEL_SUITES_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(TARVEL_SUITES_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TARVEL_SUITES_PROPERTIES [==[TIMEOUT;${timeout};${cost};${TARVEL_TEST_ENVIRONMENT}]==])
set(TARVEL_SUITES_EACH_CASE ${T_EACH_CASE})
include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Marks sources of per-pixel loops that run every frame: the debug build
# compiles them optimised too (sanitizers stay on), or a sanitized play
# spends most of its time in them.
#   tarvel_optimised(<files...>)
function(tarvel_optimised)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O2>" SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Marks sources that must run without sanitizer instrumentation (fault
# helpers and the crash dump, so the guard and not the sanitizer sees a fault).
#   tarvel_no_sanitize(<files...> [TARGET_DIRECTORY <target>])
# Source properties belong to the folder that defines the target: name the
# target when the sources are added to one defined elsewhere (the engine).
function(tarvel_no_sanitize)
  cmake_parse_arguments(N "" "TARGET_DIRECTORY" "" ${ARGN})
  if(N_TARGET_DIRECTORY)
    set_source_files_properties(${N_UNPARSED_ARGUMENTS} TARGET_DIRECTORY ${N_TARGET_DIRECTORY}
      PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all" SKIP_PRECOMPILE_HEADERS ON)
  else()
    set_source_files_properties(${N_UNPARSED_ARGUMENTS} PROPERTIES COMPILE_OPTIONS
      "-fno-sanitize=all" SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
