// fontbuild run as the set-up runs it: the six glyph files and the block-font
// file it writes load in the viewer's reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/common/ToolRunSupport.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/render/text/TextTestSupport.h"
#include "viewer/render/text/TypeText.h"
#include "support/paths/BuildTreePaths.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra::viewer;

// Runs the built fontbuild through the shell and gives back its exit code. The arguments go into
// the command line as they are, so callers quote paths themselves, and the run's text is appended
// to output, not put in its place.
int RunFontBuild(const std::string& args, std::string& output) {
  const fs::path tool = fs::path(::tavra::test::BuildDir()) / "tools" / "fontbuild";
  auto run = tavra::test::RunToolCommand(tavra::test::ShellQuoted(tool) + " " + args);
  output += run.out;
  return run.exitCode;
}

class FontBuildTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the font check, because googletest calls TearDown even after a skip or a fatal
    // failure here, and TearDown copies saved_ back.
    saved_ = UnicodeBlocks;
    if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
      if (tavra::test::InContinuousIntegration()) FAIL() << "fonts-dejavu-core is not installed";
      GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
  }
  void TearDown() override {
    UnicodeBlocks = saved_;
    // Outlines cached from a test's temporary folder could otherwise still answer lookups in the
    // next test of the same process.
    GlyphOutlineCache = {};
  }
  std::array<TUnicodeBlockNew, kUnicodeBlockCount> saved_;
};

TEST_F(FontBuildTool, WritesTheSixFilesThatTheViewerLoads) {
  tavra::test::TextTempDir dir("tool");
  std::string output;
  ASSERT_EQ(RunFontBuild(tavra::test::ShellQuoted(dir.Path()), output), 0) << output;
  EXPECT_NE(output.find("wrote the glyph files"), std::string::npos) << output;
  LoadFonts(dir.Path());
  LoadBlockFonts(dir.Path());
  EXPECT_EQ(UnicodeBlocks[0].FamilyFont, "DejaVu Sans");
  EXPECT_EQ(UnicodeBlocks[86].FamilyFont, "DejaVu Sans");
  for (int s = 0; s < kStyleCount; ++s) {
    const auto style = static_cast<TStyle>(s);
    // A null here ends the test, since the lines below dereference the pointer.
    ASSERT_NE(GetGlyphOutline(style, '<'), nullptr);
    EXPECT_FALSE(GetGlyphOutline(style, '<')->pts.empty()) << s;
    EXPECT_FALSE(GetGlyphOutline(style, 0x279B)->pts.empty()) << s;
    EXPECT_TRUE(GetGlyphOutline(style, 0)->pts.empty()) << s;
  }
  // Noto is optional outside continuous integration: block 159 shows whether the family was found,
  // and the Arabic outlines are checked only then.
  if (UnicodeBlocks[159].FamilyFont == "Noto Sans Arabic") {
    EXPECT_FALSE(GetGlyphOutline(TStyle::GNormal, 0xFE8E)->pts.empty());
    EXPECT_FALSE(GetGlyphOutline(TStyle::GNormal, 0xFB50)->pts.empty());
  } else if (tavra::test::InContinuousIntegration()) {
    ADD_FAILURE() << "fonts-noto-core is not installed";
  }
}

TEST_F(FontBuildTool, AFamilyTableChoosesTheFamilies) {
  tavra::test::TextTempDir dir("tooltable");
  const fs::path table = dir / "families.txt";
  {
    std::ofstream out(table, std::ios::binary);
    // One tab-separated row ending in CRLF names a family for block 0 alone, so block 8 must stay
    // without one and the Cyrillic letter 0x0410 without points.
    out << "0\tDejaVu Serif\tLatin.\tBasic Latin\r\n";
  }
  const fs::path fonts = dir / "Fonts";
  std::string output;
  ASSERT_EQ(RunFontBuild(tavra::test::ShellQuoted(fonts) + " " + tavra::test::ShellQuoted(table), output), 0) << output;
  LoadBlockFonts(fonts);
  EXPECT_EQ(UnicodeBlocks[0].FamilyFont, "DejaVu Serif");
  EXPECT_EQ(UnicodeBlocks[8].FamilyFont, "");
  LoadFonts(fonts);
  EXPECT_FALSE(GetGlyphOutline(TStyle::GBold, 'A')->pts.empty());
  EXPECT_TRUE(GetGlyphOutline(TStyle::GBold, 0x0410)->pts.empty());
  EXPECT_FALSE(fs::exists(fonts / "fontbuild-table.tmp"));
}

TEST_F(FontBuildTool, BadArgumentsAreRefused) {
  std::string output;
  EXPECT_EQ(RunFontBuild("", output), 2);
  EXPECT_NE(output.find("usage: fontbuild"), std::string::npos);
  tavra::test::TextTempDir dir("toolbad");
  // RunFontBuild appends, so without this the usage text of the first run would still be in the
  // string searched below.
  output.clear();
  EXPECT_EQ(
      RunFontBuild(tavra::test::ShellQuoted(dir.Path()) + " " + tavra::test::ShellQuoted(dir / "nothing.txt"), output),
      2);
  EXPECT_NE(output.find("is not a file"), std::string::npos) << output;
}

}  // namespace
