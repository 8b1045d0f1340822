// The small dialogs' computations: the language button's caption, the
// configuration names listed for saving and loading, the characters a name
// may hold, the "##.#" size text and the rows of the tile information.
#include "viewer/tools/dialogs/SmallDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestFolders.h"
#include "viewer/foundation/tiles/MapTileOSM.h"

namespace fs = std::filesystem;

namespace tavra::viewer {
namespace {

// Checks the plain functions behind the small dialogs, without opening a window. Each takes its
// input directly and returns text, a list or a yes/no, so the cases concentrate on the edges:
// indices outside the language table, a folder that does not exist, sizes that round and a key
// that cannot be read.
TEST(SmallDialogs, LanguageButtonCaption) {
  EXPECT_EQ(LanguageButtonCaption(6, 1), "FR-EN");
  EXPECT_EQ(LanguageButtonCaption(0, 4), "XX-DE");
  EXPECT_EQ(LanguageButtonCaption(85, 0), "MT-XX");
  EXPECT_EQ(LanguageButtonCaption(86, -1), "XX-XX");
}

TEST(SmallDialogs, ConfigNamesAndNameCharacters) {
  const fs::path dir = testing::FreshTestFolder("ConfigNames");
  // "Winter.CFG" shows that the extension is matched in either case; "notes" has none and must not
  // be listed.
  for (const char* folder : {"Default.cfg", "Restore.cfg", "Night.cfg", "Winter.CFG", "notes"})
    fs::create_directories(dir / folder);
  std::ofstream(dir / "Plain.cfg") << "file";
  std::ofstream(dir / "readme.txt") << "no";
  // The flag true is the list for saving, which also hides "Restore"; "Default" is hidden in both.
  // A plain file with the extension counts like a folder, and the names come sorted without it.
  EXPECT_EQ(ConfigNames(dir, true), (std::vector<std::string>{"Night", "Plain", "Winter"}));
  EXPECT_EQ(ConfigNames(dir, false), (std::vector<std::string>{"Night", "Plain", "Restore", "Winter"}));
  EXPECT_TRUE(ConfigNames(dir / "missing", false).empty());
  for (const char32_t c : std::u32string(U"09AZaz_")) EXPECT_TRUE(ConfigNameChar(c)) << static_cast<int>(c);
  // The backspace character is refused like any other, which is why the name box ignores that key.
  for (const char32_t c : std::u32string(U"- .\b/\u00e9")) EXPECT_FALSE(ConfigNameChar(c)) << static_cast<int>(c);
}

TEST(SmallDialogs, KiloTextLikeTheFormat) {
  // Zeros that carry nothing are dropped, so 0 gives an empty text and 512 gives ".5". 12,697 /
  // 1024 = 12.399 rounds to "12.4", and 100 / 1024 = 0.098 to ".1".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, ""}, {512, ".5"}, {1024, "1"}, {1536, "1.5"}, {12'697, "12.4"}, {1'048'576, "1024"}, {100, ".1"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(KiloText(bytes), text) << bytes;
}

TEST(SmallDialogs, TileInfoRowsWithAndWithoutArea) {
  MapTileOSM tile;
  tile.NomQRST = "tqrstqrst";
  tile.PbfSize = 1536;
  tile.NbNode = 10;
  tile.NbWay = 20;
  tile.NbRel = 3;
  tile.NbNodeWay = 400;
  tile.NbPrimitiveBlock = 2;
  auto rows = TileInfoRows(tile, 0);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Tile: ", "tqrstqrst.pbf"}));
  EXPECT_EQ(rows[1].second, "tqrstqrst");
  EXPECT_EQ(rows[2].first, "Tile Z6:");
  EXPECT_FALSE(rows[2].second.empty());
  EXPECT_EQ(rows[3].second, "1.5 Ko");
  // The total is 10 nodes + 20 ways + 3 relations = 33; the 400 way nodes are not counted in.
  EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"TotEntities:", "33"}));
  EXPECT_EQ(rows[9], (std::pair<std::string, std::string>{"NbBlock: ", "2"}));
  // The area row is added for any value but 0, a negative one included.
  rows = TileInfoRows(tile, -42);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[10], (std::pair<std::string, std::string>{"Area: ", "-42"}));
  tile.NomQRST = "t!";  // not a key: no zoom-6 tile, no failure
  EXPECT_EQ(TileInfoRows(tile, 0)[2].second, "");
}

}  // namespace
}  // namespace tavra::viewer
