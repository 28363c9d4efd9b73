# quillet_add_loadable_library(<target> OUTPUT_NAME <name> SOURCES <src...> MAP <version script>
#                              [LIBS <lib...>] [PRIVATE_INCLUDES <dir...>])
# A shared library that is loaded by name at run time (a stand-in for a Windows library or a
# plug-in): hidden visibility, only the entries of its version script exported, and built
# into the one folder that the loader searches in the build tree, lib/quillet, which is also
# where it is installed beside the programs' bin/.
set(QUILLET_LIBRARY_DIR ${PROJECT_BINARY_DIR}/lib/quillet)
function(quillet_add_loadable_library target)
  cmake_parse_arguments(L "" "OUTPUT_NAME;MAP" "SOURCES;LIBS;PRIVATE_INCLUDES" ${ARGN})
  if(NOT L_OUTPUT_NAME OR NOT L_MAP OR NOT L_SOURCES)
    message(FATAL_ERROR "quillet_add_loadable_library(${target}): OUTPUT_NAME, MAP and SOURCES are required")
  endif()
  get_filename_component(_map ${L_MAP} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${target} SHARED ${L_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${L_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${QUILLET_LIBRARY_DIR})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${L_PRIVATE_INCLUDES})
  target_link_libraries(${target} PRIVATE ${L_LIBS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${_map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
  set_property(GLOBAL APPEND PROPERTY QUILLET_LOADABLE_LIBRARIES ${target})
endfunction()
