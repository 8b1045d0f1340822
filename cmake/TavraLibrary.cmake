# tavra_add_folder_library(NAME name SOURCES a.cpp ... LIBS lib ...)
# A library (static, shared in sanitizer builds) of the listed .cpp files of the
# calling folder (engine code: no GUI headers). The files are listed, never
# globbed, so a file dropped from the folder or added to it shows in the
# build's own history; scripts/check-layout.sh finds a .cpp that no list names.
function(tavra_add_folder_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "tavra_add_folder_library(${L_NAME}): no SOURCES listed")
  endif()
  add_library(${L_NAME} ${TAVRA_LIBRARY_KIND} ${L_SOURCES})
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${L_NAME} PUBLIC ${L_LIBS})
endfunction()

# tavra_add_link_check(NAME program LIBRARY lib)
# The linker's check of the direction of use: a program of the library's
# whole archive and nothing but the library's own link list. A call into a
# library that the list does not name leaves a symbol undefined and the build
# fails. Static builds only (a shared library may leave symbols undefined).
function(tavra_add_link_check)
  cmake_parse_arguments(C "" "NAME;LIBRARY" "" ${ARGN})
  if(NOT TAVRA_LIBRARY_KIND STREQUAL "STATIC")
    return()
  endif()
  set(main ${CMAKE_CURRENT_BINARY_DIR}/${C_NAME}.cpp)
  file(WRITE ${main} "// Links ${C_LIBRARY} whole; see ${CMAKE_CURRENT_LIST_FILE}.\nint main() { return 0; }\n")
  add_executable(${C_NAME} ${main})
  target_link_libraries(${C_NAME} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${C_LIBRARY}>")
endfunction()
