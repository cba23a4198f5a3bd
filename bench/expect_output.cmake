# Runs PROGRAM with ARGUMENTS (a ;-list) and fails unless it exits with 0
# and its output matches EXPECT: ctest's PASS_REGULAR_EXPRESSION alone
# would ignore the exit status.
execute_process(COMMAND ${PROGRAM} ${ARGUMENTS}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "the output lacks ${EXPECT}")
endif()
