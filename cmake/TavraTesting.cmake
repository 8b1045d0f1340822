# tavra_add_test(NAME name SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest executable; every test case becomes a CTest test.
function(tavra_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    TAVRA_SHARED_DIR="${TAVRA_SHARED_DIR}"
    TAVRA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    TAVRA_BUILD_ROOT_DIR="${TAVRA_ROOT_DIR}")
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAVRA_SHARED_DIR=${TAVRA_SHARED_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()
