# tavra_add_test(NAME name SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest executable; every test case becomes a CTest test.
function(tavra_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tavra_test_support_common GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    TAVRA_SHARED_DIR="${TAVRA_SHARED_DIR}"
    TAVRA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    TAVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVRA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    TAVRA_BUILD_ROOT_DIR="${TAVRA_ROOT_DIR}")
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAVRA_SHARED_DIR=${TAVRA_SHARED_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# tavra_add_test_folder(PREFIX prefix LIBS lib ...)
# Every *Test.cpp of the calling folder becomes its own test executable
# (prefix_FileName), so one unit's tests build and fail on their own.
function(tavra_add_test_folder)
  cmake_parse_arguments(F "" "PREFIX" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Support.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    tavra_add_test(NAME ${F_PREFIX}_${stem} SOURCES ${src} ${helpers} LIBS ${F_LIBS})
  endforeach()
endfunction()
