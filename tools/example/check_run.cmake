# Runs the example program once and checks its exit status and output:
#   cmake -DPROGRAM=... -DARGS=a|b -DSTATUS=N -DSTDOUT=regex -DSTDERR=regex -P check_run.cmake
# An error run must say so in exactly one line on standard error.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${out}\n${err}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  message(FATAL_ERROR "standard output does not match '${STDOUT}':\n${out}")
endif()
if(DEFINED STDERR)
  if(NOT err MATCHES "^${STDERR}\n$")
    message(FATAL_ERROR "standard error is not the one line '${STDERR}':\n${err}")
  endif()
endif()
