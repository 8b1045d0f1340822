// The coarsest zoom band of the start data, made from the world model: the
// model is written as world.osm.pbf in the work folder and built by the
// builder into the band's store (every tile at zoom 3, so at most 64); the
// builder's feature count files, the population and boundary-box tables and
// the (empty) key lists of the finer bands go beside it.
#pragma once

#include <cstddef>
#include <filesystem>

#include "builder/BuildHost.h"
#include "tools/make-start-data/world/WorldModel.h"

namespace tavra::startdata {

namespace fs = std::filesystem;

inline constexpr const char* kWorldPbfName = "world.osm.pbf";
inline constexpr int kWorldBandZoom = 3;
inline constexpr std::size_t kWorldBandMaxTiles = 64;
// A tile-size limit (KiB) above anything a zoom-3 cell of the world model holds.
inline constexpr std::int32_t kWorldBandTileLimitKiB = 1 << 20;

struct WorldBandSources {
  fs::path countries;        // TopoJSON with a "countries" collection
  fs::path isoCodes;         // iso_3166-1.json
  fs::path cities;           // the city list
  fs::path frenchCatalogue;  // iso-codes' French catalogue of country names; none when empty
};

struct WorldBandResult {
  WorldCounts counts;
  fs::path worldPbf;
  fs::path store;
  std::size_t tiles = 0;
};

// Folders below the program root.
fs::path StartDataWorkFolder(const fs::path& root);

WorldBandResult MakeWorldBand(const WorldBandSources& sources, const fs::path& root, const fs::path& rulesFile,
                              builder::BuildHost& host);

// Raises StartDataError unless every key of the store is at zoom 3 and there
// are at most kWorldBandMaxTiles of them; returns the tile count.
std::size_t CheckWorldBandStore(const fs::path& store);

}  // namespace tavra::startdata
