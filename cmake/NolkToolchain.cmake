# Compiler launcher, linker and sanitizer settings shared by every target.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Debug CACHE STRING "" FORCE)
endif()

find_program(NOLK_CCACHE ccache)
option(NOLK_TREE_AT_FIXED_PATH
  "The tree is reached through a path every checkout shares (the test script's link): compiles name files by it" OFF)
if(NOLK_CCACHE)
  # The sloppiness settings let ccache hit on sources compiled with a precompiled header;
  # the base folder, and leaving the build folder out of the key (debug info would name it),
  # let two checkouts of the tree share cached objects. Through a fixed path the
  # base folder is left out: ccache would name files relative to the working
  # folder, which the system gives by its real path, and a clang precompiled
  # header taken from the cache would then name another checkout's files.
  set(_base_folder CCACHE_BASEDIR=${CMAKE_SOURCE_DIR})
  if(NOLK_TREE_AT_FIXED_PATH)
    set(_base_folder)
  endif()
  set(_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${_base_folder}
      CCACHE_NOHASHDIR=1
      ${NOLK_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  # A batch includes its sources by absolute path, and every test assertion and
  # debug-build check expands __FILE__: written relative to the tree, the
  # preprocessed text is the same in every checkout, and so is the cache key.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
  # ccache takes a clang precompiled header only if it records no build time.
  add_compile_options("$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
endif()

find_program(NOLK_LLD ld.lld)
if(NOLK_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# lld 16 packs the relative relocations (DT_RELR, glibc 2.36): about 23,000 of
# them in App and app_core become a few hundred words, which the loader reads
# in a fraction of the time and pages. It also records the glibc version this
# needs, so an older loader refuses the binary instead of running it broken.
# -B makes the compiler driver run that lld rather than the default one.
find_program(NOLK_LLD_RELR ld.lld PATHS /usr/lib/llvm-16/bin NO_DEFAULT_PATH)
if(NOLK_LLD AND NOLK_LLD_RELR)
  get_filename_component(_lld_dir ${NOLK_LLD_RELR} DIRECTORY)
  add_link_options(-B${_lld_dir}/ LINKER:-z,pack-relative-relocs)
endif()
# A library is recorded as needed only when a symbol is taken from it (no
# loading at start for nothing), and the dynamic sections are optimised.
add_link_options(-Wl,--as-needed -Wl,-O1 -Wl,-z,keep-text-section-prefix)

# Inline functions stay inside the library that uses them, and a library calls
# its own functions directly: fewer exported symbols and relocations for the
# loader to go through at start. Static locals of inline functions stay shared.
add_compile_options(-fvisibility-inlines-hidden -fno-semantic-interposition)

# Outside debug builds each function has a section of its own, and the linker
# puts the ones the first frame runs side by side (scripts/startup_order.sh
# lists them): the start then maps a few hundred kilobytes of our code rather
# than a page or more from every object. A function missing from the list only
# lands with the cold code.
set(NOLK_STARTUP_ORDER ${CMAKE_SOURCE_DIR}/cmake/startup_order.txt)
if(NOLK_LLD AND NOT NOLK_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-ffunction-sections>)
  add_link_options(
    $<$<NOT:$<CONFIG:Debug>>:LINKER:--symbol-ordering-file=${NOLK_STARTUP_ORDER},--no-warn-symbol-ordering>)
endif()

# Small debug info keeps the link and ccache fast.
add_compile_options($<$<CONFIG:Debug>:-g1>)

if(NOLK_SANITIZE)
  # Of the undefined-behaviour checks, three that cost a fifth of a source's
  # compile time between them, for little that AddressSanitizer and the
  # other checks leave: misaligned loads and stores (which x86-64 performs),
  # pointer arithmetic that wraps around (an access through such a pointer is
  # still caught out of bounds), and the dynamic type behind a member access or
  # a static downcast (a freed object is caught as a use after free). Null,
  # bounds, shifts, signed overflow, bool and enum loads, a missing return and
  # the rest stay checked.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment,pointer-overflow,vptr
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # clang's check of a call through a function pointer of another type puts a
  # type signature before each function, which clang 14 cannot lay out in a
  # coroutine's split parts ("Cannot represent a difference across sections").
  # GCC has no such check; the rest of UBSan stays on.
  add_compile_options($<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function>)
  add_link_options(-fsanitize=address,undefined)
  # What sources test for: GCC names it __SANITIZE_ADDRESS__, clang 14 only
  # answers __has_feature(address_sanitizer), which GCC 12 lacks.
  add_compile_definitions(NOLK_ADDRESS_SANITIZER)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang links its sanitizers' runtime into executables only, so a library
    # linked with -z defs would miss its symbols: the shared runtime, as GCC
    # links it, found beside the compiler.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
      OUTPUT_VARIABLE _asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_asan_runtime_dir ${_asan_runtime} DIRECTORY)
    add_link_options(-shared-libasan LINKER:-rpath,${_asan_runtime_dir})
  endif()
  # Sanitized links are memory-hungry: one at a time.
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS nolk_link=1)
  set(CMAKE_JOB_POOL_LINK nolk_link)
endif()

# The helpers over Qt WebEngine are built without the sanitizers: the web
# engine reports inside itself at exit, and they link nothing of ours that is
# built with them. Called in such a helper's folder, before its targets.
function(nolk_folder_without_sanitizers)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_directory_property(options ${property})
    list(FILTER options EXCLUDE REGEX "sanitize")
    set_directory_properties(PROPERTIES ${property} "${options}")
  endforeach()
endfunction()
