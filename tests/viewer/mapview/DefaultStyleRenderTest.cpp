// Monaco drawn with the generated default style, as tavra-render draws it
// from the set-up's style folder (made once per build tree) with the glyph files of fontbuild: Mercator
// at zooms 12, 15 and 17, icons and labels included, the same bytes on one
// thread and on all, against committed images (TAVRA_UPDATE_GOLDENS=1 writes
// them anew), with the style's own colours found where the map must show
// them and the icons' colours only from zoom 16.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

#include "MapViewTestSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "viewer/render/text/TextTestSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "support/common/SharedFixturesSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

constexpr const char* kView = "7.4200 43.7350";
constexpr std::int32_t kWidth = 640, kHeight = 400;
constexpr double kMaxDifferentShare = 0.001;
constexpr int kChannelSlack = 2;
// Sanitizer builds load the tiles many times slower than the minute a user waits.
constexpr int kLoadSeconds = 600;
const fs::path kGoldenFolder = fs::path(::tavra::test::TestDataDir()) / "mapview";

struct StyleCase {
  std::int32_t zoom;
  // Colours of the style that must cover at least a few pixels at this zoom.
  std::vector<std::uint32_t> colours;
  // Colours that must not show at all.
  std::vector<std::uint32_t> absent;
};

void PrintTo(const StyleCase& c, std::ostream* os) {
  *os << "zoom " << c.zoom;
}

// 0x0092DA is the transport icons' colour (bus stops, parkings), 0x8DC56C the trees'.
const StyleCase kCases[] = {
    {12, {0xE892A2, 0xADD19E}, {0x0092DA}},                        // motorway, wood
    {15, {0xAAD3DF, 0xFCD6A4, 0xD9D0C9}, {0x0092DA, 0x8DC56C}},    // water, primary, buildings
    {17, {0xAAD3DF, 0xD9D0C9, 0xFFFFFF, 0x0092DA, 0x8DC56C}, {}},  // water, buildings, minor roads, icons
};

class DefaultStyleRender : public ::testing::TestWithParam<StyleCase> {
 protected:
  static void SetUpTestSuite() {
    if (std::string(::tavra::test::BuiltProgram("make-default-style")).empty() ||
        !fs::exists(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf") || !fs::is_directory(kMaki))
      return;
    root_ = new ScratchFolder("default-style-render");
    try {
      style_ = ::tavra::test::DefaultStyleRoot() / "StartData/Config/Default.cfg";
    } catch (const std::runtime_error& e) {
      styleFailure_ = e.what();
    }
    fonts_ = tavra::test::SharedGlyphFiles();
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    if (!tavra::test::RequireOrSkip(!std::string(::tavra::test::BuiltProgram("make-default-style")).empty(),
                                    "make-default-style (a Qt build)"))
      return;
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    if (!tavra::test::RequireInputOrSkip(kMaki)) return;
    ASSERT_TRUE(styleFailure_.empty()) << styleFailure_;
    if (!tavra::test::RequireOrSkip(!fonts_.empty(), tavra::test::kNoGlyphFilesMessage)) return;
  }
  static const fs::path& Fonts() { return fonts_; }
  // The view drawn by tavra-render on `threads` threads (0: all) into `out`.
  static tavra::test::ToolRun Render(const fs::path& store, std::int32_t zoom, std::int32_t threads,
                                     const fs::path& out) {
    return tavra::test::RunToolCommand(
        std::string(::tavra::test::BuiltProgram("tavra-render")) + " '" + store.string() + "' " + kView + " " +
        std::to_string(zoom) + " mercator " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " '" +
        out.string() + "' --style '" + style_.string() + "' --fonts '" + Fonts().string() + "' --threads " +
        std::to_string(threads) + " --timeout " + std::to_string(kLoadSeconds));
  }

  static inline const fs::path kMaki = fs::path(TAVRA_NPM_DATA_DIR) / "@mapbox/maki@8.2.0/package/icons";
  // The renders' images.
  static inline ScratchFolder* root_ = nullptr;
  // The style folder that make-default-style made once per build tree, or why it could not.
  static inline fs::path style_;
  static inline std::string styleFailure_;
  static inline fs::path fonts_;
};

TEST_P(DefaultStyleRender, MatchesTheCommittedImageOnOneThreadAndOnAllAndShowsTheStyleColours) {
  const StyleCase& c = GetParam();
  const fs::path store = ::tavra::test::MonacoStore();
  // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
  // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const fs::path out = root_->Path() / ("z" + std::to_string(c.zoom) + ".png");
  const fs::path outAll = root_->Path() / ("z" + std::to_string(c.zoom) + "-all.png");
#pragma GCC diagnostic pop
  const auto run = Render(store, c.zoom, 1, out);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const auto runAll = Render(store, c.zoom, 0, outAll);
  ASSERT_EQ(runAll.exitCode, 0) << runAll.out;
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> image = ReadPngRgb(out, w, h);
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  std::int32_t wAll = 0, hAll = 0;
  EXPECT_TRUE(image == ReadPngRgb(outAll, wAll, hAll)) << "one thread and all threads differ at zoom " << c.zoom;
  for (const std::uint32_t colour : c.colours) {
    const auto count = std::count(image.begin(), image.end(), colour);
    EXPECT_GE(count, 20) << "colour " << std::hex << colour << " at zoom " << std::dec << c.zoom;
  }
  for (const std::uint32_t colour : c.absent) {
    EXPECT_EQ(std::count(image.begin(), image.end(), colour), 0)
        << "colour " << std::hex << colour << " at zoom " << std::dec << c.zoom;
  }

  const fs::path golden = kGoldenFolder / ("monaco-default-style-" + std::to_string(c.zoom) + ".png");
  const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
  if (update != nullptr && *update != '\0') fs::copy_file(out, golden, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
  std::int32_t gw = 0, gh = 0;
  const std::vector<std::uint32_t> expected = ReadPngRgb(golden, gw, gh);
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  std::size_t different = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    int worst = 0;
    for (const int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(static_cast<int>((expected[i] >> shift) & 0xFF) -
                                       static_cast<int>((image[i] >> shift) & 0xFF)));
    if (worst > kChannelSlack) ++different;
  }
  EXPECT_LE(static_cast<double>(different), kMaxDifferentShare * static_cast<double>(expected.size()))
      << different << " of " << expected.size() << " pixels differ from " << golden;
}

INSTANTIATE_TEST_SUITE_P(Zooms, DefaultStyleRender, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StyleCase>& param) {
                           return "zoom" + std::to_string(param.param.zoom);
                         });

}  // namespace
}  // namespace tavra::viewer::test
