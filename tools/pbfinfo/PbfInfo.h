// pbfinfo: a developer tool that lists what a PBF file holds, decoded with
// the system's own codec. One listing function per kind of file.
#pragma once

#include <filesystem>
#include <ostream>

namespace tavra::tools {

// A standard .osm.pbf file: "nodes N", "ways N", "relations N" on three lines
// (plain and dense nodes together). Errors are thrown.
void ListStandardFile(const std::filesystem::path& file, std::ostream& out);

// What to list of a store file.
enum class StoreListing {
  Tiles,           // "key nodes ways relations" per tile in key order, then "tiles N",
                   // "nodes N", "ways N", "relations N" (empty placeholder ways not counted)
  WayIds,          // the distinct way ids, one a line, ascending
  FeaturedWayIds,  // the same, of the ways with a line or area feature (the store's own ways left out)
  NodeIds,         // the distinct ids of tagged nodes, one a line, ascending
  RelationIds,     // the distinct relation ids, one a line, ascending
};

// A single store tile file: named by its tile key, "<key>.pbf".
bool IsSingleTileFile(const std::filesystem::path& file);

// A packed store file (.osmtile.pbf) or a single tile file, every tile decoded
// and checked. Errors are thrown.
void ListStoreFile(const std::filesystem::path& file, StoreListing listing, std::ostream& out);

}  // namespace tavra::tools
