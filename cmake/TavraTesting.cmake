# Test programs whose cases run for many seconds (minutes under the
# sanitizers). ctest starts them first, so the short cases fill the cores
# around them rather than one long case ending the run alone; a fresh clone
# has no timings of an earlier run for ctest to go by.
set(TAVRA_LONG_TESTS
    builder_spread_SpreadMonacoTest maplabels_MonacoLabelsTest maplabels_LabelPassTest tools_MakeStartDataTest
    tools_TavjoinMonacoTest mapview_MonacoRenderTest mapview_qt_MapWidgetOverTtavraTest
    mainwindow_qt_DefaultStylePanelsTest navigation_qt_MapNavigationTest navigation_qt_MonacoNavigationTest
    mainwindow_qt_MainWindowWiringTest mainwindow_qt_WindowPanelsTest mainwindow_qt_TForm1StartTest
    builder_reading_MonacoJoinTest builder_tiles_TileMonacoTest mapview_DefaultStyleRenderTest tools_FontBuildToolTest
    tools_TavsplitBatchTest labels_LabelSceneTest text_GlyphOutlinesTest foundation_realdata_BuiltStoreTilesTest
    mapview_DrawCycleTest foundation_tiles_MapTileOSMDecodeTest unitcommune_PackedStoreFileTest mapview_HostileTilesTest
    unitcommune_MonacoDecodeTest mapview_TwoMapsTest)

# Long test programs whose cases share a costly set-up per process (the glyph
# files of the text tests): where tests are registered per suite, these are
# too, started first. The two maps' cases, each in a process of its own, took
# 73 s under the address checker against 52 s in one process; the cases of
# the window suites there took twice as long alone as in their suite's.
set(TAVRA_LONG_SHARED_SETUP_TESTS maplabels_LabelPassTest labels_LabelSceneTest mapview_TwoMapsTest)

# Programs registered as the others are, whose tests ctest starts first too:
# their suites ran for 45 to 150 s each under the checkers and, started last
# by their cost (of one a case), ended the test steps nearly alone
# (scripts/test-timeline.py shows a step's last tests).
set(TAVRA_START_FIRST_TESTS
    mapview_ReliefOraclesTest mapview_OsmPassesTest mapview_ImageryPassTest tileexport_LeafletBrowserTest
    tileexport_TileExportMonacoTest selection_qt_MonacoSelectionWindowTest selectionmode_qt_SelectionModeWindowTest
    fontbuild_qt_FontsDialogWindowTest mapview_OverlaysTest dialogs_qt_TForm18Test contours_ContourReliefGoldensTest
    mainwindow_qt_StyleEditorOpeningTest)

# Of the long programs of a shared set-up, those whose suites run in two
# processes, each with half the cases: under the thread checker the two maps'
# suite ran for 142 s in one process, the whole test step's time, while the
# other tests had ended (each process pays the set-up: 147 s of CPU in two
# against 125 s in one).
set(TAVRA_TWO_SHARD_TESTS mapview_TwoMapsTest)

# Test programs of which the ThreadSanitizer step of scripts/setup.sh picks
# single cases: they keep a test per case wherever tests are registered per
# suite, so that the step finds the cases it names.
set(TAVRA_CASES_PICKED_TESTS mapview_ImageryPassTest mapview_MonacoSelectionTest mapview_ReliefPlacementTest)

# Test programs that read the monaco stores of the build tree (MonacoStore and
# MonacoStoreOfSmallTiles in support/common/SharedFixturesSupport.h). Their
# cases wait for the stores' set-up tests (tests/support), which make them
# first, while ctest runs other tests on the cores: otherwise every case that
# starts before a store exists holds a slot, idle, while one process makes it
# (under the sanitizers for minutes, with the cores all but idle). The cases
# still make a store themselves when it is missing, as in a run of one case.
set(TAVRA_MONACO_STORE_TESTS
    navigation_qt_MonacoNavigationTest mainwindow_qt_MonacoCommandLineTest mainwindow_qt_DefaultStylePanelsTest
    mainwindow_qt_MainWindowWiringTest contours_ContourLayerTest extract_ExtractMonacoRequestTest
    mapview_ScreenCaptureTest maplabels_MonacoLabelsTest mapview_DefaultStyleRenderTest mapview_TwoMapsTest
    mapview_MonacoSelectionTest mapview_GpxTrackPassTest mapview_qt_MapWidgetOverTtavraTest tools_TavjoinBatchTest)
# Those that read both stores.
set(TAVRA_MONACO_STORES_TESTS mapview_MonacoRenderTest tools_TavjoinMonacoTest)

# Programs that never join a gathered program (tavra_gather_tests): those
# whose suites share a set-up per process or run in shards, and those of which
# the ThreadSanitizer step picks cases by program. The others of the lists
# above share programs with files of the same registration (a test per case,
# or per suite; cost; fixture).
set(TAVRA_KEPT_APART_TESTS ${TAVRA_LONG_SHARED_SETUP_TESTS} ${TAVRA_TWO_SHARD_TESTS} ${TAVRA_CASES_PICKED_TESTS})

# Qt's test library defines each test's build and source folders as absolute
# paths (for QFINDTESTDATA, which no test here uses: they find folders through
# support/paths). Those paths differ in every clone, so the compiler cache
# could never serve a fresh clone the window tests, the costliest compiles of
# a test build: the two definitions are dropped from the imported target, which
# every folder below shares.
if(TAVRA_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  get_target_property(qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${qt_test_definitions}")
endif()

# Where each test process costs much to start (the sanitizer builds: about
# half a second, more than most cases run; in Release, the window tests' start
# of Qt and fontconfig), the programs outside the long list may register one
# CTest test per GoogleTest suite instead of one per case (the test command
# does so in every build: a third less CPU for its Release tests):
# every case still runs, and a failed one is named in its suite's output. The
# long programs keep a test per case, so that their cases spread over the
# cores, but for those whose cases share a costly set-up.
option(TAVRA_TESTS_PER_SUITE "One CTest test per GoogleTest suite of the short test programs" OFF)
# Where a process costs most to start (the address checker's build: the
# checker's set-up and the leak check at exit, for 191 cases of the long
# programs), the long programs may run a suite per process too (OFF), but for
# those of which the ThreadSanitizer step picks cases. Their suites then run
# whole, each on one core, and share their set-ups.
option(TAVRA_LONG_TESTS_PER_CASE "One CTest test per case of the long test programs (with TAVRA_TESTS_PER_SUITE)" ON)

# A build from scratch compiles some 280 test sources, each parsing GoogleTest
# and the engine headers for a few hundred lines of cases, and links and lists
# as many programs. Grouped, the test files of every folder share programs of
# up to TAVRA_GATHER_BATCH files (tavra_gather_tests), each compiled as one
# source by the unity build (so a name defined twice is an error, never two
# definitions in one program); every case still runs, registered as before.
# The lists above, and a folder's APART files, keep some programs apart.
# A window test's source spends three quarters of its compile in its headers.
# Precompiled (the standard library's, GoogleTest's, oneTBB's and Qt's, one
# file per build that every test program reuses), such a source compiles a
# quarter faster alone, but a whole build did not: each compile maps the 170
# to 280 MB precompiled file, and on a virtual machine the page faults cost
# what the parse saved (a cold Release build: 180 s less user time, 150 s
# more system time). So the test sources parse their headers themselves.
# Programs of 16 files compiled the gathered files from scratch in 402 CPU s
# (Release), against 519 s in programs of 8: a source that parses only
# GoogleTest and the engine's headers spends some 3 s on them, one that
# parses Qt's too some 7 s.
option(TAVRA_TESTS_GROUPED "Test files share programs across folders (needs TAVRA_UNITY)" OFF)
set(TAVRA_GATHER_BATCH 16 CACHE STRING "Test files per gathered program (TAVRA_TESTS_GROUPED)")
if(TAVRA_TESTS_GROUPED AND NOT TAVRA_UNITY)
  message(FATAL_ERROR "TAVRA_TESTS_GROUPED=ON needs TAVRA_UNITY=ON: a grouped program must be one source")
endif()

# tavra_add_test(NAME name SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest executable; every test case becomes a CTest test. The test
# sources find the checkout, the build tree and the programs through
# support/paths/BuildTreePaths.h, so they compile alike in every checkout.
# The cases are listed right after the link, while the build runs its other
# jobs beside it: listed when ctest starts, they would be listed one program
# after the other before any test runs (a minute and more of the sanitizer
# builds' test step).
#
# Grouped (TAVRA_TESTS_GROUPED), a program of one source that no list above
# names and that is not marked APART is left out of the build's default
# targets: its file is compiled with the files of other folders in a gathered
# program (tavra_gather_tests), which takes over its definitions, libraries and
# dependencies. The program of one file can still be built by its name.
function(tavra_add_test)
  cmake_parse_arguments(T "APART" "NAME;REGISTER;COST;FIXTURE" "SOURCES;LIBS" ${ARGN})
  # How its cases are registered (REGISTER cases, suites or whole, a COST and
  # a FIXTURE required): given for a gathered program, from the lists above
  # for every other.
  if(NOT T_REGISTER)
    set(T_COST 1)
    if(T_NAME IN_LIST TAVRA_LONG_TESTS OR T_NAME IN_LIST TAVRA_START_FIRST_TESTS)
      set(T_COST 1000)
    endif()
    # One fixture at most: a program that needs both stores requires the
    # fixture that both set-up tests make.
    set(T_FIXTURE)
    if(T_NAME IN_LIST TAVRA_MONACO_STORE_TESTS)
      set(T_FIXTURE monaco_store)
    elseif(T_NAME IN_LIST TAVRA_MONACO_STORES_TESTS)
      set(T_FIXTURE monaco_stores)
    endif()
    set(T_REGISTER cases)
    if(TAVRA_TESTS_PER_SUITE AND NOT T_NAME IN_LIST TAVRA_CASES_PICKED_TESTS
       AND (NOT T_NAME IN_LIST TAVRA_LONG_TESTS OR T_NAME IN_LIST TAVRA_LONG_SHARED_SETUP_TESTS
            OR NOT TAVRA_LONG_TESTS_PER_CASE))
      set(T_REGISTER suites)
    endif()
  endif()
  list(LENGTH T_SOURCES source_count)
  set(gathered OFF)
  if(TAVRA_TESTS_GROUPED AND NOT T_APART AND source_count EQUAL 1 AND NOT T_NAME IN_LIST TAVRA_KEPT_APART_TESTS)
    set(gathered ON)
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${T_NAME} ${T_SOURCES})
  endif()
  # Every registered test starts through the launcher, which holds it to a
  # pair of cores when the test command asks for it (tests/support/run-on-cores).
  set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-on-cores)
  # A test program's own source is mostly the expansion of the test macros,
  # which the optimiser takes long to compile for no gain: the code under test
  # comes from its libraries, built as the configuration says. So the test
  # sources compile unoptimised in Release (a fifth less compiling of the test
  # programs from scratch than at -O1, for a tenth more time in their runs,
  # about a minute less of CPU in all) and at -O1 in the thread checker's
  # build, whose instrumented test loops would run too long unoptimised.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-O0>$<$<CONFIG:RelWithDebInfo>:-O1>)
  # The address checker's Debug build optimises its libraries lightly, for
  # their run time; a test source there compiles a third faster unoptimised,
  # and its checks find as much.
  if(SANITIZE AND NOT SANITIZE STREQUAL "thread")
    target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tavra_test_support_common GTest::gtest GTest::gmock
                                          GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(gathered)
    # Registered with its gathered program. A short file whose suites would
    # each run in a process of their own runs whole with its companions: under
    # the address checker, 334 short suites took some 430 s of CPU a process
    # each, mostly the processes' start and leak check; a process per program
    # takes a fraction of that.
    if(T_REGISTER STREQUAL "suites" AND T_COST EQUAL 1 AND NOT T_FIXTURE)
      set(T_REGISTER whole)
    endif()
    cmake_path(ABSOLUTE_PATH T_SOURCES BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE source)
    set_target_properties(${T_NAME} PROPERTIES TAVRA_GATHERED_SOURCE ${source}
                                               TAVRA_GATHERED_REGISTRATION "${T_REGISTER} ${T_COST} ${T_FIXTURE}")
    set_property(GLOBAL APPEND PROPERTY TAVRA_GATHERED_TESTS ${T_NAME})
    return()
  endif()
  # Each property takes one value: the discovery writes the properties as one
  # flat list, where a list value (two ENVIRONMENT entries) would shift every
  # name after it, and COST was lost so. The tests find the shared folder
  # through BuildTreePaths.h, not through the environment.
  set(properties COST ${T_COST} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  if(T_FIXTURE)
    list(APPEND properties FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  if(T_REGISTER STREQUAL "cases")
    gtest_discover_tests(${T_NAME}
      DISCOVERY_MODE POST_BUILD
      PROPERTIES ${properties}
      DISCOVERY_TIMEOUT 60)
  else()
    tavra_discover_suites(${T_NAME} ${T_REGISTER} ${properties})
  endif()
endfunction()

# tavra_discover_suites(target suites|whole property value ...)
# Registers each GoogleTest suite of the program as one CTest test named
# "Suite.*" that runs all its cases in one process (cmake/TavraSuiteTests.cmake,
# run right after the link, as gtest_discover_tests does for single cases);
# whole, the program as one test named after it.
function(tavra_discover_suites target how)
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(whole OFF)
  if(how STREQUAL "whole")
    set(whole ON)
  endif()
  set(shards 1)
  if(target IN_LIST TAVRA_TWO_SHARD_TESTS)
    set(shards 2)
  endif()
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS "${tests_file}"
    COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>" -D "CTEST_FILE=${tests_file}"
            -D "TEST_LAUNCHER=$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D "TEST_PROPERTIES=${ARGN}"
            -D "TEST_DISCOVERY_TIMEOUT=60" -D "TEST_WHOLE_PROGRAM=${whole}" -D "TEST_SHARDS=${shards}"
            -P "${CMAKE_SOURCE_DIR}/cmake/TavraSuiteTests.cmake"
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(WRITE "${include_file}"
       "if(EXISTS \"${tests_file}\")\n"
       "  include(\"${tests_file}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# tavra_add_test_support(NAME name SOURCES a.cpp ... LIBS lib ...)
# Helpers shared by the tests of a folder (and of the folders that borrow
# them): one static library, compiled once, linked by each test that uses it.
# Its folder is on its users' include path.
function(tavra_add_test_support)
  cmake_parse_arguments(S "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${S_NAME} STATIC ${S_SOURCES})
  target_include_directories(${S_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${S_NAME} PUBLIC ${S_LIBS} tavra_test_support_common GTest::gtest GTest::gmock)
endfunction()

# tavra_add_test_folder(PREFIX prefix TESTS ATest.cpp ... [SUPPORT BSupport.cpp ...] [APART CTest.cpp ...]
#                       LIBS lib ...)
# Every listed test file of the calling folder becomes its own test executable
# (prefix_FileName), so one unit's tests build and fail on their own; grouped
# (TAVRA_TESTS_GROUPED), most share gathered programs, but those listed APART
# (a main or an application of their own, names that clash). The
# folder's listed helpers become the library prefix_support. Files are listed,
# never globbed (scripts/check-layout.sh finds a .cpp that no list names).
function(tavra_add_test_folder)
  cmake_parse_arguments(F "" "PREFIX" "TESTS;SUPPORT;APART;LIBS" ${ARGN})
  if(NOT F_TESTS)
    message(FATAL_ERROR "tavra_add_test_folder(${F_PREFIX}): no TESTS listed")
  endif()
  set(libs ${F_LIBS})
  if(F_SUPPORT)
    tavra_add_test_support(NAME ${F_PREFIX}_support SOURCES ${F_SUPPORT} LIBS ${F_LIBS})
    list(APPEND libs ${F_PREFIX}_support)
  endif()
  # Grouped, each file's program joins a gathered program (tavra_add_test).
  foreach(src ${F_TESTS})
    get_filename_component(stem ${src} NAME_WE)
    if(src IN_LIST F_APART)
      tavra_add_test(NAME ${F_PREFIX}_${stem} SOURCES ${src} LIBS ${libs} APART)
    else()
      tavra_add_test(NAME ${F_PREFIX}_${stem} SOURCES ${src} LIBS ${libs})
    endif()
  endforeach()
endfunction()

# tavra_gather_tests()
# Grouped (TAVRA_TESTS_GROUPED), the programs of one test file that
# tavra_add_test left out of the default targets, from every folder, share
# programs of up to TAVRA_GATHER_BATCH files (gathered_TestsN, in this
# folder): a program of one file, or of one folder's few, spends most of its
# compile on the same headers again (three quarters of a window test's). Files
# of the same registration (a test per case, per suite or for the whole
# program; cost; fixture), definitions, options and part of the system share a
# program, registered as each of them was; it takes over the libraries and
# dependencies of its files' programs. Call it once, after every test folder.
function(tavra_gather_tests)
  get_property(names GLOBAL PROPERTY TAVRA_GATHERED_TESTS)
  set(keys)
  foreach(name ${names})
    get_target_property(definitions ${name} COMPILE_DEFINITIONS)
    get_target_property(options ${name} COMPILE_OPTIONS)
    get_target_property(registration ${name} TAVRA_GATHERED_REGISTRATION)
    # The files of one part of the system (builder, Tavjoin, viewer, ...)
    # share programs: their names live in one namespace, where two files'
    # helpers of one name are renamed once, and a part's using-declarations
    # never meet another's names of the same spelling.
    get_target_property(source ${name} TAVRA_GATHERED_SOURCE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/tests ${source})
    string(REGEX REPLACE "/.*" "" part "${relative}")
    string(MD5 key "${registration}|${definitions}|${options}|${part}")
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
    endif()
    # The window tests' files first: a program that parses Qt's headers
    # (most of a window test's compile) then holds as many of them as it can.
    file(STRINGS ${source} qt_includes REGEX "^#include (<Q|\".*/qt/)" LIMIT_COUNT 1)
    if(qt_includes)
      list(APPEND qt_members_${key} ${name})
    else()
      list(APPEND other_members_${key} ${name})
    endif()
  endforeach()
  set(program 0)
  foreach(key ${keys})
    set(batch)
    foreach(name ${qt_members_${key}} ${other_members_${key}})
      list(APPEND batch ${name})
      list(LENGTH batch count)
      if(count EQUAL TAVRA_GATHER_BATCH)
        tavra_add_gathered_test(gathered_Tests${program} ${batch})
        math(EXPR program "${program} + 1")
        set(batch)
      endif()
    endforeach()
    if(batch)
      tavra_add_gathered_test(gathered_Tests${program} ${batch})
      math(EXPR program "${program} + 1")
    endif()
  endforeach()
  list(LENGTH names count)
  message(STATUS "Gathered test programs: ${count} files in ${program} programs")
endfunction()

# tavra_add_gathered_test(program name ...): one program of the files of the
# named one-file programs, with their definitions, options, libraries and
# dependencies.
function(tavra_add_gathered_test program)
  set(sources)
  set(libs)
  set(dependencies)
  foreach(name ${ARGN})
    get_target_property(source ${name} TAVRA_GATHERED_SOURCE)
    get_target_property(name_libs ${name} LINK_LIBRARIES)
    get_target_property(name_dependencies ${name} MANUALLY_ADDED_DEPENDENCIES)
    list(APPEND sources ${source})
    list(APPEND libs ${name_libs})
    if(name_dependencies)
      list(APPEND dependencies ${name_dependencies})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  # The key of the batch: every file has these.
  list(GET ARGN 0 first)
  get_target_property(definitions ${first} COMPILE_DEFINITIONS)
  get_target_property(options ${first} COMPILE_OPTIONS)
  get_target_property(registration ${first} TAVRA_GATHERED_REGISTRATION)
  separate_arguments(registration UNIX_COMMAND "${registration}")
  list(GET registration 0 how)
  list(GET registration 1 cost)
  set(fixture)
  list(LENGTH registration fields)
  if(fields GREATER 2)
    list(GET registration 2 fixture)
  endif()
  tavra_add_test(NAME ${program} SOURCES ${sources} LIBS ${libs} APART REGISTER ${how} COST ${cost}
                 FIXTURE "${fixture}")
  set_property(TARGET ${program} PROPERTY TAVRA_UNITY_BATCH ${TAVRA_GATHER_BATCH})
  if(definitions)
    target_compile_definitions(${program} PRIVATE ${definitions})
  endif()
  if(options)
    target_compile_options(${program} PRIVATE ${options})
  endif()
  if(dependencies)
    list(REMOVE_DUPLICATES dependencies)
    add_dependencies(${program} ${dependencies})
  endif()
endfunction()
