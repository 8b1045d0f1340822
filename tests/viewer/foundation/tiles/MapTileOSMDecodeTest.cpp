/*
 * Follows a tile from its bytes to finished way objects: blobs are unframed, coordinate deltas
 * summed and scaled to global units, extra vertices inserted, closed flags and clip bits set.
 * Whole-tile tests build bytes with TileMaker and pass them to DecodeAndClassify, while the vertex
 * tests call RebuildTileWayVertices on a single record, which replaces its deltas by absolute
 * coordinates in place. Damaged bytes have to end in an exception, whereas a tile file that is
 * absent only marks the tile as having no data. The file tests reach the same decoding through
 * CarreOSMPBFNew, from a tile's own file or from a stretch of a packed band file.
 */
#include "viewer/foundation/tiles/MapTileOSM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/StoreError.h"
#include "UnitCommune/StoreTileFile.h"
#include "platform/Numeric.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/tiles/TileFixtureSupport.h"

namespace tavra::viewer {
namespace {

using namespace tile_fixture;
namespace fs = std::filesystem;

// The index counts ways within their block, in the order in which they were added; the pair must
// exist, as the result is dereferenced at once.
const TPointStoreBis& WayObject(const MapTileOSM& tile, std::uint32_t block, std::uint32_t index) {
  return *tile.WayObject(block, index);
}

// Copies the vertices out in global units so that whole ways can be compared with one equality.
std::vector<TCoordLL> Points(const TStoreWay& way) {
  std::vector<TCoordLL> points;
  for (std::int32_t i = 0; i < way.Count(); ++i) points.push_back(way.GetCoordLL(i));
  return points;
}

// Asks the catalogue for a land-cover feature instead of fixing a number here. 0 means none was
// found, and the caller asserts against it before using the result.
std::uint32_t SomeLandCoverArea() {
  for (std::uint32_t a = 0; a < 256; ++a) {
    if (IsBuiltInAreaFeature(a)) return a;
  }
  return 0;
}

// The latitude (1e-7 degree) of a zoom-20 row line near `lat`.
std::int32_t RowLineNear(std::int32_t lat) {
  // Web Mercator there and back. 524288 is half of the 2^20 rows of zoom 20, so the equator is row
  // 524288. For 0.5 degree north the row comes out about 1456 rows above it; rounding picks the
  // nearest line, and atan(sinh(y)) turns that row back into a latitude. Near the equator, lines
  // are about 3433 store units apart.
  const long double phi = lat / 1e7L * std::numbers::pi_v<long double> / 180.0L;
  const long double r =
      (1.0L - std::log((1.0L + std::sin(phi)) / (1.0L - std::sin(phi))) / (2.0L * std::numbers::pi_v<long double>)) *
      524288.0L;
  const long double row = std::round(r);
  const long double y = std::numbers::pi_v<long double> * (1.0L - row / 524288.0L);
  return static_cast<std::int32_t>(
      std::lround(std::atan(std::sinh(y)) * 180.0L / std::numbers::pi_v<long double> * 1e7L));
}

TEST(TileDecoding, DeltasBecomeAbsoluteVerticesInGlobalUnits) {
  // The first delta counts from the box corner (10, 20), each later one from the vertex before it.
  // Way 1 is thus (10, 20), (110, 20), (110, 120); at 0.54 global units per store unit, 110
  // becomes 59.4 and rounds to 59, and 120 becomes 64.8 and rounds to 65.
  TileMaker maker(10, 20, 1000, 1000);
  pbf::TWayLoLaRecord way;
  pbf::InitWayLoLa(way);
  way.Id = 1;
  way.LolaBis = {{0, 0}, {100, 0}, {0, 100}};
  maker.AddRawWay(0, way);
  pbf::TWayLoLaRecord halves;
  pbf::InitWayLoLa(halves);
  halves.Id = 2;
  halves.LolaBis = {{65, 5}};  // (75, 25): 40.5 and 13.5 round to even
  maker.AddRawWay(0, halves);
  const auto tile = DecodeAndClassify(maker.Bytes());
  EXPECT_EQ(Points(WayObject(*tile, 0, 0)), (std::vector<TCoordLL>{{5, 11}, {59, 11}, {59, 65}}));
  EXPECT_EQ(Points(WayObject(*tile, 0, 1)), (std::vector<TCoordLL>{{40, 14}}));
  EXPECT_EQ(tile->NbWay, 2u);
  // Vertices of all ways together: three of the first and one of the second.
  EXPECT_EQ(tile->NbNodeWay, 4u);
  // The box is in global units once the tile is classified.
  EXPECT_EQ(tile->DepX, 5);
  EXPECT_EQ(tile->DepY, 11);
  EXPECT_EQ(tile->FinX, 540);
}

TEST(TileDecoding, TwoAndThreeBlocksGiveTheSameObjects) {
  auto build = [](std::uint32_t blocks) {
    TileMaker maker;
    for (std::uint32_t b = 0; b < 3; ++b) {
      // Objects beyond the last block fall into it: with two blocks the targets are 0, 1, 1, with
      // three they are 0, 1, 2. The content is the same, only its spread differs.
      const std::uint32_t target = b < blocks ? b : blocks - 1;
      maker.AddWay(target,
                   {.id = 100 + b,
                    .points = {{74'100'000 + static_cast<std::int32_t>(b), 437'100'000}, {74'200'000, 437'200'000}},
                    .lines = {76}});
      maker.AddNode(
          target, {.id = 10 + b, .point = {74'150'000, 437'150'000 + static_cast<std::int32_t>(b)}, .features = {300}});
    }
    return DecodeAndClassify(maker.Bytes());
  };
  const auto two = build(2);
  const auto three = build(3);  // decoded in the parallel loop
  ASSERT_EQ(two->NbPrimitiveBlock, 2u);
  ASSERT_EQ(three->NbPrimitiveBlock, 3u);
  EXPECT_EQ(two->NbWay, three->NbWay);
  EXPECT_EQ(two->NbNode, three->NbNode);
  ASSERT_EQ(two->ComptJOsmLine(), 1u);
  ASSERT_EQ(three->ComptJOsmLine(), 1u);
  auto sortedPoints = [](const MapTileOSM& t) {
    std::vector<std::pair<std::int64_t, std::vector<TCoordLL>>> all;
    const auto& chain = *t.JOsmLine[0]->ChainFeature;
    for (std::int32_t i = 0; i < chain.Count(); ++i) all.emplace_back(chain.At(i)->ID, Points(*chain.At(i)));
    // Sorted by id, since the comparison is about the objects and not about the order in which
    // blocks put them into the chain.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return all;
  };
  EXPECT_EQ(sortedPoints(*two), sortedPoints(*three));
}

TEST(TileDecoding, ClosedFlagsAndClipBits) {
  // The box reaches down to 85 degrees south so that way 2 can have a vertex at 84.9 degrees
  // south.
  TileMaker maker(0, -850'000'000, 10'000'000, 10'000'000);
  const std::uint32_t land = SomeLandCoverArea();
  ASSERT_NE(land, 0u);
  const std::int32_t row = RowLineNear(5'000'000);
  // The helper must agree with OnZoom20RowLine, and 1000 units away must no longer count as on the
  // line. Otherwise the vertex at row - 1000 could be marked as well and the expected bits would
  // be wrong.
  ASSERT_TRUE(OnZoom20RowLine(row));
  ASSERT_FALSE(OnZoom20RowLine(row + 1000));
  // Vertices 3 and 4 share a latitude on a row line.
  maker.AddWay(0, {.id = 1,
                   .points = {{1'000'000, 1'000'000},
                              {2'000'000, 1'000'000},
                              {2'000'000, row - 1000},
                              {2'000'000, row},
                              {1'500'000, row},
                              {1'000'000, 1'000'000}},
                   .areas = {land}});
  maker.AddWay(0, {.id = 2, .points = {{1'000'000, 1'000'000}, {2'000'000, -849'000'000}}, .lines = {30}});
  // With a single vertex, first and last are trivially equal; such a way must still not count as
  // closed.
  maker.AddWay(0, {.id = 3, .points = {{3'000'000, 3'000'000}}});
  // Here the clip bit comes with the tile itself, through border {0, 1}: the second vertex lies
  // well inside the box.
  maker.AddWay(0,
               {.id = 4, .points = {{3'000'000, 3'000'000}, {3'100'000, 3'000'000}}, .lines = {30}, .border = {0, 1}});
  const auto tile = DecodeAndClassify(maker.Bytes());
  const auto& area = WayObject(*tile, 0, 0);
  EXPECT_TRUE(area.Closed());
  ASSERT_TRUE(area.Clip);
  // Vertices 0 and 1 share a latitude too, but their bits stay clear: a common latitude alone is
  // not enough, it has to be on a row line.
  for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(area.Clip->Get(i), i == 3 || i == 4) << i;
  const auto& south = WayObject(*tile, 0, 1);
  ASSERT_TRUE(south.Clip);
  EXPECT_FALSE(south.Clip->Get(0));
  EXPECT_TRUE(south.Clip->Get(1));  // south of 84 degrees south
  EXPECT_FALSE(WayObject(*tile, 0, 2).Closed());
  EXPECT_FALSE(WayObject(*tile, 0, 2).Clip);
  const auto& border = WayObject(*tile, 0, 3);
  ASSERT_TRUE(border.Clip);
  EXPECT_TRUE(border.Clip->Get(1));
}

TEST(TileWayVertices, UnitConversionMatchesTheSharedRounding) {
  // The reference is the long double product rounded half to even, for instance 25 to 13.5 to 14
  // and 75 to 40.5 to 40. The conversion under test has to match it bit for bit, also for negative
  // values.
  auto shared = [](std::int32_t v) { return platform::RoundEven32(static_cast<long double>(v) * kStoreCoordToUnits); };
  // The smallest value is written as a subtraction because 2147483648 does not fit an int, and the
  // list needs one common type.
  for (const std::int32_t v :
       {0, 1, -1, 25, 75, -25, -75, 375, -375, 875, 1'799'999'975, -1'799'999'975, 2'147'483'647, -2'147'483'647 - 1}) {
    EXPECT_EQ(StoreCoordToUnits(v), shared(v)) << v;
  }
  std::uint32_t seed = 7;
  for (int i = 0; i < 200'000; ++i) {
    // A fixed seed makes a failure repeatable; the unsigned arithmetic wraps, so the values spread
    // over the whole 32-bit range, negative ones included.
    seed = seed * 1664525u + 1013904223u;
    const auto v = static_cast<std::int32_t>(seed);
    // 0.54 is 27/50, so a product ends in .5 exactly when v is an odd multiple of 25. Removing v %
    // 50 and adding 25 gives such a value on either side of zero without leaving the 32-bit range.
    const std::int32_t tie = v - v % 50 + 25;  // values whose exact product ends in .5
    ASSERT_EQ(StoreCoordToUnits(v), shared(v)) << v;
    ASSERT_EQ(StoreCoordToUnits(tie), shared(tie)) << tie;
  }
}

TEST(TileWayVertices, CoastOnTheNorthEdgeGetsStepVertices) {
  const TTileBox box{0, 0, 20'000'000, 10'000'000};
  pbf::TWayLoLaRecord way;
  pbf::InitWayLoLa(way);
  way.SpecialFeatures = kCoastLineSpecial;
  // The second pair is a delta, so the coast ends at 13'000'000. Step vertices come every
  // 5'400'000 units, at 6'400'000 and 11'800'000; the remaining 1'200'000 is shorter than a step
  // and gets none.
  way.LolaBis = {{1'000'000, 10'000'000}, {12'000'000, 0}};  // 1.2 degrees along the north edge
  RebuildTileWayVertices(way, box, "test");
  ASSERT_EQ(way.LolaBis.size(), 4u);
  EXPECT_EQ(way.LolaBis[1], (pbf::TLoLaRecord{6'400'000, 10'000'000}));
  EXPECT_EQ(way.LolaBis[2], (pbf::TLoLaRecord{11'800'000, 10'000'000}));
  // Inserted vertices carry 1 in Refs and the way's own vertices 0, which keeps the two apart
  // afterwards.
  EXPECT_EQ(way.Refs, (pbf::TDynArraySInt64{0, 1, 1, 0}));
}

TEST(TileWayVertices, RoadsAndFerriesGetCloseVerticesWhateverTheView) {
  struct Case {
    std::uint32_t line;
    std::int64_t step;
  };
  for (const Case c : {Case{80, kRoadStep}, Case{66, kRoadStep}, Case{kFerryLineFeature, kFerryStep}}) {
    pbf::TWayLoLaRecord way;
    pbf::InitWayLoLa(way);
    way.LineFeature = {c.line};
    // A 3-4-5 triangle: the segment is exactly 500 steps long, so it takes 499 close vertices
    // between its two ends, 501 in all.
    const auto dx = static_cast<std::int32_t>(c.step * 300), dy = static_cast<std::int32_t>(c.step * 400);
    way.LolaBis = {{0, 0}, {dx, dy}};
    RebuildTileWayVertices(way, {}, "test");
    ASSERT_GT(way.LolaBis.size(), 2u) << c.line;
    for (std::size_t i = 1; i < way.LolaBis.size(); ++i) {
      const double sx = way.LolaBis[i].Lon - way.LolaBis[i - 1].Lon, sy = way.LolaBis[i].Lat - way.LolaBis[i - 1].Lat;
      // The extra 1.0 allows for close vertices being rounded to whole coordinates, which can make
      // a piece slightly longer than the step.
      EXPECT_LE(std::hypot(sx, sy), static_cast<double>(c.step) + 1.0) << c.line << " segment " << i;
    }
    EXPECT_EQ(way.LolaBis.back(), (pbf::TLoLaRecord{dx, dy}));
    EXPECT_EQ(way.LolaBis.size(), 501u);
  }
  // A huge road segment from outside gets a bounded number of vertices.
  pbf::TWayLoLaRecord huge;
  pbf::InitWayLoLa(huge);
  huge.LineFeature = {80};
  // Two thousand million units at one vertex per 1000 would be about two million close vertices;
  // kMaxExtraPerSegment caps that, and the 2 in the check stands for the ends.
  huge.LolaBis = {{-1'800'000'000, 0}, {2'000'000'000, 0}};
  RebuildTileWayVertices(huge, {}, "test");
  EXPECT_LE(huge.LolaBis.size(), static_cast<std::size_t>(kMaxExtraPerSegment + 2));
  // A tertiary road keeps its vertices when its segments are short.
  pbf::TWayLoLaRecord shortRoad;
  pbf::InitWayLoLa(shortRoad);
  shortRoad.LineFeature = {76};
  // 500 by 500 is about 707 units long, less than one road step of 1000, so nothing is inserted.
  shortRoad.LolaBis = {{0, 0}, {500, 500}, {0, 0}};  // deltas: the repeated vertex is dropped
  RebuildTileWayVertices(shortRoad, {}, "test");
  EXPECT_EQ(shortRoad.LolaBis.size(), 2u);
}

// A road segment of length L gets ceil(L / step) - 1 close vertices: none up to
// one step, and one fewer than the pieces when L is a whole number of steps.
TEST(TileWayVertices, CloseVerticesOfARoadSegmentFollowItsLengthInSteps) {
  // With a step of 1000, the total is ceil(L / 1000) + 1. For (3'000, 4'001), L is about 5000.8,
  // which makes 6 pieces and 7 vertices; for (2'999, 3'999), L is about 4998.6, 5 pieces and 6
  // vertices.
  const struct {
    std::int32_t dx, dy;
    std::size_t vertices;  // the two ends included
  } cases[] = {
      {static_cast<std::int32_t>(kRoadStep), 0, 2},           // one step exactly
      {static_cast<std::int32_t>(kRoadStep) + 1, 0, 3},       // just over one step
      {5 * static_cast<std::int32_t>(kRoadStep) / 2, 0, 4},   // 2.5 steps
      {0, -7 * static_cast<std::int32_t>(kRoadStep) + 1, 8},  // just under 7 steps, southwards
      {3'000, 4'000, 6},                                      // 5 steps on a slant
      {3'000, 4'001, 7},                                      // just over 5 steps on a slant
      {2'999, 3'999, 6},                                      // just under 5 steps on a slant
  };
  for (const auto& c : cases) {
    pbf::TWayLoLaRecord way;
    pbf::InitWayLoLa(way);
    way.LineFeature = {69};
    // The start lies away from the origin so that the last check also shows the sum: the southward
    // case must end exactly at latitude 1'993'001.
    way.LolaBis = {{1'000'000, 2'000'000}, {c.dx, c.dy}};
    RebuildTileWayVertices(way, {}, "test");
    EXPECT_EQ(way.LolaBis.size(), c.vertices) << c.dx << ", " << c.dy;
    EXPECT_EQ(way.LolaBis.back(), (pbf::TLoLaRecord{1'000'000 + c.dx, 2'000'000 + c.dy})) << c.dx << ", " << c.dy;
  }
}

TEST(TileWayVertices, VertexOutsideTheCoordinateRangeIsAnError) {
  pbf::TWayLoLaRecord way;
  pbf::InitWayLoLa(way);
  // The deltas add up to 4'000'000'000, more than a 32-bit coordinate can hold, and this must
  // raise an error instead of wrapping round. The way has no road feature, so the check does not
  // depend on close vertices being made.
  way.LolaBis = {{2'000'000'000, 0}, {2'000'000'000, 0}};
  EXPECT_THROW(RebuildTileWayVertices(way, {}, "test"), pbf::EStoreError);
}

// --- framing faults -------------------------------------------------------------------------

std::vector<std::uint8_t> SmallTile() {
  // The smallest useful tile, one block with one way; the framing and file tests below damage it,
  // extend it or write it to disk.
  TileMaker maker;
  maker.AddWay(0, {.id = 1, .points = {{74'100'000, 437'100'000}, {74'100'500, 437'100'000}}, .lines = {76}});
  return maker.Bytes();
}

TEST(TileDecoding, DecodingAgainReplacesTheContent) {
  const auto tile = DecodeAndClassify(SmallTile());
  TileMaker other;
  other.AddWay(0, {.id = 7, .points = {{74'100'000, 437'100'000}, {74'100'100, 437'100'000}}, .lines = {30}});
  other.AddWay(0, {.id = 8, .points = {{74'100'000, 437'100'000}, {74'100'100, 437'100'000}}, .lines = {30}});
  const auto bytes = other.Bytes();
  // No Clean comes before this decode. If the first tile's content survived, there would be three
  // ways and a second line entry for feature 76.
  ASSERT_TRUE(tile->DecodeTileBytes(bytes.data(), bytes.size(), "second tile"));
  tile->BuildPtStore();
  TMapStyle noRules;
  tile->RemplirNodeWayRelation(noRules);
  EXPECT_EQ(tile->NbWay, 2u);
  ASSERT_EQ(tile->ComptJOsmLine(), 1u);
  EXPECT_EQ(ChainIds(*tile->JOsmLine[0]->ChainFeature), (std::vector<std::int64_t>{7, 8}));
}

TEST(TileDecoding, UnknownBlobTypesAreSkipped) {
  auto bytes = SmallTile();
  const std::vector<std::uint8_t> payload{1, 2, 3};
  // Appended after the data block with a type the reader does not know: it must step over the blob
  // by its length, without counting it as a block.
  const auto other = pbf::EncodeStoreBlob("OSMOther", payload.data(), payload.size());
  bytes.insert(bytes.end(), other.begin(), other.end());
  const auto tile = DecodeAndClassify(bytes);
  EXPECT_EQ(tile->NbPrimitiveBlock, 1u);
  EXPECT_EQ(tile->NbWay, 1u);
}

TEST(TileDecoding, TileWithoutDataBlocksHasNoContent) {
  const auto header = pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(0, 0, 10, 10));
  // A header alone is a valid tile without content, so it sets PB and raises nothing.
  const auto tile = DecodeAndClassify(header);
  EXPECT_TRUE(tile->PB);
  EXPECT_EQ(tile->NbPrimitiveBlock, 0u);
}

TEST(TileDecoding, DamagedFramingRaisesStoreErrors) {
  const auto good = SmallTile();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  // The framing starts with a four-byte header length, of which only two bytes remain here.
  cases.push_back({"cut inside the length", {good.begin(), good.begin() + 2}});
  cases.push_back({"cut inside the data blob", {good.begin(), good.end() - 5}});
  auto hugeHeader = good;
  // The length is stored with its high byte first, so changing byte 0 alone makes it huge; it has
  // to be refused against the limit, not used to reserve memory.
  hugeHeader[0] = 0x7F;  // a header length of about 2 GiB
  cases.push_back({"header length beyond the limit", hugeHeader});
  auto zeroHeader = good;
  zeroHeader[0] = zeroHeader[1] = zeroHeader[2] = zeroHeader[3] = 0;
  cases.push_back({"header length 0", zeroHeader});
  auto badZlib = good;
  // GCC 12 at -O3 loses the copy's size and reports writes into a region of
  // size 0 (-Wstringop-overflow); the tile has far more than 8 bytes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  badZlib[badZlib.size() - 3] ^= 0xFF;
  badZlib[badZlib.size() - 8] ^= 0xFF;
#pragma GCC diagnostic pop
  cases.push_back({"damaged zlib data", badZlib});
  for (const auto& c : cases) {
    MapTileOSM tile;
    EXPECT_THROW(tile.DecodeTileBytes(c.bytes.data(), c.bytes.size(), "test tile"), pbf::EpbError) << c.name;
    // A slot whose decode has failed must still accept Clean, because slots are reused.
    tile.Clean();
  }
}

// Damaged bytes anywhere in a tile with relations: the tile either decodes
// and classifies or raises an error of the codec's family; it never crashes.
TEST(TileDecoding, DamagedBytesNeverCrash) {
  TileMaker maker;
  const Member a = maker.AddWay(0, {.id = 1, .points = {{74'100'000, 437'100'000}, {74'100'900, 437'100'000}}});
  const Member b = maker.AddWay(0, {.id = 2, .points = {{74'100'900, 437'100'000}, {74'100'000, 437'100'000}}});
  maker.AddNode(0, {.id = 3, .point = {74'100'000, 437'100'000}, .features = {146}, .tags = {{"population", "9"}}});
  maker.AddRelation(0, {.id = 4, .members = {a, b}, .lines = {76}, .areas = {40}, .types = {0}});
  maker.AddRelation(0, {.id = 5, .members = {a}, .lines = {76}, .types = {2, 8}, .tags = {{"ref", "R"}}});
  // Uncompressed blobs let damage reach the messages themselves.
  const std::vector<std::uint8_t> good = maker.RawBytes();
  // The intact tile has to yield one line relation and one area relation; without them the damage
  // below would not reach the relation code.
  ASSERT_EQ(DecodeAndClassify(good)->TailleOsmRelLine(), 1u);
  ASSERT_EQ(DecodeAndClassify(good)->TailleOsmRelArea(), 1u);
  std::uint32_t seed = 12345;
  // Steps the generator and returns the new value. The replacement bytes come from the top bits,
  // as the low bits of such a generator repeat after short periods.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int decoded = 0;
  TMapStyle noRules;
  for (int round = 0; round < 2000; ++round) {
    auto bytes = good;
    // One to four bytes are overwritten in each round, at positions that may coincide.
    const int flips = 1 + static_cast<int>(next() % 4);
    for (int f = 0; f < flips; ++f) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next() >> 24);
    MapTileOSM tile;
    try {
      // Classification runs only on a tile that decoded, as it does in real use; a false result is
      // as acceptable as an exception.
      if (tile.DecodeTileBytes(bytes.data(), bytes.size(), "damaged")) {
        tile.BuildPtStore();
        tile.RemplirNodeWayRelation(noRules);
        ++decoded;
      }
    } catch (const pbf::EpbError&) {
    } catch (const ETavraException&) {
    }
  }
  // At least one round must get through decoding and classification, or the loop would only have
  // tested rejection.
  EXPECT_GT(decoded, 0);
}

// --- files ---------------------------------------------------------------------------------

class TileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name is part of the folder name, so tests of this fixture do not share files.
    folder_ =
        fs::temp_directory_path() / ("tavra_tile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
  TMapStyle noRules_;
};

TEST_F(TileFiles, OwnTileFileAndPackedStretchDecode) {
  const auto tileBytes = SmallTile();
  const fs::path own = folder_ / "tqr.pbf";
  {
    // The inner block closes the stream, and so flushes it, before the tile opens the file.
    std::ofstream out(own, std::ios::binary);
    out.write(reinterpret_cast<const char*>(tileBytes.data()), static_cast<std::streamsize>(tileBytes.size()));
  }
  MapTileOSM tile;
  tile.TileOSM = own.string();
  // ModeTile makes the tile read its own file, named in TileOSM; the stretch tile further down
  // leaves it unset.
  tile.ModeTile = true;
  EXPECT_TRUE(tile.CarreOSMPBFNew(noRules_));
  EXPECT_FALSE(tile.PB);
  EXPECT_EQ(tile.NbWay, 1u);
  EXPECT_EQ(tile.PbfSize, tileBytes.size());

  // The same tile as the second tile of a packed file, read through the
  // band's open file.
  const fs::path packed = folder_ / "band.osmtile.pbf";
  pbf::WritePackedStoreFile(packed, {{"tq", {}, SmallTile()}, {"tqr", {}, tileBytes}});
  OSMZoom band;
  band.FileUNPbf = packed.string();
  // Fills ListPbf from the packed file; BandTileStretch looks entries up there, so the index has
  // to be loaded first.
  LoadZoomBandIndex(band);
  ASSERT_EQ(band.ListPbf.size(), 2u);
  MapTileOSM stretch;
  stretch.Stretch = BandTileStretch(band, 1);
  EXPECT_TRUE(stretch.CarreOSMPBFNew(noRules_));
  EXPECT_EQ(stretch.NbWay, 1u);

  // A stretch that runs past the file, or no entry at all, is an error.
  MapTileOSM past;
  past.Stretch = BandTileStretch(band, 1);
  // The entry is the last one in the file, and a single byte too many must already be refused
  // rather than cut short.
  past.Stretch.Size += 1;
  EXPECT_THROW(past.CarreOSMPBFNew(noRules_), pbf::EStoreError);
  // The list has two entries, numbered from 0, so 2 is the first index without one.
  EXPECT_THROW(BandTileStretch(band, 2), pbf::EStoreError);

  // A missing file leaves the tile marked without data.
  MapTileOSM missing;
  missing.TileOSM = (folder_ / "absent.pbf").string();
  missing.ModeTile = true;
  // An absent file is an ordinary result: the call returns true and PB tells the caller that there
  // is nothing to draw.
  EXPECT_TRUE(missing.CarreOSMPBFNew(noRules_));
  EXPECT_TRUE(missing.PB);
}

}  // namespace
}  // namespace tavra::viewer
