// make-relief-tiles OUT LEVEL[@D][,LEVEL[@D]...] W,S,E,N
//                   [--terrain plane:H,DX,DY|cone:LON,LAT,PEAK,DROP[,FLOOR]|base:ROOT]
//                   [--layout server|cache] [--coast-from FILE.osm.pbf [--gshhg] [--coarse-land ROOT]]
// Writes the relief tiles of a level (B3_100, B1_25, ...; several levels
// share one reading of the coast) over a box in degrees below OUT, a level
// named with "@D" over the box widened by D degrees on every side: as the
// tile-data server offers them
// (OUT/public/FullTILEDATA/..., the default) or, with --layout cache, into
// the relief cache of the program root OUT (OUT/TileData/...). Heights come
// from the analytic terrain (default: flat, 0 m) or the base set's heights
// below a program root, and are coded without loss.
// Without --coast-from every tile is land. With it, the land is what
// osmcoastline assembles from the input's coastline, closed along the
// input's box; beyond that box the land is sea, or with --gshhg GSHHG's land
// at the detail each level needs (through Debian's gmt), or with
// --coarse-land the land of the base set's coast files below the program
// root ROOT (also where GSHHG cannot be had, when both are given). When the
// input's land fails or the input has no coastline, the tiles are written
// without coast files and the tool says so (exit code 3).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/CommandLine.h"
#include "tools/make-relief-tiles/CoastFromGshhg.h"
#include "tools/make-relief-tiles/CoastFromOsm.h"
#include "tools/make-relief-tiles/ReliefTerrain.h"
#include "tools/make-relief-tiles/ReliefTileTree.h"
#include "tools/make-start-data/relief/ReliefBaseSet.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra::relieftiles;

constexpr int kExitWithoutCoast = 3;

constexpr const char* kUsage =
    "usage: make-relief-tiles OUT LEVEL[@D][,LEVEL[@D]...] W,S,E,N "
    "[--terrain plane:H,DX,DY|cone:LON,LAT,PEAK,DROP[,FLOOR]|base:ROOT] "
    "[--layout server|cache] [--coast-from FILE.osm.pbf [--gshhg] [--coarse-land ROOT]]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  std::vector<std::string> args;
  std::string terrain = "plane:0,0,0", layoutName = "server";
  fs::path coastFrom, coarseRoot;
  bool gshhg = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--gshhg") {
      gshhg = true;
    } else if ((arg == "--terrain" || arg == "--layout" || arg == "--coast-from" || arg == "--coarse-land") &&
               i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--terrain") terrain = value;
      if (arg == "--layout") layoutName = value;
      if (arg == "--coast-from") coastFrom = value;
      if (arg == "--coarse-land") coarseRoot = value;
    } else if (arg.starts_with("--")) {
      return Usage();
    } else {
      args.emplace_back(arg);
    }
  }
  if (args.size() != 3 || (layoutName != "server" && layoutName != "cache") ||
      ((!coarseRoot.empty() || gshhg) && coastFrom.empty()))
    return Usage();
  try {
    const fs::path out = fs::absolute(args[0]);
    std::vector<ReliefLevel> levels;
    std::vector<double> margins;
    for (std::size_t at = 0; at <= args[1].size();) {
      std::size_t comma = args[1].find(',', at);
      if (comma == std::string::npos) comma = args[1].size();
      std::string name = args[1].substr(at, comma - at);
      double margin = 0;
      if (const std::size_t sign = name.find('@'); sign != std::string::npos) {
        const std::string degrees = name.substr(sign + 1);
        const auto [end, error] = std::from_chars(degrees.data(), degrees.data() + degrees.size(), margin);
        if (degrees.empty() || error != std::errc() || end != degrees.data() + degrees.size() ||
            !std::isfinite(margin) || margin < 0 || margin > 180) {
          std::fprintf(stderr, "make-relief-tiles: \"%s\" is no margin in degrees (0 to 180)\n", degrees.c_str());
          return 2;
        }
        name.resize(sign);
      }
      const std::optional<ReliefLevel> level = FindReliefLevel(name);
      if (!level) {
        std::fprintf(stderr, "make-relief-tiles: no level \"%s\" (levels: %s)\n", name.c_str(),
                     ReliefLevelNames().c_str());
        return 2;
      }
      levels.push_back(*level);
      margins.push_back(margin);
      at = comma + 1;
    }
    const GeoBox box = ParseGeoBox(args[2]);
    const HeightAt height = ParseTerrain(terrain);
    const TreeLayout layout = layoutName == "cache" ? TreeLayout::Cache : TreeLayout::Server;
    fs::create_directories(out);

    fs::path coarseCoast;
    if (!coarseRoot.empty()) {
      coarseCoast = BaseCoastFolder(coarseRoot);
      if (coarseCoast.empty()) {
        std::fprintf(stderr, "make-relief-tiles: %s holds no base set's coast files (%s)\n", coarseRoot.c_str(),
                     tavra::startdata::kLoLaBaseCoastFolder);
        return 2;
      }
    }
    std::optional<CoastLand> land;
    if (!coastFrom.empty()) {
      try {
        land = LandFromOsmCoastline(coastFrom);
        land->coarseCoast = coarseCoast;
        for (const std::string& note : land->notes) std::printf("make-relief-tiles: note: %s\n", note.c_str());
        std::printf("make-relief-tiles: %zu land rings from the coastline of %s\n", land->rings.size(),
                    coastFrom.string().c_str());
      } catch (const tavra::TavraError& e) {
        std::fprintf(stderr, "make-relief-tiles: the tiles get no coast files: %s\n", e.what());
      }
    }
    const CoastMode mode = coastFrom.empty() ? CoastMode::WholeLand : land ? CoastMode::FromLand : CoastMode::None;
    for (std::size_t k = 0; k < levels.size(); ++k) {
      const ReliefLevel& level = levels[k];
      const double m = margins[k];
      const GeoBox wide{std::max(box.west - m, -180.0), std::max(box.south - m, -90.0), std::min(box.east + m, 180.0),
                        std::min(box.north + m, 90.0)};
      if (land && gshhg) {
        // GSHHG's land over every tile of the level; without it, the base
        // set's coarse land when given, else sea.
        try {
          const FixedBox cover = TileCoverOfBox(level, wide);
          GshhgLand beyond = GshhgLandOfBox(cover, GshhgDetailOf(level));
          if (!beyond.fallback.empty())
            std::printf("make-relief-tiles: %s: note: GSHHG: %s\n", level.name.c_str(), beyond.fallback.c_str());
          std::printf("make-relief-tiles: %s: %zu GSHHG land rings (resolution %c) beyond the input's box\n",
                      level.name.c_str(), beyond.rings.size(), beyond.resolution);
          land->beyond = std::move(beyond.rings);
        } catch (const CoastError& e) {
          land->beyond.reset();
          std::fprintf(stderr, "make-relief-tiles: %s: no GSHHG land beyond the input's box (%s): %s\n",
                       level.name.c_str(), land->coarseCoast.empty() ? "sea there" : "the base set's land there",
                       e.what());
        }
      }
      const CoastOfTile coastOfTile = [&](const TileKey& tile) { return LandOfTile(*land, level, tile); };
      const TreeResult result = WriteTiles(out, layout, level, wide, height, mode, coastOfTile);
      std::printf("make-relief-tiles: %s: %lld tiles, %lld coast files, %lld sea tiles left out\n", level.name.c_str(),
                  static_cast<long long>(result.tiles), static_cast<long long>(result.coastFiles),
                  static_cast<long long>(result.seaTiles));
    }
    return mode == CoastMode::None ? kExitWithoutCoast : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-relief-tiles: %s\n", e.what());
    return 1;
  }
}
