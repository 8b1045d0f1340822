// Spreading the features into the cells of the cut grid, and the two passes
// that make each cell's member-way and member-node files unique.
//
// After the zoom stage the folder "ZOOM" + level holds, per cell that received
// anything: featured nodes (.NodeKV), area and line ways whose box overlaps the
// cell (.WayP, .WayL), the relations with member references in the cell (.Rel)
// and those references grouped by relation (.Ref), the member ways (.WRel) and
// member nodes (.NRel), both unique and ascending by id, with every reference's
// idx naming its record there.
//
// Elements at the map's edges are clamped into the grid: a node at longitude
// 180 goes to the last column, a way or relation whose box reaches 180 or goes
// past the Mercator square's edges goes to the cells its box overlaps; the tile
// clipping cuts them. Only an element that touches no cell is listed
// ("COLROW63 " + id) in the operation's problem list and left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "builder/spread/CellFiles.h"

namespace tavra::builder {

namespace fs = std::filesystem;

inline constexpr std::string_view kNodesOutsideList = "PbNodesKV.txt";
inline constexpr std::string_view kWaysOutsideList = "PbWays.txt";
inline constexpr std::string_view kRelationsOutsideList = "PbRelJ.txt";

struct SpreadOptions {
  std::size_t cellBufferRecords = kCellBufferRecords;
};

struct SpreadTotals {
  std::uint64_t elements = 0;     // records read
  std::uint64_t listed = 0;       // lines written to the problem list
  std::uint64_t cellRecords = 0;  // records written to cell files
  std::uint64_t writes = 0;       // writes to cell files
};

// Featured nodes of "NEWNODEKVRules.bin" (first feature slot used) into the
// .NodeKV file of the one cell holding them. Problem list "PbNodesKV.txt".
SpreadTotals SpreadNodes(const fs::path& workFolder, const fs::path& cellFolder, int level,
                         const SpreadOptions& options = {});

// Ways of "NEWWAYKVINDBoxMultiRules.bin" into every cell their box overlaps:
// .WayP when they have an area number, .WayL when they have a line number.
// Problem list "PbWays.txt" (replacing the reading stage's list).
SpreadTotals SpreadWays(const fs::path& workFolder, const fs::path& cellFolder, int level,
                        const SpreadOptions& options = {});

// Relations of "NewRelKVINDBoxRules.bin" (none when it is missing) with their
// members from "RelRefRole.bin", "NodesRElKV.bin" and the way feature file.
// Problem list "PbRelJ.txt" ("ComptRef0 " + id for a relation without members).
SpreadTotals SpreadRelations(const fs::path& workFolder, const fs::path& cellFolder, int level,
                             const SpreadOptions& options = {});

// Per cell: .WRel and .NRel made unique and ascending by id taken unsigned,
// and the idx of every way and node reference of .Ref set to its record
// there. Returns the number of cells rewritten.
std::size_t FinishCellRelationMembers(const fs::path& cellFolder, int level);

struct ZoomTotals {
  SpreadTotals nodes, ways, relations;
};

// The zoom stage: creates the cell folder and runs the five operations in order.
ZoomTotals BuildZoomStage(const fs::path& workFolder, int level, const SpreadOptions& options = {});

}  // namespace tavra::builder
