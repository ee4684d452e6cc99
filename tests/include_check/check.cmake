# Runs the include check on this fixture and compares its report with expected.txt: each slip of
# the fixture reported, with its line and the use that needs the whole type, and nothing else.
# cmake -DPYTHON=... -DSCRIPT=... -DFIXTURE=... -P check.cmake
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${FIXTURE} OUTPUT_VARIABLE report ERROR_VARIABLE errors
                RESULT_VARIABLE status)
file(READ ${FIXTURE}/expected.txt expected)
if(NOT status EQUAL 1 OR NOT report STREQUAL expected)
  message(FATAL_ERROR "exit status ${status} (1 expected)\n${errors}report:\n${report}expected:\n${expected}")
endif()
