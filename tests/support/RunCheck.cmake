# Runs a check script (bash CHECKER ARGUMENTS..., ARGUMENTS a list) in
# WORKDIR and compares its exit code with EXPECTED_RESULT and its report
# with EXPECTED_FILE.
execute_process(COMMAND bash ${CHECKER} ${ARGUMENTS}
                WORKING_DIRECTORY ${WORKDIR}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE report
                ERROR_VARIABLE errors)
file(READ ${EXPECTED_FILE} expected)
if(NOT result EQUAL EXPECTED_RESULT)
  message(FATAL_ERROR "exit code ${result}, expected ${EXPECTED_RESULT}\n${report}${errors}")
endif()
if(NOT report STREQUAL expected)
  message(FATAL_ERROR "report differs.\n--- got:\n${report}--- expected:\n${expected}")
endif()
