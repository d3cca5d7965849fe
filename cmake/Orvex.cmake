# Shared compile settings and helpers for every target of the tree.

include(${CMAKE_CURRENT_LIST_DIR}/OrvexTestEntries.cmake)

add_library(orvex_options INTERFACE)
target_compile_options(orvex_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-multichar
  $<$<BOOL:${ORVEX_WERROR}>:-Werror>)
# Relative relocations packed: the sanitizers' per-check records are mostly pointers, which
# otherwise cost a 24-byte relocation each.
target_link_options(orvex_options INTERFACE -Wl,-z,pack-relative-relocs)
if(ORVEX_SANITIZE)
  # Debug sections compressed: with the checks' records they made a test program 30 MB.
  target_compile_options(orvex_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -gz)
  target_link_options(orvex_options INTERFACE -fsanitize=address,undefined -gz)
  # Each program's report ends it with the sanitizers' own status (70).
  target_sources(orvex_options INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/SanitizerStatus.cpp>)
endif()
if(ORVEX_TSAN)
  target_compile_options(orvex_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(orvex_options INTERFACE -fsanitize=thread)
endif()
if(ORVEX_FUZZ)
  # Every library a fuzz target reaches is instrumented for coverage; the targets link libFuzzer.
  target_compile_options(orvex_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orvex_options INTERFACE -fsanitize=address,undefined)
endif()

# Where the install puts the platform libraries and the data (cmake/OrvexInstall.cmake).
set(ORVEX_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/orvex)
set(ORVEX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/orvex)

# The build tree's data folder, laid out as the install's (<datadir>/orvex), its entries links to
# the source tree's folders: the programs and libraries built find it as they find the install's.
set(ORVEX_BUILD_DATADIR ${PROJECT_BINARY_DIR}/orvex-data)
file(MAKE_DIRECTORY ${ORVEX_BUILD_DATADIR})
foreach(entry products:products tunings:products/tunings scenarios:scenarios Resources:resources)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 source)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${source} ${ORVEX_BUILD_DATADIR}/${name} SYMBOLIC)
endforeach()

# orvex_data_folder_definitions(<variable> <macro> <build folder> <install folder>)
# The definitions <macro>_INSTALLED and <macro>_BUILT of a program or library that reads the data
# (fennick::FindDataFolder): the data folder relative to the folder its file lies in, installed
# (<install folder> below the prefix) and in the build tree (<build folder>). Relative, so that no
# file built holds a path of the machine that built it.
function(orvex_data_folder_definitions variable macro build_folder install_folder)
  file(RELATIVE_PATH installed /${install_folder} /${ORVEX_INSTALL_DATADIR})
  file(RELATIVE_PATH built ${build_folder} ${ORVEX_BUILD_DATADIR})
  set(${variable} "${macro}_INSTALLED=\"${installed}\"" "${macro}_BUILT=\"${built}\"" PARENT_SCOPE)
endfunction()

# What the compiler writes of a file's path (__FILE__, debug information and its compilation
# folder) names the source and build trees as "."; nothing built, installed or not, holds a path of
# the machine that built it. The build tree's map comes last so that it wins for a build tree
# inside the source tree (a layer's tree, src/CMakeLists.txt, maps its own after these).
set(ORVEX_MAPPED_SOURCE_DIR .)
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${ORVEX_MAPPED_SOURCE_DIR}
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

# orvex_platform_library(<name> SOURCES ... [DEPS ...])
# One stand-in library per platform/ folder; headers are included as "<name>/Header.h".
# Shared, like the platform libraries they replace: the host program, the plug-in it loads and
# the tests must all see one copy of each library's process-wide state. Named and versioned as
# the plug-in is (liborvex-<folder>.so.<major>), so that no library of another project, already in
# a host's process under a generic name, stands in for one of them.
function(orvex_platform_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(${name} PUBLIC orvex_options Threads::Threads ${ARG_DEPS})
  string(REGEX REPLACE "^platform_" "" folder ${name})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME orvex-${folder}
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()

# Test sources that define a helper of the same name as another source of their program (in
# their anonymous namespaces): compiled on their own, outside the program's shared units.
set(orvex_unity_alone
  tests/device/Orvex_StreamTests.cpp
  tests/hal/HP_ControlTests.cpp
  tests/hal/HP_DeviceIOTests.cpp
  tests/hal/HP_PreferredChannelsTests.cpp
  tests/physical/HALPropertySynchronizerTests.cpp
  tests/physical/Stream_HAL_CommonTests.cpp
  tests/platform/corvail/io_host_test.cpp
  tests/platform/dispatch/PrimitiveTests.cpp
  tests/platform/dispatch/SourceTests.cpp
  tests/platform/fennick/BundleTests.cpp
  tests/platform/fennick/PreferencesTests.cpp
  tests/utilities/PlatformDataUtilitiesTests.cpp)

# orvex_add_test(<name> [DEVICE_KINDS] SOURCES ... [DEPS ...] [ENV ...] [TIMEOUT seconds])
# A GoogleTest program; every test case runs as its own ctest entry (cmake/OrvexTestEntries.cmake),
# and no_fork.<name> runs them all in one process, shuffled (a program run whole by hand gives each
# case a process of its own, tests/support/TestMain.cpp). A program that links the plug-in's code
# hands its device managers the test device factory, unless DEVICE_KINDS says it runs the plug-in's
# own device kinds.
function(orvex_add_test name)
  cmake_parse_arguments(ARG "DEVICE_KINDS" "TIMEOUT" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Test sources share heavy headers: compiled a few at a time as one unit, the suite builds in
  # much less time.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ORVEX_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  foreach(source ${ARG_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
    if(path IN_LIST orvex_unity_alone)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE orvex_options GTest::gtest GTest::gmock orvex_test_main ${ARG_DEPS})
  if(NOT ARG_DEVICE_KINDS AND "${ARG_DEPS}" MATCHES "orvex_core")
    target_link_libraries(${name} PRIVATE orvex_test_device_factory)
  endif()
  # Without a root of their own, tests read the products' tuning files.
  if(NOT "${ARG_ENV}" MATCHES "ORVEX_TUNING_ROOT=")
    list(APPEND ARG_ENV "ORVEX_TUNING_ROOT=${PROJECT_SOURCE_DIR}/products/tunings")
  endif()
  # The same environment, for the program run by hand (tests/support/TestMain.cpp).
  orvex_generate_string_list(${name} OrvexTestEnvironment "The environment ctest runs ${name} with." ${ARG_ENV})
  # The environment goes through env(1), for the listing of the cases as for each case.
  orvex_test_entries(${name} TIMEOUT ${ARG_TIMEOUT} LAUNCHER env ${ARG_ENV})
  # The whole program once more in one process, so that no case leans on a process of its own.
  orvex_add_test_run(no_fork.${name} ${name} WHOLE TIMEOUT 600 ENV ${ARG_ENV})
endfunction()

# An entry's environment (<NAME=value | -u NAME>...) as changes: "NAME=value", and "-NAME" for a
# variable unset.
function(_orvex_environment_changes variable)
  set(changes "")
  set(unset_next FALSE)
  foreach(entry ${ARGN})
    if(entry STREQUAL "-u")
      set(unset_next TRUE)
    elseif(unset_next)
      list(APPEND changes "-${entry}")
      set(unset_next FALSE)
    else()
      list(APPEND changes "${entry}")
    endif()
  endforeach()
  set(${variable} ${changes} PARENT_SCOPE)
endfunction()

# orvex_note_entry_variables(<NAME=value | -u NAME>...): the names of the variables a test entry
# sets, written together to orvex-entry-variables.txt in the build folder once the whole tree is
# configured, for a check that the code reads each (tests/scripts/docs_cover_loaders.py).
function(orvex_note_entry_variables)
  _orvex_environment_changes(changes ${ARGN})
  foreach(change ${changes})
    if(change MATCHES "^-?([A-Za-z_][A-Za-z0-9_]*)(=|$)")
      set_property(GLOBAL APPEND PROPERTY ORVEX_ENTRY_VARIABLES ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

function(_orvex_write_entry_variables)
  get_property(names GLOBAL PROPERTY ORVEX_ENTRY_VARIABLES)
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  list(JOIN names "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/orvex-entry-variables.txt "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _orvex_write_entry_variables)

# orvex_add_test_run(<test> <program> [FORK] [TIMEOUT s] [ENV <NAME=value | -u NAME>...] [ARGS ...])
# One ctest entry running a test program with that environment and those arguments, its cases in
# one process and shuffled, in the order of the seed GTEST_RANDOM_SEED names (scripts/ctest-run
# sets it; unset, each run takes a fresh seed and prints it), labelled one-process (FORK: each
# case in a process of its own, as the program does when run by hand, in the listed order).
# Such a run, of a configuration or of cases picked by a --gtest_filter, is often the one in which
# its cases do anything: it fails where every case it ran was skipped (WHOLE: the program's whole
# run, beside its cases' own entries, which is skipped then).
function(orvex_add_test_run test program)
  cmake_parse_arguments(ARG "FORK;WHOLE" "TIMEOUT" "ENV;ARGS" ${ARGN})
  orvex_note_entry_variables(${ARG_ENV})
  set(in_process --no-fork --gtest_shuffle)
  if(ARG_FORK)
    set(in_process "")
  endif()
  if(NOT ARG_WHOLE)
    list(APPEND ARG_ENV ORVEX_TEST_SKIPPING_FAILS=1)
  endif()
  add_test(NAME ${test} COMMAND env ${ARG_ENV} $<TARGET_FILE:${program}> ${in_process} ${ARG_ARGS})
  # Skipped where the program skipped every case it ran (tests/support/TestMain.cpp).
  set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
  if(ARG_TIMEOUT)
    set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(NOT ARG_FORK)
    set_tests_properties(${test} PROPERTIES LABELS one-process)
  endif()
endfunction()

# orvex_add_test_configuration(<program> <test name> [TIMEOUT s] ENV <NAME=value | -u NAME>...)
# One ctest entry running a whole test program, in one process, in one configuration (a product,
# a setting). The program's configurations are also generated into it (OrvexTestConfigurations),
# so that run by hand it runs each of them (tests/support/TestMain.cpp).
function(orvex_add_test_configuration program test)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  orvex_add_test_run(${test} ${program} TIMEOUT ${ARG_TIMEOUT} ENV ${ARG_ENV})
  get_property(known GLOBAL PROPERTY ORVEX_TEST_CONFIGURATIONS_${program} SET)
  if(NOT known)
    # A deferred call's arguments are read when it runs: the name goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL orvex_write_test_configurations [[${program}]])")
  endif()
  _orvex_environment_changes(changes ${ARG_ENV})
  set_property(GLOBAL APPEND PROPERTY ORVEX_TEST_CONFIGURATIONS_${program} "[${test}]" ${changes})
endfunction()

function(orvex_write_test_configurations program)
  get_property(entries GLOBAL PROPERTY ORVEX_TEST_CONFIGURATIONS_${program})
  orvex_generate_string_list(${program} OrvexTestConfigurations "The configurations ctest runs ${program} in." ${entries})
endfunction()

# A source of <program> defining `const char* const* <function>()`: the strings, null-terminated.
function(orvex_generate_string_list program function comment)
  set(text "")
  foreach(entry ${ARGN})
    string(REPLACE "\\" "\\\\" entry "${entry}")
    string(REPLACE "\"" "\\\"" entry "${entry}")
    string(APPEND text "    \"${entry}\",\n")
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${program}_${function}.cpp)
  file(GENERATE OUTPUT ${source} CONTENT
    "// ${comment}\nconst char* const* ${function}();\nconst char* const* ${function}() {\n  static const char* const entries[] = {\n${text}    nullptr};\n  return entries;\n}\n")
  target_sources(${program} PRIVATE ${source})
  set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# orvex_write_plist(<file> <entry>...)
# A property list of one dictionary; each entry is a key and its value as the file's text.
function(orvex_write_plist file)
  string(CONCAT entries ${ARGN})
  file(WRITE ${file} "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>${entries}</dict></plist>\n")
endfunction()

# orvex_trace_entries(<variable> <level> <scope>...)
# The preference entries that run each log scope at <level>.
function(orvex_trace_entries variable level)
  set(entries "")
  foreach(scope ${ARGN})
    string(APPEND entries "<key>trace${scope}</key><integer>${level}</integer>")
  endforeach()
  set(${variable} "${entries}" PARENT_SCOPE)
endfunction()

# orvex_log_preferences(<variable> <folder> <level> <scope>... [ENTRIES <entry>...])
# Preferences in <folder> that run each log scope at <level>, with any further entries; <variable>
# is the environment of a test that reads them, stderr quiet and debug lines on.
function(orvex_log_preferences variable folder level)
  cmake_parse_arguments(ARG "" "" "ENTRIES" ${ARGN})
  orvex_trace_entries(scopes ${level} ${ARG_UNPARSED_ARGUMENTS})
  orvex_write_plist(${folder}/quarnell.corvail.plist "${scopes}" ${ARG_ENTRIES})
  set(${variable} ORVEX_LOG_STDERR=0 "ORVEX_PREFERENCES_DIR=${folder}" "ORVEX_LOG=quarnell.corvail=debug" PARENT_SCOPE)
endfunction()

# orvex_write_product_profile(<file> <product> [NAME text] [CODE code] [CAPABILITIES json]
#                             [FEATURES json])
# A product profile of one line: its name ("product <product>" unless given), the product's code
# (0x4F580000 + <product> unless given) with any further capabilities, and any feature flags.
function(orvex_write_product_profile file product)
  cmake_parse_arguments(ARG "" "NAME;CODE;CAPABILITIES;FEATURES" "" ${ARGN})
  if(NOT DEFINED ARG_NAME)
    set(ARG_NAME "product ${product}")
  endif()
  if(NOT DEFINED ARG_CODE)
    math(EXPR ARG_CODE "0x4F580000 + ${product}")
  endif()
  set(capabilities "\"ProductType\": ${ARG_CODE}")
  if(DEFINED ARG_CAPABILITIES)
    string(APPEND capabilities ", ${ARG_CAPABILITIES}")
  endif()
  set(features "")
  if(DEFINED ARG_FEATURES)
    set(features ", \"featureFlags\": {\"Orvex\": {${ARG_FEATURES}}}")
  endif()
  file(WRITE ${file} "{\"name\": \"${ARG_NAME}\", \"capabilities\": {${capabilities}}${features}}\n")
endfunction()

# orvex_add_standin_library(<target> <folder> <name> SOURCES ... [DEPS ...] [INCLUDES ...])
# A stand-in for a library the plug-in opens by its path: <folder>/lib<name>.so, which the tests'
# environment names.
function(orvex_add_standin_library target folder name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  if(ARG_INCLUDES)
    target_include_directories(${target} PRIVATE ${ARG_INCLUDES})
  endif()
  target_link_libraries(${target} PRIVATE orvex_options ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${folder} OUTPUT_NAME ${name})
endfunction()
