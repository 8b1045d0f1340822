# Clipper 6.4 built from Debian's source package with a Z value per point
# (use_xyz) and open paths (use_lines). Debian's binary library lacks use_xyz,
# and its point type differs in size, so it is never linked.
set(TAVRA_DEPS_DIR "/opt/tavra-deps" CACHE PATH "Folder holding the sources fetched by scripts/install-deps.sh")
find_path(CLIPPER_SOURCE_DIR clipper.cpp
  PATHS ${TAVRA_DEPS_DIR}/polyclipping/cpp
  NO_DEFAULT_PATH)
if(NOT CLIPPER_SOURCE_DIR)
  message(FATAL_ERROR "Clipper sources not found below ${TAVRA_DEPS_DIR}: run scripts/install-deps.sh")
endif()
add_library(clipper_z ${TAVRA_LIBRARY_KIND} ${CLIPPER_SOURCE_DIR}/clipper.cpp)
target_include_directories(clipper_z SYSTEM PUBLIC ${CLIPPER_SOURCE_DIR})
target_compile_definitions(clipper_z PUBLIC use_xyz use_lines)
target_compile_options(clipper_z PRIVATE -w)
set_target_properties(clipper_z PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The data packages scripts/fetch-npm-data.sh unpacks (world outlines, cities, icons).
set(TAVRA_NPM_DATA_DIR "${TAVRA_DEPS_DIR}/npm" CACHE PATH "Folder holding the pinned npm data packages")
