# Checks the built program: it imports exactly the library's 25 functions it
# uses, and qm_list_devices for its port list, and without a display it says
# how to run it instead of aborting.
#   cmake -DPROGRAM=<Exemplo_Quillmar> -DLIBRARY=<libQuillmar.so> -P check_program.cmake
cmake_minimum_required(VERSION 3.25)
set(expected
  AbrePortaSerial FechaPortaSerial AbreSocket FechaSocket AcionaGuilhotina Abre_Gaveta
  ImprimeAutoTeste ImprimeLogoNV Le_Status Le_Status_Gaveta Le_VersaoDLL strlen1 ComandoTx
  ImprimeTexto ImprimeTextoLF ImprimeTexto180 ImprimeTextoInvertido ImprimeTxFormatado
  ImprimeCodigoBarras_C ImprimeCode128C ImprimeCode128_C ImprimeQRCODE_M1 ImprimeQRCODE_M2
  ImprimePDF417_M2 ImprimeDataMatrix_M2 qm_list_devices)

execute_process(COMMAND nm -D --defined-only --without-symbol-versions --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE exports RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
execute_process(COMMAND nm -D --undefined-only --without-symbol-versions --format=just-symbols ${PROGRAM}
                OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()
string(REPLACE "\n" ";" exports "${exports}")
string(REPLACE "\n" ";" imports "${imports}")
set(from_library "")
foreach(sym IN LISTS imports)
  if(sym IN_LIST exports)
    list(APPEND from_library ${sym})
  endif()
endforeach()
list(SORT from_library)
list(SORT expected)
if(NOT from_library STREQUAL expected)
  message(FATAL_ERROR "imports from the library:\n  ${from_library}\nexpected:\n  ${expected}")
endif()

# Without a display.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          ${PROGRAM}
  RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 20)
if(NOT rc EQUAL 2 OR NOT err MATCHES "xvfb-run")
  message(FATAL_ERROR "without a display: status ${rc}, said:\n${err}")
endif()
message(STATUS "imports: ${from_library}")
