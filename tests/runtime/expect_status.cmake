# Runs the start-up probe and expects the probe's own result, 42, as the exit status.
execute_process(COMMAND ${PROBE} /tmp /X:100 /no/such/x.png /S RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 42)
  message(FATAL_ERROR "start-up probe exited with ${status}: ${output}")
endif()
