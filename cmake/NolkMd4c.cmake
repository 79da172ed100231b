# md4c, Debian's libmd4c-dev, as the imported target Nolk::md4c: the one
# place that finds it, for the app and the fuzzing project alike.
if(NOT TARGET Nolk::md4c)
  find_library(NOLK_MD4C_LIBRARY md4c REQUIRED)
  find_path(NOLK_MD4C_INCLUDE_DIR md4c.h REQUIRED)
  add_library(Nolk::md4c UNKNOWN IMPORTED)
  set_target_properties(Nolk::md4c PROPERTIES
    IMPORTED_LOCATION ${NOLK_MD4C_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${NOLK_MD4C_INCLUDE_DIR})
endif()
