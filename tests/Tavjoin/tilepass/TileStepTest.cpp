// The tile step over packs: the nine work files, progress per pack, cancel
// between packs, and the same bytes from a serial and a parallel run.
#include "Tavjoin/tilepass/TileStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "TileFixtureSupport.h"
#include "support/TestFolders.h"

namespace tavra::tavjoin {
namespace {

namespace fs = std::filesystem;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using pbf::TMemberType;

constexpr std::uint32_t kStepLine = 20;
constexpr std::uint32_t kStepArea = 7;

const char* const kNineFiles[] = {kAreaRelationsFile,  kLineRelationsFile,  kWayPiecesFile,
                                  kAreaPieceIndexFile, kLinePieceIndexFile, kMemberPieceIndexFile,
                                  kTabNodeKVFile,      kTabNodeKVIdFile,    kTileStringsFile};

using fixture::Ring;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tiles k = 0, 1, ... side by side along x (1000 units each); the selection
// ends at x = 2500, so tile 2 is cut. Every tile holds a line way, an area
// way, a tagged node, a route over a way shared by all tiles and a cut
// multipolygon that makes a closing stretch in the cut tile.
struct StepRun {
  std::vector<PassTile> tiles;
  std::map<std::string, std::vector<std::uint8_t>> bytes;
  TilePassInputs inputs;
};

StepRun MakeRun(std::size_t count) {
  StepRun run;
  run.inputs.selection = Paths{Ring(-100, -100, 2500, 1100)};
  run.inputs.filters.nodes = run.inputs.filters.lineWays = run.inputs.filters.areaWays = true;
  run.inputs.filters.relationMask = (1U << 0) | (1U << 2);
  run.inputs.filters.routeMask = 1U << 26;
  run.inputs.filters.lineNumbers = {kStepLine};
  run.inputs.filters.areaNumbers = {kStepArea};
  run.inputs.filters.nodeNumbers = {1};
  for (std::size_t k = 0; k < count; ++k) {
    const auto x = static_cast<std::int32_t>(1000 * k);
    fixture::Block b;
    // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
    // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    b.nodes.push_back({static_cast<std::int64_t>(10 + k), x + 500, 500, {1}, {{"name", "n" + std::to_string(k)}}});
#pragma GCC diagnostic pop
    b.ways.push_back({static_cast<std::int64_t>(100 + k), {{x, 200}, {x + 1000, 250}}, {kStepLine}, {}, 0, {}, {}});
    b.ways.push_back({static_cast<std::int64_t>(200 + k),
                      {{x + 100, 600}, {x + 900, 600}, {x + 900, 900}, {x + 100, 600}},
                      {},
                      {kStepArea},
                      0,
                      {},
                      {{"building", "yes"}}});
    b.ways.push_back({7, {{x, 100}, {x + 1000, 100}}, {}, {}, 0, {}, {}});
    b.ways.push_back({300, {{x + 100, 300}, {x + 900, 300}, {x + 900, 400}}, {}, {}, 0, {}, {}});
    b.ways.push_back({301, {{x + 900, 400}, {x + 100, 400}, {x + 100, 300}}, {}, {}, 0, {}, {}});
    b.relations.push_back({50, {2}, {}, {}, {{TMemberType::membertypeWAY, 0, 2, ""}}, {{"type", "route"}}});
    b.relations.push_back({60,
                           {0},
                           {},
                           {kStepArea},
                           {{TMemberType::membertypeWAY, 0, 3, "outer"}, {TMemberType::membertypeWAY, 0, 4, "outer"}},
                           {{"type", "multipolygon"}}});
    fixture::Tile tile{x, 0, x + 1000, 1000, {b}};
    PassTile p;
    // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
    // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    p.tile.Qrst = "t" + std::string(k % 4 == 0 ? "q" : "r") + std::to_string(k);
#pragma GCC diagnostic pop
    p.part = fixture::PartOf(Ring(x, 0, x + 1000, 1000), run.inputs.selection.Rings());
    p.Clip = k == 2;
    if (p.part.empty()) continue;
    run.bytes[p.tile.Qrst] = fixture::TileBytes(tile);
    run.tiles.push_back(std::move(p));
  }
  return run;
}

class TileStepTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = testing::FreshTestFolder("tavjoin-tilestep"); }
  void TearDown() override { fs::remove_all(root_); }

  TileStepResult Step(const StepRun& run, const std::string& folder, TileStepHooks hooks) {
    const fs::path work = root_ / folder;
    fs::create_directories(work);
    const TileBytesReader read = [&](const pbf::TRequestTile& t) { return run.bytes.at(t.Qrst); };
    return BuildTiles(run.tiles, run.inputs, read, work, &usage_, hooks);
  }
  fs::path root_;
  DiskUsage usage_;
};

TEST_F(TileStepTest, SerialAndParallelPacksWriteTheSameFiles) {
  const StepRun run = MakeRun(3);
  ASSERT_EQ(run.tiles.size(), 3U);
  TileStepHooks serial;
  serial.packSize = 2;
  serial.parallel = false;
  TileStepHooks parallel;
  parallel.packSize = 3;
  const TileStepResult a = Step(run, "serial", serial);
  const TileStepResult b = Step(run, "parallel", parallel);
  for (const char* name : kNineFiles) {
    EXPECT_EQ(Bytes(root_ / "serial" / name), Bytes(root_ / "parallel" / name)) << name;
  }
  EXPECT_EQ(a.totals.closingStretches, b.totals.closingStretches);
  EXPECT_EQ(a.totals.stringsPerTile, b.totals.stringsPerTile);
  // Every tile gave its line, area and member ways, node and relations.
  EXPECT_EQ(a.totals.comptWayLine, 3U);
  EXPECT_EQ(a.totals.comptWayPoly, 3U);
  EXPECT_EQ(a.totals.comptWayClip, 6U);
  EXPECT_EQ(a.totals.nodesKV, 3U);
  EXPECT_EQ(a.totals.relsLine, 3U);
  EXPECT_EQ(a.totals.relsPoly, 3U);
  // The cut tile closes its multipolygon with one stretch, numbered from the run's first new id.
  ASSERT_EQ(a.totals.closingStretches.size(), 1U);
  EXPECT_EQ(a.totals.closingStretches[0].OsmId, kFirstCounterId);
  EXPECT_EQ(a.totals.closingStretches[0].RelOsmId, 60U);
  // A way many tiles list under one line relation is listed once.
  EXPECT_EQ(a.totals.lineRelationWays, (std::vector<std::uint64_t>{7}));
  // The index entries point at their records.
  WorkFileReader clip(root_ / "serial" / kWayPiecesFile, kMiB);
  const std::vector<TwayClip1> lines = LoadWayClip1File(root_ / "serial" / kLinePieceIndexFile);
  ASSERT_EQ(lines.size(), 3U);
  TwayClip way;
  ReadWayClipAt(clip, static_cast<std::uint64_t>(lines[2].FicPosition), way);
  EXPECT_EQ(way.OsmId, 102U);
  EXPECT_EQ(way.NumQrst, 2U);
}

// Every thread keeps the room of the largest tile it cut, so a pack of many
// tiles is cut by at most kTilePassThreads threads at once, on any machine.
TEST_F(TileStepTest, APackIsCutByAtMostTheCappedNumberOfThreads) {
  StepRun run = MakeRun(3);
  ASSERT_EQ(run.tiles.size(), 3U);
  const std::vector<PassTile> three = run.tiles;
  for (int copy = 0; copy < 5; ++copy) run.tiles.insert(run.tiles.end(), three.begin(), three.end());
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  const TileBytesReader read = [&](const pbf::TRequestTile& t) {
    const int now = ++active;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --active;
    return run.bytes.at(t.Qrst);
  };
  const fs::path work = root_ / "capped";
  fs::create_directories(work);
  TileStepHooks hooks;
  hooks.packSize = run.tiles.size();
  const TileStepResult result = BuildTiles(run.tiles, run.inputs, read, work, &usage_, hooks);
  EXPECT_LE(most.load(), kTilePassThreads);
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(result.totals.comptWayLine, run.tiles.size());
}

TEST_F(TileStepTest, PacksReportProgressAndStopOnCancel) {
  StepRun run;
  for (std::size_t k = 0; k < 250; ++k) {
    PassTile p;
    // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
    // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    p.tile.Qrst = "t" + std::to_string(k);
#pragma GCC diagnostic pop
    run.bytes[p.tile.Qrst] = fixture::TileBytes({0, 0, 1000, 1000, {}});
    run.tiles.push_back(p);
  }
  std::vector<std::uint64_t> progress;
  TileStepHooks hooks;
  hooks.progress = [&](std::uint64_t done, std::uint64_t tiles) {
    EXPECT_EQ(tiles, 250U);
    progress.push_back(done);
  };
  const TileStepResult done = Step(run, "all", hooks);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{0, 100, 200, 250, 250}));
  EXPECT_FALSE(done.cancelled);
  EXPECT_EQ(done.totals.stringsPerTile.size(), 250U);

  progress.clear();
  hooks.cancelled = [&] { return progress.back() >= 100; };
  const TileStepResult stopped = Step(run, "cancelled", hooks);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{0, 100}));
  for (const char* name : kNineFiles) EXPECT_TRUE(fs::exists(root_ / "cancelled" / name)) << name;
}

TEST_F(TileStepTest, AnEmptyTileListMakesTheNineEmptyFiles) {
  const TileStepResult result = Step(StepRun{}, "empty", {});
  for (const char* name : kNineFiles) {
    ASSERT_TRUE(fs::exists(root_ / "empty" / name)) << name;
    EXPECT_EQ(fs::file_size(root_ / "empty" / name), 0U) << name;
  }
  EXPECT_EQ(result.totals.comptWayLine + result.totals.comptWayPoly + result.totals.comptWayClip, 0U);
  EXPECT_EQ(result.totals.nodesKV, 0U);
  EXPECT_TRUE(result.totals.closingStretches.empty());
}

}  // namespace
}  // namespace tavra::tavjoin
