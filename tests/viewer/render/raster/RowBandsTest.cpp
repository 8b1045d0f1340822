// Drawing in row bands: the bands cover a canvas's rows in order; a band's
// object writes its own rows only; the bands drawn one after another give the
// same pixels in any order, and those of one object drawing every row but on
// the rows beside a seam, where a protected anti-aliased border cannot see a
// footprint across the seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "RasterTestSupport.h"
#include "viewer/render/raster/RowBands.h"
#include "viewer/render/raster/SegmentBatches.h"

namespace tavra::viewer {
namespace {

constexpr std::uint32_t kBandWhite = MakeColour(255, 255, 255);
constexpr std::uint32_t kBandInk = MakeColour(10, 120, 200);
constexpr std::uint32_t kDark = MakeColour(40, 40, 40);
constexpr std::uint32_t kGreen = MakeColour(60, 180, 60);

TEST(RowBands, CoverTheRowsTopToBottom) {
  struct Case {
    std::int32_t height, rows;
    std::vector<std::int32_t> tops;  // the bands' first rows; the last band ends at the height
  };
  const Case cases[] = {
      {0, 128, {0}},           {1, 128, {0}}, {128, 128, {0}}, {129, 128, {0, 128}}, {300, 128, {0, 128, 256}},
      {5, 0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << ", rows " << c.rows);
    const std::vector<TRowBand> bands = RowBands(c.height, c.rows);
    ASSERT_EQ(bands.size(), c.tops.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].Top, c.tops[i]);
      EXPECT_EQ(bands[i].Bottom, i + 1 < bands.size() ? c.tops[i + 1] : c.height);
    }
  }
}

class BandedDrawing : public ::testing::Test {
 protected:
  static constexpr std::int32_t kWidth = 120, kHeight = 100;

  BandedDrawing() {
    settings.ClpRect = {0, 0, kWidth - 1, kHeight - 1};
    settings.AntiAliasingLine = true;
  }

  // An empty segment table and the line state of a stroke of `width`.
  static void StartStroke(TTracePoly& t, std::int32_t width, std::uint8_t casing) {
    t.ResetSegments();
    TTracePen pen = t.Pen();
    pen.LargLine = width;
    pen.SizeCasing = casing;
    pen.CoulBaseSolid = kBandInk;
    pen.CoulDarker = kDark;
    t.SetPen(pen);
  }

  // Areas, a blend and a hatch, soft round lines narrow and wide (the wide
  // one painted row by row), a cased line, thick protected anti-aliased lines
  // and thin ones, all crossing the seams at slants.
  static void Scene(TTracePoly& t) {
    const std::vector<TPointXY> ring = test::Ring({{5, 5}, {70, 12}, {50, 90}, {8, 60}});
    t.ResetCrossings();
    t.AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
    t.DrawPolygonFill(kGreen);
    const std::vector<TPointXY> second = test::Ring({{40, 30}, {115, 20}, {100, 95}});
    t.ResetCrossings();
    t.AddPolygonEdges(second.data(), static_cast<std::int32_t>(second.size()));
    t.DrawPolygonBlend(kBandInk, 100);
    t.DrawPolygonHatch(0xF0F0F0F0u, kDark);
    const auto stroke = [&](std::vector<TPointXY> points, std::int32_t width, std::uint8_t casing,
                            const std::function<void()>& how) {
      StartStroke(t, width, casing);
      t.AddLineSegments(points);
      how();
    };
    stroke({{2, 95}, {60, 3}, {118, 70}}, 9, 0, [&] { t.StrokeRound(); });
    stroke({{10, 20}, {110, 80}}, 61, 0, [&] { t.StrokeRound(); });
    stroke({{0, 50}, {119, 44}, {60, 99}}, 8, 1, [&] { t.StrokeRound(); });
    stroke({{15, 0}, {30, 99}}, 3, 0, [&] { t.StrokeLine(); });
    stroke({{100, 2}, {3, 97}}, 1, 0, [&] { t.StrokeLine(); });
    t.StrokeColor(kDark, 5);
  }

  TRasterSettings settings;
};

TEST_F(BandedDrawing, BandsWriteTheirRowsOnlyInAnyOrderAndDifferFromOneObjectAtSeamsOnly) {
  test::PixelBlock whole(kWidth, kHeight, kBandWhite);
  {
    TTracePoly t = whole.Object(settings);
    Scene(t);
  }
  ASSERT_GT(whole.CountNot(kBandWhite), kWidth * kHeight / 2) << "the scene must cover the block";
  const auto row = [](std::size_t i) { return kHeight - 1 - static_cast<std::int32_t>(i / kWidth); };
  for (const std::int32_t rows : {16, 33}) {
    const std::vector<TRowBand> bands = RowBands(kHeight, rows);
    std::vector<std::uint32_t> first;
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << rows << " rows a band" << (reversed ? ", last band first" : ""));
      test::PixelBlock banded(kWidth, kHeight, kBandWhite);
      std::vector<TRowBand> order = bands;
      if (reversed) std::reverse(order.begin(), order.end());
      for (const TRowBand& band : order) {
        const std::vector<std::uint32_t> before = banded.Raw();
        TTracePoly t = banded.Object(settings);
        t.SetRowBand(band.Top, band.Bottom);
        Scene(t);
        std::int32_t outside = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
          const std::int32_t y = row(i);
          outside += (y < band.Top || y >= band.Bottom) && banded.Raw()[i] != before[i] ? 1 : 0;
        }
        EXPECT_EQ(outside, 0) << "pixels written outside rows " << band.Top << " to " << band.Bottom - 1;
      }
      if (first.empty())
        first = banded.Raw();
      else
        EXPECT_TRUE(first == banded.Raw()) << "the bands' order changed the pixels";
      // The seam rule: a protected border beside a footprint across a seam is
      // the one place where the bands may differ from one object.
      std::int32_t differ = 0, offSeam = 0;
      for (std::size_t i = 0; i < whole.Raw().size(); ++i) {
        if (whole.Raw()[i] == banded.Raw()[i]) continue;
        ++differ;
        const std::int32_t y = row(i);
        const bool seam = y % rows == 0 || y % rows == rows - 1;
        offSeam += seam && y > 0 && y < kHeight - 1 ? 0 : 1;
      }
      EXPECT_EQ(offSeam, 0) << "pixels off the seams that differ from one object's drawing";
      EXPECT_LE(differ, 2 * (static_cast<std::int32_t>(bands.size()) - 1)) << "pixels that differ at the seams";
    }
  }
}

// A band leaves out the segments of a stroke whose pixels cannot reach its
// rows. Paths of short segments (one to three rows each) put segment ends at
// every distance from the seams, level ones included (an anti-aliased level
// segment blends the row under it as well); the thin painters (plain, anti-aliased,
// protected, free, casing borders, transparent), the per-stamp soft round
// brushes, a cased line and the opaque core draw them. Nothing here is
// tagged as a footprint, so the bands, drawn in bands of 7 rows, must give
// the pixels of one object drawing every row exactly.
TEST_F(BandedDrawing, ShortSegmentsNearASeamDrawAsWithoutBands) {
  const auto scene = [](TTracePoly& t) {
    // Slants both ways, and stairs of level segments, one row apart.
    std::vector<TPointXY> down, up, flat, stairs;
    for (std::int32_t k = 0; 3 * k < kWidth - 6; ++k) {
      down.push_back({3 + 3 * k, 2 + (5 * k) / 2});
      up.push_back({3 + 3 * k, kHeight - 3 - (7 * k) / 3});
      flat.push_back({3 + 3 * k, 48 + (k % 3)});
      stairs.push_back({3 + 3 * k, 60 - k / 2});
    }
    const auto stroke = [&](const std::vector<TPointXY>& points, std::int32_t width, std::uint8_t casing,
                            const std::function<void()>& how) {
      StartStroke(t, width, casing);
      // The table holds a few segments: it is stroked whenever it fills up.
      StrokePointsInBatches(t, points, how);
    };
    std::int32_t shift = 0;
    for (const std::int32_t width : {1, 2, 3, 5, 9, 14}) {
      for (std::vector<TPointXY>* path : {&down, &up, &flat, &stairs}) {
        std::vector<TPointXY> moved = *path;
        for (TPointXY& p : moved) p.X = std::min(p.X + shift % 5, kWidth - 1);
        ++shift;
        if (width <= 3) {
          stroke(moved, width, 0, [&] { t.StrokeLine(); });
          stroke(moved, width, 1, [&] { t.StrokeLine(); });
        } else {
          stroke(moved, width, 0, [&] { t.StrokeRound(); });
          stroke(moved, width, 1, [&] { t.StrokeRound(); });
        }
      }
    }
    stroke(down, 1, 0, [&] { t.StrokeTransThin(); });
    stroke(up, 1, 0, [&] { t.StrokeTransThinPlain(); });
    stroke(flat, 1, 0, [&] { t.StrokeGlobeOutline(kDark, 1); });
    stroke(stairs, 1, 0, [&] { t.StrokeGlobeOutline(kDark, 1); });
    stroke(up, 1, 0, [&] { t.StrokeColor(kGreen, 1); });
    stroke(down, 3, 0, [&] { t.StrokeColor(kGreen, 3); });
  };
  test::PixelBlock whole(kWidth, kHeight, kBandWhite);
  {
    TTracePoly t = whole.Object(settings);
    scene(t);
  }
  ASSERT_GT(whole.CountNot(kBandWhite), kWidth * kHeight / 4) << "the strokes must cover the block";
  test::PixelBlock banded(kWidth, kHeight, kBandWhite);
  for (const TRowBand& band : RowBands(kHeight, 7)) {
    TTracePoly t = banded.Object(settings);
    t.SetRowBand(band.Top, band.Bottom);
    scene(t);
  }
  std::int32_t differ = 0;
  for (std::size_t i = 0; i < whole.Raw().size(); ++i) differ += whole.Raw()[i] != banded.Raw()[i] ? 1 : 0;
  EXPECT_EQ(differ, 0) << "pixels that differ from one object's drawing";
}

}  // namespace
}  // namespace tavra::viewer
