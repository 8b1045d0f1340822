// The extraction geometry: boundary margins, the drawn ring in 1e-7 degree,
// the tiles whose boxes meet the area (touching counts), the zone's texts.
#include "viewer/tools/extract/ExtractionGeometry.h"

#include <gtest/gtest.h>

#include "UnitCommune/ImageSat.h"

using namespace tavra;
using namespace tavra::viewer;

namespace {

constexpr std::int32_t kUnitsPerDegree = 5400000;

OSMZoom OnlineBand(std::vector<std::string> keys) {
  OSMZoom band;
  band.FileUNPbf = kOnlineBandFile;
  band.Pos.assign(keys.size(), 0);
  band.DataSize.assign(keys.size(), 0);
  band.ListPbf = std::move(keys);
  return band;
}

TExtractZone DrawnBox(double w, double s, double e, double n) {
  const auto gu = [](double deg) { return static_cast<std::int32_t>(deg * kUnitsPerDegree); };
  TExtractZone zone;
  zone.Drawn = {{gu(w), gu(s)}, {gu(w), gu(n)}, {gu(e), gu(n)}, {gu(e), gu(s)}, {gu(w), gu(s)}};
  return zone;
}

TEST(ExtractionGeometry, BoundaryMarginsAndTheirCap) {
  struct Case {
    std::int32_t width, height;
    std::int32_t margin;
  };
  const std::vector<Case> cases = {
      {4000000, 1000000, 125000},      // 4,000,000 units wide
      {10000000, 5000000, 305000},     // 1 degree wide, less tall
      {1000000, 399000000, 11975000},  // the larger side counts
      {399833399, 1000, 11999996},     // the largest that keeps its own margin
      {400000000, 0, 12010000},        // 12,005,000 is past the cap
  };
  for (const Case& c : cases) {
    const TTabBoxID boxes = {{5, 0, 0, 0, 0}, {62422, 0, 0, c.width, c.height}, {70000, 1, 1, 2, 2}};
    TExtractZone zone;
    zone.Boundary = true;
    zone.BoundaryId = 62422;
    zone.BoundaryName = "Zone";
    const auto g = CalcTileOSMSatExtract(zone, OnlineBand({}), boxes);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Box.MinLo, -c.margin) << c.width;
    EXPECT_EQ(g->Box.MaxLa, c.height + c.margin) << c.width;
    EXPECT_EQ(g->ZoneLabel, "62422");
    EXPECT_EQ(g->BoundaryId, 62422);
    EXPECT_FALSE(g->Drawn);
    EXPECT_TRUE(g->Polygon.empty());
    EXPECT_TRUE(g->Tiles.empty());
  }
}

TEST(ExtractionGeometry, NoZoneNoBoxNoRequest) {
  const TTabBoxID boxes = {{10, 0, 0, 1, 1}};
  TExtractZone zone;
  EXPECT_FALSE(CalcTileOSMSatExtract(zone, OnlineBand({"tq"}), boxes));
  zone.Boundary = true;
  zone.BoundaryId = 11;  // not in the table
  EXPECT_FALSE(CalcTileOSMSatExtract(zone, OnlineBand({"tq"}), boxes));
  // A drawn ring of two points and its closing point is no zone.
  TExtractZone line;
  line.Drawn = {{0, 0}, {5, 5}, {0, 0}};
  EXPECT_FALSE(CalcTileOSMSatExtract(line, OnlineBand({"tq"}), boxes));
}

// A drawn zone is a ring with no margin, "FreePolyGon"/"FreePolygon" and id 0,
// even when a boundary id is still held from an earlier selection.
TEST(ExtractionGeometry, DrawnBoxRingAndTiles) {
  TExtractZone zone = DrawnBox(0.5, 0.5, 1.0, 1.0);
  zone.BoundaryId = 62422;
  zone.BoundaryName = "Old boundary";
  // tr, the north-east quarter, and its south-west quarter trt hold the box;
  // the others lie west of longitude 0, north of 66.5 degrees or east of 90,
  // or south of the equator.
  const auto g = CalcTileOSMSatExtract(zone, OnlineBand({"tq", "tr", "trq", "trr", "trs", "trt", "ts", "tt"}), {});
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->Drawn);
  EXPECT_EQ(g->ZoneLabel, "FreePolyGon");
  EXPECT_EQ(g->DisplayName, "FreePolygon");
  EXPECT_EQ(g->BoundaryId, 0);
  ASSERT_EQ(g->Polygon.size(), 5u);
  EXPECT_EQ(g->Polygon.front(), g->Polygon.back());
  EXPECT_EQ(g->Polygon[0], (pbf::TRequestPoint{5000000, 5000000}));
  EXPECT_EQ(g->Polygon[2], (pbf::TRequestPoint{10000000, 10000000}));
  EXPECT_EQ(g->Box.MinLo, 5000000);
  EXPECT_EQ(g->Box.MaxLa, 10000000);
  ASSERT_EQ(g->Tiles.size(), 2u);
  EXPECT_EQ(g->Tiles[0].Qrst, "tr");
  EXPECT_EQ(g->Tiles[1].Qrst, "trt");
  EXPECT_EQ(g->Tiles[0].Fichier, "OnLine");
}

TEST(ExtractionGeometry, GlobalUnitsToE7RoundToNearest) {
  EXPECT_EQ(GlobalToE7({27, -27}), (pbf::TRequestPoint{50, -50}));
  EXPECT_EQ(GlobalToE7({1, -1}), (pbf::TRequestPoint{2, -2}));  // 1.85...
  EXPECT_EQ(GlobalToE7({4, 13}), (pbf::TRequestPoint{7, 24}));  // 7.407..., 24.07...
  EXPECT_EQ(GlobalToE7({180 * kUnitsPerDegree, -90 * kUnitsPerDegree}), (pbf::TRequestPoint{1800000000, -900000000}));
}

// Boxes that only touch along an edge or at a corner meet; a packed band
// gives each tile its own position and size.
TEST(ExtractionGeometry, TouchingTilesMeetAndPackedSlicesFollow) {
  OSMZoom band = OnlineBand({"tq", "tr", "ts", "tt"});
  band.FileUNPbf = "/root/StartData/Osm/Z3Z6.osmtile.pbf";
  band.Pos = {4, 100, 5000000000ULL, 7};
  band.DataSize = {96, 200, 300, 400};
  // A box whose south-west corner is the point (0, 0).
  const auto g = CalcTileOSMSatExtract(DrawnBox(0, 0, 1, 1), band, {});
  ASSERT_TRUE(g);
  ASSERT_EQ(g->Tiles.size(), 4u);  // all four quarters touch (0, 0)
  EXPECT_EQ(g->Tiles[2].Position, 5000000000ULL);
  EXPECT_EQ(g->Tiles[2].DataSize, 300u);
  EXPECT_EQ(g->Tiles[2].Fichier, band.FileUNPbf);
  // A box just off the corner meets only the north-east quarter.
  const auto one = CalcTileOSMSatExtract(DrawnBox(0.001, 0.001, 1, 1), band, {});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->Tiles.size(), 1u);
  EXPECT_EQ(one->Tiles[0].Qrst, "tr");
}

TEST(ExtractionGeometry, BoundaryDisplayNames) {
  EXPECT_EQ(BoundaryDisplayName("Monaco", 1124039), "Monaco");
  EXPECT_EQ(BoundaryDisplayName("Nord\tSüd\r\nOst", 5), "Nord Süd  Ost");
  EXPECT_EQ(BoundaryDisplayName("Polygon", 62422), "Polygon 62422");
  EXPECT_EQ(BoundaryDisplayName("Polygon\t", 62422), "Polygon ");
  EXPECT_EQ(BoundaryDisplayName("polygon", 62422), "polygon");
  EXPECT_EQ(BoundaryDisplayName("", 3), "");
}

}  // namespace
