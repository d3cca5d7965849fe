# A ctest entry for each case of a GoogleTest program, found as ctest starts. No entry reads its
# output: it passed, failed or was skipped by its exit status alone (the test main exits 77 where
# every case it ran was skipped, tests/support/TestMain.cpp).
# An entry is named as its case ("Suite.Case"), unless another program of its group holds a case
# of that name, or a test of the suite is so named: then each such entry is "<program>:Suite.Case",
# so that no two entries share a name.

# orvex_test_entries(<program> TIMEOUT <seconds> [LAUNCHER <command>...] [GROUP <group>])
# Generates <binary dir>/<program>_include.cmake, added to the folder's test files when the program
# is of the suite (no GROUP; a program of another group has entries that only a test of the suite
# reads, through its include file). Read by ctest, it lists the cases of every program of the group
# through its launcher where the program is newer than its list, and adds each case of this one as
# an entry run through the launcher in the binary dir, with that time-out.
function(orvex_test_entries program)
  cmake_parse_arguments(ARG "" "TIMEOUT;GROUP" "LAUNCHER" ${ARGN})
  if(NOT ARG_GROUP)
    set(ARG_GROUP suite)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake)
  set(registry ${PROJECT_BINARY_DIR}/orvex_test_programs_${ARG_GROUP}.cmake)
  set(arguments "")
  foreach(argument "${ARG_GROUP}" "${program}" "$<TARGET_FILE:${program}>" "${CMAKE_CURRENT_BINARY_DIR}"
                   "${ARG_TIMEOUT}" ${ARG_LAUNCHER})
    _orvex_bracketed(argument "${argument}")
    string(APPEND arguments " ${argument}")
  endforeach()
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
orvex_add_test_entries([==[${registry}]==]${arguments})
")
  get_property(groups GLOBAL PROPERTY ORVEX_TEST_GROUPS)
  if(NOT groups)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _orvex_write_test_registries)
  endif()
  if(NOT ARG_GROUP IN_LIST groups)
    set_property(GLOBAL APPEND PROPERTY ORVEX_TEST_GROUPS ${ARG_GROUP})
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY ORVEX_TEST_PROGRAMS_${ARG_GROUP} "_orvex_test_program(${arguments})\n")
  if(ARG_GROUP STREQUAL "suite")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endif()
endfunction()

# Once every folder is read: each group's registry, the programs whose cases share the names. The
# suite's also holds the names of the suite's other tests, each of which must be the only one.
function(_orvex_write_test_registries)
  _orvex_tests_below(${PROJECT_SOURCE_DIR} named)
  set(seen "")
  foreach(test ${named})
    if(test IN_LIST seen)
      message(FATAL_ERROR "two tests of the suite are named '${test}'")
    endif()
    list(APPEND seen "${test}")
  endforeach()
  get_property(groups GLOBAL PROPERTY ORVEX_TEST_GROUPS)
  foreach(group ${groups})
    get_property(programs GLOBAL PROPERTY ORVEX_TEST_PROGRAMS_${group})
    set(names "")
    if(group STREQUAL "suite")
      foreach(test ${named})
        _orvex_bracketed(test "${test}")
        string(APPEND names " ${test}")
      endforeach()
    endif()
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/orvex_test_programs_${group}.cmake CONTENT
      "${programs}_orvex_test_names([==[${group}]==]${names})\n")
  endforeach()
endfunction()

# The names of the tests added in the folder and below it (not the entries found as ctest starts).
function(_orvex_tests_below folder variable)
  get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
  get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder ${below})
    _orvex_tests_below(${subfolder} more)
    list(APPEND tests ${more})
  endforeach()
  set(${variable} ${tests} PARENT_SCOPE)
endfunction()

# orvex_add_test_entries(<registry> <group> <name> <program> <folder> <time-out> <launcher>...)
# At ctest's start: the entries of the program's cases, once the registry of its group has told
# which names other programs share.
function(orvex_add_test_entries registry group name program folder timeout)
  set(launcher ${ARGN})
  get_property(read GLOBAL PROPERTY "ORVEX_TEST_READ ${group}" SET)
  if(NOT read)
    set_property(GLOBAL PROPERTY "ORVEX_TEST_READ ${group}" TRUE)
    include("${registry}")
  endif()
  if(NOT EXISTS "${program}")
    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
    return()
  endif()
  get_property(cases GLOBAL PROPERTY "ORVEX_TEST_CASES ${group} ${name}")
  foreach(case ${cases})
    set(entry "${case}")
    get_property(shared GLOBAL PROPERTY "ORVEX_TEST_SHARED ${group} ${case}" SET)
    if(shared)
      set(entry "${name}:${case}")
    endif()
    add_test("${entry}" ${launcher} "${program}" "--gtest_filter=${case}" --gtest_also_run_disabled_tests)
    set_tests_properties("${entry}" PROPERTIES WORKING_DIRECTORY "${folder}" TIMEOUT ${timeout} SKIP_RETURN_CODE 77)
    # Disabled as GoogleTest disables it: its suite's or its own name starts with DISABLED_ or
    # holds /DISABLED_.
    if(case MATCHES "(^|[./])DISABLED_")
      set_tests_properties("${entry}" PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endfunction()

# In a group's registry: one program's cases, from the list kept beside it, written anew when it is
# older than the program, its include file or this script. It is replaced whole, so that two ctest
# runs that start together read one list or the other.
function(_orvex_test_program group name program folder timeout)
  if(NOT EXISTS "${program}")
    return()
  endif()
  set(list "${folder}/${name}_cases.txt")
  set(include_file "${folder}/${name}_include.cmake")
  if(NOT EXISTS "${list}" OR NOT "${list}" IS_NEWER_THAN "${program}" OR NOT "${list}" IS_NEWER_THAN "${include_file}" OR
     NOT "${list}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    _orvex_listed_cases(cases "${program}" "${folder}" ${ARGN})
    set(text "")
    foreach(case ${cases})
      string(APPEND text "${case}\n")
    endforeach()
    string(RANDOM LENGTH 12 suffix)
    file(WRITE "${list}.${suffix}" "${text}")
    file(RENAME "${list}.${suffix}" "${list}")
  else()
    file(STRINGS "${list}" cases)
  endif()
  set_property(GLOBAL PROPERTY "ORVEX_TEST_CASES ${group} ${name}" ${cases})
  foreach(case ${cases})
    # An unset property leaves the variable unset: asked apart.
    get_property(held GLOBAL PROPERTY "ORVEX_TEST_HOLDER ${group} ${case}" SET)
    get_property(holder GLOBAL PROPERTY "ORVEX_TEST_HOLDER ${group} ${case}")
    if(NOT held)
      set_property(GLOBAL PROPERTY "ORVEX_TEST_HOLDER ${group} ${case}" "${name}")
    elseif(NOT "${holder}" STREQUAL "${name}")
      set_property(GLOBAL PROPERTY "ORVEX_TEST_SHARED ${group} ${case}" TRUE)
    endif()
  endforeach()
endfunction()

# In a group's registry, last: the names of the suite's other tests, which no entry may take.
function(_orvex_test_names group)
  foreach(test ${ARGN})
    get_property(held GLOBAL PROPERTY "ORVEX_TEST_HOLDER ${group} ${test}" SET)
    if(held)
      set_property(GLOBAL PROPERTY "ORVEX_TEST_SHARED ${group} ${test}" TRUE)
    endif()
  endforeach()
endfunction()

# The full names of the program's cases ("Suite.Case"), from --gtest_list_tests: "Suite." lines,
# each followed by its "  Case" lines; either may end in a "  # ..." comment (a typed or a
# parameterised case's), which goes. Every case, whatever filter the environment that runs ctest
# sets: the list is kept for later runs. A program that lists none is no test program.
function(_orvex_listed_cases variable program folder)
  execute_process(COMMAND env -u GTEST_FILTER ${ARGN} "${program}" --gtest_list_tests WORKING_DIRECTORY "${folder}"
    TIMEOUT 60 RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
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
  if(NOT cases)
    message(FATAL_ERROR "${program} listed no case:\n${listing}${errors}")
  endif()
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
