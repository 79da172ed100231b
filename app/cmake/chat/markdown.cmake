# the markdown reader: the pre-passes over reply text, the formula pre-pass,
# HTML's entities and comments, md4c's blocks of a reply and their streamed
# update, and the one call into md4c that every reader (replies, minutes,
# the interpretation column) goes through with its dialect's flags
include(${CMAKE_SOURCE_DIR}/cmake/NolkMd4c.cmake)
target_sources(app_core PRIVATE
  markdown/markdown_parser.h
  markdown/markdown_parser.cpp
  markdown/chat_markdown_latex.h
  markdown/chat_markdown_latex.cpp
  markdown/markdown_entities.h
  markdown/markdown_entities.cpp
  markdown/markdown_entity_table.inc
  markdown/markdown_html_comments.h
  markdown/markdown_html_comments.cpp
  markdown/chat_markdown_document.h
  markdown/chat_markdown_document.cpp
  markdown/chat_markdown_long_paragraphs.h
  markdown/chat_markdown_long_paragraphs.cpp
  markdown/chat_markdown_sanitize.h
  markdown/chat_markdown_sanitize.cpp
)
# md4c.h is in markdown_parser.h; only app_core calls into the library.
target_link_libraries(app_core PRIVATE Nolk::md4c)
target_include_directories(App SYSTEM PRIVATE $<TARGET_PROPERTY:Nolk::md4c,INTERFACE_INCLUDE_DIRECTORIES>)
