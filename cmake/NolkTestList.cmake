# The CTest tests of one test executable, written when CTest starts (from the
# include file nolk_add_test generates) into TESTS_FILE, which CTest then reads.
# The executable is asked for its cases only when it is newer than that file,
# and only when its tests are suites or cases; a UNIT executable is one test.
#
# nolk_write_tests(NAME name EXECUTABLE file TESTS_FILE file [UNIT]
#                  [PER_CASE suite...] [USES what...] CASE_TIMEOUT s
#                  GROUP_TIMEOUT s [COST s] [LEAK_SUPPRESSIONS file])

# CTest reads this without a project's policies; the functions keep these.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# One test: name, the filter it runs, whether its cases are shuffled, and its
# properties. What the cases start besides the test (USES) is a label each. A
# test counts as one processor whatever it starts: those programs and the test
# take turns (even a case with an X server and the app under the sanitizers
# keeps under one processor busy on average), and counting each as one more
# made `ctest -j 2` run every such test alone, a core idle.
function(_nolk_test_lines name filter shuffle timeout uses labels cost)
  set(args "[==[--gtest_filter=${filter}]==]")
  if(shuffle)
    # Each run in another order: a case that leans on what an earlier one left
    # fails somewhere; the seed is printed first, for --gtest_random_seed.
    string(APPEND args " --gtest_shuffle")
  endif()
  string(APPEND _lines "add_test([==[${name}]==] [==[${ARG_EXECUTABLE}]==] ${args})\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout}"
    " ENVIRONMENT QT_QPA_PLATFORM=offscreen${_leaks}")
  if(NOT shuffle)
    # A case of its own that skipped (a missing program or package) shows as skipped, not passed.
    string(APPEND _lines " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] 1 test]==]")
  endif()
  set(labels ${labels} ${uses})
  if(labels)
    string(APPEND _lines " LABELS [==[${labels}]==]")
  endif()
  if(cost)
    string(APPEND _lines " COST ${cost}")
  endif()
  string(APPEND _lines ")\n")
  set(_lines "${_lines}" PARENT_SCOPE)
endfunction()

function(nolk_write_tests)
  cmake_parse_arguments(ARG "UNIT" "NAME;EXECUTABLE;TESTS_FILE;CASE_TIMEOUT;GROUP_TIMEOUT;COST;LEAK_SUPPRESSIONS"
                        "PER_CASE;USES" ${ARGN})
  set(_leaks "")
  if(ARG_LEAK_SUPPRESSIONS)
    set(_leaks " ENVIRONMENT_MODIFICATION [==[LSAN_OPTIONS=set:suppressions=${ARG_LEAK_SUPPRESSIONS}:print_suppressions=0]==]")
  endif()
  set(_lines "")
  # PER_CASE names whole suites ("Suite") and single cases ("Suite.Case").
  set(case_suites "")
  set(single_cases "")
  foreach(entry IN LISTS ARG_PER_CASE)
    if(entry MATCHES "\\.")
      list(APPEND single_cases "${entry}")
    else()
      list(APPEND case_suites "${entry}")
    endif()
  endforeach()

  # Suite name -> its cases, from the listing ("Suite." then indented cases,
  # either followed by a comment for parameterised ones).
  set(suites "")
  if(case_suites OR NOT ARG_UNIT)
    # On the platform the tests get, whatever the caller's.
    set(platform "$ENV{QT_QPA_PLATFORM}")
    set(ENV{QT_QPA_PLATFORM} offscreen)
    execute_process(
      COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
      TIMEOUT 120
      OUTPUT_VARIABLE listing
      ERROR_VARIABLE errors
      RESULT_VARIABLE result)
    if(platform STREQUAL "")
      unset(ENV{QT_QPA_PLATFORM})
    else()
      set(ENV{QT_QPA_PLATFORM} "${platform}")
    endif()
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${ARG_NAME}: listing its cases failed (${result}):\n${listing}\n${errors}")
    endif()
    string(REPLACE "\n" ";" listing "${listing}")
    set(suite "")
    foreach(line IN LISTS listing)
      string(REGEX REPLACE " *#.*" "" line "${line}")
      if(line MATCHES "^([^ ].*)\\.$")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
        set("cases_${suite}" "")
      elseif(line MATCHES "^  ([^ ]+)$" AND suite)
        list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    foreach(entry IN LISTS case_suites)
      if(NOT entry IN_LIST suites)
        message(FATAL_ERROR "${ARG_NAME}: PER_CASE names ${entry}, which it does not have")
      endif()
    endforeach()
  endif()

  # Cases that start programs, each on its own; the groups leave them out.
  list(TRANSFORM case_suites APPEND ".*" OUTPUT_VARIABLE excluded)
  list(APPEND excluded ${single_cases})
  foreach(suite IN LISTS case_suites)
    foreach(case IN LISTS "cases_${suite}")
      list(APPEND single_cases "${suite}.${case}")
    endforeach()
  endforeach()
  foreach(entry IN LISTS single_cases)
    if(NOT entry MATCHES "(^|\\.)DISABLED_")
      _nolk_test_lines("${ARG_NAME}.${entry}" "${entry}" FALSE ${ARG_CASE_TIMEOUT} "${ARG_USES}" "" "")
    endif()
  endforeach()

  if(ARG_UNIT)
    # Everything else in one process.
    set(filter "*")
    if(excluded)
      list(JOIN excluded ":" excluded)
      set(filter "-${excluded}")
    endif()
    _nolk_test_lines("${ARG_NAME}" "${filter}" TRUE ${ARG_GROUP_TIMEOUT} "" unit "${ARG_COST}")
  else()
    # Without PER_CASE, what the executable uses, every suite uses.
    set(uses "")
    if(NOT ARG_PER_CASE)
      set(uses "${ARG_USES}")
    endif()
    foreach(suite IN LISTS suites)
      if(suite IN_LIST case_suites OR suite MATCHES "^DISABLED_")
        continue()
      endif()
      set(own "")
      foreach(entry IN LISTS excluded)
        string(FIND "${entry}" "${suite}." at)
        if(at EQUAL 0)
          list(APPEND own "${entry}")
        endif()
      endforeach()
      set(filter "${suite}.*")
      if(own)
        list(JOIN own ":" own)
        set(filter "${filter}-${own}")
      endif()
      _nolk_test_lines("${ARG_NAME}.${suite}" "${filter}" TRUE ${ARG_GROUP_TIMEOUT} "${uses}" "" "${ARG_COST}")
    endforeach()
  endif()
  file(WRITE "${ARG_TESTS_FILE}" "${_lines}")
endfunction()
cmake_policy(POP)
