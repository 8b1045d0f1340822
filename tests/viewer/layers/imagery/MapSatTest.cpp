/*
 * Checks how a tile's column, row and zoom become its key, its address and its cache path, and how
 * the settings decide which sources have an address at all. The functions are called directly with
 * made-up hosts and nothing is downloaded; only the settings test touches the disk.
 */
#include "viewer/layers/imagery/MapSat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestFolders.h"

namespace tavra::viewer {
namespace {

// Each quadkey digit is the column bit plus twice the row bit, highest first. Column 5 is 101 and
// row 2 is 010, giving 1, 2, 1. The other key starts with t and writes 0, 1, 2, 3 as q, r, t, s,
// hence "trtr".
TEST(MapSat, KeysQuadkeysAndServerDigitOfTheGrid) {
  struct Case {
    std::int32_t column, row;
    const char *qrst, *quad, *msveName;
  };
  for (const Case& c :
       {Case{5, 2, "trtr", "121", "a121"}, Case{0, 0, "tqqq", "000", "a000"}, Case{7, 7, "tsss", "333", "a333"}}) {
    SCOPED_TRACE(c.quad);
    EXPECT_EQ(SatQrstKey(c.column, c.row, 3), c.qrst);
    EXPECT_EQ(SatQuadKey(c.column, c.row, 3), c.quad);
    EXPECT_EQ(UrlTileSat(c.column, c.row, 3, MapSat::SRC_MSVE_A, {}).Name, c.msveName);
  }
  // The server digit is the second-to-last digit of the quadkey, not the last one.
  const TImageryServers servers{"tile.example.org", "imagery.example.com", ".tiles.example.net"};
  EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_MSVE_A, servers).Url, "http://a2.tiles.example.net/tiles/a121.jpeg?g=50");
  EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_OSM, servers).Url, "https://tile.example.org/3/5/2.png");
  EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_GOOGLE, servers).Url, "http://imagery.example.com/vt/lyrs=s&x=5&y=2&z=3");
  EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_OSM, servers).Name, "trtr");
  EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_GOOGLE, servers).Name, "trtr");
  // Large columns and rows in plain decimal.
  EXPECT_EQ(UrlTileSat(300000, 200001, 19, MapSat::SRC_OSM, servers).Url,
            "https://tile.example.org/19/300000/200001.png");
}

TEST(MapSat, SettingsChooseTheHostAndOnlyAnAcceptedAddressTurnsASourceOn) {
  struct Case {
    const char* value;
    const char* url;  // of SRC_OSM tile 3/5/2; "" off
  };
  // A bare host gets https, a given scheme is kept in lower case, and a final slash is dropped. A
  // refused value leaves the address empty.
  for (const Case& c :
       {Case{"", ""}, Case{"tile.example.org/", "https://tile.example.org/3/5/2.png"},
        Case{"http://127.0.0.1:8080", "http://127.0.0.1:8080/3/5/2.png"},
        Case{"HTTPS://mirror.example/osm/", "https://mirror.example/osm/3/5/2.png"}, Case{"host with blank", ""},
        Case{"ftp://host", ""}, Case{"/rooted", ""}, Case{"host?x=1", ""}, Case{"https://", ""}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_OSM, {c.value, "", ""}).Url, c.url);
  }
  // The suffix of SRC_MSVE_A holds no path.
  EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_MSVE_A, {"", "", ".example.net/x"}).Url, "");
  // The server letter and digit go between the scheme and the suffix.
  EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_MSVE_A, {"", "", "https://.example.net"}).Url,
            "https://a2.example.net/tiles/a121.jpeg?g=50");
  // Sources without a service have no address at all.
  EXPECT_EQ(UrlTileSat(5, 2, 3, MapSat::SRC_NASA, {"a", "b", ".c"}).Url, "");
  EXPECT_FALSE(IsServedSource(MapSat::SRC_NASA));
  EXPECT_TRUE(IsServedSource(MapSat::SRC_OSM));
}

TEST(MapSat, TheSettingsFileGivesEachSourceItsHostOffByDefault) {
  const auto root = testing::FreshTestFolder("mapsat");
  EXPECT_EQ(ReadImageryServers(root).Osm, "");
  std::filesystem::create_directories(root / "StartData");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read below.
  std::ofstream(root / "StartData" / "Settings.txt") << "# imagery\r\nImageryServerOSM=http://127.0.0.1:9\r\n"
                                                     << "ImageryServerGoogle=bad host\n"
                                                     << "ImageryServerMSVESuffix=.tiles.example.net\n";
  const TImageryServers servers = ReadImageryServers(root);
  EXPECT_EQ(servers.Osm, "http://127.0.0.1:9");
  // The blank makes this host invalid, so the source stays off while the others are still read.
  EXPECT_EQ(servers.Google, "");
  EXPECT_EQ(servers.MsveSuffix, ".tiles.example.net");
}

TEST(MapSat, CacheFilesOfSourcesAndZoomsNeverMix) {
  const std::filesystem::path cache = "/cache";
  // Both sources give this tile the same name, so only the source folder keeps their files apart.
  const auto osm = SatCacheFile(cache, MapSat::SRC_OSM, 3, "trtr");
  const auto google = SatCacheFile(cache, MapSat::SRC_GOOGLE, 3, "trtr");
  EXPECT_EQ(osm, cache / "ImageSat/SRC_OSM/3/trtr");
  EXPECT_EQ(google, cache / "ImageSat/SRC_GOOGLE/3/trtr");
  EXPECT_NE(SatCacheFile(cache, MapSat::SRC_OSM, 4, "trtr"), osm);
  EXPECT_EQ(SrcSatFolder(MapSat::SRC_OSM1), "SRC_OSM1");
  EXPECT_EQ(SrcSatFolder(MapSat::NO_SAT), "");
}

}  // namespace
}  // namespace tavra::viewer
