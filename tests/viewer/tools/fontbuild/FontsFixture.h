// A small fonts folder for the fonts dialog's tests: the six glyph files and
// the block-font file of a build with DejaVu Sans for Basic Latin and
// Cyrillic (every other block empty), made in a temporary folder. The block
// table and the loaded outlines are put back as they were when it goes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/common/RealDataSupport.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/render/text/TypeText.h"
#include "viewer/tools/fontbuild/FontBuild.h"
#include "viewer/tools/fontbuild/FreeTypeGlyphSource.h"
#include "support/common/FileSupport.h"

namespace tavra::test {

inline constexpr const char* kFixtureFamily = "DejaVu Sans";
inline constexpr const char* kOtherLatinFamily = "DejaVu Serif";
inline constexpr std::int32_t kFixtureBasicLatin = 0;
inline constexpr std::int32_t kFixtureCyrillic = 8;

// The seven files of a fonts folder, by name.
inline std::map<std::string, std::vector<char>> FontFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<char>> files;
  std::vector<std::string> names{viewer::kBlockFontsFileName};
  for (const char* style : viewer::StyleFontNames) names.push_back(std::string(style) + viewer::kGlyphFileExtension);
  for (const std::string& name : names) {
    const std::string bytes = WholeFile(folder / name);  // empty when missing
    files[name].assign(bytes.begin(), bytes.end());
  }
  return files;
}

// Whether DejaVu Sans and Serif are installed; else fails under CI, skips otherwise.
#define TAVRA_REQUIRE_DEJAVU()                                                                  \
  do {                                                                                          \
    if (!::tavra::viewer::fontbuild::FamilyInstalled(::tavra::test::kFixtureFamily) ||          \
        !::tavra::viewer::fontbuild::FamilyInstalled(::tavra::test::kOtherLatinFamily)) {       \
      if (::tavra::test::InContinuousIntegration()) FAIL() << "DejaVu fonts are not installed"; \
      GTEST_SKIP() << "DejaVu fonts are not installed (fonts-dejavu-core)";                     \
    }                                                                                           \
  } while (false)

class SmallFontsFolder {
 public:
  // Writes the set into `folder` (made when missing) and loads it as the program does.
  explicit SmallFontsFolder(const std::filesystem::path& folder) : folder_(folder), saved_(viewer::UnicodeBlocks) {
    for (auto& block : viewer::UnicodeBlocks) block.FamilyFont.clear();
    viewer::UnicodeBlocks[kFixtureBasicLatin].FamilyFont = kFixtureFamily;
    viewer::UnicodeBlocks[kFixtureCyrillic].FamilyFont = kFixtureFamily;
    {
      viewer::fontbuild::TFontBuild build;
      build.BuildAll(nullptr);
      build.Save(folder_);
    }
    viewer::LoadFonts(folder_);
  }
  ~SmallFontsFolder() {
    viewer::UnicodeBlocks = saved_;
    viewer::GlyphOutlineCache = {};
    viewer::FreeGlyphCoverageCache();
  }
  SmallFontsFolder(const SmallFontsFolder&) = delete;
  SmallFontsFolder& operator=(const SmallFontsFolder&) = delete;
  const std::filesystem::path& Folder() const noexcept { return folder_; }

 private:
  std::filesystem::path folder_;
  std::array<viewer::TUnicodeBlockNew, viewer::kUnicodeBlockCount> saved_;
};

}  // namespace tavra::test
