# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS): a
# package whose postinst and postrm do nothing but call ldconfig (CPack's own,
# for the libraries) loses them. The library packages refresh the loader's
# cache through the ldconfig trigger (triggers), as Debian's do.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(dir ${deb}.unpacked)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND dpkg-deb -R ${deb} ${dir} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  set(dropped FALSE)
  foreach(script postinst postrm)
    set(file ${dir}/DEBIAN/${script})
    if(EXISTS ${file})
      file(READ ${file} text)
      # What is left once comments, "set -e", blank lines and the ldconfig
      # call are gone.
      string(REGEX REPLACE "#[^\n]*" "" rest "${text}")
      string(REGEX REPLACE "set -e|ldconfig|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|fi|[ \t\n]" "" rest "${rest}")
      if(rest STREQUAL "" AND text MATCHES "ldconfig")
        file(REMOVE ${file})
        set(dropped TRUE)
      endif()
    endif()
  endforeach()
  if(dropped)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${dir} ${deb}
                    RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
    endif()
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()
