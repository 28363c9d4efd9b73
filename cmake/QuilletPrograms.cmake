# quillet_add_program(<target> SOURCES <src...> [LIBS <lib...>]
#                     [GUI DESKTOP_NAME <name> DESKTOP_COMMENT <text> [DESKTOP_CATEGORIES <c;...>]]
#                     [COMPONENT <name>])
# A program that `cmake --install` puts in bin/. The stand-in and plug-in libraries go to
# lib/quillet (see quillet_install_loadable_libraries), where the loader finds them from
# <program folder>/../lib/quillet, so an installed tree works wherever it is copied (the
# folders are fixed, not GNUInstallDirs', for that reason). A GUI
# program also gets share/applications/<target>.desktop. A COMPONENT other than the
# default one is left out of a plain install (for programs that only the tests install).
function(quillet_add_program target)
  cmake_parse_arguments(P "GUI" "DESKTOP_NAME;DESKTOP_COMMENT;COMPONENT" "SOURCES;LIBS;DESKTOP_CATEGORIES"
    ${ARGN})
  if(NOT P_SOURCES)
    message(FATAL_ERROR "quillet_add_program(${target}): SOURCES is required")
  endif()
  if(P_GUI AND (NOT P_DESKTOP_NAME OR NOT P_DESKTOP_COMMENT))
    message(FATAL_ERROR "quillet_add_program(${target}): a GUI program needs DESKTOP_NAME and DESKTOP_COMMENT")
  endif()
  if(NOT P_GUI AND (P_DESKTOP_NAME OR P_DESKTOP_COMMENT OR P_DESKTOP_CATEGORIES))
    message(FATAL_ERROR "quillet_add_program(${target}): desktop entries are for GUI programs")
  endif()
  set(_component Programs)
  set(_exclude "")
  if(P_COMPONENT)
    set(_component ${P_COMPONENT})
    set(_exclude EXCLUDE_FROM_ALL)
  endif()

  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  # Any library of ours it links is found beside the stand-ins, never in the build tree.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/quillet")
  install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT ${_component} ${_exclude})

  if(P_GUI)
    if(NOT P_DESKTOP_CATEGORIES)
      set(P_DESKTOP_CATEGORIES AudioVideo Audio)
    endif()
    list(JOIN P_DESKTOP_CATEGORIES ";" _categories)
    set(_desktop ${CMAKE_CURRENT_BINARY_DIR}/${target}.desktop)
    file(GENERATE OUTPUT ${_desktop} CONTENT "[Desktop Entry]
Type=Application
Name=${P_DESKTOP_NAME}
Comment=${P_DESKTOP_COMMENT}
Exec=${target}
TryExec=${target}
Terminal=false
Categories=${_categories};
")
    install(FILES ${_desktop} DESTINATION share/applications
      COMPONENT ${_component} ${_exclude})
  endif()
endfunction()

# Installs every library made with quillet_add_loadable_library into lib/quillet. Called
# once, after every directory is added, so that libraries of any area are included.
function(quillet_install_loadable_libraries)
  get_property(_all GLOBAL PROPERTY QUILLET_LOADABLE_LIBRARIES)
  # The tests' own stand-ins stay in the build tree.
  set(_libraries "")
  foreach(_library ${_all})
    get_target_property(_dir ${_library} SOURCE_DIR)
    if(NOT _dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      list(APPEND _libraries ${_library})
    endif()
  endforeach()
  foreach(_library ${_libraries})
    set_target_properties(${_library} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endforeach()
  if(_libraries)
    install(TARGETS ${_libraries} LIBRARY DESTINATION lib/quillet COMPONENT Programs)
  endif()
  # Their file names, one a line, for the test that checks an installed tree.
  set(_names "")
  foreach(_library ${_libraries})
    string(APPEND _names "$<TARGET_FILE_NAME:${_library}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/loadable-libraries.txt CONTENT "${_names}")
endfunction()
