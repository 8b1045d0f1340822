/*
 * Runs the font build against fonts installed on the machine and checks the outlines, the saved
 * files and a drawn label. A test chooses blocks by writing family names into the process-wide
 * UnicodeBlocks table, then has a TFontBuild work from that table. Results are read from the build
 * itself, from files it saved, or from the global GlyphOutlineCache after a load. Because these
 * globals outlive a test, the fixture puts the table back and empties the caches each time. Blocks
 * must be chosen before BuildAll or MarkNeededFromBlocks runs, and a build must hold outlines,
 * built or adopted from the cache, before it is saved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <signal.h>
#include <sys/resource.h>

#include <csignal>

#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/render/text/PixelRuns.h"
#include "viewer/render/text/TextGlyph.h"
#include "viewer/render/text/TextTestSupport.h"
#include "viewer/tools/fontbuild/FontBuild.h"
#include "viewer/tools/fontbuild/FreeTypeGlyphSource.h"
#include "support/common/FileSupport.h"

using namespace tavra::viewer;
using namespace tavra::viewer::fontbuild;
using tavra::test::TextTempDir;

namespace {

// fontconfig's configuration lives until it is released, once the tests are done.
class ReleaseFontconfigAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseFontconfig(); }
};
// The constant exists so that the registration runs during static initialization, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const auto* const kFontconfigRelease = ::testing::AddGlobalTestEnvironment(new ReleaseFontconfigAtEnd);

constexpr const char* kDejaVu = "DejaVu Sans";
// These numbers are positions in UnicodeBlocks, not code points.
constexpr std::int32_t kBasicLatin = 0;
constexpr std::int32_t kDingbats = 86;
constexpr std::int32_t kArabicFormsA = 153;
constexpr std::int32_t kArabicFormsB = 159;

// A vector result lets two files be compared with ==, which checks length and content together.
std::vector<char> FileBytes(const std::filesystem::path& file) {
  const std::string bytes = tavra::test::WholeFile(file);
  return {bytes.begin(), bytes.end()};
}

// Builds a few blocks with their default families; everything else stays empty.
class FontBuildTest : public ::testing::Test {
 protected:
  // The table is saved before the font check because GoogleTest calls TearDown even when SetUp
  // fails or skips. With the copy made later, a skipped test would restore an empty table. On a CI
  // machine a missing font fails the test instead of skipping it.
  void SetUp() override {
    saved_ = UnicodeBlocks;
    if (!FamilyInstalled(kDejaVu)) {
      if (tavra::test::InContinuousIntegration()) FAIL() << "DejaVu Sans is not installed (fonts-dejavu-core)";
      GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    }
  }
  // The table and both caches are shared by the whole process, so whatever a test leaves in them
  // would reach the next one.
  void TearDown() override {
    UnicodeBlocks = saved_;
    GlyphOutlineCache = {};
    FreeGlyphCoverageCache();
  }
  // Clears every family first, so only the listed blocks can take part in a build. Indexes are not
  // range-checked, and a block whose default family is empty stays unchosen even when listed.
  static void ChooseBlocks(std::initializer_list<std::int32_t> blocks) {
    for (auto& block : UnicodeBlocks) block.FamilyFont.clear();
    for (std::int32_t i : blocks) UnicodeBlocks[static_cast<std::size_t>(i)].FamilyFont = DefaultBlockFamily(i);
  }

  std::array<TUnicodeBlockNew, kUnicodeBlockCount> saved_;
};

TEST_F(FontBuildTest, DefaultFamiliesCoverLatinDingbatsAndArabicForms) {
  EXPECT_EQ(DefaultBlockFamily(kBasicLatin), kDejaVu);
  EXPECT_EQ(DefaultBlockFamily(kDingbats), kDejaVu);
  EXPECT_EQ(DefaultBlockFamily(12), "Noto Sans Arabic");
  EXPECT_EQ(DefaultBlockFamily(kArabicFormsA), "Noto Sans Arabic");
  EXPECT_EQ(DefaultBlockFamily(kArabicFormsB), "Noto Sans Arabic");
  EXPECT_EQ(DefaultBlockFamily(21), "Noto Sans Devanagari");
  EXPECT_EQ(DefaultBlockFamily(150), "");  // private use
}

TEST_F(FontBuildTest, BuildFromDejaVuGivesOutlinesMetricsAndLoadableFiles) {
  // Only these two blocks have a family, which is why the Cyrillic letter checked further down
  // must have no contours.
  ChooseBlocks({kBasicLatin, kDingbats});
  TFontBuild build;
  build.BuildAll(nullptr);
  const TStyleOutlines& normal = build.Outlines()[0];
  // Both references point into the build's own outlines, so the build has to outlive the
  // comparison with the reloaded glyph at the end.
  const TGlyphInfo& a = normal['A'];
  EXPECT_TRUE(a.cached);
  EXPECT_GE(a.pts.size(), 2u);         // outer contour and the counter
  // The advance is rounded to whole pixels: 1401 * 11 / 2048 is about 7.52, giving 8.
  EXPECT_EQ(a.metrics.gmCellIncX, 8);  // 1401 / 2048 of an 11-pixel em
  EXPECT_GE(a.metrics.gmBlackBoxY, 7u);
  EXPECT_EQ(a.metrics.gmptGlyphOriginY, 0);            // nothing below the baseline
  EXPECT_GE(normal['g'].metrics.gmptGlyphOriginY, 2);  // the descender
  // Code point 0 has no contours of its own; its metrics carry a value for the whole style.
  const TGlyphInfo& zero = normal[0];
  EXPECT_TRUE(zero.pts.empty());
  EXPECT_GT(zero.metrics.gmBlackBoxY, 0u);  // the style's height unit
  EXPECT_TRUE(normal[' '].pts.empty());
  EXPECT_GT(normal[' '].metrics.gmCellIncX, 0);
  EXPECT_FALSE(normal[0x279B].pts.empty());  // the cliff mark
  EXPECT_TRUE(normal[0x0410].pts.empty());   // Cyrillic was not chosen
  // Bold glyphs are wider than normal ones; italic ones lean.
  EXPECT_GT(build.Outlines()[2]['l'].metrics.gmBlackBoxX, normal['l'].metrics.gmBlackBoxX);
  EXPECT_GT(build.Outlines()[3]['l'].metrics.gmBlackBoxX, normal['l'].metrics.gmBlackBoxX);

  TextTempDir dir("fontbuild");
  build.Save(dir.Path());
  // Loading fills the global cache from the files, so the checks below see what went through the
  // disk and not the build's memory.
  LoadFonts(dir.Path());
  for (int s = 0; s < kStyleCount; ++s) {
    const TGlyphInfo* ridge = GetGlyphOutline(static_cast<TStyle>(s), '<');
    ASSERT_NE(ridge, nullptr) << s;
    EXPECT_FALSE(ridge->pts.empty()) << StyleFontNames[static_cast<std::size_t>(s)];
    // One entry for each 16-bit code point, including those without an outline.
    EXPECT_EQ(GlyphOutlineCache[static_cast<std::size_t>(s)].size(), 65536u);
  }
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 'A')->pts, a.pts);
  // GCC 12 at -O3 reports -Wrestrict inside std::string's assignment: a known
  // false positive of that compiler, the literal never overlaps the string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (auto& block : UnicodeBlocks) block.FamilyFont = "x";
#pragma GCC diagnostic pop
  // Every family was overwritten with a dummy name just before, so an empty name for block 1
  // proves that the loader also writes blocks that have no family.
  LoadBlockFonts(dir.Path());
  EXPECT_EQ(UnicodeBlocks[kBasicLatin].FamilyFont, kDejaVu);
  EXPECT_EQ(UnicodeBlocks[1].FamilyFont, "");
}

TEST_F(FontBuildTest, ScriptsAndFamiliesOfferedForAChoice) {
  const std::vector<std::string> scripts = ScriptList();
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.front(), "Latin.");
  // Several blocks share this script, yet it may be listed only once.
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "Latin."), 1);
  EXPECT_EQ(std::find(scripts.begin(), scripts.end(), "Common"), scripts.end());
  EXPECT_EQ(std::find(scripts.begin(), scripts.end(), "Inherited"), scripts.end());
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), "Common."), scripts.end());  // geometric shapes

  const std::vector<std::string> families = InstalledFamilies();
  ASSERT_GE(families.size(), 2u);
  EXPECT_EQ(families.front(), "Default");
  EXPECT_NE(std::find(families.begin(), families.end(), kDejaVu), families.end());
  EXPECT_EQ(std::count(families.begin(), families.end(), kDejaVu), 1);
}

TEST_F(FontBuildTest, ChoosingAFamilyForAScriptRebuildsOnlyItsBlocks) {
  ChooseBlocks({kBasicLatin, 8});
  TFontBuild build;
  // Marks the code points of the two chosen blocks as needed without building them. Only the
  // rebuild below draws anything.
  build.MarkNeededFromBlocks();
  build.RebuildScript("Latin.", "DejaVu Serif");
  for (std::size_t i = 0; i < UnicodeBlocks.size(); ++i) {
    // The new family goes to every Latin block, including those that had none, which is how U+00E9
    // outside Basic Latin becomes needed.
    if (UnicodeBlocks[i].Scripts == "Latin.") {
      EXPECT_EQ(UnicodeBlocks[i].FamilyFont, "DejaVu Serif") << i;
    } else if (i == 8) {
      EXPECT_EQ(UnicodeBlocks[i].FamilyFont, kDejaVu);
    }
  }
  EXPECT_FALSE(build.Outlines()[0][0x00E9].pts.empty());  // Latin-1 is needed now
  // Block 8 was chosen and marked, but BuildAll never ran, so an outline here could only come from
  // a rebuild that went beyond its script.
  EXPECT_TRUE(build.Outlines()[0][0x0410].pts.empty());   // Cyrillic was not rebuilt
}

TEST_F(FontBuildTest, SavingAfterAReloadRewritesTheSameOutlines) {
  ChooseBlocks({kBasicLatin});
  TextTempDir first("reload1");
  TextTempDir second("reload2");
  {
    // The inner scope destroys the first build, so the second save can draw only on what the
    // reload put into the cache.
    TFontBuild build;
    build.BuildAll(nullptr);
    build.Save(first.Path());
  }
  ReloadFonts(first.Path());
  TFontBuild again;
  again.AdoptOutlineCache();
  again.Save(second.Path());
  for (const char* name : StyleFontNames) {
    const std::string file = std::string(name) + ".bin";
    EXPECT_EQ(FileBytes(first / file), FileBytes(second / file)) << file;
  }
}

TEST_F(FontBuildTest, TwoBuildsWriteIdenticalFiles) {
  ChooseBlocks({kBasicLatin, kDingbats, kArabicFormsB});
  TextTempDir first("det1");
  TextTempDir second("det2");
  {
    TFontBuild build;
    build.BuildAll(nullptr);
    build.Save(first.Path());
  }
  {
    // A separate build object starts from nothing, so equal files mean the output depends on the
    // chosen blocks and fonts, not on state left in a build.
    TFontBuild build;
    build.BuildAll(nullptr);
    build.Save(second.Path());
  }
  for (const char* name : StyleFontNames) {
    const std::string file = std::string(name) + ".bin";
    EXPECT_EQ(FileBytes(first / file), FileBytes(second / file)) << file;
  }
  EXPECT_EQ(FileBytes(first / kBlockFontsFileName), FileBytes(second / kBlockFontsFileName));
}

// For its life, writes that would make a file larger than `bytes` fail with
// EFBIG (instead of raising SIGXFSZ): a disk that fills up part-way.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit drops, since SIGXFSZ ends the process by default. Only
  // the soft limit changes: the hard one stays, so the destructor can raise the soft limit again
  // without privileges. The limit covers every file the process writes meanwhile, so keep the
  // scope short.
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in reverse order, so the signal stays ignored until the old limit is
  // back.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the limit and the handler a second time, possibly in the middle of
  // another object's life.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

// Lists the direct entries, folders included, by name only. They are sorted because directory
// iteration has no defined order.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A save that cannot write every file (the block-font file fits under the
// limit, the glyph files do not) leaves the set that was there, whole, and
// nothing beside it.
TEST_F(FontBuildTest, AFailedSaveLeavesThePreviousSetWhole) {
  ChooseBlocks({kBasicLatin});
  TextTempDir root("failedsave");
  // The set goes into a subfolder so that anything a save leaves beside it shows up as a second
  // entry in the root.
  const std::filesystem::path fonts = root / "fonts";
  std::filesystem::create_directories(fonts);
  {
    TFontBuild build;
    build.BuildAll(nullptr);
    build.Save(fonts);
  }
  std::map<std::string, std::vector<char>> before;
  for (const std::string& name : Entries(fonts)) before[name] = FileBytes(fonts / name);
  ASSERT_EQ(before.size(), 7u);
  // These two checks make sure the 65536-byte limit used below falls between the file sizes.
  // Otherwise the save might fail on its first file, or not at all, and the test would prove
  // nothing.
  ASSERT_LT(before[kBlockFontsFileName].size(), 64u << 10);
  ASSERT_GT(before["NormalFont.bin"].size(), 64u << 10);

  // A different choice makes the new set differ from the old one; with equal sets, a wrongly
  // replaced folder would go unnoticed.
  ChooseBlocks({kBasicLatin, kDingbats});
  TFontBuild build;
  build.BuildAll(nullptr);
  {
    // The limit ends with this scope, before the folder is inspected and the same build is saved
    // again.
    const FileSizeLimit full(64u << 10);
    EXPECT_THROW(build.Save(fonts), EGlyphFileError);
  }
  EXPECT_EQ(Entries(root.Path()), std::vector<std::string>{"fonts"}) << "no staging folder is left";
  ASSERT_EQ(Entries(fonts).size(), 7u);
  for (const auto& [name, bytes] : before) EXPECT_TRUE(FileBytes(fonts / name) == bytes) << name;

  // Without the limit the new set replaces the old one.
  build.Save(fonts);
  EXPECT_EQ(Entries(fonts).size(), 7u);
  EXPECT_FALSE(FileBytes(fonts / kBlockFontsFileName) == before[kBlockFontsFileName]);
}

TEST_F(FontBuildTest, ArabicPresentationFormsAreBuilt) {
  if (!FamilyInstalled("Noto Sans Arabic")) {
    if (tavra::test::InContinuousIntegration()) FAIL() << "Noto Sans Arabic is not installed (fonts-noto-core)";
    GTEST_SKIP() << "Noto Sans Arabic is not installed (fonts-noto-core)";
  }
  ChooseBlocks({kArabicFormsA, kArabicFormsB});
  TFontBuild build;
  build.BuildAll(nullptr);
  // The first three code points lie in Arabic Presentation Forms-B, the last in Forms-A, so both
  // chosen blocks are covered.
  for (const std::uint32_t cp : {0xFE8Eu, 0xFE91u, 0xFEF5u, 0xFB50u}) {
    EXPECT_FALSE(build.Outlines()[0][cp].pts.empty()) << std::hex << cp;
    EXPECT_FALSE(build.Outlines()[5][cp].pts.empty()) << std::hex << cp;
  }
  // The family has no italic: the italic styles are sheared from the upright face.
  EXPECT_TRUE(FindFont("Noto Sans Arabic", kWeightNormal, true).Oblique);
}

TEST_F(FontBuildTest, CoverageCountsNeededCodePointsAndNeverDividesByZero) {
  TFontBuild build;
  // Nothing has been marked yet, so the needed count is zero and the percentage must come out as
  // 0.
  EXPECT_EQ(build.BlockCoverage(kBasicLatin, kDejaVu).Needed, 0);
  EXPECT_EQ(build.BlockCoverage(kBasicLatin, kDejaVu).Percent(), 0);
  ChooseBlocks({kBasicLatin});
  build.MarkNeededFromBlocks();
  const TBlockCoverage coverage = build.BlockCoverage(kBasicLatin, kDejaVu);
  EXPECT_EQ(coverage.Needed, 96);   // 32 to 127
  EXPECT_EQ(coverage.Covered, 95);  // all but DEL
  // The percentage is cut, not rounded: 95 * 100 / 96 is 98.96, giving 98.
  EXPECT_EQ(coverage.Percent(), 98);
}

TEST_F(FontBuildTest, RebuildingABlockSetsItsFamilyAndFreesItsCachedCoverage) {
  ChooseBlocks({kBasicLatin});
  TFontBuild build;
  build.MarkNeededFromBlocks();
  // One entry lies inside the block to be rebuilt and one outside it. The rebuild must drop the
  // first, whose shape belongs to the old family, and keep the second.
  GlyphCoverageCache.Store(TStyle::GNormal, 8, 'A', {});
  GlyphCoverageCache.Store(TStyle::GNormal, 8, 0x0410, {});
  build.RebuildBlock(kBasicLatin, "DejaVu Serif");
  EXPECT_EQ(UnicodeBlocks[kBasicLatin].FamilyFont, "DejaVu Serif");
  EXPECT_EQ(UnicodeBlocks[1].FamilyFont, "");
  EXPECT_EQ(GlyphCoverageCache.Find(TStyle::GNormal, 8, 'A'), nullptr);
  EXPECT_NE(GlyphCoverageCache.Find(TStyle::GNormal, 8, 0x0410), nullptr);
  EXPECT_FALSE(build.Outlines()[1]['A'].pts.empty());
}

// A label drawn with a halo from real glyphs, composed onto a white map and
// written to PNG; the picture is checked pixel by pixel.
TEST_F(FontBuildTest, LabelWithHaloMatchesItsPixels) {
  ChooseBlocks({kBasicLatin});
  TFontBuild build;
  build.BuildAll(nullptr);
  // Hands the outlines over directly, without the save and load used in other tests, and must come
  // before the label is drawn.
  build.Publish();

  constexpr std::int32_t kW = 80;
  constexpr std::int32_t kH = 30;
  std::vector<std::uint32_t> map(kW * kH, 0x00FFFFFF);
  std::vector<std::uint32_t> halo(kW * kH, kEmptyTextPixel);
  std::vector<std::uint32_t> text(kW * kH, kEmptyTextPixel);
  // The layers are stored bottom row first, so the top row of the picture is the last one in the
  // buffer: it starts at 29 * 80 = 2320.
  auto top = [](std::vector<std::uint32_t>& layer) { return layer.data() + (kH - 1) * kW; };
  auto at = [](const std::vector<std::uint32_t>& layer, std::int32_t x, std::int32_t y) {
    // Turns a top-down y into the bottom-up row: y = 0 reads index 2320 + x, and y = 29 reads
    // index x.
    return layer[static_cast<std::size_t>((kH - 1 - y) * kW + x)];
  };
  TTextGlyph glyph;
  glyph.SetLayers(top(map), top(halo), top(text), kW, kH);
  glyph.SetSize(12);
  glyph.SetSizeHalo(1);
  glyph.SetColorHalo(0xFF0000FF);  // opaque blue halo
  glyph.DrawAndOutlineNewParCaracINT(6, 20, u"Tavra", 0x00000000);

  // Compose halo, then text, onto the map.
  for (std::int32_t y = 0; y < kH; ++y) {
    // Here y counts buffer rows, not picture rows. That is fine because the three layers share one
    // layout.
    const std::size_t row = static_cast<std::size_t>(y) * kW;
    // The halo also lies under the ink, so blending it after the text would paint over the
    // letters.
    BlendScanLineARGB(&halo[row], &map[row], kW);
    BlendScanLineARGB(&text[row], &map[row], kW);
  }
  TextTempDir dir("label");
  const auto png = dir / "label.png";
  // The view starts at the top row and steps back 320 bytes per row, which presents the bottom-up
  // buffer as a top-down picture.
  tavra::platform::PixelBlockView view{reinterpret_cast<const std::uint8_t*>(top(map)), -kW * 4, kW, kH};
  tavra::viewer::test::WritePng(png, view);
  std::int32_t w = 0;
  std::int32_t h = 0;
  const std::vector<std::uint32_t> picture = tavra::viewer::test::ReadPngRgb(png, w, h);
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  // The picture read back is top-down, so unlike the layers its rows need no flipping.
  auto rgb = [&](std::int32_t x, std::int32_t y) { return picture[static_cast<std::size_t>(y * kW + x)]; };

  int solid = 0;
  int ring = 0;
  // The left edges start past the last column and the right edges before the first, so the first
  // matching pixel sets both.
  std::int32_t textLeft = kW, textRight = -1, haloLeft = kW, haloRight = -1;
  for (std::int32_t y = 0; y < kH; ++y) {
    for (std::int32_t x = 0; x < kW; ++x) {
      const std::uint32_t t = at(text, x, y);
      const std::uint32_t hp = at(halo, x, y);
      const bool inked = t != kEmptyTextPixel && (t >> 24) > 0;
      // Only fully opaque halo pixels match this exact colour; a softened edge pixel would not
      // count as halo.
      const bool haloed = hp == 0xFF0000FFu;
      if (inked) {
        textLeft = std::min(textLeft, x);
        textRight = std::max(textRight, x);
        EXPECT_TRUE(haloed) << x << "," << y;  // ink always lies on its halo
      }
      if (haloed) {
        haloLeft = std::min(haloLeft, x);
        haloRight = std::max(haloRight, x);
      }
      // Half-transparent ink gets no colour check, since it blends with the blue beneath it; only
      // the halo under it is verified above.
      if (inked && (t >> 24) == 255) {
        ++solid;
        EXPECT_LT(rgb(x, y) & 0xFF, 8u) << "solid ink is black at " << x << "," << y;
        EXPECT_LT(rgb(x, y) >> 16, 8u);
      } else if (haloed && !inked) {
        ++ring;
        EXPECT_GT(rgb(x, y) & 0xFF, 240u) << "halo is blue at " << x << "," << y;
        EXPECT_LT(rgb(x, y) >> 16, 8u);
      } else if (!haloed && !inked) {
        EXPECT_EQ(rgb(x, y), 0xFFFFFFu) << "map stays white at " << x << "," << y;
      }
    }
  }
  // The per-pixel checks would also pass on a blank picture, so these counts make sure that ink
  // and halo were really drawn.
  EXPECT_GT(solid, 10);
  EXPECT_GT(ring, solid);
  // A halo size of 1 must widen the label by exactly one pixel on each side.
  EXPECT_EQ(haloLeft, textLeft - 1);
  EXPECT_EQ(haloRight, textRight + 1);
  EXPECT_GE(textLeft, 6);
  EXPECT_LE(textRight - textLeft, glyph.TextLength(u"Tavra") + 2);
}

}  // namespace
