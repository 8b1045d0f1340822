/*
 * Checks how a TZoomBands set gets its seven bands and fills their tile indexes, using small files
 * written below a temporary program root. Bands 1 to 5 read a text list of tile keys, band 6 reads
 * the index of a packed store at a fixed place, and band 0 stays empty until OpenStore gives it a
 * store. Loading an index overwrites the fixed zoom limits of a band with ones derived from its
 * keys, so the fixed values are compared before anything is loaded.
 */
#include "viewer/foundation/tiles/ZoomBands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/StoreError.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new fixture object for each test, so every test starts with no index loaded
// and an empty folder tree.
class ZoomBands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders.
    root = fs::temp_directory_path() / ("tavra-bands-" + std::to_string(::getpid()));
    fs::create_directories(root / "PRG");
    fs::create_directories(root / "StartData" / "OSMHeader");
    fs::create_directories(root / "StartData" / "Osm");
    // The program path lies in PRG, and the bands look for StartData beside that folder, so root
    // acts as the program root. No program file has to exist there.
    bands = TZoomBands(ComputeProgramFolders(root / "PRG" / "Tavra_OSM"));
  }
  void TearDown() override {
    bands.FreeIndexes();
    fs::remove_all(root);
  }
  // Binary mode lets the CR LF pairs reach the loader unchanged. The temporary stream closes at
  // the end of the statement, so the text is on disk before a test loads it, and a second call
  // replaces the earlier content.
  fs::path Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path root;
  TZoomBands bands;
};

TEST_F(ZoomBands, FixedValuesOfTheSevenBands) {
  struct Row {
    const char* name;
    // keyZoom is compared with both MaxZoomCarre and ZoomDEpart, which are equal until an index is
    // loaded.
    int minZoom, maxZoom, keyZoom, altitude;
    const char* file;
    bool mem, modeTile;
  };
  const Row rows[] = {
      {"", 3, 20, 3, 1000000, "", false, false},
      {"Z15Z20", 15, 20, 6, 120, "Z20.osmtile.pbf", false, true},
      {"Z12Z15", 13, 14, 6, 778, "Z14.osmtile.pbf", false, true},
      {"Z11Z12", 11, 12, 6, 3000, "Z12.osmtile.pbf", false, true},
      {"Z8Z11", 9, 10, 3, 20000, "Z10.osmtile.pbf", false, true},
      {"Z6Z8", 6, 8, 3, 55000, "Z7.osmtile.pbf", false, true},
      {"Z3Z6", 3, 5, 3, 1000000, "Z3Z6.osmtile.pbf", true, false},
  };
  for (std::size_t i = 0; i < kZoomBandCount; ++i) {
    const OSMZoom& b = bands[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(b.ZoomBase, rows[i].name);
    EXPECT_EQ(b.BaseMinZoom, rows[i].minZoom);
    EXPECT_EQ(b.BaseMaxZoom, rows[i].maxZoom);
    EXPECT_EQ(b.MaxZoomCarre, rows[i].keyZoom);
    EXPECT_EQ(b.ZoomDEpart, rows[i].keyZoom);
    EXPECT_EQ(b.AltMinZoom, rows[i].altitude);
    EXPECT_EQ(b.Fichier, rows[i].file);
    EXPECT_EQ(b.Mem, rows[i].mem);
    EXPECT_EQ(b.ModeTile, rows[i].modeTile);
    EXPECT_EQ(b.DecoupSpherical, 0);
  }
  EXPECT_EQ(bands[0].FileUNPbf, "");
  EXPECT_EQ(bands[3].FileUNPbf, "OnLine");
  EXPECT_EQ(fs::path(bands[6].FileUNPbf), root / "StartData" / "Osm" / "Z3Z6.osmtile.pbf");
  EXPECT_EQ(ZoomAltitude(13), 778);
}

TEST_F(ZoomBands, KeyListsAreCheckedSortedAndMeasured) {
  OSMZoom& band = bands[5];  // "Z6Z8": HeaderZ6Z8
  // CR LF lines, a duplicate, an empty line and keys of lengths 7 and 9.
  Write(root / "StartData" / "OSMHeader" / "HeaderZ6Z8", "tqrstqr\r\ntqqqqqqq\r\n\r\ntqrstqr\ntqqqqqqt\n");
  bands.LoadIndex(5);
  EXPECT_EQ(band.ListPbf, (std::vector<std::string>{"tqqqqqqq", "tqqqqqqt", "tqrstqr"}));
  // A key list carries no offsets or sizes, yet both arrays get one zero per key so that they stay
  // parallel to ListPbf.
  EXPECT_EQ(band.Pos, (std::vector<std::uint64_t>(3, 0)));
  EXPECT_EQ(band.DataSize, (std::vector<std::uint32_t>(3, 0)));
  // A key's zoom is its length less one: "tqrstqr" has 7 characters and gives the lowest zoom 6,
  // "tqqqqqqq" has 8 and gives the highest, 7.
  EXPECT_EQ(band.ZoomDEpart, 6);
  EXPECT_EQ(band.MaxZoomCarre, 7);
  EXPECT_EQ(band.Find("tqrstqr"), 2);
  // Only whole keys match; the start of a listed key is not found.
  EXPECT_EQ(band.Find("tqrst"), -1);
  EXPECT_EQ(band.MinLo, -180);
  EXPECT_EQ(band.MaxLa, 90);

  // An empty list is valid, unlike a missing one. It replaces the three earlier keys and leaves
  // the limits at 0 and 20, a range that holds no zoom.
  Write(root / "StartData" / "OSMHeader" / "HeaderZ6Z8", "");
  bands.LoadIndex(5);
  EXPECT_TRUE(band.ListPbf.empty());
  EXPECT_EQ(band.MaxZoomCarre, 0);
  EXPECT_EQ(band.ZoomDEpart, 20);

  // Keys become folder names and addresses: anything but t[qrst]{0,24} is refused.
  for (const char* bad :
       {"tqx\n", "../etc\n", "qrst\n", "tq/r\n", "tqrst tq\n", "tqqqqqqqqqqqqqqqqqqqqqqqqq\n" /* zoom 25 */}) {
    // The valid first key shows that one bad line is enough to refuse the whole list.
    Write(root / "StartData" / "OSMHeader" / "HeaderZ6Z8", std::string("tq\n") + bad);
    EXPECT_THROW(bands.LoadIndex(5), ETavraException) << bad;
  }
  fs::remove(root / "StartData" / "OSMHeader" / "HeaderZ6Z8");
  EXPECT_THROW(bands.LoadIndex(5), ETavraException);
  // A key list lies below a program root: none is given, or the set has none.
  EXPECT_THROW(LoadZoomBandIndex(band), ETavraException);
  EXPECT_THROW(TZoomBands().LoadIndex(5), ETavraException);
}

TEST_F(ZoomBands, KeyListNamesAreMatchedWithoutCase) {
  // The band's own spelling would be HeaderZ15Z20, so on a case-sensitive file system an exact
  // lookup would miss this file.
  Write(root / "StartData" / "OSMHeader" / "HEADERZ15Z20", "tqrs\n");
  bands.LoadIndex(1);
  EXPECT_EQ(bands[1].ListPbf, (std::vector<std::string>{"tqrs"}));
}

TEST_F(ZoomBands, PackedStoreIndexGivesOffsetsAndSizes) {
  const fs::path file = root / "StartData" / "Osm" / "Z3Z6.osmtile.pbf";
  // The tiles are given out of key order; the index must come back sorted, with each size still
  // beside its key.
  pbf::WritePackedStoreFile(file, {{"tqrs", {}, std::vector<std::uint8_t>(30, 3)},
                                   {"tq", {}, std::vector<std::uint8_t>(10, 1)},
                                   {"tqr", {}, std::vector<std::uint8_t>(20, 2)}});
  OSMZoom& band = bands[6];
  bands.LoadIndex(6);
  ASSERT_EQ(band.ListPbf, (std::vector<std::string>{"tq", "tqr", "tqrs"}));
  EXPECT_EQ(band.DataSize, (std::vector<std::uint32_t>{10, 20, 30}));
  ASSERT_EQ(band.Pos.size(), 3u);
  const std::uint64_t fileSize = fs::file_size(file);
  // The tile data ends the file and takes 10 + 20 + 30 = 60 bytes, so the first tile starts 60
  // bytes before the end.
  EXPECT_EQ(band.Pos[0], fileSize - 60);  // 4 + L
  EXPECT_EQ(band.Pos[1], band.Pos[0] + 10);
  EXPECT_EQ(band.Pos[2], band.Pos[0] + 30);
  EXPECT_EQ(band.ZoomDEpart, 1);
  EXPECT_EQ(band.MaxZoomCarre, 3);

  // LoadAll reads band 6 and every ModeTile band's list.
  for (std::size_t i = 1; i <= 5; ++i) Write(root / "StartData" / "OSMHeader" / ("Header" + bands[i].ZoomBase), "t\n");
  bands.LoadAll();
  EXPECT_EQ(bands[2].ListPbf.size(), 1u);
  EXPECT_EQ(bands[6].ListPbf.size(), 3u);
  bands.FreeIndexes();
  EXPECT_TRUE(bands[6].ListPbf.empty());
  EXPECT_TRUE(bands[6].Pos.empty());

  // A damaged index (its length beyond the file) raises the store's error.
  std::vector<char> bytes(fileSize);
  std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(fileSize));
  bytes[3] = 0x7F;
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(fileSize));
  // No program root is passed here, and none is needed: band 6 already carries the full path of
  // its store.
  EXPECT_THROW(LoadZoomBandIndex(band), pbf::EStoreError);
}

// Each map's bands read their own root and their own opened store: two sets
// loaded one after the other keep what each read.
TEST_F(ZoomBands, TwoSetsOnTwoRootsAndTwoStoresKeepTheirOwnBands) {
  // This second root lies inside the first, so TearDown removes both.
  const fs::path other = root / "other";
  fs::create_directories(other / "PRG");
  fs::create_directories(other / "StartData" / "OSMHeader");
  Write(root / "StartData" / "OSMHeader" / "HeaderZ6Z8", "tq\n");
  Write(other / "StartData" / "OSMHeader" / "HeaderZ6Z8", "tr\ntrs\n");
  const fs::path storeA = root / "a.osmtile.pbf", storeB = other / "b.osmtile.pbf";
  pbf::WritePackedStoreFile(storeA, {{"tqrstq", {}, std::vector<std::uint8_t>(5, 1)}});
  pbf::WritePackedStoreFile(
      storeB, {{"ttt", {}, std::vector<std::uint8_t>(5, 2)}, {"tttq", {}, std::vector<std::uint8_t>(5, 3)}});
  TZoomBands second(ComputeProgramFolders(other / "PRG" / "Tavra_OSM"));
  bands.LoadIndex(5);
  bands.OpenStore(storeA.string());
  second.LoadIndex(5);
  second.OpenStore(storeB.string());
  EXPECT_EQ(bands[5].ListPbf, (std::vector<std::string>{"tq"}));
  EXPECT_EQ(second[5].ListPbf, (std::vector<std::string>{"tr", "trs"}));
  EXPECT_EQ(bands[0].ListPbf, (std::vector<std::string>{"tqrstq"}));
  EXPECT_EQ(second[0].ListPbf, (std::vector<std::string>{"ttt", "tttq"}));
  EXPECT_EQ(bands[0].Store->Path(), storeA);
  EXPECT_EQ(second[0].Store->Path(), storeB);
  // The opened store is searched from zoom 3 whatever its keys say.
  EXPECT_EQ(bands[0].ZoomDEpart, kOpenedStoreStartZoom);
  EXPECT_EQ(second[0].ZoomDEpart, kOpenedStoreStartZoom);
  EXPECT_EQ(bands[6].FileUNPbf, root.generic_string() + "/StartData/Osm/Z3Z6.osmtile.pbf");
  EXPECT_EQ(second[6].FileUNPbf, other.generic_string() + "/StartData/Osm/Z3Z6.osmtile.pbf");
  // Another store opened in a set drops the old index.
  bands.OpenStore(storeB.string());
  EXPECT_EQ(bands[0].ListPbf, second[0].ListPbf);
  EXPECT_EQ(bands[0].FileUNPbf, storeB.string());
}

}  // namespace
}  // namespace tavra::viewer
