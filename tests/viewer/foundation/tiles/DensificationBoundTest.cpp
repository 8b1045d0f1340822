// The close vertices that roads get when a tile is decoded stay bounded by
// what the tile's own bytes can justify: a small crafted tile that asks for
// millions of them is refused as damaged, real roads keep theirs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UnitCommune/StoreError.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/TileFixtureSupport.h"
#include "viewer/foundation/tiles/TileWayVertices.h"

namespace tavra::viewer {
namespace {

using namespace tile_fixture;

constexpr std::uint32_t kMotorwayFeature = 80;

// One motorway zig-zagging `vertices` times across most of the default tile box.
std::vector<std::uint8_t> ZigZagTile(std::int32_t vertices) {
  TileMaker maker;
  pbf::TWayLoLaRecord way;
  pbf::InitWayLoLa(way);
  way.Id = 7;
  way.LineFeature = {kMotorwayFeature};
  way.LolaBis.push_back({10'000, 10'000});
  for (std::int32_t i = 1; i < vertices; ++i) way.LolaBis.push_back({i % 2 == 1 ? 400'000 : -400'000, 10});
  maker.AddRawWay(0, way);
  return maker.Bytes();
}

TEST(DensificationBound, CraftedZigZagIsRefusedAsDamagedNamingTheWay) {
  // 20,000 vertices deflate to a few hundred bytes and would ask for 8 million close vertices.
  const std::vector<std::uint8_t> bytes = ZigZagTile(20'000);
  ASSERT_LT(bytes.size(), 2'000u);
  MapTileOSM tile;
  try {
    tile.DecodeTileBytes(bytes.data(), bytes.size(), "zig-zag tile");
    FAIL() << "the tile was accepted";
  } catch (const pbf::EStoreError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("zig-zag tile"), std::string::npos) << text;
    EXPECT_NE(text.find("way 7"), std::string::npos) << text;
    EXPECT_NE(text.find("budget"), std::string::npos) << text;
  }
}

TEST(DensificationBound, RoadsWithinTheBudgetKeepTheirCloseVertices) {
  // A few long segments: 400 close vertices each, far below the floor of the budget.
  const auto tile = DecodeAndClassify(ZigZagTile(20));
  ASSERT_NE(tile, nullptr);
  EXPECT_GT(tile->NbNodeWay, 19u * 399u);
}

// Many blocks of one small tile, each within what a budget of its own would
// allow, are refused together: the floor is the tile's.
TEST(DensificationBound, TheBlocksOfATileShareOneBudget) {
  TileMaker maker;
  for (std::uint32_t b = 0; b < 40; ++b) {
    pbf::TWayLoLaRecord way;
    pbf::InitWayLoLa(way);
    way.Id = 100 + b;
    way.LineFeature = {kMotorwayFeature};
    way.LolaBis.push_back({10'000, 10'000});
    // 62 segments of 400 close vertices: 24,800, below the floor.
    for (std::int32_t i = 1; i < 63; ++i) way.LolaBis.push_back({i % 2 == 1 ? 400'000 : -400'000, 10});
    maker.AddRawWay(b, way);
  }
  const std::vector<std::uint8_t> bytes = maker.Bytes();
  ASSERT_LT(bytes.size(), 20'000u);
  MapTileOSM tile;
  try {
    tile.DecodeTileBytes(bytes.data(), bytes.size(), "many blocks");
    FAIL() << "the tile was accepted";
  } catch (const pbf::EStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("tile's budget"), std::string::npos) << e.what();
  }
  // One such block alone keeps its close vertices.
  TileMaker one;
  pbf::TWayLoLaRecord way;
  pbf::InitWayLoLa(way);
  way.Id = 100;
  way.LineFeature = {kMotorwayFeature};
  way.LolaBis.push_back({10'000, 10'000});
  for (std::int32_t i = 1; i < 63; ++i) way.LolaBis.push_back({i % 2 == 1 ? 400'000 : -400'000, 10});
  one.AddRawWay(0, way);
  const auto decoded = DecodeAndClassify(one.Bytes());
  ASSERT_NE(decoded, nullptr);
  EXPECT_GT(decoded->NbNodeWay, 62u * 399u);
}

// The budget is the whole tile's whichever block spends it: a first block
// whose road asks for more than the floor and its own bytes allow is kept
// when a later block's bytes bring the rest; the first block used to be
// refused before the second was counted.
TEST(DensificationBound, AnEarlyBlockMaySpendWhatLaterBlocksBring) {
  TileMaker maker;
  pbf::TWayLoLaRecord road;
  pbf::InitWayLoLa(road);
  road.Id = 11;
  road.LineFeature = {kMotorwayFeature};
  road.LolaBis.push_back({10'000, 10'000});
  // 250 segments of 400 close vertices: 100,000, beyond the floor and the block's own bytes.
  for (std::int32_t i = 1; i <= 250; ++i) road.LolaBis.push_back({i % 2 == 1 ? 400'000 : -400'000, 10});
  maker.AddRawWay(0, road);
  pbf::TWayLoLaRecord plain;  // no road: its vertices stay as they are, its bytes count
  pbf::InitWayLoLa(plain);
  plain.Id = 12;
  plain.LolaBis.push_back({10'000, 10'000});
  for (std::int32_t i = 1; i < 30'000; ++i) plain.LolaBis.push_back({(i * 7919) % 800'001 - 400'000, 10});
  maker.AddRawWay(1, plain);
  const auto decoded = DecodeAndClassify(maker.Bytes());
  ASSERT_NE(decoded, nullptr);
  EXPECT_GT(decoded->NbNodeWay, 250u * 399u + 30'000u);
}

TEST(DensificationBound, BudgetIsAMultipleOfTheDecodedBytes) {
  EXPECT_EQ(AddedVertexBudget(0).Remaining.load(), kAddedVerticesFloor);
  EXPECT_EQ(AddedVertexBudget(1'000'000).Remaining.load(), 1'000'000 * kAddedVerticesPerByte);
  TAddedVertexBudget grown = AddedVertexBudget(0);
  GrantAddedVertices(grown, 1'000);
  GrantAddedVertices(grown, 500);
  EXPECT_EQ(grown.Remaining.load(), kAddedVerticesFloor + 1'500 * kAddedVerticesPerByte);
  // Over the budget, a single way raises the error before its vertices are made.
  pbf::TWayLoLaRecord way;
  pbf::InitWayLoLa(way);
  way.LineFeature = {kMotorwayFeature};
  way.LolaBis = {{0, 0}, {static_cast<std::int32_t>(kRoadStep * 3000), 0}};
  TAddedVertexBudget budget{2'000};
  EXPECT_THROW(RebuildTileWayVertices(way, {}, "test", &budget), pbf::EStoreError);
  TAddedVertexBudget enough{3'000};
  RebuildTileWayVertices(way, {}, "test", &enough);
  EXPECT_EQ(way.LolaBis.size(), 3'001u);
  EXPECT_EQ(enough.Remaining.load(), 1);
}

}  // namespace
}  // namespace tavra::viewer
