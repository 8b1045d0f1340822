# Run after a test program is linked (cmake -P): lists its GoogleTest cases
# and writes one CTest test per suite, which runs every case of the suite in
# one process (--gtest_filter=Suite.*). The test is named "Suite.*"; a failed
# case is named in its output. The sanitizer builds register their short
# programs so (TAVRA_TESTS_PER_SUITE): each process there starts in about half
# a second, several times the run of most cases.
#   -D TEST_EXECUTABLE=program -D CTEST_FILE=out.cmake -D TEST_WORKING_DIR=dir
#   -D TEST_PROPERTIES=name;value;... -D TEST_DISCOVERY_TIMEOUT=seconds
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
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
set(script "")
list(LENGTH suites count)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET suites ${i} suite)
    if(cases_${i} EQUAL 0)
      continue()
    endif()
    set(name "${suite}.*")
    string(APPEND script "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]")
    # The suite costs its program's cost per case, so that ctest starts the
    # suites of many cases before those of few.
    set(cost_next FALSE)
    foreach(item IN LISTS TEST_PROPERTIES)
      if(cost_next)
        math(EXPR item "${item} * ${cases_${i}}")
      endif()
      string(APPEND script " [==[${item}]==]")
      if(item STREQUAL "COST")
        set(cost_next TRUE)
      else()
        set(cost_next FALSE)
      endif()
    endforeach()
    string(APPEND script ")\n")
  endforeach()
endif()
file(WRITE "${CTEST_FILE}.tmp" "${script}")
file(RENAME "${CTEST_FILE}.tmp" "${CTEST_FILE}")
