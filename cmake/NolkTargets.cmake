# One helper per target kind: warnings, strict Qt definitions and the shared
# precompiled header are applied here and nowhere else.

set(NOLK_QT_DEFINITIONS
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER QT_NO_FOREACH)

set(NOLK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
  -Woverloaded-virtual -Wimplicit-fallthrough -Winvalid-pch
  # Designated initialisers that leave defaulted members out are intended.
  -Wno-missing-field-initializers)

function(nolk_add_pch)
  add_library(nolk_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/nolk_pch.cpp)
  target_link_libraries(nolk_pch PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core)
  target_compile_definitions(nolk_pch PRIVATE ${NOLK_QT_DEFINITIONS})
  target_compile_options(nolk_pch PRIVATE ${NOLK_WARNINGS})
  target_precompile_headers(nolk_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/nolk_pch.h)
endfunction()

function(_nolk_common target)
  target_compile_definitions(${target} PRIVATE ${NOLK_QT_DEFINITIONS})
  target_compile_options(${target} PRIVATE ${NOLK_WARNINGS})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  # Qt, QCoro and GoogleTest headers are system headers: their warnings are not ours.
  set_target_properties(${target} PROPERTIES NO_SYSTEM_FROM_IMPORTED OFF)
  target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core)
  target_precompile_headers(${target} REUSE_FROM nolk_pch)
endfunction()

# nolk_add_library(name SHARED|STATIC|MODULE SOURCES ...)
function(nolk_add_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  _nolk_common(${name})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default)
  if(NOT kind STREQUAL "STATIC")
    # Calls inside a library bind at link time: the loader then resolves only
    # what crosses libraries, which shortens every start.
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
endfunction()

function(nolk_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _nolk_common(${name})
endfunction()

# nolk_add_test(name SOURCES ... LIBS ...): one executable per subsystem, cases
# discovered at test time and run on the offscreen platform.
function(nolk_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _nolk_common(${name})
  target_link_libraries(${name} PRIVATE nolk_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# nolk_add_bench(name [NEEDS_DISPLAY] SOURCES ... LIBS ...): every benchmark is
# part of all_benchmarks and of the list nolk_write_bench_list writes.
# NEEDS_DISPLAY: it measures windows drawn on a real X display.
function(nolk_add_bench name)
  cmake_parse_arguments(ARG "NEEDS_DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _nolk_common(${name})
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
