/*
 * Checks the text keys that name map tiles: "t" for the whole world, then one letter of q, r, s or
 * t for each zoom level. Validation comes first, then the conversion from column, row and zoom to
 * a key and back, and last the order in which keys sort. The two conversions are tested against
 * fixed tables and against each other, so a mistake shared by both would still show in the tables.
 */
#include "UnitCommune/QrstKey.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "UnitCommune/StoreError.h"

using namespace tavra::pbf;

TEST(QrstKey, ValidatorAcceptsOnlyTFollowedByAtMost24QuadLetters) {
  const std::string deepest = "t" + std::string(24, 's');
  for (const std::string& key : {std::string("t"), std::string("tqrst"), deepest}) {
    EXPECT_TRUE(IsValidQrstKey(key)) << key;
    EXPECT_NO_THROW(RequireValidQrstKey(key, "test"));
  }
  const std::string tooDeep = deepest + "q";
  // The explicit length 3 keeps the NUL byte in the string; without it the key would be the valid
  // "tq".
  for (const std::string& key :
       {std::string(), std::string("q"), std::string("T"), std::string("tQ"), std::string("ta"), std::string("t/"),
        std::string("t.."), std::string("tq\0", 3), std::string("tq r"), tooDeep, std::string("../t")}) {
    EXPECT_FALSE(IsValidQrstKey(key)) << key;
    EXPECT_THROW(RequireValidQrstKey(key, "test"), EStoreError) << key;
  }
}

TEST(QrstKey, ErrorNamesWhereAndKey) {
  try {
    RequireValidQrstKey("tx\n", "index of a.osmtile.pbf");
    FAIL();
  } catch (const EStoreError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("index of a.osmtile.pbf"), std::string::npos) << what;
    // The newline in the key has to appear as a question mark, so the message stays on one line.
    EXPECT_NE(what.find("\"tx?\""), std::string::npos) << what;
  }
}

TEST(QrstKey, TileToQrstTable) {
  struct Case {
    std::int64_t column, row;
    int zoom;
    const char* key;
  };
  // Each letter picks a quarter: q is column 0 row 0, r column 1 row 0, s both 1, t row 1 only.
  // Columns wrap around the world: at zoom 2, column -5 becomes 3, and with row 3 both bits are
  // set twice, giving "tss".
  const Case cases[] = {
      {0, 0, 0, "t"},    {0, 0, 1, "tq"},  {1, 1, 1, "ts"},  {1, 0, 1, "tr"},  {0, 1, 1, "tt"},
      {-1, 0, 2, "trr"}, {3, 0, 2, "trr"}, {2, 2, 2, "tsq"}, {4, 1, 2, "tqt"}, {-5, 3, 2, "tss"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TileToQRST(c.column, c.row, c.zoom), c.key) << c.column << "," << c.row << "," << c.zoom;
  }
  EXPECT_EQ(TileToQRST((1 << 24) - 1, (1 << 24) - 1, 24), "t" + std::string(24, 's'));
  EXPECT_EQ(TileToQRST(0, (1 << 24) - 1, 24), "t" + std::string(24, 't'));
}

TEST(QrstKey, TileToQrstRefusesRowsAndZoomsOutsideTheGrid) {
  // A row outside the grid has no key: it must not silently become the whole world "t".
  struct Case {
    std::int64_t column, row;
    int zoom;
  };
  const Case cases[] = {{0, 4, 2}, {0, -1, 2}, {0, 1, 0}, {0, 0, -1}, {0, 0, 25}, {0, std::int64_t{1} << 24, 24}};
  for (const auto& c : cases) {
    EXPECT_THROW(TileToQRST(c.column, c.row, c.zoom), EStoreError) << c.column << "," << c.row << "," << c.zoom;
  }
}

TEST(QrstKey, QrstToTileTableAndRoundTripAtEveryZoom) {
  EXPECT_EQ(QRSTToTile("t"), (TileXYZ{0, 0, 0}));
  EXPECT_EQ(QRSTToTile("tsq"), (TileXYZ{2, 2, 2}));
  EXPECT_EQ(QRSTToTile("trr"), (TileXYZ{3, 0, 2}));
  EXPECT_THROW(QRSTToTile("tx"), EStoreError);
  // The fixed seed makes every run test the same tiles.
  std::mt19937_64 rng(7);
  for (int zoom = 0; zoom <= kMaxQrstZoom; ++zoom) {
    const std::int64_t n = std::int64_t{1} << zoom;
    for (int i = 0; i < 50; ++i) {
      const std::int64_t c = static_cast<std::int64_t>(rng() % n), r = static_cast<std::int64_t>(rng() % n);
      const auto key = TileToQRST(c, r, zoom);
      ASSERT_EQ(key.size(), static_cast<std::size_t>(zoom) + 1);
      ASSERT_EQ(QRSTToTile(key), (TileXYZ{c, r, zoom})) << key;
    }
  }
}

TEST(QrstKey, StoreOrderPutsPrefixFirstThenQrst) {
  EXPECT_TRUE(QrstKeyLess("tq", "tqq"));
  EXPECT_TRUE(QrstKeyLess("tqs", "tr"));
  EXPECT_TRUE(QrstKeyLess("tq", "tr"));
  EXPECT_TRUE(QrstKeyLess("tr", "ts"));
  EXPECT_TRUE(QrstKeyLess("ts", "tt"));
  EXPECT_FALSE(QrstKeyLess("tq", "tq"));
}
