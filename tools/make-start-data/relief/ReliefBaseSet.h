// The base relief set of the start data at the coarsest relief level: the
// geographic tiles of 432 arc-seconds (12 x 6 tiles of 250 x 250 samples,
// each grid with a margin of 3 samples) in one base relief file and the polar
// tiles of 6400 m round each pole in one file per pole, each tile's
// content a non-empty leading block (the tile's lowest and highest height)
// and its elevation block; and per tile with land a coast file of the real
// land clipped to the tile, the points where the land meets the tile's edge
// lying exactly on it (polar tiles: within 2 m of the edge, or of the 60th
// parallel where their land is cut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "tools/make-start-data/relief/HeightField.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/relief/JpegLs16Model.h"
#include "viewer/layers/relief/ReliefLevels.h"
#include "viewer/layers/relief/ReliefTileFiles.h"

namespace tavra::startdata {

inline constexpr std::int32_t kLoLaBaseArcSeconds = 432;
inline constexpr std::int32_t kLoLaBaseColumns = 12;
inline constexpr std::int32_t kLoLaBaseRows = 6;
// The relief tiles' shape as the viewer reads it.
using viewer::kReliefGridMargin;
using viewer::kReliefGridSize;
using viewer::kReliefTileSamples;
inline constexpr std::int64_t kGlobalUnitsPerArcSecond = viewer::kUnitsPerArcSecond;
inline constexpr const char* kLoLaBaseFile = "StartData/Relief/LoLa432s.binjls";
inline constexpr const char* kLoLaBaseCoastFolder = "StartData/Relief/LoLa/S432";

inline constexpr std::int32_t kPolarBaseMetres = 6400;
inline constexpr std::int32_t kPolarBaseSide = 6;    // tiles -3 .. 2 each way, those reaching the cap
inline constexpr double kPolarCapLatitude = 59.8;    // where the polar tiles' outlines stop
inline constexpr double kPolarLandLatitude = 50.0;   // land rings reaching past it are projected
inline constexpr double kPolarCoastLatitude = 60.0;  // the polar coast files hold the land poleward of it

struct PolarFamily {
  const char* name;
  const char* baseFile;
  const char* coastFolder;
  bool south;
};
inline constexpr PolarFamily kPolarFamilies[] = {
    {"PolarN6400M", "StartData/Relief/PolarN6400M.binjls", "StartData/Relief/PolarN/M6400", false},
    {"PolarS6400M", "StartData/Relief/PolarS6400M.binjls", "StartData/Relief/PolarS/M6400", true},
};

// The land rings on a pole's side (those with a point beyond
// kPolarLandLatitude on it), projected to metres on the pole's plane; points
// across the equator are held on the hemisphere's side (the plane folds the
// other hemisphere back). The last point of a ring is not repeated.
std::vector<std::vector<viewer::TPolarXY>> ProjectPolarLand(const LandRings& land, bool south);

// The coding parameters of every base tile.
viewer::JlsHeader BaseTileHeader();
// The 256 x 256 grid of geographic tile (column, row), first row at the north.
std::vector<std::int16_t> LoLaTileHeights(const HeightField& field, std::int32_t column, std::int32_t row);

// The land rings clipped to a box in global units (x east, y north), as
// closed polylines; rings that miss the box give nothing.
std::vector<viewer::CoastPolyline> ClipLandToBox(const LandRings& land, std::int64_t west, std::int64_t south,
                                                 std::int64_t east, std::int64_t north);

// The polar tiles (x, y) of the base level: those of the 6 x 6 tiles round
// the pole that reach within the cap (59.8 degrees); 24 of them.
std::vector<std::pair<std::int32_t, std::int32_t>> PolarBaseTiles();
// The 256 x 256 grid of polar tile (x, y), first row at the north of the plane.
std::vector<std::int16_t> PolarTileHeights(const HeightField& field, std::int32_t x, std::int32_t y, bool south);

struct ReliefBaseResult {
  std::size_t tiles = 0;
  std::size_t coastFiles = 0;
};

// Writes the base relief file and the coast files below the program root.
ReliefBaseResult MakeLoLaBaseSet(const HeightField& field, const LandRings& land, const std::filesystem::path& root);
// The same for one polar family: the land poleward of the 60th parallel, the
// coast points back in longitude and latitude, within a couple of metres of
// the tile's edge or of the parallel where they were cut.
ReliefBaseResult MakePolarBaseSet(const HeightField& field, const LandRings& land, const std::filesystem::path& root,
                                  const PolarFamily& family);

}  // namespace tavra::startdata
