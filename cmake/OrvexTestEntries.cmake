# A ctest entry for each case of a GoogleTest program, found as ctest starts. No entry reads its
# output: it passed, failed or was skipped by its exit status alone (the test main exits 77 where
# every case it ran was skipped, tests/support/TestMain.cpp).

# orvex_test_entries(<program> TIMEOUT <seconds> [LAUNCHER <command>...] [GENERATE_ONLY])
# Generates <binary dir>/<program>_include.cmake, added to the folder's test files unless
# GENERATE_ONLY (a program whose entries only a test of the suite reads). Read by ctest, it lists
# the program's cases through the launcher when the program is newer than the list, and adds each
# case as an entry run through the launcher in the binary dir, with that time-out.
function(orvex_test_entries program)
  cmake_parse_arguments(ARG "GENERATE_ONLY" "TIMEOUT" "LAUNCHER" ${ARGN})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake)
  set(launcher "")
  foreach(argument ${ARG_LAUNCHER})
    _orvex_bracketed(argument "${argument}")
    string(APPEND launcher " ${argument}")
  endforeach()
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
orvex_read_test_entries([==[${program}]==] [==[$<TARGET_FILE:${program}>]==]
  [==[${CMAKE_CURRENT_BINARY_DIR}/${program}_entries.cmake]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]
  ${ARG_TIMEOUT}${launcher})
")
  if(NOT ARG_GENERATE_ONLY)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endif()
endfunction()

# orvex_read_test_entries(<name> <program> <entries file> <folder> <time-out> <launcher>...)
# At ctest's start: the entries of the program's cases. The list is written anew when it is older
# than the program, the include file or this script, and is replaced whole, so that two ctest runs
# that start together read one list or the other.
function(orvex_read_test_entries name program entries folder timeout)
  set(launcher ${ARGN})
  if(NOT EXISTS "${program}")
    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
    return()
  endif()
  if(NOT EXISTS "${entries}" OR NOT "${entries}" IS_NEWER_THAN "${program}" OR
     NOT "${entries}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}" OR
     NOT "${entries}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    _orvex_listed_cases(cases "${program}" "${folder}" ${launcher})
    set(command "")
    foreach(argument ${launcher} "${program}")
      _orvex_bracketed(argument "${argument}")
      string(APPEND command " ${argument}")
    endforeach()
    _orvex_bracketed(folder "${folder}")
    set(text "")
    foreach(case ${cases})
      _orvex_bracketed(quoted "${case}")
      _orvex_bracketed(filter "--gtest_filter=${case}")
      string(APPEND text "add_test(${quoted}${command} ${filter} --gtest_also_run_disabled_tests)\n"
        "set_tests_properties(${quoted} PROPERTIES WORKING_DIRECTORY ${folder} TIMEOUT ${timeout} SKIP_RETURN_CODE 77)\n")
      # Disabled as GoogleTest disables it: its suite's or its own name starts with DISABLED_ or
      # holds /DISABLED_.
      if(case MATCHES "(^|[./])DISABLED_")
        string(APPEND text "set_tests_properties(${quoted} PROPERTIES DISABLED TRUE)\n")
      endif()
    endforeach()
    string(RANDOM LENGTH 12 suffix)
    file(WRITE "${entries}.${suffix}" "${text}")
    file(RENAME "${entries}.${suffix}" "${entries}")
  endif()
  include("${entries}")
endfunction()

# The full names of the program's cases ("Suite.Case"), from --gtest_list_tests: "Suite." lines,
# each followed by its "  Case" lines; either may end in a "  # ..." comment (a typed or a
# parameterised case's), which goes.
function(_orvex_listed_cases variable program folder)
  execute_process(COMMAND ${ARGN} "${program}" --gtest_list_tests WORKING_DIRECTORY "${folder}" TIMEOUT 60
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} did not list its cases (${result}):\n${listing}${errors}")
  endif()
  string(REGEX REPLACE "  # [^\n]*" "" names "${listing}")
  # What is left holds names only, none of a list's separators or brackets: split at its line
  # ends, it is a list of its lines.
  if(names MATCHES "[^-A-Za-z0-9_./ \n]")
    message(FATAL_ERROR "${program} listed its cases with characters no case name holds:\n${listing}")
  endif()
  string(REPLACE "\n" ";" lines "${names}")
  set(suite "")
  set(cases "")
  foreach(line ${lines})
    if(line MATCHES "^([^ ]+\\.)$")
      set(suite ${CMAKE_MATCH_1})
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      list(APPEND cases ${suite}${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "${program} listed its cases with a line of neither a suite nor a case, '${line}':\n${listing}")
    endif()
  endforeach()
  set(${variable} ${cases} PARENT_SCOPE)
endfunction()

# The text as a bracket argument whose brackets it does not hold.
function(_orvex_bracketed variable text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${variable} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()
