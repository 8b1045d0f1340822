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
