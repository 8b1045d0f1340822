// Hill shading of a 1920 x 1080 canvas in the four variants, on one thread
// and on every core, from one generated raster of hills and valleys (a third
// of it sea). With TAVRA_SHADE_RASTER set to a file name the raster is also
// written there (little-endian 16-bit heights, row by row) so that
// shade-beside-gdal.sh shades the same heights with GDAL's hillshade.
#include <benchmark/benchmark.h>

#include <oneapi/tbb/parallel_for.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "viewer/layers/relief/TParamRelief.h"
#include "viewer/mapview/ReliefShading.h"

namespace {

namespace v = tavra::viewer;

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

// The pointers in the row inputs lead into the other members, so elev and mer must not be resized
// once those pointers are taken.
struct Canvas {
  std::vector<std::int16_t> elev, mer;
  std::vector<std::uint8_t> mask;
  std::vector<std::uint32_t> pixels;
  v::TParamRelief param;
  v::TElevationRamps ramps = v::SetColor_ELEV();
  v::TShadeRowInputs in;
};

// Builds the canvas on the first call and returns that same one ever after, so all benchmarks
// shade identical heights. Shade calls it before its loop, which keeps this setup out of the
// measured time. The pixels are filled only here, not again between iterations.
Canvas& Shared() {
  static Canvas c = [] {
    Canvas k;
    const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
    k.elev.resize(n);
    k.mer.resize(n);
    k.mask.resize(n);
    k.pixels.assign(n, 0x00F1EEE8u);
    // The fixed seed repeats the same three phases, and so the same raster, on every run with the
    // same standard library.
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> phase(0, 6.283);
    const double p1 = phase(random), p2 = phase(random), p3 = phase(random);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        // The waves add at most 1300 either way and the west-east tilt runs from -384 to 383.6, so
        // h stays between -1384 and 1983.6. Both h and h - 1500 therefore fit 16 bits.
        const double h = 900 * std::sin(x / 97.0 + p1) * std::cos(y / 71.0 + p2) + 400 * std::sin((x + y) / 23.0 + p3) +
                         300 + 0.4 * (x - kWidth / 2);
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
        k.elev[i] = static_cast<std::int16_t>(std::lround(h));
        k.mer[i] = static_cast<std::int16_t>(std::lround(h - 1500));
        // The unrounded height decides: 0.3 is stored as 0 in elev but still counts as land.
        k.mask[i] = h > 0 ? v::kMaskLand : 10;
      }
    }
    k.param.InittmpRelief();
    k.param.ParamInitRelief();
    k.in.Elev = k.elev.data();
    k.in.ElevMer = k.mer.data();
    k.in.Width = kWidth;
    k.in.Height = kHeight;
    k.in.Grid = 1;
    k.in.Mult = 80;
    k.in.Shift = 4;
    k.in.Land = k.param.TabOmbreTerre();
    k.in.Sea = k.param.TabOmbreMer();
    k.in.Ramps = &k.ramps;
    // Written once, while the canvas is built: 2,073,600 samples, 4,147,200 bytes, with no header,
    // so the reader must know the size.
    if (const char* out = std::getenv("TAVRA_SHADE_RASTER")) {
      std::ofstream f(out, std::ios::binary);
      f.write(reinterpret_cast<const char*>(k.elev.data()), static_cast<std::streamsize>(n * sizeof(std::int16_t)));
    }
    return k;
  }();
  return c;
}

void Shade(benchmark::State& state, v::TRelief kind, bool parallel) {
  Canvas& c = Shared();
  const std::int32_t first = v::ShadeFirstRow(c.in);
  const std::int32_t last = v::ShadeLastRow(c.in);
  // The mask and pixel pointers start at row y (y = 2 begins at 3840), while the shared inputs
  // describe the whole raster and need y itself.
  auto row = [&](std::int32_t y) {
    const std::size_t at = static_cast<std::size_t>(y) * kWidth;
    v::ShadeRow(kind, c.in, y, c.mask.data() + at, c.pixels.data() + at);
  };
  for (auto _ : state) {
    // The last row is included, but parallel_for stops before its end, hence the + 1.
    if (parallel)
      tbb::parallel_for(first, last + 1, row);
    else
      for (std::int32_t y = first; y <= last; ++y) row(y);
    benchmark::DoNotOptimize(c.pixels.data());
  }
  // Counts the full canvas, 2.0736 million pixels per iteration, even if the first and last row
  // leave some out.
  state.counters["Mpixels/s"] =
      benchmark::Counter(static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
}

void BM_ShadeGrey1(benchmark::State& s) {
  Shade(s, v::TRelief::ReliefGris, false);
}
void BM_ShadeColour1(benchmark::State& s) {
  Shade(s, v::TRelief::ReliefCouleur, false);
}
void BM_ShadeLand1(benchmark::State& s) {
  Shade(s, v::TRelief::OnlyTerre, false);
}
void BM_ShadeSea1(benchmark::State& s) {
  Shade(s, v::TRelief::OnlyMer, false);
}
void BM_ShadeGreyAll(benchmark::State& s) {
  Shade(s, v::TRelief::ReliefGris, true);
}
void BM_ShadeColourAll(benchmark::State& s) {
  Shade(s, v::TRelief::ReliefCouleur, true);
}
void BM_ShadeLandAll(benchmark::State& s) {
  Shade(s, v::TRelief::OnlyTerre, true);
}
void BM_ShadeSeaAll(benchmark::State& s) {
  Shade(s, v::TRelief::OnlyMer, true);
}

// Wall time is needed for the parallel runs: the default CPU time covers only the main thread and
// would miss the work of the TBB workers.
BENCHMARK(BM_ShadeGrey1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadeColour1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadeLand1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadeSea1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadeGreyAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadeColourAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadeLandAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadeSeaAll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
