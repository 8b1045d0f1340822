// The selection polygon written as a polygon shapefile beside the request:
// one shape of every ring with more than 3 points (degrees, outer rings
// clockwise and holes counter-clockwise), and one attribute "OSMID".
#pragma once

#include <filesystem>
#include <string_view>

#include "Tavjoin/tiles/BoundaryIndex.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::tavjoin {

inline constexpr const char* kSelectionIdField = "OSMID";
inline constexpr int kSelectionIdFieldWidth = 32;
inline constexpr std::size_t kShapeRingMinPoints = 4;
inline constexpr double kUnitsPerDegree = 1e7;

// Writes `basePath` + ".shp", ".shx" and ".dbf" (each first under a temporary
// name, then renamed). `osmId` is the selected relation's id as text, empty
// for a drawn zone. `box` is reset, then grows over every point written (1e-7
// degree). False, with a shapefile and table that hold nothing, when no ring
// has more than 3 points. Throws EExtractError when a file cannot be written.
bool WriteSelectionShapefile(const TRings& polygon, const std::filesystem::path& basePath, std::string_view osmId,
                             pbf::THeaderBBoxRecord& box);

}  // namespace tavra::tavjoin
