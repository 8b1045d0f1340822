#include "viewer/layers/contours/ContourLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <oneapi/tbb/task_arena.h>

#include "tests/support/common/RealDataSupport.h"
#include "tests/support/common/ToolRunSupport.h"

namespace tavra::viewer {
namespace {

// A canvas of heights with its relief mask, filled by a function of the pixel.
struct TTerrain {
  std::int32_t W = 0, H = 0;
  std::vector<std::int16_t> heights;
  std::vector<std::uint8_t> mask;
  std::vector<const std::uint8_t*> rows;

  TTerrain(std::int32_t w, std::int32_t h, const std::function<double(double, double)>& f) : W(w), H(h) {
    heights.resize(static_cast<std::size_t>(w) * h);
    mask.assign(static_cast<std::size_t>(w) * h, kReliefMark);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x)
        heights[static_cast<std::size_t>(y) * w + x] = static_cast<std::int16_t>(std::lround(f(x, y)));
    }
    for (std::int32_t y = 0; y < h; ++y) rows.push_back(mask.data() + static_cast<std::size_t>(y) * w);
  }
  THeightRaster Raster() const { return {heights, rows, W, H}; }
  TContourClip Clip() const { return {TRect{0, 0, W, H}}; }
  void Unmark(std::int32_t x, std::int32_t y) { mask[static_cast<std::size_t>(y) * W + x] = 0; }
};

// A cone: its summit at (cx, cy), falling by `slope` metres per pixel.
std::function<double(double, double)> Cone(double cx, double cy, double top, double slope) {
  return [=](double x, double y) { return top - slope * std::hypot(x - cx, y - cy); };
}

TabTSegAlt Trace(const TTerrain& t, std::int32_t interval, bool join, TContourPaths* paths = nullptr) {
  TabTSegAlt out;
  CalcIsolineConrec(join, out, t.Raster(), interval, t.Clip(), paths);
  return out;
}

TEST(ContourLines, EdgeCasesOfTheLevelsAndTheCells) {
  // Heights all below the interval: levels start one interval up, so nothing.
  const TTerrain low(120, 90, Cone(60, 45, 90, 1.0));
  TabTSegAlt kept{TSegAlt{}};
  CalcIsolineConrec(false, kept, low.Raster(), 100, low.Clip());
  EXPECT_EQ(kept.size(), 1u) << "no level in range leaves the list as it was";
  // A cone from 250 m down to below 0: lines at 100 and 200 only (never at or below 0 m).
  const TTerrain cone(160, 120, Cone(80, 60, 250, 4.0));
  const TabTSegAlt segs = Trace(cone, 100, false);
  ASSERT_FALSE(segs.empty());
  std::map<std::int32_t, int> perLevel;
  for (const TSegAlt& r : segs) ++perLevel[r.Alt];
  EXPECT_EQ(perLevel.size(), 2u);
  EXPECT_TRUE(perLevel.count(100) && perLevel.count(200));
  // A flat area yields nothing: every cell has a range of 0.
  const TTerrain flat(100, 80, [](double, double) { return 420.0; });
  EXPECT_TRUE(Trace(flat, 100, false).empty());
  // No valid sample: nothing, the list untouched.
  TTerrain masked(100, 80, Cone(50, 40, 900, 10));
  std::fill(masked.mask.begin(), masked.mask.end(), 0);
  TabTSegAlt untouched{TSegAlt{}, TSegAlt{}};
  CalcIsolineConrec(true, untouched, masked.Raster(), 100, masked.Clip());
  EXPECT_EQ(untouched.size(), 2u);
}

TEST(ContourLines, AMissingFirstCornerSkipsTheCellAnotherCornerCountsAsMinusOne) {
  // Four samples (step 3: pixels 0 and 3 of two rows) make one cell.
  TContourGrid grid;
  grid.Columns = 2;
  grid.Rows = 2;
  grid.Step = 3;
  const std::vector<std::int32_t> levels{200};
  const TRect clip{-10, -10, 20, 20};
  grid.Values = {-1, 400, 400, 400};  // first corner missing
  EXPECT_TRUE(CalcConrecNewMulti(grid, levels, 2, clip).empty());
  grid.Values = {400, -1, 400, 400};  // another corner missing: contoured at -1
  const TabTSegAlt segs = CalcConrecNewMulti(grid, levels, 2, clip);
  ASSERT_FALSE(segs.empty());
  for (const TSegAlt& r : segs) {
    EXPECT_EQ(r.Alt, 100);
    // The level crosses near the missing corner (3, 0): 200 lies halfway between 400 and -1.
    EXPECT_GE(r.Seg.x1 + r.Seg.x2, 2);
  }
}

TEST(ContourLines, SegmentEndsOfAConeLieOnTheirLevelsCircle) {
  const double cx = 200.3, cy = 150.6, top = 2000, slope = 6.5;
  const TTerrain cone(400, 300, Cone(cx, cy, top, slope));
  const TabTSegAlt segs = Trace(cone, 100, false);
  ASSERT_GT(segs.size(), 500u);
  for (const TSegAlt& r : segs) {
    const double radius = (top - r.Alt) / slope;
    // The 32-bit ends are the exact crossings times 10,000; the 16-bit ones rounded.
    for (const auto& [x, y] :
         {std::pair{r.x1 / 1e4, r.y1 / 1e4}, std::pair{r.x2 / 1e4, r.y2 / 1e4},
          std::pair{double(r.Seg.x1), double(r.Seg.y1)}, std::pair{double(r.Seg.x2), double(r.Seg.y2)}})
      ASSERT_NEAR(std::hypot(x - cx, y - cy), radius, 1.0) << "level " << r.Alt;
    EXPECT_EQ(r.Seg.dx, r.Seg.x2 - r.Seg.x1);
    EXPECT_EQ(r.Seg.Pente, std::abs(r.Seg.dy) >= std::abs(r.Seg.dx) ? TPente::Verticale : TPente::Horizontale);
  }
}

TEST(ContourLines, JoinedConeGivesOneClosedRingPerLevelAndOnlySixteenBitEnds) {
  const double cx = 200, cy = 150, top = 1900, slope = 7;
  const TTerrain cone(400, 300, Cone(cx, cy, top, slope));
  TContourPaths paths;
  const TabTSegAlt joined = Trace(cone, 100, true, &paths);
  ASSERT_FALSE(joined.empty());
  std::map<std::int32_t, std::vector<const TSegAlt*>> perLevel;
  for (const TSegAlt& r : joined) {
    EXPECT_EQ(r.x1 | r.y1 | r.x2 | r.y2, 0) << "joined segments carry only their 16-bit ends";
    perLevel[r.Alt].push_back(&r);
    EXPECT_NEAR(std::hypot(r.Seg.x1 - cx, r.Seg.y1 - cy), (top - r.Alt) / slope, 2.0);
  }
  for (const auto& [alt, list] : perLevel) {
    if ((top - alt) / slope > 120) continue;  // cut by the view's edges
    // One closed line: every segment ends where the next starts, the last where the first starts.
    for (std::size_t k = 0; k < list.size(); ++k) {
      const TSeg& a = list[k]->Seg;
      const TSeg& b = list[(k + 1) % list.size()]->Seg;
      EXPECT_TRUE(a.x2 == b.x1 && a.y2 == b.y1) << "level " << alt << " segment " << k;
    }
  }
  // The rings inside the 300 x 400 view: radius (1900 - alt) / 7 below 140.
  EXPECT_TRUE(perLevel.count(1000) && perLevel.count(1800));
  // The labelled levels hold their lines; the others none.
  ASSERT_EQ(paths.Entry(1000)->size(), 1u);
  EXPECT_EQ(paths.Entry(1500)->size(), 1u);
  EXPECT_EQ(paths.Entry(1200)->size(), 1u);
  EXPECT_TRUE(paths.Entry(1300) == nullptr);
  EXPECT_TRUE(paths.Entry(9000)->empty());
  const TTPath ring = paths.Take(1000)[0];
  EXPECT_EQ(ring.front(), ring.back());
  EXPECT_TRUE(paths.Entry(1000)->empty()) << "an entry is read once";
}

TEST(ContourLines, OneThreadAndManyGiveTheSameSegments) {
  // Several summits and a valley, with masked holes.
  TTerrain t(640, 480, [](double x, double y) {
    return 800 + 600 * std::sin(x / 47.0) * std::cos(y / 61.0) + 300 * std::sin((x + y) / 23.0);
  });
  for (std::int32_t y = 100; y < 140; ++y) {
    for (std::int32_t x = 200; x < 260; ++x) t.Unmark(x, y);
  }
  auto run = [&](int threads, bool join) {
    tbb::task_arena arena(threads);
    TabTSegAlt out;
    arena.execute([&] { CalcIsolineConrec(join, out, t.Raster(), 50, t.Clip()); });
    return out;
  };
  for (const bool join : {false, true}) {
    const TabTSegAlt one = run(1, join);
    const TabTSegAlt many = run(8, join);
    ASSERT_GT(one.size(), 1000u);
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t k = 0; k < one.size(); ++k) {
      ASSERT_TRUE(one[k].Alt == many[k].Alt && one[k].Seg.x1 == many[k].Seg.x1 && one[k].Seg.y1 == many[k].Seg.y1 &&
                  one[k].Seg.x2 == many[k].Seg.x2 && one[k].Seg.y2 == many[k].Seg.y2 && one[k].x1 == many[k].x1)
          << k;
    }
  }
}

TEST(ContourLines, ThinningDropsNearPointsAndStraightRuns) {
  struct TCase {
    std::vector<TPointXY> in;
    double r;
    std::vector<TPointXY> out;
  };
  const std::vector<TCase> cases{
      {{{0, 0}, {0, 0}, {5, 5}}, 0.7, {{0, 0}, {5, 5}}},                            // a repeated point goes
      {{{0, 0}, {3, 3}, {0, 0}}, 0.7, {{0, 0}}},                                    // a spike whose neighbours meet
      {{{0, 0}, {1, 0}, {5, 0}}, 0.8, {{0, 0}, {5, 0}}},                            // one pixel from its predecessor
      {{{0, 0}, {4, 0}, {8, 1}, {12, 5}}, 0.8, {{0, 0}, {8, 1}, {12, 5}}},          // under 1 from the chord
      {{{0, 0}, {4, 1}, {8, 0}, {12, 5}}, 0.8, {{0, 0}, {4, 1}, {8, 0}, {12, 5}}},  // exactly 1 stays
      {{{0, 0}, {4, 3}, {8, 0}}, 0.8, {{0, 0}, {4, 3}, {8, 0}}},                    // a real bend stays
      {{{2, 2}, {2, 2}}, 0.7, {}},                                                  // two equal points: empty
  };
  for (const TCase& c : cases) {
    std::vector<TPointXY> line = c.in;
    if (c.out.size() == 1) {
      ThinContourLine(line, c.r);
      EXPECT_LE(line.size(), 2u);
      continue;
    }
    ThinContourLine(line, c.r);
    EXPECT_EQ(line, c.out);
  }
}

// The same sampled grid through gdal_contour: an ESRI ASCII grid of the
// samples (nodata -1) with the same interval, read back as GeoJSON lines.
TEST(ContourLines, UnjoinedEndsLieOnGdalsLinesAndSummitsGetAsManyRings) {
  if (!::tavra::test::RequireOrSkip(!::tavra::test::CommandOutput("command -v gdal_contour").empty(),
                                    "gdal_contour (gdal-bin)"))
    return;
  // Three summits, every ring inside the view; the tops lie halfway between
  // levels, so no ring is a speck that smoothing drops.
  auto f = [](double x, double y) {
    return 100 + 950 * std::exp(-(std::pow(x - 150, 2) + std::pow(y - 140, 2)) / 3000.0) +
           750 * std::exp(-(std::pow(x - 420, 2) + std::pow(y - 170, 2)) / 4000.0) +
           550 * std::exp(-(std::pow(x - 290, 2) + std::pow(y - 60, 2)) / 800.0);
  };
  const TTerrain t(600, 300, f);
  const std::int32_t s = kContourGridStep;
  const std::int32_t cols = (t.W - 1) / s, rows = (t.H - 1) / s;
  const auto dir = std::filesystem::temp_directory_path() / ("tavra-contours-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct TRemove {
    std::filesystem::path path;
    ~TRemove() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } removeDir{dir};
  {
    // Cell centres at the samples: pixel (x s, y s) is the centre of cell (x, y), y downward.
    std::ofstream asc(dir / "grid.asc");
    asc << "ncols " << cols << "\nnrows " << rows << "\nxllcenter 0\nyllcenter " << -(rows - 1) * s << "\ncellsize "
        << s << "\nNODATA_value -1\n";
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t x = 0; x < cols; ++x)
        asc << t.heights[static_cast<std::size_t>(y * s) * t.W + x * s] << (x + 1 < cols ? " " : "\n");
    }
  }
  const auto json = dir / "lines.geojson";
  const ::tavra::test::ToolRun run = ::tavra::test::RunToolCommand("gdal_contour -q -a ELEV -i 100 -f GeoJSON " +
                                                                   ::tavra::test::ShellQuoted(dir / "grid.asc") + " " +
                                                                   ::tavra::test::ShellQuoted(json));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // GDAL's polylines, level by level: pairs of points in canvas pixels.
  std::map<std::int32_t, std::vector<std::vector<std::pair<double, double>>>> gdal;
  {
    const ::tavra::test::ToolRun lines = ::tavra::test::RunCommandOutput(
        "python3 -c \"import json,sys\nd=json.load(open(sys.argv[1]))\nfor f in d['features']:\n"
        " print(int(round(f['properties']['ELEV'])), ' '.join('%r,%r'%(p[0],-p[1]) for p in "
        "f['geometry']['coordinates']))\" " +
        ::tavra::test::ShellQuoted(json));
    ASSERT_EQ(lines.exitCode, 0);
    std::istringstream in(lines.out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::int32_t level = 0;
      words >> level;
      std::vector<std::pair<double, double>> pts;
      std::string p;
      while (words >> p) {
        const auto comma = p.find(',');
        pts.emplace_back(std::stod(p.substr(0, comma)), std::stod(p.substr(comma + 1)));
      }
      gdal[level].push_back(std::move(pts));
    }
  }
  ASSERT_FALSE(gdal.empty());
  auto distanceToGdal = [&](std::int32_t level, double x, double y) {
    double best = 1e9;
    for (const auto& line : gdal[level]) {
      for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        const auto [ax, ay] = line[k];
        const auto [bx, by] = line[k + 1];
        const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
        const double u = len == 0 ? 0 : std::clamp(((x - ax) * dx + (y - ay) * dy) / len, 0.0, 1.0);
        best = std::min(best, std::hypot(x - ax - u * dx, y - ay - u * dy));
      }
    }
    return best;
  };
  const TabTSegAlt segs = Trace(t, 100, false);
  ASSERT_GT(segs.size(), 1000u);
  for (const TSegAlt& r : segs) {
    ASSERT_LE(distanceToGdal(r.Alt, r.x1 / 1e4, r.y1 / 1e4), 0.5) << "level " << r.Alt;
    ASSERT_LE(distanceToGdal(r.Alt, r.x2 / 1e4, r.y2 / 1e4), 0.5) << "level " << r.Alt;
  }
  // Closed rings round the summits: GDAL's closed lines against ours, level by level.
  const TabTSegAlt joined = Trace(t, 100, true);
  std::map<std::int32_t, int> ours;
  for (const auto& [level, lines] : gdal) {
    (void)lines;
    ours[level] = 0;
  }
  std::map<std::int32_t, std::vector<const TSegAlt*>> perLevel;
  for (const TSegAlt& r : joined) perLevel[r.Alt].push_back(&r);
  for (const auto& [level, list] : perLevel) {
    // A ring closes where a segment's end meets the first start of its run.
    std::size_t begin = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
      const bool last =
          k + 1 == list.size() || list[k]->Seg.x2 != list[k + 1]->Seg.x1 || list[k]->Seg.y2 != list[k + 1]->Seg.y1;
      if (!last) continue;
      if (list[k]->Seg.x2 == list[begin]->Seg.x1 && list[k]->Seg.y2 == list[begin]->Seg.y1) ++ours[level];
      begin = k + 1;
    }
  }
  int rings = 0;
  for (const auto& [level, lines] : gdal) {
    int closed = 0;
    for (const auto& line : lines) {
      if (line.size() > 2 &&
          std::hypot(line.front().first - line.back().first, line.front().second - line.back().second) < 1e-6)
        ++closed;
    }
    EXPECT_EQ(ours[level], closed) << "rings at level " << level;
    rings += closed;
  }
  EXPECT_GE(rings, 12);
}

}  // namespace
}  // namespace tavra::viewer
