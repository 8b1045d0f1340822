// Relief levels: slot counts from the table by half-zoom, tile keys that keep
// families and resolutions apart, and the files and addresses of a tile.
#include <gtest/gtest.h>

#include <set>

#include "viewer/layers/relief/ReliefLevels.h"

namespace tavra::viewer {
namespace {

// Walks every level, so an unexpected slot count fails at its own index; a level without slots
// passes here and is caught only by the total after the loop.
TEST(ReliefLevels, SlotCountsFollowTheTableByHalfZoom) {
  const TReliefLevelSlots s = ReliefLevelSlots();
  int withSlots = 0;
  for (int k = 0; k < kReliefLevelCount; ++k) {
    const auto level = static_cast<EnumBases>(k);
    const std::int32_t n = s.Slots[static_cast<std::size_t>(k)];
    if (level == EnumBases::B432_6400) {
      EXPECT_EQ(n, 120);
      EXPECT_TRUE(s.Base[static_cast<std::size_t>(k)]);
    } else if (level == EnumBases::B216_3200) {
      EXPECT_EQ(n, 336);
    } else if (n != 0) {
      EXPECT_EQ(n, 150) << k;
    }
    if (n > 0) ++withSlots;
  }
  // The base level, the 216" level and nine levels of 150 slots make the 11.
  EXPECT_EQ(withSlots, 11);
  EXPECT_EQ(ReliefZoomRow(29).Level, EnumBases::B1_25);
  EXPECT_EQ(ReliefZoomRow(40).Level, EnumBases::B1_25);
  EXPECT_EQ(ReliefZoomRow(21).Level, EnumBases::B6_200);
  EXPECT_EQ(ReliefZoomRow(9).PolarCut, 4);
  EXPECT_EQ(ReliefZoomRow(10).PolarCut, 2);
  // A geographic scale counts 1500 units per arc second, a polar one is in metres, so one level
  // has two scales.
  EXPECT_EQ(LevelScale(EnumBases::B1_25, TTypeProj::LoLa), 1500);
  EXPECT_EQ(LevelScale(EnumBases::B1_25, TTypeProj::PolarN), 25);
  // Columns = 1,296,000 / (250 a), rows half of that.
  for (const TReliefLoLaRes& r : TabReliefLoLa) {
    // 1,296,000 is the full circle in arc seconds and a tile spans 250 samples: at 432" that gives
    // 12 columns and 6 rows.
    EXPECT_EQ(r.Columns, 1'296'000 / (250 * r.ArcSeconds));
    EXPECT_EQ(r.Rows * 2, r.Columns);
  }
}

TEST(ReliefLevels, KeysKeepFamiliesResolutionsAndSignsApart) {
  std::set<std::uint64_t> keys;
  // insert().second is false for a key already in the set, so any two of the 54 combinations
  // sharing a key fail here.
  for (TTypeProj f : {TTypeProj::LoLa, TTypeProj::PolarS, TTypeProj::PolarN})
    for (std::uint8_t r : {0, 3})
      for (int c : {-3, 0, 2})
        for (int row : {-1, 0, 1}) EXPECT_TRUE(keys.insert(ReliefTileKey(c, row, r, f)).second);
  // From the low end: 16 bits of column (-1 is FFFF), 16 of row, 8 of resolution (4), then the
  // family (2). The negative column must not spill its sign into the row.
  EXPECT_EQ(ReliefTileKey(-1, 2, 4, TTypeProj::PolarN), 0x0204'0002'FFFFULL);
  PaveCoord north;
  north.ii = 1;
  north.jj = 2;
  north.TProj = TTypeProj::PolarN;
  north.Scale = 25;
  PaveCoord south = north;
  south.TProj = TTypeProj::PolarS;
  EXPECT_NE(ReliefTileKey(north), ReliefTileKey(south));
  PaveCoord odd = north;
  // No level has a scale of 33, so the tile gets the reserved key instead of one that could match
  // a real tile.
  odd.Scale = 33;
  EXPECT_EQ(ReliefTileKey(odd), kNoReliefKey);
}

TEST(ReliefLevels, FilesAndAddressesOfATile) {
  // The tile folder and the server end in a slash and the start folder does not; the joined paths
  // must come out with single slashes either way.
  const TReliefTilePaths p =
      ReliefTilePaths(TTypeProj::LoLa, 4500, "3s", 7, -45, "/r/TileData/", "/r/StartData", "http://127.0.0.1:1/");
  EXPECT_EQ(p.FichierRelief, "/r/TileData/LoLa3s/-45/7_-45.binjls");
  EXPECT_EQ(p.URL, "http://127.0.0.1:1/public/FullTILEDATA/LoLa3s/-45/7_-45.binjls");
  EXPECT_EQ(p.FichierCoast1, "/r/TileData/coast/LoLa/S3");
  // The coast folder is "S3" on disk but "s3" on the server.
  EXPECT_EQ(p.UrlCoast, "http://127.0.0.1:1/public/FullTILEDATA/coast/LoLa/s3");
  EXPECT_EQ(p.FichierCoast, "/r/StartData/Relief/LoLa/S3");
  EXPECT_EQ(p.BaseRelief, "/r/StartData/Relief/LoLa3s");
  // An empty server leaves the URL empty, while the file paths are still built.
  const TReliefTilePaths q = ReliefTilePaths(TTypeProj::PolarN, 25, "25M", -2, 3, "/t", "/s", "");
  EXPECT_EQ(q.FichierRelief, "/t/PolarN25M/3/-2_3.jls");
  EXPECT_TRUE(q.URL.empty());
  EXPECT_EQ(q.FichierCoast1, "/t/coast/PolarN/m25");
  EXPECT_EQ(CoastFullPart(7, 45), "N045E007");
  EXPECT_EQ(CoastFullPart(-12, -1), "S001W012");
  // Three digits are a minimum width, so 1234 is kept whole, and zero counts as north.
  EXPECT_EQ(CoastFullPart(-1234, 0), "N000W1234");
  EXPECT_TRUE(IsJlsTile(TTypeProj::PolarS, 50));
  EXPECT_FALSE(IsJlsTile(TTypeProj::PolarS, 100));
  EXPECT_EQ(LeadingBlocks(TTypeProj::LoLa, 4500), 2);
  EXPECT_EQ(LeadingBlocks(TTypeProj::PolarN, 100), 2);
  EXPECT_EQ(LeadingBlocks(TTypeProj::LoLa, 9000), 1);
}

}  // namespace
}  // namespace tavra::viewer
