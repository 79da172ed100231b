# chat markdown: the pre-passes over reply text, the formula pre-pass, md4c's
# blocks of a reply and their streamed update, the markdown view with its
# lists, tables and images, the minutes styles it shares, and the
# line-break-keeping selection container
target_sources(app_core PRIVATE
  utils/markdown_entities.h
  utils/markdown_entities.cpp
  utils/markdown_html_comments.h
  utils/markdown_html_comments.cpp
)
target_sources(App PRIVATE
  widgets/business/chat_markdown.h
  widgets/business/chat_markdown.cpp
  widgets/business/chat_markdown_document.h
  widgets/business/chat_markdown_document.cpp
  widgets/business/chat_markdown_image.h
  widgets/business/chat_markdown_image.cpp
  widgets/business/chat_markdown_latex.h
  widgets/business/chat_markdown_latex.cpp
  widgets/business/chat_markdown_list.h
  widgets/business/chat_markdown_list.cpp
  widgets/business/chat_markdown_sanitize.h
  widgets/business/chat_markdown_sanitize.cpp
  widgets/business/chat_markdown_table.h
  widgets/business/chat_markdown_table.cpp
  widgets/business/line_break_selection_container.h
  widgets/business/line_break_selection_container.cpp
  widgets/business/meeting_minutes_m08_markdown_styles.h
  widgets/business/meeting_minutes_m08_markdown_styles.cpp
)
find_library(NOLK_MD4C_LIBRARY md4c REQUIRED)
find_path(NOLK_MD4C_INCLUDE_DIR md4c.h REQUIRED)
target_include_directories(App SYSTEM PRIVATE ${NOLK_MD4C_INCLUDE_DIR})
target_link_libraries(App PRIVATE ${NOLK_MD4C_LIBRARY})
