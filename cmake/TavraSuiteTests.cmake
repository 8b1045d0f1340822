# Run after a test program is linked (cmake -P): lists its GoogleTest cases
# and writes one CTest test per suite, which runs every case of the suite in
# one process (--gtest_filter=Suite.*). The test is named "Suite.*"; a failed
# case is named in its output. The sanitizer builds register their short
# programs so (TAVRA_TESTS_PER_SUITE): each process there starts in about half
# a second, several times the run of most cases.
# With TEST_WHOLE_PROGRAM=ON it writes one CTest test, named after the
# program, that runs all its suites in one process: the grouped programs of
# short test files, whose suites mostly run for less than the process takes
# to start.
#   -D TEST_EXECUTABLE=program -D CTEST_FILE=out.cmake -D TEST_WORKING_DIR=dir
#   -D TEST_PROPERTIES=name;value;... -D TEST_DISCOVERY_TIMEOUT=seconds
#   [-D TEST_WHOLE_PROGRAM=ON] [-D TEST_LAUNCHER=program that starts each test]
#   [-D TEST_SHARDS=N: each suite of several cases as N tests, "Suite.* k/N",
#    each running its share of the cases in a process of its own]
cmake_minimum_required(VERSION 3.25)

# Listed through the launcher, as the tests run, which leaves out a checked
# build's leak check for the listing (tests/support/run-on-cores).
execute_process(
  COMMAND ${TEST_LAUNCHER} "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# The suites in the order listed, each with its number of cases. A suite's
# line ends in '.', a typed suite's also names its type after '#'; case lines
# are indented. (Semicolons and brackets in a parameter's printout are
# replaced first: both would join lines into one list element.)
string(REPLACE ";" "," output "${output}")
string(REPLACE "[" "(" output "${output}")
string(REPLACE "]" ")" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ")
    if(suite)
      math(EXPR cases_${suite_index} "${cases_${suite_index}} + 1")
    endif()
  elseif(line MATCHES "^([^ #]+)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(LENGTH suites suite_index)
    list(APPEND suites "${suite}")
    set(cases_${suite_index} 0)
  endif()
endforeach()

# Each property name is followed by one value (as for gtest_discover_tests).
# A test costs its program's cost per case, so that ctest starts the tests of
# many cases before those of few.
# A test of a sharded suite (TEST_SHARDS) runs its share of the cases, as
# GoogleTest splits them by GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX.
set(script "")
function(append_test name filter cases)
  set(shard_env "")
  if(ARGC GREATER 3)
    set(shard_env "GTEST_TOTAL_SHARDS=${ARGV4};GTEST_SHARD_INDEX=${ARGV3}")
  endif()
  if(filter)
    set(filter " [==[--gtest_filter=${filter}]==]")
  endif()
  set(launcher "")
  if(TEST_LAUNCHER)
    set(launcher "[==[${TEST_LAUNCHER}]==] ")
  endif()
  string(APPEND script "add_test([==[${name}]==] ${launcher}[==[${TEST_EXECUTABLE}]==]${filter})\n")
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]")
  set(cost_next FALSE)
  set(environment_next FALSE)
  foreach(item IN LISTS TEST_PROPERTIES)
    if(cost_next)
      math(EXPR item "${item} * ${cases}")
    elseif(environment_next AND shard_env)
      set(item "${item};${shard_env}")
      set(shard_env "")
    endif()
    string(APPEND script " [==[${item}]==]")
    set(cost_next FALSE)
    set(environment_next FALSE)
    if(item STREQUAL "COST")
      set(cost_next TRUE)
    elseif(item STREQUAL "ENVIRONMENT")
      set(environment_next TRUE)
    endif()
  endforeach()
  if(shard_env)
    string(APPEND script " ENVIRONMENT [==[${shard_env}]==]")
  endif()
  string(APPEND script ")\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()
list(LENGTH suites count)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  set(all_cases 0)
  foreach(i RANGE ${last})
    list(GET suites ${i} suite)
    if(cases_${i} EQUAL 0)
      continue()
    endif()
    if(TEST_WHOLE_PROGRAM)
      math(EXPR all_cases "${all_cases} + ${cases_${i}}")
    elseif(TEST_SHARDS GREATER 1 AND cases_${i} GREATER 1)
      set(shards ${TEST_SHARDS})
      if(shards GREATER cases_${i})
        set(shards ${cases_${i}})
      endif()
      math(EXPR last_shard "${shards} - 1")
      foreach(k RANGE ${last_shard})
        # GoogleTest deals the cases out in turn: shard k runs the k-th, the
        # (k + shards)-th and so on.
        math(EXPR shard_cases "(${cases_${i}} - ${k} + ${shards} - 1) / ${shards}")
        math(EXPR number "${k} + 1")
        append_test("${suite}.* ${number}/${shards}" "${suite}.*" ${shard_cases} ${k} ${shards})
      endforeach()
    else()
      append_test("${suite}.*" "${suite}.*" ${cases_${i}})
    endif()
  endforeach()
  if(TEST_WHOLE_PROGRAM AND all_cases GREATER 0)
    get_filename_component(program "${TEST_EXECUTABLE}" NAME)
    append_test("${program}" "" ${all_cases})
  endif()
endif()
file(WRITE "${CTEST_FILE}.tmp" "${script}")
file(RENAME "${CTEST_FILE}.tmp" "${CTEST_FILE}")
