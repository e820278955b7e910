# Quillmar.dll: no lib prefix, a RUNTIME artefact in <outdir> beside its
# import library and its module-definition files, with a version resource,
# and nothing to load beyond the system's DLLs (KERNEL32, msvcrt, WS2_32):
# the GCC runtime, the C++ library and winpthread are linked in.
#
# The exports are the functions the headers mark for export (QUILLMAR_API in
# quillmar.h; QM_API in quillmar_printer.h, the current build only), by their
# plain names. Those of quillmar.h keep fixed ordinals, 1 to 28 (1 to 21 in
# the earlier build) in the order of their names, whatever else the DLL
# exports; the printer object's functions follow. Beside the DLL, one
# module-definition file per header, from which MSVC users make import
# libraries (lib /def:...): Quillmar.def (quillmar.h) and, in the current
# build, Quillmar_printer.def (quillmar_printer.h).
#
# Run as a script (cmake -DEXPORTS=... -DOUTDIR=... -P windows_dll.cmake), this
# file splits the linker's list of every export into those two files.

if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS ${EXPORTS} lines REGEX "^[ \t]+[A-Za-z_]")
  set(plain "LIBRARY \"Quillmar.dll\"\nEXPORTS\n")
  set(printer "${plain}")
  set(printer_count 0)
  foreach(line ${lines})
    if(line MATCHES "^[ \t]+qm_")
      string(APPEND printer "${line}\n")
      math(EXPR printer_count "${printer_count} + 1")
    else()
      string(APPEND plain "${line}\n")
    endif()
  endforeach()
  # Written only when changed, so that nothing that depends on them is
  # rebuilt for nothing.
  file(CONFIGURE OUTPUT ${OUTDIR}/Quillmar.def CONTENT "${plain}" @ONLY)
  if(printer_count GREATER 0)
    file(CONFIGURE OUTPUT ${OUTDIR}/Quillmar_printer.def CONTENT "${printer}" @ONLY)
  else()
    file(REMOVE ${OUTDIR}/Quillmar_printer.def)
  endif()
  return()
endif()

enable_language(RC)

# quillmar_windows_dll(<target> <outdir> <version>), called by
# quillmar_library() in library/CMakeLists.txt, whose `build` (CURRENT or
# EARLIER) names the version script that lists the functions of quillmar.h
# for that build.
function(quillmar_windows_dll target outdir version)
  string(REPLACE "." "," QUILLMAR_RC_COMMAS ${version})
  set(QUILLMAR_RC_VERSION ${version})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/platform/version_win32.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${outdir}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${outdir})
  target_link_libraries(${target} PRIVATE ws2_32)

  # The ordinals of quillmar.h's functions, from the names of the build's
  # version script, sorted as the linker sorts export names (by byte).
  if(NOT build MATCHES "^(CURRENT|EARLIER)$")
    message(FATAL_ERROR "quillmar_windows_dll: no build (CURRENT or EARLIER) for ${target}")
  endif()
  string(TOLOWER ${build} map)
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/exports/${map}.map.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
  # The global names of the node that ends in `local: *;` (the SONAME's
  # node): quillmar.h's functions. Nodes of other interfaces are skipped.
  file(READ ${map} script)
  string(FIND "${script}" "local:" to)
  if(to LESS 0)
    message(FATAL_ERROR "${map}: no node with a local: list")
  endif()
  string(SUBSTRING "${script}" 0 ${to} script)
  string(FIND "${script}" "global:" from REVERSE)
  if(from LESS 0)
    message(FATAL_ERROR "${map}: no global: list before local:")
  endif()
  math(EXPR from "${from} + 7")
  string(SUBSTRING "${script}" ${from} -1 names)
  string(REGEX REPLACE "[ \t\r\n]+" "" names "${names}")
  string(REGEX REPLACE ";$" "" names "${names}")
  foreach(name ${names})
    if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR name MATCHES "^qm_")
      message(FATAL_ERROR "${map}: '${name}' in the global: list of quillmar.h's node")
    endif()
  endforeach()
  list(SORT names)
  set(ordinals "LIBRARY \"Quillmar.dll\"\nEXPORTS\n")
  set(ordinal 0)
  foreach(name ${names})
    math(EXPR ordinal "${ordinal} + 1")
    string(APPEND ordinals "    ${name} @${ordinal}\n")
  endforeach()
  set(ordinals_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_ordinals.def)
  file(CONFIGURE OUTPUT ${ordinals_file} CONTENT "${ordinals}" @ONLY)
  target_sources(${target} PRIVATE ${ordinals_file})

  # Every export as the linker made them, then split per header.
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.def)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--output-def,${exports})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXPORTS=${exports} -DOUTDIR=${CMAKE_BINARY_DIR}/${outdir}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    VERBATIM)
  target_link_libraries(${target}_static INTERFACE ws2_32)
endfunction()
