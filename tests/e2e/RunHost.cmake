# Runs orvex-host once and checks its exit status and what it printed.
#   cmake -DHOST=<orvex-host> -DARGS="a|b|c" -DEXPECT_CODE=<n>
#         [-DEXPECT_STDOUT=<regex>] [-DEXPECT_STDERR=<regex>] [-DREJECT_OUTPUT=<regex>]
#         [-DOUT_DIR=<dir to empty first>] [-DEXPECT_FILES="x.wav|y.wav"]
#         [-DPRE_ARGS="a|b"] [-DTRUNCATE="in|out|bytes"] -P RunHost.cmake
# PRE_ARGS: a run that must succeed first (it makes the files the checked run reads).
# TRUNCATE: out becomes the first bytes of in before the run (a damaged file to read).
# Arguments are separated by '|' because ctest would split them on ';'.
cmake_minimum_required(VERSION 3.21)

string(REPLACE "|" ";" args "${ARGS}")
if(OUT_DIR)
  file(REMOVE_RECURSE "${OUT_DIR}")
endif()
if(TRUNCATE)
  string(REPLACE "|" ";" cut "${TRUNCATE}")
  list(GET cut 0 cut_in)
  list(GET cut 1 cut_out)
  list(GET cut 2 cut_bytes)
  get_filename_component(cut_dir "${cut_out}" DIRECTORY)
  file(MAKE_DIRECTORY "${cut_dir}")
  execute_process(COMMAND head -c ${cut_bytes} "${cut_in}" OUTPUT_FILE "${cut_out}" RESULT_VARIABLE cut_code)
  if(NOT cut_code STREQUAL "0")
    message(FATAL_ERROR "cannot cut ${cut_in} to ${cut_bytes} bytes")
  endif()
endif()
if(PRE_ARGS)
  string(REPLACE "|" ";" pre "${PRE_ARGS}")
  execute_process(COMMAND "${HOST}" ${pre} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "preparing run orvex-host ${pre}: exit status ${code}\n${out}${err}")
  endif()
endif()
execute_process(COMMAND "${HOST}" ${args}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)

set(report "--- stdout\n${out}--- stderr\n${err}")
if(NOT code STREQUAL "${EXPECT_CODE}")
  message(FATAL_ERROR "orvex-host ${args}: exit status ${code}, expected ${EXPECT_CODE}\n${report}")
endif()
if(DEFINED EXPECT_STDOUT AND NOT out MATCHES "${EXPECT_STDOUT}")
  message(FATAL_ERROR "stdout does not match '${EXPECT_STDOUT}'\n${report}")
endif()
if(DEFINED EXPECT_STDERR AND NOT err MATCHES "${EXPECT_STDERR}")
  message(FATAL_ERROR "stderr does not match '${EXPECT_STDERR}'\n${report}")
endif()
if(DEFINED REJECT_OUTPUT AND "${out}${err}" MATCHES "${REJECT_OUTPUT}")
  message(FATAL_ERROR "output matches '${REJECT_OUTPUT}'\n${report}")
endif()
if(DEFINED EXPECT_FILES)
  string(REPLACE "|" ";" files "${EXPECT_FILES}")
  foreach(f ${files})
    if(NOT EXISTS "${OUT_DIR}/${f}")
      file(GLOB present "${OUT_DIR}/*")
      message(FATAL_ERROR "expected ${OUT_DIR}/${f}; present: ${present}\n${report}")
    endif()
  endforeach()
endif()
