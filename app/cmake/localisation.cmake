# localisation: the accessor S, the message lookup and the compiled catalogues.
# tools/l10n_gen checks the catalogue data (l10n/, see its README.md) and
# writes the accessor's members and one compiled table per locale into the
# build tree. The counts below are checked on every run.
target_sources(app_core PRIVATE
  generated/l10n/l10n.h
  generated/l10n/l10n.cpp
  generated/l10n/l10n_lookup.h
  generated/l10n/l10n_lookup.cpp
  generated/intl/messages_all.h
  generated/intl/messages_all.cpp
  generated/intl/message_lookup.h
  generated/intl/message_lookup.cpp
  generated/intl/message_keys.h
  generated/intl/compiled_catalogue.h
  generated/intl/intl_locale.h
  generated/intl/intl_locale.cpp
)
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(app_core PRIVATE ICU::uc)
# A copy of the data can stand in for l10n/ while a locale is half written.
set(NOLK_L10N_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/l10n CACHE PATH "The message catalogue data folder")
file(GLOB_RECURSE NOLK_L10N_DATA CONFIGURE_DEPENDS ${NOLK_L10N_DATA_DIR}/*.txt ${NOLK_L10N_DATA_DIR}/*.pinned
     ${NOLK_L10N_DATA_DIR}/*.keys)
file(GLOB NOLK_L10N_AREAS CONFIGURE_DEPENDS ${NOLK_L10N_DATA_DIR}/zh_CN/*.txt)
set(NOLK_L10N_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(NOLK_L10N_OUTPUTS ${NOLK_L10N_OUT}/l10n/l10n_members.inc ${NOLK_L10N_OUT}/intl/message_keys.cpp)
foreach(area_file IN LISTS NOLK_L10N_AREAS)
  get_filename_component(area ${area_file} NAME_WE)
  list(APPEND NOLK_L10N_OUTPUTS ${NOLK_L10N_OUT}/l10n/l10n_${area}.cpp)
endforeach()
foreach(locale zh_CN ar_AE en_US es_MX fil_PH id_ID ja_JP ko_KR th_TH vi_VN zh_HK)
  list(APPEND NOLK_L10N_OUTPUTS ${NOLK_L10N_OUT}/intl/messages_${locale}.cpp)
endforeach()
add_custom_command(
  OUTPUT ${NOLK_L10N_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:l10n_gen>
          --data ${NOLK_L10N_DATA_DIR}
          --out ${NOLK_L10N_OUT}
          --expect keys=3293,plain=3089,parameterised=204,getters=2034,methods=147,catalogueOnly=1112
  DEPENDS l10n_gen ${NOLK_L10N_DATA}
  COMMENT "Checking the message catalogues and generating the accessor"
  VERBATIM)
target_sources(app_core PRIVATE ${NOLK_L10N_OUTPUTS})
# Each compiled table has the same internal names, and each is large alone.
set_source_files_properties(${NOLK_L10N_OUTPUTS} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# A table's texts are one literal, longer than clang's pedantic mode expects
# of any compiler; both compilers take it.
set_source_files_properties(${NOLK_L10N_OUTPUTS} PROPERTIES
  COMPILE_OPTIONS $<$<CXX_COMPILER_ID:Clang>:-Wno-overlength-strings>)
