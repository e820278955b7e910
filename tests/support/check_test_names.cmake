# Lists the tests of the build (ctest -N) and fails on any name that holds a
# printed parameter value ("# GetParam() = ...", "N-byte object <...>").
#   cmake -DCTEST=<ctest> -DDIR=<build dir> -P check_test_names.cmake
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE listing
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${DIR}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*(GetParam|byte object <)[^\n]*" bad "${listing}")
list(LENGTH bad n)
if(n GREATER 0)
  list(SUBLIST bad 0 5 first)
  list(JOIN first "\n  " first)
  message(FATAL_ERROR "${n} test names carry printed values, e.g.:\n  ${first}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+:" all "${listing}")
list(LENGTH all total)
message(STATUS "${total} test names, none with a printed value")
