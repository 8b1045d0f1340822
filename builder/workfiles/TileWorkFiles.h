// The work files of one tile of the cutting stage, and the record that names a
// tile.
//
// Every tile owns a set of files in the "Clip" folder of the tile output
// folder, named by its QRST key and an extension. They are plain runs of the
// shared builder records (no header), written once by the tile's passes and
// then only read, by the tile's children when it is split and by the store
// tile writer. A file exists only when it holds at least one record.
//
// What ties the files together:
//  1. The points of a way record are ComptNodeId consecutive TCarLoLa records
//     of the tile's ".LoLa" starting at record IdxNode; pieces are appended
//     point run first, record second, so the runs follow each other without gap.
//  2. The ".ref" records of one relation are consecutive, in ".rel" order,
//     ComptRef of them (at least one).
//  3. A node reference's idx is a record number of ".Nrel"; every ".Nrel" node
//     is referenced.
//  4. A way reference's idx is a record number of ".wrel" (one piece may be
//     shared by several relations).
//  5. ".NodeKV" keeps the ascending id order of the cell file.
//  6. The boxes of relations and of area and line pieces are the source boxes
//     with each edge moved inside the tile rectangle.
//  7. Area pieces (".wayP") keep Closed from their source way.
//  8. No file is empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavra::builder {

namespace fs = std::filesystem;

// Extensions of a tile's work files.
inline constexpr std::string_view kTilePointsExt = ".LoLa";       // TCarLoLa, way points
inline constexpr std::string_view kTileMemberNodeExt = ".Nrel";   // TNodeKV, member nodes of the relations
inline constexpr std::string_view kTileNodeExt = ".NodeKV";       // TNodeKV_RulesWord, tagged nodes
inline constexpr std::string_view kTileMemberWayExt = ".wrel";    // TWay_Idx_Box_Rules_NbRelWord, member way pieces
inline constexpr std::string_view kTileAreaWayExt = ".wayP";      // TWay_Idx_Box_Rules_NbRelWord, area way pieces
inline constexpr std::string_view kTileLineWayExt = ".wayL";      // TWay_Idx_Box_Rules_NbRelWord, line way pieces
inline constexpr std::string_view kTileRelationExt = ".rel";      // TREL_Idx_Box_RulesWord
inline constexpr std::string_view kTileReferenceExt = ".ref";     // TRefRoleRelation
inline constexpr std::string_view kTileAreaToDoExt = ".WayPRel";  // first level: inner ways to cut as areas
// Every extension above.
inline constexpr std::array<std::string_view, 9> kTileWorkExtensions{
    kTilePointsExt,  kTileMemberNodeExt, kTileNodeExt,      kTileMemberWayExt, kTileAreaWayExt,
    kTileLineWayExt, kTileRelationExt,   kTileReferenceExt, kTileAreaToDoExt};

// Subfolders of the tile output folder.
inline constexpr std::string_view kClipFolderName = "Clip";
inline constexpr std::string_view kTileFolderName = "Pbf";
// Extension of a store tile file.
inline constexpr std::string_view kStoreTileExt = ".pbf";
// Characters of the cell key that name a tile file's subfolder.
inline constexpr std::size_t kTileSubfolderChars = 7;

// One tile to cut and write.
struct TTilePbf {
  fs::path RepClip;              // folder of the tile's work files (output folder + "Clip")
  fs::path RepArrPbf;            // root folder of the store tile files (output folder + "Pbf")
  std::string SSRepPbf;          // the cell key; its first 7 characters name the tile file's subfolder
  fs::path FicZoomDepart;        // the parent's files without extension (the cell base at the first level)
  fs::path FicDataDepartLoLa;    // the parent's coordinate file
  bool PremZoomDecoupe = false;  // the first level: the cell's own tile
  std::string NomTile;           // the tile's QRST key
  std::int32_t LoMin = 0;        // west, 1e-7 degree
  std::int32_t LaMin = 0;        // south
  std::int32_t LoMax = 0;        // east
  std::int32_t LaMax = 0;        // north
};

// base + extension (a work-file path without extension made whole).
fs::path WithExtension(const fs::path& base, std::string_view extension);
// RepClip + NomTile + extension.
fs::path TileWorkFile(const TTilePbf& tile, std::string_view extension);
// folder + key + extension.
fs::path KeyedFile(const fs::path& folder, std::string_view key, std::string_view extension);

// The folder of a tile's store file: RepArrPbf + the first 7 characters of SSRepPbf.
fs::path StoreTileFolder(const TTilePbf& tile);
// That folder + NomTile + ".pbf".
fs::path StoreTilePath(const TTilePbf& tile);

// Size of a file in bytes, 0 when it does not exist.
std::uint64_t SizeOrZero(const fs::path& file);

}  // namespace tavra::builder
