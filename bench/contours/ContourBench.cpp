// The contour step of a 1920 x 1080 view, lines joined, beside GDAL's
// ContourGenerate on the same sampled grid (in memory, through python3-gdal,
// timed inside the script so that starting Python does not count). The
// terrain is hilly everywhere (a few summits over a rolling ground), traced
// every 50 m as at zoom 14. Counters: segments made, and our time over
// GDAL's ("gdal_ratio", lower is better; at most 1 on one thread is the
// target). Without /usr/bin/python3 and its osgeo module every case stops
// with an error instead of giving a figure without its peer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "viewer/layers/contours/ContourLines.h"

namespace {

using namespace tavra::viewer;

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int32_t kInterval = 50;

struct TView {
  std::vector<std::int16_t> heights;
  std::vector<std::uint8_t> mask;
  std::vector<const std::uint8_t*> rows;
  TView() : heights(static_cast<std::size_t>(kWidth) * kHeight), mask(heights.size(), kReliefMark) {
    for (std::int32_t y = 0; y < kHeight; ++y) {
      rows.push_back(mask.data() + static_cast<std::size_t>(y) * kWidth);
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const double h = 1200 + 500 * std::sin(x / 97.0) * std::cos(y / 83.0) + 250 * std::sin((x + 2 * y) / 41.0) +
                         900 * std::exp(-(std::pow(x - 600, 2) + std::pow(y - 400, 2)) / 40000.0) +
                         700 * std::exp(-(std::pow(x - 1400, 2) + std::pow(y - 700, 2)) / 60000.0);
        heights[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::int16_t>(std::lround(h));
      }
    }
  }
  THeightRaster Raster() const { return {heights, rows, kWidth, kHeight}; }
  TContourClip Clip() const { return {TRect{100, 60, kWidth - 100, kHeight - 60}}; }
};

const TView& View() {
  static const TView view;
  return view;
}

// GDAL's time (seconds, the median of 5 runs) on the grid our tracer samples.
double GdalSeconds() {
  static const double seconds = [] {
    const TView& v = View();
    const TRect large = v.Clip().VisibleLarge();
    const std::int32_t s = kContourGridStep;
    const std::int32_t cols = (kWidth - 1) / s, rows = (kHeight - 1) / s;
    const auto dir = std::filesystem::temp_directory_path() / ("tavra-contour-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
      std::ofstream grid(dir / "grid.bin", std::ios::binary);
      for (std::int32_t y = 0; y < rows; ++y) {
        for (std::int32_t x = 0; x < cols; ++x) {
          const bool valid = large.Left < x * s && x * s < large.Right && large.Top < y * s && y * s < large.Bottom;
          const std::int32_t value = valid ? v.heights[static_cast<std::size_t>(y * s) * kWidth + x * s] : -1;
          grid.write(reinterpret_cast<const char*>(&value), sizeof value);
        }
      }
      std::ofstream script(dir / "gdal.py");
      script << "import sys, time, numpy\n"
                "from osgeo import gdal, ogr\n"
                "gdal.UseExceptions()\n"
                "cols, rows = int(sys.argv[2]), int(sys.argv[3])\n"
                "a = numpy.fromfile(sys.argv[1], dtype=numpy.int32).reshape(rows, cols)\n"
                "ds = gdal.GetDriverByName('MEM').Create('', cols, rows, 1, gdal.GDT_Int32)\n"
                "ds.SetGeoTransform((0, 3, 0, 0, 0, 3))\n"
                "band = ds.GetRasterBand(1)\n"
                "band.WriteArray(a)\n"
                "band.SetNoDataValue(-1)\n"
                "times = []\n"
                "for k in range(5):\n"
                "  src = ogr.GetDriverByName('Memory').CreateDataSource('m')\n"
                "  layer = src.CreateLayer('c')\n"
                "  layer.CreateField(ogr.FieldDefn('ID', ogr.OFTInteger))\n"
                "  layer.CreateField(ogr.FieldDefn('ELEV', ogr.OFTReal))\n"
                "  t = time.perf_counter()\n"
                "  gdal.ContourGenerate(band, "
             << kInterval
             << ", 0, [], 1, -1, layer, 0, 1)\n"
                "  times.append(time.perf_counter() - t)\n"
                "print(sorted(times)[2], layer.GetFeatureCount())\n";
    }
    const std::string command = "/usr/bin/python3 '" + (dir / "gdal.py").string() + "' '" +
                                (dir / "grid.bin").string() + "' " + std::to_string(cols) + " " + std::to_string(rows) +
                                " 2>/dev/null";
    double result = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      if (std::fscanf(pipe, "%lf", &result) != 1) result = 0;
      ::pclose(pipe);
    }
    std::filesystem::remove_all(dir);
    return result;
  }();
  return seconds;
}

void Trace(benchmark::State& state, int threads, bool join = true) {
  const TView& v = View();
  const double gdal = GdalSeconds();
  if (gdal <= 0) {
    state.SkipWithError("GDAL's ContourGenerate did not run: install python3-gdal (/usr/bin/python3 with osgeo)");
    return;
  }
  tbb::task_arena arena(threads);
  std::size_t segments = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TabTSegAlt out;
    arena.execute([&] { CalcIsolineConrec(join, out, v.Raster(), kInterval, v.Clip()); });
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    segments = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["gdal_ms"] = gdal * 1e3;
  state.counters["gdal_ratio"] = total / static_cast<double>(state.iterations()) / gdal;
}

void BM_ContoursJoinedAllCores(benchmark::State& state) {
  Trace(state, tbb::task_arena::automatic);
}
void BM_ContoursJoinedOneThread(benchmark::State& state) {
  Trace(state, 1);
}
// The segments alone, unjoined, on one thread: what the joining adds.
void BM_ContoursUnjoinedOneThread(benchmark::State& state) {
  Trace(state, 1, false);
}
BENCHMARK(BM_ContoursJoinedAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContoursJoinedOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContoursUnjoinedOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
