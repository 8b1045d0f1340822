// Labels laid out per second on a 2120 x 1200 canvas: 10,000 curved names
// along ways and 10,000 text blocks, each tested against and written into
// the collision bitmap (most are refused once the canvas fills, as on a
// dense map). Glyphs are plain bars of the sizes real text has, so the
// figure measures layout, boxes and collisions rather than outlines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/text/GlyphCoverage.h"

namespace {

using namespace tavra::viewer;

constexpr std::int32_t kWidth = 2120;
constexpr std::int32_t kHeight = 1200;
constexpr std::int32_t kLabels = 10'000;

// Overwrites the global GlyphOutlineCache, so nothing is read from glyph files. Only codes below
// 0x700 are filled, which covers both ASCII test strings; later records stay value-initialised.
void LoadBarGlyphs() {
  for (auto& style : GlyphOutlineCache) {
    style.assign(kGlyphRecordCount, {});
    for (std::uint32_t c = 0; c < 0x700; ++c) {
      TGlyphInfo& g = style[c];
      g.cached = true;
      g.metrics = {4, 6, 1, 0, 6, 0};
      // Codes up to 32, the space among them, get metrics but no polygon. The others get a bar
      // from x = 1 to 5 and y = -6 to 0, thus 4 wide and 6 high, as in the metrics.
      if (c >= 33)
        g.pts = {{{kFixedOne, -6 * kFixedOne}, {5 * kFixedOne, -6 * kFixedOne}, {5 * kFixedOne, 0}, {kFixedOne, 0}}};
    }
  }
}

// The placer keeps pointers to its sibling members, so a Scene must stay where it was built: a
// copy would still point into the first one.
struct Scene {
  Scene()
      : map(Size(), 0),
        halo(Size(), 0xFEFEFEFEu),
        text(Size(), 0xFEFEFEFEu),
        pixels(Size(), 0),
        collider(reinterpret_cast<std::uint8_t*>(pixels.data()), kWidth * 4, kHeight),
        collision(kWidth, kHeight) {
    LoadBarGlyphs();
    glyph.SetLayers(Top(map), Top(halo), Top(text), kWidth, kHeight);
    placer.Tglyph = &glyph;
    placer.Collider = &collider;
    placer.Collision = &collision.Bm();
    placer.SetTextLayer({Top(text), kWidth, kHeight});
    placer.Clip = {0, 0, kWidth, kHeight};
    placer.LabelClipRect = {0, 0, kWidth - 1, kHeight - 1};
    placer.VisibleRect = placer.LabelClipRect;
    placer.CurrentLabelStyle = {0x202020, 11, 1, 0xFFFFFFFF, TStyle::GNormal};
  }
  static std::size_t Size() { return static_cast<std::size_t>(kWidth) * kHeight; }
  // Start of the last row in memory, pixel 2,541,880 of 2,544,000, whereas the collider is given
  // the start of its buffer.
  std::uint32_t* Top(std::vector<std::uint32_t>& layer) { return layer.data() + Size() - kWidth; }
  // Must stay declared before the collider, whose initialiser takes the address of the pixels.
  std::vector<std::uint32_t> map, halo, text, pixels;
  TTracePoly collider;
  TOwnedBitmap8 collision;
  TTextGlyph glyph;
  TTExtGlyphTavra placer{nullptr};
};

void BM_CurvedNames(benchmark::State& state) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::int32_t> x(0, kWidth - 1), y(0, kHeight - 1);
  std::uniform_real_distribution<double> turn(-0.12, 0.12);
  std::vector<TTPaths> ways;
  for (std::int32_t i = 0; i < kLabels; ++i) {
    TTPath path{{x(random), y(random)}};
    // Up to 0.12 * 25 = 3 radians either way, so ways set off in nearly every direction.
    double heading = turn(random) * 25;
    for (int k = 0; k < 12; ++k) {
      // Each of the 12 steps bends by at most 0.12 radian and runs 25 pixels, giving 13 points
      // over about 300 pixels; a way may leave the canvas.
      heading += turn(random);
      const TPointXY& p = path.back();
      path.push_back({p.X + static_cast<std::int32_t>(std::lround(25 * std::cos(heading))),
                      p.Y - static_cast<std::int32_t>(std::lround(25 * std::sin(heading)))});
    }
    ways.push_back({path});
  }
  for (auto _ : state) {
    // A new scene empties the collision bitmap for each iteration; building it, with about 40 MB
    // of layers, is part of the measured time.
    Scene scene;
    for (const TTPaths& way : ways) scene.placer.AffichNameLine(way, u"Avenue des Champs");
    benchmark::DoNotOptimize(scene.placer.LabelsDrawn);
    state.counters["placed"] = scene.placer.LabelsDrawn;
  }
  // Counts names tried, not names placed, which the counter shows.
  state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_CurvedNames)->Unit(benchmark::kMillisecond);

void BM_TextBlocks(benchmark::State& state) {
  std::mt19937 random(12);
  std::uniform_int_distribution<std::int32_t> x(0, kWidth - 1), y(0, kHeight - 1);
  std::vector<TPointXY> points;
  // The braces fix the evaluation order, x before y, so the seed gives the same points whatever
  // the compiler's argument order.
  for (std::int32_t i = 0; i < kLabels; ++i) points.push_back({x(random), y(random)});
  for (auto _ : state) {
    Scene scene;
    for (const TPointXY& p : points) scene.placer.AffichNodePlace(p, u"Aix-en-Provence");
    benchmark::DoNotOptimize(scene.placer.LabelsDrawn);
    state.counters["placed"] = scene.placer.LabelsDrawn;
  }
  state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_TextBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
