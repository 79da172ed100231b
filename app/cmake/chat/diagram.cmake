# chat diagrams: the client of the diagram renderer, a helper process of our
# own over Qt WebEngine (nolk_diagram_renderer/, never linked here), with its
# pictures kept on disk by source, style, scale and Mermaid's pinned version,
# the least recently used going past the folder's size
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/npm-packages.txt mermaid_line REGEX "^mermaid ")
string(REGEX MATCH "^mermaid ([^ ]+)" _ "${mermaid_line}")
set(NOLK_MERMAID_VERSION ${CMAKE_MATCH_1} CACHE INTERNAL "the pinned Mermaid of scripts/npm-packages.txt")
target_sources(app_core PRIVATE
  services/diagram/diagram_disk_cache.h
  services/diagram/diagram_disk_cache.cpp
  services/diagram/diagram_renderer.h
  services/diagram/diagram_renderer.cpp
)
set_source_files_properties(services/diagram/diagram_renderer.cpp PROPERTIES
  COMPILE_DEFINITIONS NOLK_MERMAID_VERSION="${NOLK_MERMAID_VERSION}")
