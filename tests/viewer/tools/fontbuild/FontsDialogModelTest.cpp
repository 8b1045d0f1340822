// The fonts dialog without its widgets: what it shows for a selected block,
// the search in the family list, and the build, save and reload through the
// font build on a small fonts folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "viewer/render/text/TextTestSupport.h"
#include "viewer/tools/fontbuild/FontsDialogModel.h"
#include "viewer/tools/fontbuild/FontsFixture.h"

using namespace tavra::viewer;
using namespace tavra::viewer::fontbuild;
using tavra::test::kFixtureBasicLatin;
using tavra::test::kFixtureCyrillic;
using tavra::test::kFixtureFamily;
using tavra::test::kOtherLatinFamily;
using tavra::test::TextTempDir;

namespace {

class ReleaseFontconfigAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseFontconfig(); }
};
const auto* const kFontconfigRelease = ::testing::AddGlobalTestEnvironment(new ReleaseFontconfigAtEnd);

std::vector<std::string> LatinBlockNames() {
  std::vector<std::string> names;
  for (const TUnicodeBlockNew& block : UnicodeBlocks)
    if (block.Scripts == "Latin.") names.push_back(block.BlockName);
  return names;
}

TEST(FontsDialogSearch, EachPrefixSearchesOnFromThePreviousRow) {
  const std::vector<std::string> rows{"Cantarell",    "Default",   "DejaVu Sans",
                                      "DejaVu Serif", "Noto Sans", "Noto Sans Arabic"};
  struct Case {
    const char* typed;
    std::int32_t row;
  } const cases[] = {
      {"", -1},                  // nothing typed: no scroll
      {"x", -1},                 // no row starts with it
      {"d", 1},                  // the first row of the letter
      {"DEJ", 2},                // case ignored
      {"dejavu se", 3},          // a longer prefix moves on
      {"dejavu sz", 2},          // the longest prefix found wins
      {"noto sans arabic", 5},   // to the end of the list
      {"noto sans arabicx", 5},  // past every row
      {"c", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SearchFamilyRow(rows, c.typed), c.row) << '"' << c.typed << '"';
  EXPECT_EQ(SearchFamilyRow({}, "a"), -1);
}

TEST(FontsDialogSearch, FamiliesAreSortedIgnoringCaseAndScriptsLoseTheirDot) {
  EXPECT_EQ(SortedFamilies({"Default", "noto Sans", "Cantarell", "DejaVu Sans", "Abyssinica"}),
            (std::vector<std::string>{"Abyssinica", "Cantarell", "Default", "DejaVu Sans", "noto Sans"}));
  EXPECT_EQ(ScriptCaption("Latin."), "Latin");
  EXPECT_EQ(ScriptCaption(""), "");
}

class FontsDialogModelTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVRA_REQUIRE_DEJAVU(); }
  TextTempDir dir_{"fontsdialog"};
};

// FormUpdate for blocks of several scripts, a family not offered, a script
// the list leaves out and blocks outside the table.
TEST_F(FontsDialogModelTest, FormUpdateShowsTheBlocksScriptAndFamilyOfTheBlock) {
  const tavra::test::SmallFontsFolder fonts(dir_.Path());
  UnicodeBlocks[1].FamilyFont = "Not Offered Sans";
  UnicodeBlocks[6].FamilyFont = "dejavu sans";  // compared without case
  TFontsDialogModel model(fonts.Folder(), {"Default", "DejaVu Serif", "DejaVu Sans", "Cantarell"});
  EXPECT_EQ(model.Families(), (std::vector<std::string>{"Cantarell", "Default", "DejaVu Sans", "DejaVu Serif"}));
  EXPECT_TRUE(model.LoadError().empty()) << model.LoadError();
  EXPECT_EQ(UnicodeBlocks[kFixtureBasicLatin].FamilyFont, "DejaVu Sans");  // read from the folder
  EXPECT_EQ(UnicodeBlocks[1].FamilyFont, "");

  const std::vector<std::string> scripts = model.Scripts();
  const auto scriptIndex = [&](const char* script) {
    return static_cast<std::int32_t>(std::find(scripts.begin(), scripts.end(), script) - scripts.begin());
  };
  UnicodeBlocks[1].FamilyFont = "Not Offered Sans";
  UnicodeBlocks[6].FamilyFont = "dejavu sans";
  struct Case {
    std::int32_t block;
    std::size_t blockCount;
    const char* firstBlock;
    std::int32_t script;
    std::int32_t familyRow;
    const char* family;
  } const cases[] = {
      {0, LatinBlockNames().size(), "Basic Latin", 0, 2, "DejaVu Sans"},
      {68, LatinBlockNames().size(), "Basic Latin", 0, 0, ""},                 // Latin Extended Additional
      {1, LatinBlockNames().size(), "Basic Latin", 0, 0, "Not Offered Sans"},  // first row when not offered
      {8, 6, "Cyrillic", scriptIndex("Cyrillic."), 2, "DejaVu Sans"},
      {6, 0, "", -1, 2, "dejavu sans"},  // "Inherited" is not in the script list
  };
  for (const Case& c : cases) {
    const TFontsFormState state = model.FormUpdate(c.block, "Zürich");
    SCOPED_TRACE(c.block);
    if (c.blockCount > 0) {
      EXPECT_EQ(state.BlockNames.size(), c.blockCount);
      EXPECT_EQ(state.BlockNames.front(), c.firstBlock);
    }
    EXPECT_EQ(state.ScriptIndex, c.script);
    EXPECT_EQ(state.FamilyRow, c.familyRow);
    EXPECT_EQ(state.Family, c.family);
    EXPECT_EQ(state.Text, "Zürich");
    EXPECT_EQ(model.BlockUnicodeSelect(), c.block);
    EXPECT_EQ(model.ScriptSelect(), c.script);
  }
  const TFontsFormState shown = model.FormUpdate(8, "Москва");
  EXPECT_EQ(model.FormUpdate(-1, "x"), shown);
  EXPECT_EQ(model.FormUpdate(kUnicodeBlockCount, "x"), shown);
  EXPECT_EQ(model.BlockUnicodeSelect(), 8);
  EXPECT_FALSE(model.FontsChanged());
}

TEST_F(FontsDialogModelTest, AFolderWithoutBlockFontsStillOpens) {
  TFontsDialogModel model(dir_.Path() / "none", {"Default"});
  EXPECT_NE(model.LoadError().find(kBlockFontsFileName), std::string::npos) << model.LoadError();
  EXPECT_EQ(model.FormUpdate(0, "a").FamilyRow, 0);
}

// A family chosen for a Latin block rebuilds every Latin block and no other;
// saving writes what the map shows; saving after a reload rewrites the same files.
TEST_F(FontsDialogModelTest, ChoosingAFamilyRebuildsTheScriptThenSaveAndReloadKeepTheFiles) {
  const tavra::test::SmallFontsFolder fonts(dir_.Path());
  const auto before = tavra::test::FontFiles(fonts.Folder());
  const TGlyphInfo cyrillicBefore = *GetGlyphOutline(TStyle::GBold, 0x0416);
  const TGlyphInfo latinBefore = *GetGlyphOutline(TStyle::GNormal, 'a');
  ASSERT_FALSE(cyrillicBefore.pts.empty());

  TFontsDialogModel model(fonts.Folder(), InstalledFamilies());
  model.FormUpdate(kFixtureBasicLatin, "Paris");
  const auto& families = model.Families();
  const auto serif = std::find(families.begin(), families.end(), kOtherLatinFamily);
  ASSERT_NE(serif, families.end());
  const TBlockCoverage coverage = model.ChooseFamily(static_cast<std::int32_t>(serif - families.begin()));
  EXPECT_TRUE(model.FontsChanged());
  EXPECT_EQ(coverage.Needed, 96);
  EXPECT_EQ(coverage.Percent(), 98);
  for (std::size_t i = 0; i < UnicodeBlocks.size(); ++i) {
    const std::string expected = UnicodeBlocks[i].Scripts == "Latin." ? kOtherLatinFamily
                                 : i == kFixtureCyrillic              ? kFixtureFamily
                                                                      : "";
    EXPECT_EQ(UnicodeBlocks[i].FamilyFont, expected) << i;
  }
  // The map's outlines: Latin redrawn in the serif face, Cyrillic untouched.
  EXPECT_NE(GetGlyphOutline(TStyle::GNormal, 'a')->pts, latinBefore.pts);
  EXPECT_FALSE(GetGlyphOutline(TStyle::GNormal, 0x00E9)->pts.empty());  // Latin-1 built now
  EXPECT_EQ(GetGlyphOutline(TStyle::GBold, 0x0416)->pts, cyrillicBefore.pts);
  EXPECT_EQ(GetGlyphOutline(TStyle::GBold, 0x0416)->metrics, cyrillicBefore.metrics);
  EXPECT_EQ(tavra::test::FontFiles(fonts.Folder()), before) << "nothing reaches the disk before saving";

  model.Save();
  EXPECT_FALSE(model.FontsChanged());
  const auto saved = tavra::test::FontFiles(fonts.Folder());
  EXPECT_NE(saved, before);
  for (const auto& [name, bytes] : saved) EXPECT_FALSE(bytes.empty()) << name;

  GlyphOutlineCache = {};
  const TFontsFormState state = model.Reload();
  EXPECT_EQ(state.Family, kOtherLatinFamily);
  EXPECT_EQ(state.Text, "Paris");
  EXPECT_EQ(families[static_cast<std::size_t>(state.FamilyRow)], kOtherLatinFamily);
  EXPECT_EQ(GetGlyphOutline(TStyle::GBold, 0x0416)->pts, cyrillicBefore.pts);
  model.Save();
  EXPECT_EQ(tavra::test::FontFiles(fonts.Folder()), saved) << "save after reload rewrites the same bytes";
}

TEST_F(FontsDialogModelTest, TheDefaultRowGivesEachBlockItsOwnDefaultFamily) {
  const tavra::test::SmallFontsFolder fonts(dir_.Path());
  TFontsDialogModel model(fonts.Folder(), {"Default", kOtherLatinFamily});
  model.FormUpdate(kFixtureCyrillic, "Kyiv");
  model.ChooseFamily(1);
  EXPECT_EQ(UnicodeBlocks[9].FamilyFont, kOtherLatinFamily);
  model.ChooseFamily(0);
  for (std::size_t i = 0; i < UnicodeBlocks.size(); ++i) {
    if (UnicodeBlocks[i].Scripts == "Cyrillic.") {
      EXPECT_EQ(UnicodeBlocks[i].FamilyFont, DefaultBlockFamily(static_cast<std::int32_t>(i))) << i;
    }
  }
  EXPECT_EQ(UnicodeBlocks[kFixtureBasicLatin].FamilyFont, kFixtureFamily);
  EXPECT_FALSE(GetGlyphOutline(TStyle::GNormal, 0x0416)->pts.empty());
  EXPECT_TRUE(model.FontsChanged());
  // A row outside the list does nothing.
  model.Reload();
  EXPECT_EQ(model.ChooseFamily(5).Needed, 0);
  EXPECT_FALSE(model.FontsChanged());
}

}  // namespace
