// The style legend drawn from the generated default style: a golden of a few
// telling rules, and the colours, casings and dashes where they must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "tools/style-legend/StyleLegend.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::tools {
namespace {

namespace fs = std::filesystem;
using namespace viewer;

// Runs the built make-default-style program into a fresh folder, reads the style it writes and
// draws a legend of seven of its rules. Single pixels are checked first, at places computed from
// the legend's layout helpers; then the whole image is compared with a stored PNG. When
// TAVRA_UPDATE_GOLDENS is set, that PNG is rewritten just before the comparison.
const fs::path kMaki = fs::path(TAVRA_NPM_DATA_DIR) / "@mapbox/maki@8.2.0/package/icons";
const fs::path kGolden = fs::path(::tavra::test::TestDataDir()) / "goldens" / "style-legend.png";
// Largest difference allowed per colour channel: 2 passes, 3 marks the pixel as different.
constexpr int kTolerance = 2;

// The order matters: the pixel checks address rows by index, 0 for the motorway, 2 for the footway
// and 5 for the buildings.
const std::pair<StyleKind, const char*> kRules[] = {
    {StyleKind::Line, "highway_motorway"},  {StyleKind::Line, "highway_residential"},
    {StyleKind::Line, "highway_footway"},   {StyleKind::Line, "admin_level_8"},
    {StyleKind::Area, "natural_water"},     {StyleKind::Area, "building_wildcard"},
    {StyleKind::Node, "amenity_restaurant"}};

// Expects x and y inside the image and rows without padding: at width 10, pixel (3, 2) starts at
// byte (2 * 10 + 3) * 4 = 92.
std::uint32_t Rgb(const TImageBGRA& image, std::int32_t x, std::int32_t y) {
  const auto at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)) * 4;
  return (std::uint32_t{image.Pixels[at + 2]} << 16) | (std::uint32_t{image.Pixels[at + 1]} << 8) | image.Pixels[at];
}

// Sum of the three channels, 0 to 765; 0xE892A2 gives 232 + 146 + 162 = 540.
int Brightness(std::uint32_t rgb) {
  return static_cast<int>((rgb >> 16) & 0xFF) + static_cast<int>((rgb >> 8) & 0xFF) + static_cast<int>(rgb & 0xFF);
}

TEST(StyleLegend, TellingRulesMatchTheGoldenWithTheirColoursCasingsAndDashes) {
  if (!tavra::test::RequireInputOrSkip(kMaki)) return;
  const fs::path root = tavra::testing::FreshTestFolder("style-legend-" + std::to_string(getpid()));
  const auto [out, code] = tavra::testing::RunShellCommand(
      std::string(::tavra::test::BuiltProgram("make-default-style")) + " " + root.string());
  ASSERT_EQ(code, 0) << out;
  const fs::path config = root / "StartData/Config";
  TMapStyle style;
  InstallStyle(StyleFolders(config).Read(config / "Default.cfg", DefaultStyleParams(), false), style);

  std::vector<LegendRow> rows;
  const std::vector<LegendRow> all = LegendRows(style);
  for (const auto& [kind, name] : kRules) {
    const auto row =
        std::find_if(all.begin(), all.end(), [&](const LegendRow& r) { return r.Kind == kind && r.Name == name; });
    // Must stop the test here, since the end iterator is dereferenced next.
    ASSERT_NE(row, all.end()) << name;
    rows.push_back(*row);
  }
  const TImageBGRA legend = DrawLegend(rows);

  // The zoom-13 motorway in its colour (so the bytes are in their order), its casing darker.
  const std::int32_t x13 = LegendCellLeft(2) + kLegendCellWidth / 2, y0 = LegendRowTop(0) + 12;
  EXPECT_EQ(Rgb(legend, x13, y0), 0xE892A2u);
  // Climbs from inside the line to the first pixel of another colour, stopping at the row's top at
  // the latest.
  std::int32_t edge = y0;
  while (edge > LegendRowTop(0) && Rgb(legend, x13, edge) == 0xE892A2u) --edge;
  // Paper here would mean the fill has no casing at all.
  EXPECT_NE(Rgb(legend, x13, edge), kLegendPaper);
  EXPECT_LT(Brightness(Rgb(legend, x13, edge)), Brightness(0xE892A2)) << "the casing is not darker";
  // The footway at zoom 16: dashes with gaps along its centre line.
  std::size_t dash = 0, gap = 0;
  // Samples 130 columns. Only exact colours count, so blended pixels at dash ends add to neither
  // total, and a solid line would leave the gaps at 0.
  for (std::int32_t x = LegendCellLeft(3) + 20; x < LegendCellLeft(3) + 150; ++x) {
    const std::uint32_t p = Rgb(legend, x, LegendRowTop(2) + 12);
    dash += p == 0xFA8072u ? 1 : 0;
    gap += p == kLegendPaper ? 1 : 0;
  }
  EXPECT_GT(dash, 20u);
  EXPECT_GT(gap, 20u);
  // Below a rule's first zoom nothing is drawn: the buildings start at 13.
  for (std::int32_t x = LegendCellLeft(0); x < LegendCellLeft(1); ++x)
    ASSERT_EQ(Rgb(legend, x, LegendRowTop(5) + 12), kLegendPaper);

  const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
  if (update != nullptr && *update != '\0') {
    const std::vector<std::uint8_t> png = EncodePngBGRA(legend);
    // The temporary stream closes at the end of this statement, so the read below sees the
    // complete file.
    std::ofstream(kGolden, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  std::ifstream in(kGolden, std::ios::binary);
  ASSERT_TRUE(in) << kGolden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const TImageBGRA golden = DecodePngBGRA(bytes);
  // Equal sizes are needed before the loop, which uses one offset for both images.
  ASSERT_EQ(golden.Width, legend.Width);
  ASSERT_EQ(golden.Height, legend.Height);
  std::size_t different = 0;
  for (std::size_t p = 0; p < golden.Pixels.size(); p += 4)  // the fourth byte is left out
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(golden.Pixels[p + c] - legend.Pixels[p + c]) > kTolerance) {
        // Counted once per pixel, however many channels differ.
        ++different;
        break;
      }
  EXPECT_EQ(different, 0u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavra::tools
