# quillet_add_version_block(<target> [VERSION a.b.c.d] [PRODUCT_VERSION a.b.c.d]
#     [DESCRIPTION text] [ORIGINAL_FILENAME name] [INTERNAL_NAME name] [COMPANY text]
#     [PRODUCT text] [COPYRIGHT text] [COMMENTS text] [FILE_VERSION_TEXT text]
#     [PRODUCT_VERSION_TEXT text])
# Puts a version block (the Windows VS_VERSIONINFO layout) into the section
# ".quillet_version" of a program or shared library, written at build time.
# VERSION defaults to the project's version, PRODUCT_VERSION to VERSION; the texts of
# "FileVersion" and "ProductVersion" default to those versions as a.b.c.d; the
# "OriginalFilename" to the target's file name, the "InternalName" to its base name, the
# "FileDescription" to the target's name. Call it once a target.
set(QUILLET_VERSION_COMPANY "Morvane Software")
function(quillet_add_version_block target)
  cmake_parse_arguments(V ""
    "VERSION;PRODUCT_VERSION;DESCRIPTION;ORIGINAL_FILENAME;INTERNAL_NAME;COMPANY;PRODUCT;COPYRIGHT;COMMENTS;FILE_VERSION_TEXT;PRODUCT_VERSION_TEXT"
    "" ${ARGN})
  if(V_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillet_add_version_block(${target}): unknown arguments ${V_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(_kind app)
  elseif(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
    set(_kind dll)
  else()
    message(FATAL_ERROR "quillet_add_version_block(${target}): only programs and shared libraries carry a block")
  endif()

  if(NOT DEFINED V_VERSION)
    set(V_VERSION ${PROJECT_VERSION})
  endif()
  # a.b.c.d, missing parts 0
  foreach(_v VERSION PRODUCT_VERSION)
    if(DEFINED V_${_v})
      if(NOT V_${_v} MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
        message(FATAL_ERROR "quillet_add_version_block(${target}): ${_v} ${V_${_v}} is not a.b.c.d")
      endif()
      string(REPLACE "." ";" _parts ${V_${_v}})
      list(LENGTH _parts _n)
      while(_n LESS 4)
        list(APPEND _parts 0)
        math(EXPR _n "${_n} + 1")
      endwhile()
      list(JOIN _parts "." V_${_v})
    endif()
  endforeach()
  if(NOT DEFINED V_PRODUCT_VERSION)
    set(V_PRODUCT_VERSION ${V_VERSION})
  endif()
  if(NOT V_FILE_VERSION_TEXT)
    set(V_FILE_VERSION_TEXT ${V_VERSION})
  endif()
  if(NOT V_PRODUCT_VERSION_TEXT)
    set(V_PRODUCT_VERSION_TEXT ${V_PRODUCT_VERSION})
  endif()
  if(NOT V_COMPANY)
    set(V_COMPANY ${QUILLET_VERSION_COMPANY})
  endif()
  if(NOT V_PRODUCT)
    set(V_PRODUCT ${PROJECT_NAME})
  endif()
  if(NOT V_DESCRIPTION)
    set(V_DESCRIPTION ${target})
  endif()
  if(NOT V_COPYRIGHT)
    set(V_COPYRIGHT "Copyright (C) ${V_COMPANY}")
  endif()
  if(NOT V_ORIGINAL_FILENAME)
    set(V_ORIGINAL_FILENAME "$<TARGET_FILE_NAME:${target}>")
  endif()
  if(NOT V_INTERNAL_NAME)
    set(V_INTERNAL_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
  endif()

  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND quillet_versiongen ${_out} ${V_VERSION} ${V_PRODUCT_VERSION} ${_kind}
      "CompanyName=${V_COMPANY}"
      "FileDescription=${V_DESCRIPTION}"
      "FileVersion=${V_FILE_VERSION_TEXT}"
      "InternalName=${V_INTERNAL_NAME}"
      "LegalCopyright=${V_COPYRIGHT}"
      "OriginalFilename=${V_ORIGINAL_FILENAME}"
      "ProductName=${V_PRODUCT}"
      "ProductVersion=${V_PRODUCT_VERSION_TEXT}"
      "Comments=${V_COMMENTS}"
    DEPENDS quillet_versiongen
    COMMENT "Version block of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_out})
endfunction()
