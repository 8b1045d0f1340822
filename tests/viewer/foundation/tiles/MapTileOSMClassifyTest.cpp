/*
 * Builds small tiles in memory, decodes and classifies them under a chosen set of style rules, and
 * checks which feature entry each way or node ends up in. Entries are found through the search
 * methods, which give an index into the tile's tables, and the chain of the entry found there is
 * compared by object id. RulesScope takes feature numbers for areas, lines, nodes and boundary
 * lines, in that order. A slot driven by hand goes through DecodeTileBytes, BuildPtStore and
 * RemplirNodeWayRelation in turn, with Clean before it is reused.
 */
#include "viewer/foundation/tiles/MapTileOSM.h"

#include <gtest/gtest.h>

#include "viewer/foundation/tiles/TileFixtureSupport.h"

namespace tavra::viewer {
namespace {

using namespace tile_fixture;
using Ids = std::vector<std::int64_t>;

// Store coordinates count 1e-7 degree, so this is 7.41 east, 43.71 north.
constexpr std::int32_t kLon = 74'100'000, kLat = 437'100'000;

// In `special`, 0x2 marks a bridge, 0x4 a tunnel and 0x8 a one-way street; the bits combine.
WayDef Line(std::int64_t id, std::vector<std::uint32_t> lines, std::uint32_t special = 0, Tags tags = {}) {
  return {.id = id,
          .points = {{kLon, kLat}, {kLon + 500, kLat + 100}},
          .lines = std::move(lines),
          .special = special,
          .tags = std::move(tags)};
}

// The fifth point repeats the first, which closes the way; an open way with an area feature gets
// no area entry.
WayDef Square(std::int64_t id, std::vector<std::uint32_t> areas, std::int32_t offset = 0) {
  const std::int32_t x = kLon + offset, y = kLat + offset;
  return {
      .id = id, .points = {{x, y}, {x + 400, y}, {x + 400, y + 400}, {x, y + 400}, {x, y}}, .areas = std::move(areas)};
}

// Null means the tile has no entry for the feature, which is how a test shows that a line was left
// out.
const TCarOsmFeature* LineEntry(const MapTileOSM& tile, std::uint16_t feature) {
  std::uint32_t k = 0;
  return tile.SearchdichoWayLine(feature, k) ? tile.JOsmLine[k].get() : nullptr;
}

// Way 1 gets an entry for 76 only, because 100 is a boundary line, yet it keeps its boundary flag.
// Way 2 carries 30 and 29 and is listed under 29 alone, while way 3, with 30 by itself, is listed
// under 30. That makes three entries.
TEST(TileClassification, LinesSkipBoundariesAndRailBesideServiceTracks) {
  RulesScope rules({}, {29, 30, 76, 100}, {}, {100});
  TileMaker maker;
  maker.AddWay(0, Line(1, {76, 100}));
  maker.AddWay(0, Line(2, {30, 29}));
  maker.AddWay(0, Line(3, {30}));
  const auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);
  ASSERT_EQ(tile->ComptJOsmLine(), 3u);
  EXPECT_EQ(ChainIds(*LineEntry(*tile, 76)->ChainFeature), (Ids{1}));
  EXPECT_EQ(LineEntry(*tile, 100), nullptr);  // drawn through its boundary relation
  EXPECT_EQ(ChainIds(*LineEntry(*tile, 29)->ChainFeature), (Ids{2}));
  EXPECT_EQ(ChainIds(*LineEntry(*tile, 30)->ChainFeature), (Ids{3}));
  const auto* first = LineEntry(*tile, 76)->ChainFeature->At(0);
  EXPECT_TRUE(first->WayBoundary());
  EXPECT_TRUE(first->WayLine());
  EXPECT_TRUE(first->TptsPrisVisible());
  // Bound to the rules, listed in drawing order (the fixture's order is reverse feature order).
  EXPECT_EQ(LineEntry(*tile, 76)->Tag->Idx, 76);
  ASSERT_EQ(tile->LineJosmIdx.size(), 3u);
  EXPECT_EQ(tile->LineJosmIdx[0]->Idx, 76);
  EXPECT_EQ(tile->LineJosmIdx[2]->Idx, 29);
}

// Bridges, tunnels and one-way flags are part of the tile whatever the zoom of
// the view when it was decoded; a reused slot starts without bridges.
TEST(TileClassification, BridgesTunnelsAndOneWayDoNotDependOnTheZoom) {
  RulesScope rules({}, {76, 80}, {}, {});
  TileMaker maker;
  // Layer 3 here against way 2's negative layer, counted as 0, gives the tile a MaxBridgeLayer of
  // 3.
  maker.AddWay(0, Line(1, {76}, 0x2 | 0x8, {{"layer", "3"}}));
  maker.AddWay(0, Line(2, {80}, 0x2, {{"layer", "-2"}}));
  maker.AddWay(0, Line(3, {80}, 0x4));
  auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);
  std::uint16_t idx = 0;
  ASSERT_TRUE(tile->SearchIdxBridge(76, idx));
  EXPECT_EQ(ChainIds(*tile->JOsmLineBridge[idx]->ChainFeature), (Ids{1}));
  ASSERT_TRUE(tile->SearchIdxBridge(80, idx));
  EXPECT_EQ(tile->JOsmLineBridge[idx]->ChainFeature->At(0)->LayerBridge, 0);  // a negative layer counts as 0
  ASSERT_TRUE(tile->SearchIdxTunnel(80, idx));
  EXPECT_TRUE(tile->JOsmLineTunnel[idx]->ChainFeature->At(0)->Tunnel());
  EXPECT_EQ(tile->JOsmLineTunnel[idx]->Tag->Idx, 80);
  EXPECT_EQ(tile->MaxBridgeLayer, 3);
  EXPECT_TRUE(LineEntry(*tile, 76)->ChainFeature->At(0)->OneWay());
  EXPECT_EQ(LineEntry(*tile, 80)->ChainFeature->Count(), 2);  // bridges and tunnels are lines too

  // The slot is cleaned and takes a tile without bridges.
  tile->Clean();
  // -1 stands for no bridge at all, since 0 is a layer a bridge can have.
  EXPECT_EQ(tile->MaxBridgeLayer, -1);
  EXPECT_EQ(tile->ComptJOsmBridge(), 0u);
  TileMaker plain;
  plain.AddWay(0, Line(9, {76}));
  const auto bytes = plain.Bytes();
  // DecodeAndClassify takes no existing tile, so the steps are run by hand to fill the same slot
  // again.
  ASSERT_TRUE(tile->DecodeTileBytes(bytes.data(), bytes.size(), "reused slot"));
  tile->BuildPtStore();
  tile->RemplirNodeWayRelation(rules.Style);
  EXPECT_EQ(tile->MaxBridgeLayer, -1);
  EXPECT_EQ(tile->ComptJOsmBridge(), 0u);
  EXPECT_EQ(tile->NbWay, 1u);
}

TEST(TileClassification, AreasNodesAndPlaces) {
  RulesScope rules({5, 7}, {}, {146, 300}, {});
  TileMaker maker;
  maker.AddWay(0, Square(1, {7, 5}));
  maker.AddWay(0, {.id = 2, .points = {{kLon, kLat}, {kLon + 10, kLat}}, .areas = {5}});  // open: no area
  // Node 10 goes into two tables: 146 is a place and is looked up with SearchIdxNodePlace, 300 an
  // ordinary node feature looked up with SearchIdxNode. It has no population tag, so it ranks with
  // 10000, behind node 11's 12000.
  maker.AddNode(0, {.id = 10, .point = {kLon, kLat}, .features = {146, 300}, .tags = {{"name", "Bourg"}}});
  maker.AddNode(0, {.id = 11, .point = {kLon + 5, kLat}, .features = {146}, .tags = {{"population", "12000"}}});
  const auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);
  ASSERT_EQ(tile->ComptJOsmArea(), 2u);
  EXPECT_EQ(tile->JOsmArea[0]->IdxArea, 5);  // sorted by feature
  EXPECT_EQ(ChainIds(*tile->JOsmArea[0]->ChainFeature), (Ids{1}));
  EXPECT_EQ(ChainIds(*tile->JOsmArea[1]->ChainFeature), (Ids{1}));
  EXPECT_TRUE(tile->JOsmArea[0]->ChainFeature->At(0)->CenterArea);
  std::uint16_t idx = 0;
  ASSERT_TRUE(tile->SearchIdxNodePlace(146, idx));
  const auto& places = *tile->JOsmNodePlace[idx]->ChainFeature;
  ASSERT_EQ(places.Count(), 2);
  EXPECT_EQ(places.At(0)->ID, 11);  // the larger population first
  EXPECT_EQ(places.At(0)->Population, 12000);
  EXPECT_EQ(places.At(1)->Population, 10000);  // a town without a figure
  ASSERT_TRUE(tile->SearchIdxNode(300, idx));
  EXPECT_EQ(tile->JOsmNode[idx]->ChainFeature->At(0)->ID, 10);
  ASSERT_TRUE(places.At(1)->NameRef1);
  EXPECT_EQ(places.At(1)->NameRef1->CurName, 0);
  EXPECT_EQ(tile->NodeJosmIdx.size(), 2u);
}

TEST(TileClassification, HalvingSearchOnLineKeys) {
  TileMaker maker;
  // Added out of order on purpose: the search needs sorted keys, so 5, 9 and 12 must end at
  // indices 0, 1 and 2.
  for (const std::uint32_t f : {12u, 5u, 9u}) maker.AddWay(0, Line(f, {f}));
  const auto tile = DecodeAndClassify(maker.Bytes());
  struct Case {
    std::uint16_t key;
    bool found;
    std::uint32_t k;
  };
  for (const Case c :
       {Case{9, true, 1}, Case{5, true, 0}, Case{12, true, 2}, Case{3, false, 77}, Case{13, false, 77}}) {
    // The 77 shows that a miss leaves the index untouched, for a key below the first entry (3) as
    // well as one above the last (13).
    std::uint32_t k = 77;
    EXPECT_EQ(tile->SearchdichoWayLine(c.key, k), c.found) << c.key;
    EXPECT_EQ(k, c.k) << c.key;
  }
}

// Feature numbers come from the tile: numbers far beyond the catalogue, and
// rule orders beyond the order list, never index past a table.
TEST(TileClassification, FeatureNumbersBeyondTheCatalogueAreSafe) {
  RulesScope rules({}, {76}, {}, {});
  rules.Style.LineRules[0].Ordre = 60000;  // a damaged order: ignored when listing
  TileMaker maker;
  // 70000 does not even fit the 16-bit key of the searches; 5000 fits but has no rule.
  maker.AddWay(0, Line(1, {70000}));
  maker.AddWay(0, Line(2, {5000}));
  maker.AddNode(0, {.id = 3, .point = {kLon, kLat}, .features = {999999}});
  const auto tile = DecodeAndClassify(maker.Bytes(), rules.Style);
  ASSERT_EQ(tile->ComptJOsmLine(), 2u);
  EXPECT_EQ(tile->JOsmLine[0]->Tag, &rules.Style.LineRules[0]);  // rule 0 when absent
  EXPECT_TRUE(tile->LineJosmIdx.empty());
  EXPECT_EQ(tile->ComptJOsmNode(), 1u);
}

}  // namespace
}  // namespace tavra::viewer
