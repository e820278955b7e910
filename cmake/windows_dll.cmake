enable_language(RC)

# Quillmar.dll: no lib prefix, a RUNTIME artefact in <outdir> beside its
# import library and its module-definition file, with a version resource,
# and nothing to load beyond the system's DLLs (KERNEL32, msvcrt, WS2_32):
# the GCC runtime, the C++ library and winpthread are linked in.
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
  # The module-definition file lets MSVC users make an import library (lib /def).
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--output-def,${CMAKE_BINARY_DIR}/${outdir}/Quillmar.def)
  target_link_libraries(${target}_static INTERFACE ws2_32)
endfunction()
