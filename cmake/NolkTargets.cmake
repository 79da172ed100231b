# One helper per target kind: warnings, strict Qt definitions and the shared
# precompiled header are applied here and nowhere else.

set(NOLK_QT_DEFINITIONS
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER QT_NO_FOREACH)

set(NOLK_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
  -Woverloaded-virtual -Wimplicit-fallthrough -Winvalid-pch
  # Designated initialisers that leave defaulted members out are intended.
  -Wno-missing-field-initializers
  # A local that hides another local or a parameter. GCC's builds check it:
  # clang has no warning for just that (its -Wshadow also flags every local
  # or parameter named like a member).
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
# The test script's builds: a warning fails the build where it is made.
if(NOLK_WARNINGS_AS_ERRORS)
  list(APPEND NOLK_WARNINGS -Werror)
endif()

# Two precompiled headers, one per layer: the core one has no Qt Gui or Widgets.
function(nolk_add_pch)
  add_library(nolk_pch_core OBJECT ${CMAKE_SOURCE_DIR}/cmake/nolk_pch_core.cpp)
  target_link_libraries(nolk_pch_core PRIVATE Qt6::Core Qt6::Network QCoro6::Core)
  add_library(nolk_pch_ui OBJECT ${CMAKE_SOURCE_DIR}/cmake/nolk_pch_ui.cpp)
  target_link_libraries(nolk_pch_ui PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core)
  foreach(pch nolk_pch_core nolk_pch_ui)
    target_compile_definitions(${pch} PRIVATE ${NOLK_QT_DEFINITIONS})
    target_compile_options(${pch} PRIVATE ${NOLK_WARNINGS})
    target_include_directories(${pch} PRIVATE ${CMAKE_SOURCE_DIR}/cmake)
    target_precompile_headers(${pch} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/${pch}.h)
  endforeach()
endfunction()

# The test executables' own sources in an optimised build are not optimised:
# GoogleTest's macros expand to much code for the optimiser, and a test source
# costs a quarter to a third less at -O0 than at -O1 (about half of -O3), while
# the code they test is still optimised as shipped. Without inlining GCC 12's
# checks of what a copy reads and writes do not see through a
# std::optional<QString> moved by std::rotate or a std::string or QString built
# with +, and report them as uninitialised, out of bounds or overflowing; the
# product's sources keep those warnings at -O3.
set(NOLK_TEST_OPTIMISATION
  "$<$<CONFIG:Release>:-O0>"
  "$<$<AND:$<CONFIG:Release>,$<CXX_COMPILER_ID:GNU>>:-Wno-maybe-uninitialized;-Wno-array-bounds;-Wno-stringop-overflow>")

# The sanitizers' build checks the test executables' own sources for memory
# errors but not for undefined behaviour; the product's sources keep both.
# The undefined-behaviour checks were over a third of a test source's compile
# time there, for the tests' own arithmetic, shifts and casts (and the product's
# inline functions and templates as a test source instantiates them; the
# product's own sources still check theirs).
set(NOLK_TEST_SANITIZE "")
if(NOLK_SANITIZE)
  set(NOLK_TEST_SANITIZE -fno-sanitize=undefined)
endif()

# The tests' precompiled header: the UI one plus GoogleTest.
function(nolk_add_test_pch)
  add_library(nolk_pch_test OBJECT ${CMAKE_SOURCE_DIR}/cmake/nolk_pch_test.cpp)
  target_link_libraries(nolk_pch_test PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core
    GTest::gtest GTest::gmock)
  target_compile_definitions(nolk_pch_test PRIVATE ${NOLK_QT_DEFINITIONS})
  target_compile_options(nolk_pch_test PRIVATE ${NOLK_WARNINGS} ${NOLK_TEST_OPTIMISATION} ${NOLK_TEST_SANITIZE})
  target_include_directories(nolk_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake)
  set_target_properties(nolk_pch_test PROPERTIES NO_SYSTEM_FROM_IMPORTED OFF)
  target_precompile_headers(nolk_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake/nolk_pch_test.h)
endfunction()

# layer: CORE (below the views: no Qt Widgets, which the layer guard turns into
# a build error), UI, or TEST (UI with the tests' precompiled header).
function(_nolk_common target layer)
  target_compile_definitions(${target} PRIVATE ${NOLK_QT_DEFINITIONS})
  target_compile_options(${target} PRIVATE ${NOLK_WARNINGS})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  # Qt, QCoro and GoogleTest headers are system headers: their warnings are not ours.
  set_target_properties(${target} PROPERTIES NO_SYSTEM_FROM_IMPORTED OFF)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${NOLK_STARTUP_ORDER})
  # The test script's optimised build batches only the code under tests/ and
  # bench/: the product's sources still compile one at a time there, with
  # the warnings only optimisation shows, while a test source, which parses
  # more headers than it compiles code, costs about half as much in a batch.
  set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
  set(bench_dir ${CMAKE_SOURCE_DIR}/bench)
  cmake_path(IS_PREFIX tests_dir "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE in_tests)
  cmake_path(IS_PREFIX bench_dir "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE in_bench)
  if(NOLK_UNITY_BUILD OR (NOLK_UNITY_TESTS AND (in_tests OR in_bench)))
    # Batches of sources compiled as one: the headers are parsed and their
    # templates compiled once per batch. File-local names must therefore be
    # unique within a target; a source that cannot share a batch (one that
    # includes X11's macros) sets SKIP_UNITY_BUILD_INCLUSION. Batches of 32
    # compile a library's sources in about a sixth less time than batches of 8.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 32)
    # A source in a batch counts as a header to GCC, so a lambda kept in a
    # coroutine's frame there reads as a type without linkage; the build of
    # one source at a time keeps the warning.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # Most targets have nothing for moc outside their sources' own .moc
  # includes, so this file is empty: loading the precompiled header would be
  # its whole cost.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(layer STREQUAL "CORE")
    target_include_directories(${target} BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/cmake/layer_guard)
    target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Network QCoro6::Core)
    target_precompile_headers(${target} REUSE_FROM nolk_pch_core)
  elseif(layer STREQUAL "UI")
    target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core)
    target_precompile_headers(${target} REUSE_FROM nolk_pch_ui)
  elseif(layer STREQUAL "TEST")
    target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core)
    target_precompile_headers(${target} REUSE_FROM nolk_pch_test)
    target_compile_options(${target} PRIVATE ${NOLK_TEST_OPTIMISATION} ${NOLK_TEST_SANITIZE})
  else()
    message(FATAL_ERROR "${target}: LAYER is CORE, UI or TEST, not '${layer}'")
  endif()
endfunction()

# nolk_add_library(name SHARED|STATIC|MODULE LAYER CORE|UI SOURCES ...)
function(nolk_add_library name kind)
  cmake_parse_arguments(ARG "" "LAYER" "SOURCES" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  _nolk_common(${name} "${ARG_LAYER}")
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default)
  if(NOT kind STREQUAL "STATIC")
    # Calls inside a library bind at link time: the loader then resolves only
    # what crosses libraries, which shortens every start. Every symbol must be
    # found in what the library links, so a layer cannot reach one above it.
    # The rest is bound at load, so that the library's symbol tables are read
    # once and can leave memory (releaseLoadedRelocationPages()).
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions -Wl,-z,defs -Wl,-z,now)
  endif()
endfunction()

# nolk_add_module(name LAYER CORE|UI [SOURCES ...] [LIBS ...] BUILT_WITH target...)
# A library opened on first use through the runtime's loader
# (runtime/modules/module_loader.h): shared, in bin/ beside the others, and
# linked by no target, so that a start maps none of it. LIBS: what it links.
# BUILT_WITH: the targets that carry it to their users without linking it (App
# for app_core's modules): each depends on it, so that whatever links them
# builds it too. Areas add their sources with target_sources.
function(nolk_add_module name)
  cmake_parse_arguments(ARG "" "LAYER" "SOURCES;LIBS;BUILT_WITH" ${ARGN})
  if(NOT ARG_BUILT_WITH)
    message(FATAL_ERROR "${name}: a module names the targets it is BUILT_WITH")
  endif()
  nolk_add_library(${name} SHARED LAYER ${ARG_LAYER} SOURCES ${ARG_SOURCES})
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  foreach(target IN LISTS ARG_BUILT_WITH)
    add_dependencies(${target} ${name})
  endforeach()
endfunction()

function(nolk_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _nolk_common(${name} UI)
endfunction()

# A tool that draws a screen to a picture for a person to look at. It tests
# nothing, so the test script's builds leave it out (NOLK_BUILD_SHOTS=OFF).
function(nolk_add_shot name)
  nolk_add_executable(${name} ${ARGN})
  if(NOT NOLK_BUILD_SHOTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# nolk_add_test(name SOURCES ... LIBS ... [UNIT] [PER_CASE suite...] [USES what...]
#               [TIMEOUT s] [GROUP_TIMEOUT s] [COST s] [LEAK_SUPPRESSIONS file])
# One executable per subsystem on the offscreen platform. Its cases run a few
# hundred to a process, shuffled; the test main gives each its own folders and
# undoes its replacements. UNIT: the whole executable is one CTest test,
# labelled `unit`; otherwise each GoogleTest suite is one, named
# <name>.<suite>. PER_CASE: suites whose cases start programs; each case is a
# test of its own (<name>.<suite>.<case>), so that CTest spreads and bounds
# them. USES: what those cases (without PER_CASE, all of the executable's)
# start besides the test: xvfb, dbus, pulse, processes; each is a label (the
# test still counts as one processor for `ctest -j`). TIMEOUT bounds one case (120 s), GROUP_TIMEOUT
# a suite or a UNIT executable (900 s). COST: about how many seconds a suite or
# a UNIT executable takes under the sanitizers; CTest starts the costliest first,
# so that a long one listed late does not run on alone at the end of a fresh
# build's run (later runs go by the times CTest keeps). LEAK_SUPPRESSIONS
# replaces the leak checker's list.
set(NOLK_TEST_USES xvfb dbus pulse processes)
function(nolk_add_test name)
  cmake_parse_arguments(ARG "UNIT" "TIMEOUT;GROUP_TIMEOUT;COST;LEAK_SUPPRESSIONS" "SOURCES;LIBS;PER_CASE;USES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _nolk_common(${name} TEST)
  target_link_libraries(${name} PRIVATE nolk_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_GROUP_TIMEOUT)
    set(ARG_GROUP_TIMEOUT 900)
  endif()
  foreach(use IN LISTS ARG_USES)
    if(NOT use IN_LIST NOLK_TEST_USES)
      message(FATAL_ERROR "${name}: USES takes ${NOLK_TEST_USES}, not '${use}'")
    endif()
  endforeach()
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  set(args NAME ${name} EXECUTABLE "$<TARGET_FILE:${name}>" TESTS_FILE ${tests_file}
      CASE_TIMEOUT ${ARG_TIMEOUT} GROUP_TIMEOUT ${ARG_GROUP_TIMEOUT} PER_CASE ${ARG_PER_CASE} USES ${ARG_USES})
  if(ARG_UNIT)
    list(APPEND args UNIT)
  endif()
  if(ARG_COST)
    list(APPEND args COST ${ARG_COST})
  endif()
  if(ARG_LEAK_SUPPRESSIONS)
    list(APPEND args LEAK_SUPPRESSIONS ${ARG_LEAK_SUPPRESSIONS})
  endif()
  list(JOIN args "]==] [==[" args)
  # Written again when the executable or the scripts are newer than its tests.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
    "if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  if(NOT EXISTS [==[${tests_file}]==] OR NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==]
     OR NOT [==[${tests_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE}
     OR NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${CMAKE_SOURCE_DIR}/cmake/NolkTestList.cmake]==])
    include([==[${CMAKE_SOURCE_DIR}/cmake/NolkTestList.cmake]==])
    nolk_write_tests([==[${args}]==])
  endif()
  include([==[${tests_file}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# nolk_add_bench(name [NEEDS_DISPLAY] SOURCES ... LIBS ...): every benchmark is
# part of all_benchmarks and of the list nolk_write_bench_list writes.
# NEEDS_DISPLAY: it measures windows drawn on a real X display.
function(nolk_add_bench name)
  cmake_parse_arguments(ARG "NEEDS_DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _nolk_common(${name} UI)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  if(NOT TARGET all_benchmarks)
    add_custom_target(all_benchmarks)
  endif()
  add_dependencies(all_benchmarks ${name})
  if(ARG_NEEDS_DISPLAY)
    set(kind display)
  else()
    set(kind headless)
  endif()
  set_property(GLOBAL APPEND PROPERTY NOLK_BENCHES "${kind}\t$<TARGET_FILE:${name}>")
endfunction()

# <build>/benchmarks.tsv for scripts/bench.sh: one line per benchmark,
# "display" or "headless", a tab, the executable.
function(nolk_write_bench_list)
  get_property(benches GLOBAL PROPERTY NOLK_BENCHES)
  list(JOIN benches "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/benchmarks.tsv CONTENT "${content}\n")
endfunction()
