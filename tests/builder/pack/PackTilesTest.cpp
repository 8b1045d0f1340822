// Packing the store tiles of the tile folder into the store file: the exact
// bytes of a small store, the key order, what is not a store tile, and no
// store file when there is nothing to pack.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "builder/BuilderError.h"
#include "builder/pack/PackTiles.h"
#include "support/builder/PbfFixtureSupport.h"

namespace fs = std::filesystem;
using namespace tavra::builder;
using namespace tavra::builder::test;

namespace {

// Reads the raw bytes, white space included. A file that cannot be opened gives an empty vector,
// so the comparison fails without an exception.
std::vector<std::uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(PackTiles, TwoTilesGiveTheSmallestStoreByteForByte) {
  const fs::path root = FreshFolder("pack-two");
  const fs::path tiles = root / "Pbf";
  fs::create_directories(tiles / "tq");
  // Written before tq, yet its bytes must come last in the store: the key decides the order, not
  // the time of writing.
  WriteFixture(tiles / "tq" / "tr.pbf", std::string(50, 'r'));
  WriteFixture(tiles / "tq" / "tq.pbf", std::string(100, 'q'));
  // Not store tiles: a file beside the cell folders, other extensions, a
  // deeper folder, a name that is no key.
  WriteFixture(tiles / "ts.pbf", "stray");
  WriteFixture(tiles / "tq" / "tqq.txt", "notes");
  fs::create_directories(tiles / "tq" / "deep");
  WriteFixture(tiles / "tq" / "deep" / "tqr.pbf", "deep");
  WriteFixture(tiles / "tq" / "tx.pbf", "no key");

  // The test does not create the folder "out"; packing has to.
  const fs::path store = root / "out" / "two.osmtile.pbf";
  // The result is the size of the store in bytes: 16 ahead of the tile data, then 100 and 50.
  EXPECT_EQ(PackTiles(tiles, store), 166);
  std::vector<std::uint8_t> expected = {0x0C, 0x00, 0x00, 0x00, 0x0A, 0x06, 0x02, 0x74,
                                        0x71, 0x02, 0x74, 0x72, 0x12, 0x02, 0x64, 0x32};
  expected.insert(expected.end(), 100, 'q');
  expected.insert(expected.end(), 50, 'r');
  EXPECT_EQ(FileBytes(store), expected);
  // No temporary file may stay beside the finished store.
  EXPECT_FALSE(fs::exists(root / "out" / "two.osmtile.pbf.tmp"));
  fs::remove_all(root);
}

TEST(PackTiles, KeysFromEveryCellAreStoredInAscendingOrder) {
  const fs::path root = FreshFolder("pack-order");
  const fs::path tiles = root / "Pbf";
  fs::create_directories(tiles / "tr");
  fs::create_directories(tiles / "tq");
  WriteFixture(tiles / "tr" / "tr.pbf", "3");
  WriteFixture(tiles / "tq" / "tqq.pbf", "22");
  WriteFixture(tiles / "tq" / "tq.pbf", "1");
  const fs::path store = root / "order.osmtile.pbf";
  PackTiles(tiles, store);
  const tavra::pbf::TPackedStoreFile packed(store);
  // A key sorts ahead of the longer keys that begin with it, and tqq comes before tr although tr
  // is shorter.
  EXPECT_EQ(packed.Index().Keys, (std::vector<std::string>{"tq", "tqq", "tr"}));
  // Sizes run parallel to Keys, and ReadTile below takes the same index: 1 is tqq with its two
  // bytes.
  EXPECT_EQ(packed.Index().Sizes, (std::vector<std::uint32_t>{1, 2, 1}));
  EXPECT_EQ(packed.ReadTile(1), (std::vector<std::uint8_t>{'2', '2'}));
  fs::remove_all(root);
}

TEST(PackTiles, NothingToPackWritesNoStoreFile) {
  const fs::path root = FreshFolder("pack-none");
  fs::create_directories(root / "Pbf" / "tq");
  // The name is a valid key, but the file lies outside a cell folder, and the one cell folder is
  // empty, so no tile is found.
  WriteFixture(root / "Pbf" / "tq.pbf", "beside the cells");
  const fs::path store = root / "none.osmtile.pbf";
  try {
    PackTiles(root / "Pbf", store);
    ADD_FAILURE() << "packed nothing into a store file";
  } catch (const BuilderError& e) {
    EXPECT_NE(std::string(e.what()).find("was not written"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(store));
  // Sizes are shown in units of 1048576 bytes with at most two decimals here and no trailing
  // zeros: 3145728 is exactly 3, and 1130000 / 1048576 = 1.0777 is rounded to 1.08.
  EXPECT_EQ(StoreSizeText(3145728), "3");
  EXPECT_EQ(StoreSizeText(1130000), "1.08");
  fs::remove_all(root);
}
