// startdata-check ROOT
// Runs the viewer's start readers over the start data below the program root
// ROOT, in the order the viewer's start runs them, headless: the zoom-band
// key lists, the count files, the element-kind icons, the small globe's
// texture, the relief coefficients, every tile of the base relief files with
// its coast file, the coarsest band's store with its population and
// boundary tables, the south-polar outline and the cursor. Steps whose files
// other tools make (tree images, style folder, fonts) are left to the viewer.
// Prints each step; exit code 0 when all pass, 1 at the first failure.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "UnitCommune/PackedStoreFile.h"
#include "platform/LittleEndian.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "tools/make-start-data/StartDataError.h"
#include "tools/make-start-data/relief/ReliefBaseSet.h"
#include "tools/make-start-data/world/WorldBand.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/control/TextureData.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/layers/relief/CoeffReliefFiles.h"
#include "viewer/layers/relief/TJpegLs16.h"
#include "viewer/layers/shapes/ShpImport.h"
#include "viewer/startup/FormInit.h"
#include "viewer/startup/StartChecks.h"

namespace {

namespace fs = std::filesystem;
namespace v = tavra::viewer;
namespace sd = tavra::startdata;

// Value of the 16-bit field at byte 2 of a cursor file's header, compared in LoadSouthPole below.
constexpr std::uint16_t kCursorResourceType = 2;

// Finds the file whatever the letter case of its name on disk, so data folders copied from a
// case-insensitive system still resolve.
fs::path Below(const fs::path& root, const std::string& relative) {
  return tavra::platform::ResolveNoCase(root, relative);
}

// Every tile of a base relief file: content, leading blocks, elevation block, coast file.
std::size_t CheckBaseFile(const fs::path& root, const char* baseFile, const char* coastFolder,
                          const std::vector<std::pair<std::int32_t, std::int32_t>>& tiles) {
  // The file is read into memory once and each tile's content is then located in those bytes, so
  // the loop does not reopen it.
  const fs::path file = Below(root, baseFile);
  const std::vector<std::uint8_t> bytes = tavra::platform::ReadRegularFile(file, "base relief file");
  std::vector<std::int16_t> grid(static_cast<std::size_t>(sd::kReliefGridSize * sd::kReliefGridSize));
  v::TJpegLs16 decoder;
  for (const auto& [column, row] : tiles) {
    const auto content = v::BaseReliefTileContent(bytes, column, row, file.string());
    // The elevation block lies behind leading blocks, so its offset must be found before decoding
    // can start. The decoded heights go into one grid that is reused for each tile and not looked
    // at: the check is that nothing throws.
    std::size_t offset = v::BinJlsElevationOffset(content, 1, file.string());
    decoder.SpeedDecodeStreamNew(content, offset, grid);
    const fs::path coast = Below(root, coastFolder) / v::CoastFileRelative(column, row);
    // A tile without a coast file is accepted; one that has a coast file must have a readable one.
    if (fs::exists(coast)) v::ReadCoastFile(coast);
  }
  // Reached only when no tile threw, so this is the number of tiles that were decoded.
  return tiles.size();
}

}  // namespace

constexpr const char* kUsage = "usage: startdata-check ROOT\n";

// Fills a set of hooks with the real readers and lets RunFormInit call them. The assignments below
// only store the lambdas. They capture root, utils and say by reference, which is sound because
// those locals live until main returns. A hook returns nothing, so it reports failure by throwing.
int main(int argc, char** argv) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The root is not tested here: a wrong folder shows up as a failure of the steps that read below
  // it.
  const fs::path root = argv[1];
  const fs::path utils = Below(root, "StartData/Utils");
  v::TFormInitHooks hooks;
  // Captures nothing and prints an indented line. Each hook calls it last, so a step's line
  // appears only after all its reads went through.
  const auto say = [](const std::string& line) { std::printf("  %s\n", line.c_str()); };

  // Each list is loaded into a fresh band that is dropped at once, so the lists are checked one by
  // one and none builds on another. ModeTile is set before the load.
  hooks.LoadZoomBands = [&] {
    for (const char* name : v::kBandKeyLists) {
      v::OSMZoom band;
      band.ModeTile = true;
      v::LoadZoomBandIndex(band, Below(root, std::string("StartData/OSMHeader/") + name));
    }
    say("zoom-band key lists read");
  };
  // The three count files go into one table, nodes first, then ways, then relations.
  hooks.LoadDefaultStyle = [&] {
    v::TabTFeatureBase table;
    v::ReadNEWNodeKV(table, utils / v::kNodeCountFile);
    v::ReadNEWWayKV(table, utils / v::kWayCountFile);
    v::ReadNEWRelKV(table, utils / v::kRelationCountFile);
    say("count files read");
  };
  hooks.LoadElementIcons = [&] {
    v::LoadElementIcons(Below(root, v::kElementIconsFolder));
    say("element-kind icons read");
  };
  // The size is printed so that a texture that reads but has unexpected dimensions can be noticed;
  // it is not compared with anything.
  hooks.CreateSmallGlobe = [&] {
    v::TTextureData texture;
    texture.LoadFromFile(Below(root, std::string(v::kElementIconsFolder) + "World860X430_1.bmp"));
    say("world texture of " + std::to_string(texture.Width()) + " x " + std::to_string(texture.Height()) + " read");
  };
  hooks.LoadReliefCoefficients = [&] {
    v::LoadCoeffRelief(utils);
    say("relief coefficient files read");
  };
  // Tile numbers are centred on zero and the upper bound is left out: with 4 rows they would run
  // from -2 to 1. The list is built row by row. The polar families are checked afterwards with
  // their own tile list, and the total covers both.
  hooks.LoadBaseRelief = [&] {
    std::vector<std::pair<std::int32_t, std::int32_t>> lola;
    for (std::int32_t row = -sd::kLoLaBaseRows / 2; row < sd::kLoLaBaseRows / 2; ++row)
      for (std::int32_t column = -sd::kLoLaBaseColumns / 2; column < sd::kLoLaBaseColumns / 2; ++column)
        lola.emplace_back(column, row);
    std::size_t tiles = CheckBaseFile(root, sd::kLoLaBaseFile, sd::kLoLaBaseCoastFolder, lola);
    for (const sd::PolarFamily& family : sd::kPolarFamilies)
      tiles += CheckBaseFile(root, family.baseFile, family.coastFolder, sd::PolarBaseTiles());
    say(std::to_string(tiles) + " base relief tiles decoded");
  };
  // The store is tested in two passes: CheckWorldBandStore first, which also gives the tile count
  // that is printed, then a plain reading of every tile the index names. The population and
  // boundary tables follow.
  hooks.LoadCoarsestBand = [&] {
    const fs::path store = Below(root, std::string("StartData/Osm/") + v::kCoarsestBandStore);
    const std::size_t tiles = sd::CheckWorldBandStore(store);
    const tavra::pbf::TPackedStoreFile file(store);
    // The tile contents are discarded; reading each one is the test.
    for (std::size_t i = 0; i < file.Index().Count(); ++i) file.ReadTile(i);
    const v::TStartDataTables tables = v::LoadStartDataTables(utils);
    say(std::to_string(tiles) + " tiles of the coarsest band read, " + std::to_string(tables.Boxes.size()) +
        " boundary boxes, " + std::to_string(tables.Populations.size()) + " populations");
  };
  // A false result from the outline loader is turned into an exception, so that a missing file
  // fails the step. The cursor is read in the same hook, after the outline, and a fault in it
  // fails the same step.
  hooks.LoadSouthPole = [&] {
    const fs::path shp = Below(root, v::kSouthPoleFile);
    std::unique_ptr<v::TChainStoreBis> poleSud;
    if (!v::LoadSHPToChain(shp, poleSud)) throw sd::StartDataError(shp.string() + " is missing");
    const std::vector<std::uint8_t> cursor =
        tavra::platform::ReadRegularFile(Below(root, v::kCursorFile), "cursor file");
    // The length test guards the two-byte read at offset 2 and must stay on the left of the "or".
    // Bytes 02 00 at that offset read as 2, little-endian, and pass; 01 00 would be refused.
    if (cursor.size() < 6 || tavra::platform::GetLE<std::uint16_t>(cursor.data() + 2) != kCursorResourceType)
      throw sd::StartDataError(Below(root, v::kCursorFile).string() + " is not a cursor file");
    std::int32_t points = 0;
    // Adds up the points of all ways for the printed line only.
    for (std::int32_t i = 0; i < poleSud->Count(); ++i) points += poleSud->At(i)->Count();
    say("south-polar outline of " + std::to_string(poleSud->Count()) + " ways, " + std::to_string(points) +
        " points, and the cursor read");
  };

  // All the hooks run inside this call; until here nothing below the root has been read.
  const v::TFormInitResult result = v::RunFormInit(hooks);
  for (const std::string& passed : result.Passed) std::printf("startdata-check: passed over %s\n", passed.c_str());
  // This check is stricter than Ok alone: a step that was passed over also gives exit code 1. In
  // that case Ok can still be true, and the fixed text about the outline is printed instead of
  // Message().
  if (!result.Ok || !result.Passed.empty()) {
    std::fprintf(stderr, "startdata-check: %s\n",
                 result.Ok ? "the south-polar outline failed" : result.Message().c_str());
    return 1;
  }
  std::printf("startdata-check: every start reader passed\n");
  return 0;
}
