# code highlighting: tree-sitter and the grammars the set-up fetched from npm
# (scripts/npm-packages.txt), in a library opened on the first code block.
# Without the grammars the library knows no language and code shows plain.
set(NOLK_THIRD_PARTY_DIR ${CMAKE_SOURCE_DIR}/build/third-party CACHE PATH
    "where scripts/setup.sh puts the npm packages")
find_package(PkgConfig REQUIRED)
pkg_check_modules(TREE_SITTER REQUIRED IMPORTED_TARGET tree-sitter)
enable_language(C)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# The pinned version of each package.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/npm-packages.txt npm_lines REGEX "^tree-sitter-")
foreach(line IN LISTS npm_lines)
  string(REGEX MATCH "^([^ ]+) ([^ ]+)" _ ${line})
  set(npm_version_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

# language | package | grammar folder in it | entry | highlight queries, first wins
set(code_grammars
  "c|tree-sitter-c|.|tree_sitter_c|tree-sitter-c:queries/highlights.scm"
  "cpp|tree-sitter-cpp|.|tree_sitter_cpp|tree-sitter-cpp:queries/highlights.scm,tree-sitter-c:queries/highlights.scm"
  "python|tree-sitter-python|.|tree_sitter_python|tree-sitter-python:queries/highlights.scm"
  "javascript|tree-sitter-javascript|.|tree_sitter_javascript|tree-sitter-javascript:queries/highlights.scm,tree-sitter-javascript:queries/highlights-jsx.scm"
  "typescript|tree-sitter-typescript|typescript|tree_sitter_typescript|tree-sitter-typescript:queries/highlights.scm,tree-sitter-javascript:queries/highlights.scm"
  "tsx|tree-sitter-typescript|tsx|tree_sitter_tsx|tree-sitter-typescript:queries/highlights.scm,tree-sitter-javascript:queries/highlights.scm,tree-sitter-javascript:queries/highlights-jsx.scm"
  "bash|tree-sitter-bash|.|tree_sitter_bash|tree-sitter-bash:queries/highlights.scm"
  "json|tree-sitter-json|.|tree_sitter_json|tree-sitter-json:queries/highlights.scm"
  "go|tree-sitter-go|.|tree_sitter_go|tree-sitter-go:queries/highlights.scm"
  "rust|tree-sitter-rust|.|tree_sitter_rust|tree-sitter-rust:queries/highlights.scm"
  "java|tree-sitter-java|.|tree_sitter_java|tree-sitter-java:queries/highlights.scm"
  "css|tree-sitter-css|.|tree_sitter_css|tree-sitter-css:queries/highlights.scm"
  "html|tree-sitter-html|.|tree_sitter_html|tree-sitter-html:queries/highlights.scm"
)

set(code_dir ${CMAKE_CURRENT_BINARY_DIR}/code_highlight)
file(MAKE_DIRECTORY ${code_dir})
set(grammar_entries "")
set(grammar_sources)
set(grammar_queries)
foreach(row IN LISTS code_grammars)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 language)
  list(GET fields 1 package)
  list(GET fields 2 folder)
  list(GET fields 3 entry)
  list(GET fields 4 queries)
  set(root ${NOLK_THIRD_PARTY_DIR}/npm/${package}-${npm_version_${package}})
  if(NOT EXISTS ${root}/.checked)
    continue()
  endif()
  set(src ${root}/${folder}/src)
  set(sources ${src}/parser.c)
  if(EXISTS ${src}/scanner.c)
    list(APPEND sources ${src}/scanner.c)
  endif()
  # Generated C: no warnings of ours, no sanitizer (its tables are data), each with its own headers.
  set_source_files_properties(${sources} PROPERTIES
    LANGUAGE C INCLUDE_DIRECTORIES ${src} COMPILE_OPTIONS "-w;-O1;-fno-sanitize=all")
  list(APPEND grammar_sources ${sources})
  set(text "")
  string(REPLACE "," ";" query_list "${queries}")
  foreach(query IN LISTS query_list)
    string(REPLACE ":" ";" parts "${query}")
    list(GET parts 0 query_package)
    list(GET parts 1 query_file)
    file(READ ${NOLK_THIRD_PARTY_DIR}/npm/${query_package}-${npm_version_${query_package}}/${query_file} part)
    string(APPEND text "${part}\n")
  endforeach()
  file(WRITE ${code_dir}/${language}.scm.new "${text}")
  file(COPY_FILE ${code_dir}/${language}.scm.new ${code_dir}/${language}.scm ONLY_IF_DIFFERENT)
  list(APPEND grammar_queries ${code_dir}/${language}.scm)
  string(APPEND grammar_entries "NOLK_GRAMMAR(${language}, ${entry})\n")
endforeach()
file(WRITE ${code_dir}/code_highlight_grammars.inc.new "${grammar_entries}")
file(COPY_FILE ${code_dir}/code_highlight_grammars.inc.new ${code_dir}/code_highlight_grammars.inc ONLY_IF_DIFFERENT)
if(NOT grammar_queries)
  message(STATUS "code highlighting: no grammars in ${NOLK_THIRD_PARTY_DIR}/npm (run scripts/setup.sh); code shows plain")
endif()

# The grammars are generated C of their own: built apart, without our warnings.
set(grammar_library)
if(grammar_sources)
  add_library(nolk_code_grammars STATIC ${grammar_sources})
  set_target_properties(nolk_code_grammars PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
  set(grammar_library nolk_code_grammars)
endif()
nolk_add_module(app_code_highlight LAYER CORE
  SOURCES services/code/code_highlight_module.h services/code/code_highlight_engine.cpp
  LIBS runtime PkgConfig::TREE_SITTER ${grammar_library}
  BUILT_WITH App)
target_include_directories(app_code_highlight PRIVATE ${code_dir})
set_source_files_properties(services/code/code_highlight_engine.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
if(grammar_queries)
  qt_add_resources(app_code_highlight nolk_code_highlight_queries
    PREFIX /nolk_code_highlight
    BASE ${code_dir}
    FILES ${grammar_queries})
endif()
target_sources(app_core PRIVATE
  services/code/code_highlight_module.h
  services/code/code_highlighter.h
  services/code/code_highlighter.cpp
)
