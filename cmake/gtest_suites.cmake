# Included by ctest (a test include file that tarvel_test writes): one ctest
# test per suite of a GoogleTest program, run in one process, or with
# TARVEL_SUITES_EACH_CASE one per case. The suites are listed again whenever
# the program is newer than its list; a listing that fails, or ends before
# it has named every case, is kept nowhere, so the next run lists again.
# Disabled cases run only when a test of the program starts them itself (a
# child of its own).
# Each test runs under the guard (test_guard.cpp) with the program's limit.
# In: TARVEL_SUITES_NAME, _PROGRAM, _GUARD, _LIMIT, _LAUNCHER, _LIST, _DIRECTORY, _PROPERTIES, _EACH_CASE.
if(NOT EXISTS "${TARVEL_SUITES_PROGRAM}")
  add_test("${TARVEL_SUITES_NAME}_NOT_BUILT" "${TARVEL_SUITES_NAME}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${TARVEL_SUITES_LIST}" OR "${TARVEL_SUITES_PROGRAM}" IS_NEWER_THAN "${TARVEL_SUITES_LIST}")
  set(listed "${TARVEL_SUITES_LIST}.json")
  file(REMOVE "${TARVEL_SUITES_LIST}" "${listed}")
  execute_process(COMMAND "${TARVEL_SUITES_LAUNCHER}" "${TARVEL_SUITES_PROGRAM}" --gtest_list_tests
                          "--gtest_output=json:${listed}"
                  WORKING_DIRECTORY "${TARVEL_SUITES_DIRECTORY}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  # GoogleTest writes that file once it has listed every case: a listing
  # that ended early with code 0 has none, and the suites it never named
  # would never run.
  if(result STREQUAL "0" AND NOT EXISTS "${listed}")
    set(result "code 0, but it ended before it had listed every case")
  endif()
  file(REMOVE "${listed}")
  if(NOT result STREQUAL "0")
    # A test that fails and shows why: the program's suites are not known.
    set(failure "${TARVEL_SUITES_LIST}.failed")
    file(WRITE "${failure}" "Listing the tests of ${TARVEL_SUITES_PROGRAM} failed (${result}):\n${listing}${errors}")
    add_test("${TARVEL_SUITES_NAME}:list" sh -c "cat \"$0\"; exit 1" "${failure}")
    return()
  endif()
  # Suite lines stand at the start of a line and end with a dot (a typed or
  # parameterised suite may add "  # TypeParam = ..."); their cases follow,
  # indented. A suite's count of cases is its cost, so ctest starts the
  # longest suites first where it has no times of its own yet.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite})
    elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
      set(case "${CMAKE_MATCH_1}")
      if(NOT "${suite}.${case}" MATCHES "(^|/|\\.)DISABLED_")
        list(APPEND cases_${suite} "${case}")
      endif()
    endif()
  endforeach()
  set(content)
  foreach(suite IN LISTS suites)
    list(LENGTH cases_${suite} cost)
    if(TARVEL_SUITES_EACH_CASE)
      set(filters)
      foreach(case IN LISTS cases_${suite})
        list(APPEND filters "${suite}.${case}")
      endforeach()
      set(cost 1)
    elseif(cost GREATER 0)
      set(filters "${suite}.*")
    else()
      set(filters)
    endif()
    foreach(filter IN LISTS filters)
      string(REGEX REPLACE "\\.\\*$" "" test "${TARVEL_SUITES_NAME}:${filter}")
      string(APPEND content
        "add_test([==[${test}]==] [==[${TARVEL_SUITES_GUARD}]==] --limit ${TARVEL_SUITES_LIMIT} "
        "[==[${TARVEL_SUITES_LAUNCHER}]==] [==[${TARVEL_SUITES_PROGRAM}]==] "
        "[==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${TARVEL_SUITES_DIRECTORY}]==] "
        "COST ${cost} \${TARVEL_SUITES_PROPERTIES})\n")
    endforeach()
  endforeach()
  file(REMOVE "${TARVEL_SUITES_LIST}.failed")
  file(WRITE "${TARVEL_SUITES_LIST}" "${content}")
endif()
include("${TARVEL_SUITES_LIST}")
