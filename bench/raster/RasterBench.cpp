// Fill and stroke rates of the rasteriser on a 2120 x 1200 map layer, in
// pixels per second, beside a memset of the same layer in the same run (the
// memory bandwidth floor): one large polygon, 10,000 small polygons, and
// 100,000 segments stroked at widths 1, 3 (1-pixel painters) and 9 (disc
// brushes), and round strokes of the soft brushes with and without a casing
// at widths 3 to 129. Pixels of strokes are counted as length x width. Also the ways
// per second of one line rule of a tile drawn through the map view's
// collector (10,000 ways of 20 points in a Mercator view: projection,
// segments and strokes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/foundation/style/UnitTBits.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace {

using namespace tavra::viewer;

constexpr std::int32_t kWidth = 2120;
constexpr std::int32_t kHeight = 1200;
constexpr std::int32_t kSmallPolygons = 10'000;
constexpr std::int32_t kSegments = 100'000;

struct Layer {
  Layer() {
    InitRasterTables();
    base.Resize(kWidth, kHeight);
    settings.SetClipRectsForCanvas(kWidth, kHeight);
    object = std::make_unique<TTracePoly>(settings, 1, base.GlobeCanvas(), true, true);
  }
  TtavraBase base;
  TRasterSettings settings;
  std::unique_ptr<TTracePoly> object;
};

Layer& TheLayer() {
  static Layer layer;
  return layer;
}

std::vector<TPointXY> Ring(const std::vector<TPointXY>& points) {
  std::vector<TPointXY> ring = points;
  ring.push_back(points.front());
  return ring;
}

void BM_MemsetLayer(benchmark::State& state) {
  TTavraCanvas& canvas = TheLayer().base.GlobeCanvas();
  const auto bytes = static_cast<std::size_t>(canvas.RGBLineWidth()) * kHeight;
  std::uint8_t value = 0;
  for (auto _ : state) {
    std::memset(canvas.RGBStart(), value++, bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MemsetLayer);

void BM_FillOnePolygon(benchmark::State& state) {
  TTracePoly& t = *TheLayer().object;
  // An octagon over most of the layer.
  std::vector<TPointXY> points;
  for (int k = 0; k < 8; ++k) {
    const double a = k * 3.14159265358979 / 4 + 0.3;
    points.push_back(
        {static_cast<std::int32_t>(1060 + 1000 * std::cos(a)), static_cast<std::int32_t>(600 + 560 * std::sin(a))});
  }
  std::vector<TPointXY> ring = Ring(points);
  TheLayer().base.GlobeCanvas().FillMap(0);
  t.ResetCrossings();
  t.AddClippedRing(ring, static_cast<std::int32_t>(ring.size()), t.Settings().ClpRect);
  t.DrawPolygonFill(1);
  std::int64_t pixels = 0;
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) pixels += TheLayer().base.GlobeCanvas().MapPixel(x, y) != 0;
  }
  std::uint32_t colour = 0;
  for (auto _ : state) {
    ring = Ring(points);
    t.ResetCrossings();
    t.AddClippedRing(ring, static_cast<std::int32_t>(ring.size()), t.Settings().ClpRect);
    t.DrawPolygonFill(++colour);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_FillOnePolygon);

void BM_Fill10000SmallPolygons(benchmark::State& state) {
  TTracePoly& t = *TheLayer().object;
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> px(30, kWidth - 60), py(30, kHeight - 60), size(6, 30);
  std::vector<std::vector<TPointXY>> polygons;
  for (std::int32_t i = 0; i < kSmallPolygons; ++i) {
    const std::int32_t x = px(random), y = py(random), w = size(random), h = size(random);
    polygons.push_back(Ring({{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}, {x - w / 4, y + h / 2}}));
  }
  // The pixels of one pass: the first 201 polygons, each filled alone on a
  // cleared layer and counted, stand for the mean of all.
  std::int64_t pixels = 0;
  TTavraCanvas& canvas = TheLayer().base.GlobeCanvas();
  for (const auto& p : polygons) {
    canvas.FillMap(0);
    std::vector<TPointXY> ring = p;
    t.ResetCrossings();
    t.AddClippedRing(ring, static_cast<std::int32_t>(ring.size()), t.Settings().ClpRect);
    t.DrawPolygonFill(1);
    for (std::int32_t y = ring[0].Y - 2; y < ring[0].Y + 34; ++y) {
      for (std::int32_t x = ring[0].X - 10; x < ring[0].X + 34; ++x) pixels += canvas.MapPixel(x, y) != 0;
    }
    if (&p - polygons.data() >= 200) break;  // sampled: 200 polygons stand for the mean
  }
  pixels = pixels * kSmallPolygons / 201;
  std::uint32_t colour = 0;
  std::vector<TPointXY> ring;
  for (auto _ : state) {
    ++colour;
    for (const auto& p : polygons) {
      ring = p;
      t.ResetCrossings();
      t.AddClippedRing(ring, static_cast<std::int32_t>(ring.size()), t.Settings().ClpRect);
      t.DrawPolygonFill(colour);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_Fill10000SmallPolygons)->Unit(benchmark::kMillisecond);

// A way of `segments` random steps of up to 25 pixels kept 40 pixels inside
// the layer; `length` gets the steps along the major axes.
std::vector<TPointXY> RandomWalk(std::uint32_t seed, std::int32_t segments, double& length) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> step(-25, 25);
  std::vector<TPointXY> way{{kWidth / 2, kHeight / 2}};
  length = 0;
  for (std::int32_t i = 0; i < segments; ++i) {
    TPointXY next{way.back().X + step(random), way.back().Y + step(random)};
    if (next.X < 40 || next.X > kWidth - 40) next.X = kWidth / 2;
    if (next.Y < 40 || next.Y > kHeight - 40) next.Y = kHeight / 2;
    length += std::max(std::abs(next.X - way.back().X), std::abs(next.Y - way.back().Y));
    way.push_back(next);
  }
  return way;
}

// The layer's painter set up for strokes of `width` pixels with a casing of `casing`.
TTracePoly& StrokePainter(std::int32_t width, std::int32_t casing) {
  TTracePoly& t = *TheLayer().object;
  TTracePen pen = t.Pen();
  pen.CoulBaseSolid = MakeColour(200, 100, 50);
  pen.CoulDarker = MakeColour(100, 50, 25);
  pen.SizeCasing = casing;
  pen.LargLine = width;
  t.SetPen(pen);
  return t;
}

// Strokes `way` through the segment table, calling stroke() each time the table is full or done.
template <typename Stroke>
void StrokeWay(TTracePoly& t, const std::vector<TPointXY>& way, Stroke&& stroke) {
  t.ResetSegments();
  TLineAddResult r = t.AddLineSegments(way);
  while (true) {
    stroke();
    t.ResetSegments();
    if (!r.Full) break;
    r = t.AddLineSegments(way, r.NextPoint);
  }
}

void BM_Stroke100kSegments(benchmark::State& state) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  double length = 0;
  const std::vector<TPointXY> way = RandomWalk(11, kSegments, length);
  TTracePoly& t = StrokePainter(width, 0);
  for (auto _ : state) {
    StrokeWay(t, way, [&] {
      if (width < TheLayer().settings.ZoomRound) {
        t.MarkJoinSides();
        t.StrokeLine();
      } else {
        t.StrokeRound();
      }
    });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(length * width));
  state.counters["segments"] = kSegments;
}
BENCHMARK(BM_Stroke100kSegments)->Arg(1)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

// Round strokes of the soft brushes: width range(0); range(1) the casing size
// (0: one soft brush; 2: a casing brush, a soft core and an opaque core).
// Discs from 48 pixels on are painted row by row, narrower ones stamp by stamp.
void BM_StrokeSoftRound(benchmark::State& state) {
  constexpr std::int32_t kSoftSegments = 5'000;
  const auto width = static_cast<std::int32_t>(state.range(0));
  double length = 0;
  const std::vector<TPointXY> way = RandomWalk(13, kSoftSegments, length);
  TTracePoly& t = StrokePainter(width, static_cast<std::int32_t>(state.range(1)));
  for (auto _ : state) {
    StrokeWay(t, way, [&] { t.StrokeRound(); });
    benchmark::ClobberMemory();
  }
  TTracePen pen = t.Pen();
  pen.SizeCasing = 0;
  t.SetPen(pen);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(length * width));
}
BENCHMARK(BM_StrokeSoftRound)->ArgsProduct({{3, 5, 9, 17, 33, 65, 129}, {0, 2}})->Unit(benchmark::kMillisecond);

void BM_TileRuleLines(benchmark::State& state) {
  constexpr std::int32_t kWays = 10'000;
  constexpr std::int32_t kWayPoints = 20;
  Layer& layer = TheLayer();
  layer.base.SetTypeProjection(TTypeProjection::TypeMercator);
  layer.base.SetScaleFactor(kWidth / (2.0L * kUnitsPerDegree));
  layer.base.LocateToLL(0, 0);
  Type_RuleLineNew rule;
  const std::size_t z = 14 - kRuleMinZoom;
  rule.GraphStyle[z] = state.range(0) == 0 ? Enum_LineGraphStyle::ESolid : Enum_LineGraphStyle::ESolidDot;
  rule.FillColor[z] = TRgbQuad{40, 120, 230, 0};
  rule.WidthSize[z] = 3;
  rule.SizeCasing[z] = 1;
  rule.PcCasing[z] = 30;
  rule.DotFillColor[z] = TRgbQuad{200, 200, 200, 0};
  rule.DotWidthSize[z] = 1;
  TPatternBits dots;
  dots.SetPatternFromCode(0x0604);
  rule.PatternBits[z] = &dots;
  TJosm josm;
  josm.Idx = 50;
  josm.visible = true;
  josm.RuleLine = &rule;
  TCarOsmFeature entry;
  entry.Tag = &josm;
  std::vector<std::unique_ptr<TPointStoreBis>> ways;
  std::mt19937 random(11);
  std::uniform_int_distribution<std::int32_t> x(20, kWidth - 20), y(20, kHeight - 20), step(-40, 40);
  for (std::int32_t i = 0; i < kWays; ++i) {
    auto way = std::make_unique<TPointStoreBis>();
    std::int32_t px = x(random), py = y(random);
    for (std::int32_t k = 0; k < kWayPoints; ++k) {
      TCoordLL ll;
      layer.base.Projection().DeviceXYToLL(px, py, ll);
      way->Add(ll);
      px = std::clamp(px + step(random), 0, kWidth - 1);
      py = std::clamp(py + step(random), 0, kHeight - 1);
    }
    way->BoxWH = way->CalcBoxWH();
    way->SetWayLine(true);
    entry.ChainFeature->Add(std::unique_ptr<TPointStoreBis>(way.get()));
    ways.push_back(std::move(way));
  }
  for (auto _ : state) {
    DrawPolyLineTileOSM(*layer.object, entry, 14);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWays);
}
BENCHMARK(BM_TileRuleLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
