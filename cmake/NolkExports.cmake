# The shipped App and app_core export only the symbols that another binary of
# the build uses. They define about 22,000 symbols and other binaries take
# about 6,700 of them; the loader pages through the symbol tables of every
# library it searches, so the unused rest cost each start some two megabytes.
# The list is worked out at build time from the objects of every other target
# (cmake/used_symbols.py), so it cannot go stale. Each library is linked twice
# from the same objects: with every symbol into bin/link/, which the other
# targets link against (their objects may wait for it), and once every object
# of the build is compiled, with the list into bin/, where the binaries look
# first at run time. Targets left out of the build (EXCLUDE_FROM_ALL, such as
# the screenshot tools of a test build) are not read: they find the library
# with every symbol in bin/link/ only if the shipped one is missing.
option(NOLK_EXPORT_USED_SYMBOLS_ONLY "App and app_core export only the symbols other binaries use" ON)
find_package(Python3 COMPONENTS Interpreter)
set(NOLK_EXPORTS_LISTED OFF)
if(NOLK_EXPORT_USED_SYMBOLS_ONLY AND Python3_Interpreter_FOUND AND CMAKE_NM)
  set(NOLK_EXPORTS_LISTED ON)
endif()
set(NOLK_EXPORTS_DIR ${CMAKE_BINARY_DIR}/exported_symbols)

# nolk_ship_with_used_exports(library): in the library's own folder, so that
# the targets it links are visible. The link-stage library moves to bin/link/;
# <library>_shipped links its objects again into bin/ under the same name.
function(nolk_ship_with_used_exports library)
  if(NOT NOLK_EXPORTS_LISTED)
    return()
  endif()
  set(script ${NOLK_EXPORTS_DIR}/${library}.map)
  set_target_properties(${library} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/link)
  set(shipped ${library}_shipped)
  add_library(${shipped} SHARED $<TARGET_OBJECTS:${library}>)
  set_target_properties(${shipped} PROPERTIES OUTPUT_NAME ${library} LINKER_LANGUAGE CXX AUTOMOC OFF AUTORCC OFF AUTOUIC OFF
    LINK_DEPENDS "$<TARGET_PROPERTY:${library},LINK_DEPENDS>;${script}")
  target_link_libraries(${shipped} PRIVATE $<TARGET_PROPERTY:${library},LINK_LIBRARIES>)
  target_link_options(${shipped} PRIVATE $<TARGET_PROPERTY:${library},LINK_OPTIONS>
    LINKER:--version-script=${script})
  # The listing is defined once every target is (nolk_list_used_exports).
  add_dependencies(${shipped} ${library}_exports)
  # A build of one target links the link-stage library but not the shipped
  # one: the stale copy goes, so that binaries load the fresh one from bin/link/
  # until the next whole build links the shipped one again.
  set(shipped_file ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${CMAKE_SHARED_LIBRARY_PREFIX}${library}${CMAKE_SHARED_LIBRARY_SUFFIX})
  add_custom_command(TARGET ${library} POST_BUILD COMMAND ${CMAKE_COMMAND} -E rm -f ${shipped_file} VERBATIM)
endfunction()

function(_nolk_collect_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _nolk_collect_targets(${subdirectory} nested)
    list(APPEND targets ${nested})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# nolk_list_used_exports(library...): at the end of the top folder, after
# every target is defined: writes each library's version script from the
# objects of every other target that is built. What the library defines is
# read from its link-stage file, which holds the static libraries it takes in.
function(nolk_list_used_exports)
  if(NOT NOLK_EXPORTS_LISTED)
    return()
  endif()
  _nolk_collect_targets(${CMAKE_SOURCE_DIR} all_targets)
  set(readers)
  foreach(target IN LISTS all_targets)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(excluded OR target MATCHES "_shipped$"
       OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    # The test programs (and the demo gateway among them) load the link-stage
    # copies first and are not read: a build of the program alone (scripts/run.sh)
    # then links the shipped ones without compiling the tests. Their static
    # libraries are read, for the benchmarks that take them in.
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(source_dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)" AND type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN/link;$ORIGIN")
      continue()
    endif()
    list(APPEND readers ${target})
  endforeach()
  set(files)
  foreach(library IN LISTS ARGN)
    set(lists)
    set(objects)
    foreach(target IN LISTS readers)
      if(NOT target STREQUAL library)
        set(list_file ${NOLK_EXPORTS_DIR}/${library}/${target}.objects)
        file(GENERATE OUTPUT ${list_file} CONTENT "$<JOIN:$<TARGET_OBJECTS:${target}>,\n>\n")
        list(APPEND lists ${list_file})
        list(APPEND objects "$<TARGET_OBJECTS:${target}>")
      endif()
    endforeach()
    set(script ${NOLK_EXPORTS_DIR}/${library}.map)
    set(stamp ${NOLK_EXPORTS_DIR}/${library}.stamp)
    # The script is a by-product written only when it changes: a build whose
    # exports stay the same does not link the shipped library again.
    add_custom_command(OUTPUT ${stamp} BYPRODUCTS ${script}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/used_symbols.py ${CMAKE_NM} ${script} $<TARGET_FILE:${library}> ${lists}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/used_symbols.py ${library} ${objects}
      COMMENT "Listing the symbols other binaries use of ${library}" VERBATIM)
    add_custom_target(${library}_exports DEPENDS ${stamp})
    list(APPEND files $<TARGET_FILE_NAME:${library}>)
  endforeach()
  if(NOLK_BUILD_TESTS)
    add_test(NAME exported_symbols COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/used_symbols.py --check
      ${CMAKE_NM} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${files})
    set_tests_properties(exported_symbols PROPERTIES LABELS unit)
  endif()
endfunction()
