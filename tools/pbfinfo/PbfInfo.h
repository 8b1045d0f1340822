// pbfinfo: a developer tool that lists what a PBF file holds, decoded with
// the system's own codec. One listing function per kind of file.
#pragma once

#include <filesystem>
#include <ostream>

namespace tavra::tools {

// A standard .osm.pbf file: "nodes N", "ways N", "relations N" on three lines
// (plain and dense nodes together). Errors are thrown.
void ListStandardFile(const std::filesystem::path& file, std::ostream& out);

}  // namespace tavra::tools
