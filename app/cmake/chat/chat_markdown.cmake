# chat markdown: the markdown view of a reply with its lists, tables and
# images, the minutes styles it shares, and the line-break-keeping selection
# container, over the markdown reader (markdown.cmake)
target_sources(app_core PRIVATE
  utils/source_icon_tags.h
  utils/source_icon_tags.cpp
)
target_sources(App PRIVATE
  widgets/business/markdown/chat_markdown.h
  widgets/business/markdown/chat_markdown.cpp
  widgets/business/markdown/chat_markdown_image.h
  widgets/business/markdown/chat_markdown_image.cpp
  widgets/business/markdown/chat_markdown_list.h
  widgets/business/markdown/chat_markdown_list.cpp
  widgets/business/markdown/chat_markdown_math.h
  widgets/business/markdown/chat_markdown_math.cpp
  widgets/business/markdown/chat_markdown_table.h
  widgets/business/markdown/chat_markdown_table.cpp
  widgets/business/markdown/chat_markdown_warm_up.h
  widgets/business/markdown/chat_markdown_warm_up.cpp
  widgets/business/markdown/line_break_selection_container.h
  widgets/business/markdown/line_break_selection_container.cpp
  widgets/business/markdown/meeting_minutes_m08_markdown_styles.h
  widgets/business/markdown/meeting_minutes_m08_markdown_styles.cpp
)

# formulas: KaTeX (Debian's libjs-katex, with mhchem) in Qt's JavaScript
# engine, in a library opened at the first formula (libapp_katex.so); its
# modules are compiled to bytecode here, so that the first formula does not
# compile 600 KB of JavaScript. The HTML it lays out is painted by app_core.
find_package(Qt6 REQUIRED COMPONENTS Qml QmlTools)
set(NOLK_KATEX_DIR /usr/share/javascript/katex)
foreach(file katex.mjs contrib/mhchem.mjs)
  if(NOT EXISTS ${NOLK_KATEX_DIR}/${file})
    message(FATAL_ERROR "formulas need ${NOLK_KATEX_DIR}/${file}: install libjs-katex (scripts/setup.sh)")
  endif()
endforeach()
set(katex_js_dir ${CMAKE_CURRENT_BINARY_DIR}/nolk_katex)
file(MAKE_DIRECTORY ${katex_js_dir})
# Debian's mhchem module imports KaTeX by the path it was built at; ours sits beside it.
add_custom_command(OUTPUT ${katex_js_dir}/katex.mjs ${katex_js_dir}/mhchem.mjs ${katex_js_dir}/nolk_katex.mjs
  COMMAND ${CMAKE_COMMAND} -E copy ${NOLK_KATEX_DIR}/katex.mjs ${katex_js_dir}/katex.mjs
  COMMAND ${CMAKE_COMMAND} -DIN=${NOLK_KATEX_DIR}/contrib/mhchem.mjs -DOUT=${katex_js_dir}/mhchem.mjs
          -P ${CMAKE_SOURCE_DIR}/cmake/katex_mhchem_import.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/services/math/nolk_katex.mjs ${katex_js_dir}/nolk_katex.mjs
  DEPENDS ${NOLK_KATEX_DIR}/katex.mjs ${NOLK_KATEX_DIR}/contrib/mhchem.mjs services/math/nolk_katex.mjs
          ${CMAKE_SOURCE_DIR}/cmake/katex_mhchem_import.cmake
  VERBATIM)
set(katex_bytecode)
foreach(name katex mhchem nolk_katex)
  set(out ${katex_js_dir}/${name}_mjs.cpp)
  # qmlcachegen reports KaTeX's forward references as it compiles; they are KaTeX's own.
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E env QT_LOGGING_RULES=qt.qml.compiler=false
            $<TARGET_FILE:Qt6::qmlcachegen> --bare --resource-path /nolk_katex/${name}.mjs -o ${out}
            ${katex_js_dir}/${name}.mjs
    DEPENDS ${katex_js_dir}/${name}.mjs Qt6::qmlcachegen
    VERBATIM)
  list(APPEND katex_bytecode ${out})
endforeach()
set_source_files_properties(${katex_bytecode} PROPERTIES
  GENERATED TRUE SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -w)
nolk_add_module(app_katex LAYER CORE
  SOURCES services/math/katex_module.h services/math/katex_engine.cpp ${katex_bytecode}
  LIBS runtime Qt6::Qml
  BUILT_WITH App)
# The engine opens a module by its file name, so the sources sit beside the bytecode.
qt_add_resources(app_katex nolk_katex_js
  PREFIX /nolk_katex
  BASE ${katex_js_dir}
  FILES ${katex_js_dir}/katex.mjs ${katex_js_dir}/mhchem.mjs ${katex_js_dir}/nolk_katex.mjs)
target_sources(app_core PRIVATE
  services/math/katex_module.h
  services/math/katex_html.h
  services/math/katex_html.cpp
  services/math/katex_layout.h
  services/math/katex_layout.cpp
  services/math/katex_painter.h
  services/math/katex_painter.cpp
  services/math/math_formula_renderer.h
  services/math/math_formula_renderer.cpp
)
