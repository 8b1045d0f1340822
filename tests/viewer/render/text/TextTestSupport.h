// Helpers of the text tests: a temporary folder and hand-made glyph tables.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::test {

class TextTempDir {
 public:
  explicit TextTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tavra_text_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TextTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TextTempDir(const TextTempDir&) = delete;
  TextTempDir& operator=(const TextTempDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes the glyph files of the six styles into `folder` with the fontbuild
// tool; false when the tool or the DejaVu fonts are missing. TAVRA_FONTBUILD
// names another build's tool: the sanitizer runs take the glyph files from an
// uninstrumented build, since only drawing is under test.
inline bool BuildGlyphFiles(const std::filesystem::path& folder) {
  if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) return false;
  const char* other = std::getenv("TAVRA_FONTBUILD");
  const std::filesystem::path tool = other != nullptr && *other != '\0'
                                         ? std::filesystem::path(other)
                                         : std::filesystem::path(::tavra::test::BuildDir()) / "tools" / "fontbuild";
  const std::string command =
      tavra::test::ShellQuoted(tool) + " " + tavra::test::ShellQuoted(folder) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The glyph files of the six styles, built once per build tree and shared by
// every test process; empty when they cannot be built.
inline std::filesystem::path SharedGlyphFiles() {
  const char* other = std::getenv("TAVRA_FONTBUILD");
  const std::filesystem::path tool = other != nullptr && *other != '\0'
                                         ? std::filesystem::path(other)
                                         : std::filesystem::path(::tavra::test::BuildDir()) / "tools" / "fontbuild";
  try {
    return SharedTestFolder("glyphs", {tool}, [](const std::filesystem::path& folder) {
      return BuildGlyphFiles(folder) ? std::string() : std::string("fontbuild failed");
    });
  } catch (const std::runtime_error&) {
    return {};
  }
}

inline constexpr const char* kNoGlyphFilesMessage =
    "the glyph files could not be built (fontbuild or fonts-dejavu-core missing)";

// Tests drawing real text: the suite builds the glyph files once; each test
// finds them loaded (skipped, or failed under CI, when they could not be
// built) and starts with an empty coverage cache. The files are 170 MB: they
// are loaded by the suite's first test and kept for the next tests of the
// suite in the same process (the tests only read them), then dropped with
// the suite. Derived SetUps call this one first and return when IsSkipped()
// or HasFatalFailure().
class GlyphFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { glyphs_ = SharedGlyphFiles(); }
  static void TearDownTestSuite() {
    viewer::GlyphOutlineCache = {};
    loaded_ = false;
  }
  void SetUp() override {
    RequireGlyphFiles();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!loaded_ || !WholeTablesInCache()) {
      loaded_ = false;
      viewer::LoadFonts(glyphs_);
      loaded_ = true;
    }
    viewer::FreeGlyphCoverageCache();
  }
  // SetUp without the load, for tests whose every drawing loads the glyph
  // files of GlyphFolder() itself (a headless render given them): the files
  // are 170 MB, and a second load would only cost time.
  void SetUpWithoutLoading() {
    RequireGlyphFiles();
    if (IsSkipped() || HasFatalFailure()) return;
    viewer::FreeGlyphCoverageCache();
  }
  void TearDown() override { viewer::FreeGlyphCoverageCache(); }
  static const std::filesystem::path& GlyphFolder() { return glyphs_; }

 private:
  // Every style still holds a whole table (a test that dropped them makes
  // the next one load them again).
  static bool WholeTablesInCache() {
    return std::all_of(viewer::GlyphOutlineCache.begin(), viewer::GlyphOutlineCache.end(),
                       [](const viewer::TStyleOutlines& style) {
                         return style.size() == static_cast<std::size_t>(viewer::kGlyphRecordCount);
                       });
  }
  void RequireGlyphFiles() {
    if (!glyphs_.empty()) return;
    if (InContinuousIntegration()) FAIL() << kNoGlyphFilesMessage;
    GTEST_SKIP() << kNoGlyphFilesMessage;
  }
  static inline std::filesystem::path glyphs_;
  // The suite's SetUp loaded the glyph files of glyphs_ in this process.
  static inline bool loaded_ = false;
};

// A rectangle polygon in whole pixels (y downward), as 16.16 points.
inline viewer::TArrayOfFixedPoint PixelRect(double left, double top, double right, double bottom) {
  auto f = [](double v) { return static_cast<viewer::TFixed>(v * viewer::kFixedOne); };
  return {{f(left), f(top)}, {f(right), f(top)}, {f(right), f(bottom)}, {f(left), f(bottom)}};
}

// A style table of 65,536 empty glyphs, each with an advance.
inline viewer::TStyleOutlines EmptyStyle(std::int16_t advance) {
  viewer::TStyleOutlines table(viewer::kGlyphRecordCount);
  for (auto& g : table) {
    g.cached = true;
    g.metrics.gmCellIncX = advance;
  }
  return table;
}

}  // namespace tavra::test
