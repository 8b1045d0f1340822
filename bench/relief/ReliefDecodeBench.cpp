// Elevation tiles decoded by our codec and by CharLS, a JPEG-LS library, from
// the same heights in the same run: the 120 tiles of the start data's base
// relief set (72 geographic, 24 + 24 polar, heights as make-start-data
// invents them; absent when the pinned sources are) and 1,000 generated
// tiles of varied ground (sea floor, plains, hills and mountains). Ours are
// coded with the base set's parameters; CharLS codes the same heights (plus
// the height correction, 14 bits) with NEAR set to the largest error our
// decoder gives on any sample, so both keep every height within that error.
// Each benchmark decodes every tile of its set once per iteration; compare
// the times of Ours and CharLS per set (tiles per second in the counters).
// Our format codes low ground (below about 490 m) and tile borders exactly,
// where CharLS may err by NEAR everywhere: on sets of much low ground ours
// has more coded bytes to read (bytes_per_tile).
//
// TAVRA_BENCH_SOURCES overrides the folder of the pinned sources.
#include <benchmark/benchmark.h>
#include <charls/charls.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/make-start-data/relief/HeightField.h"
#include "tools/make-start-data/relief/ReliefBaseSet.h"
#include "tools/make-start-data/sources/TopoJson.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"
#include "viewer/layers/relief/TJpegLs16.h"

namespace {

namespace fs = std::filesystem;
namespace sd = tavra::startdata;
namespace v = tavra::viewer;

constexpr int kGeneratedTiles = 1000;
constexpr std::size_t kGridSamples = std::size_t{sd::kReliefGridSize} * sd::kReliefGridSize;
constexpr std::uint32_t kGeneratorSeed = 20'261'215;
constexpr int kHeightBits = 14;

struct TileSet {
  std::vector<std::vector<std::int16_t>> heights;
  std::vector<std::vector<std::uint8_t>> ours;    // header + coded bytes
  std::vector<std::vector<std::uint8_t>> charls;  // JPEG-LS streams
  int largestError = 0;
  std::size_t oursBytes = 0, charlsBytes = 0;
};

fs::path Sources() {
  const char* env = std::getenv("TAVRA_BENCH_SOURCES");
  return env != nullptr ? fs::path(env) : fs::path(TAVRA_NPM_DATA_DIR);
}

// The base set's grids, as make-start-data makes them.
std::vector<std::vector<std::int16_t>> BaseSetHeights() {
  const fs::path land = Sources() / "world-atlas@2.0.2/package/land-50m.json";
  if (!fs::exists(land)) {
    std::fprintf(stderr, "bench_relief_decode: %s is absent: no base tiles\n", land.string().c_str());
    return {};
  }
  const sd::LandRings rings = sd::AllRings(sd::ReadTopologyFile(land.string(), "land"));
  const sd::HeightField field(rings, sd::kLoLaBaseArcSeconds, sd::kHeightSeed);
  std::vector<std::vector<std::int16_t>> grids;
  for (std::int32_t row = -sd::kLoLaBaseRows / 2; row < sd::kLoLaBaseRows / 2; ++row)
    for (std::int32_t column = -sd::kLoLaBaseColumns / 2; column < sd::kLoLaBaseColumns / 2; ++column)
      grids.push_back(sd::LoLaTileHeights(field, column, row));
  for (const sd::PolarFamily& family : sd::kPolarFamilies)
    for (const auto& [x, y] : sd::PolarBaseTiles()) grids.push_back(sd::PolarTileHeights(field, x, y, family.south));
  return grids;
}

// Smooth noise of a few octaves over a base level: each tile draws its own
// kind of ground, a quarter of them flat sea floor with small ripples.
std::vector<std::vector<std::int16_t>> GeneratedHeights() {
  std::mt19937 random(kGeneratorSeed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::vector<std::int16_t>> grids;
  for (int t = 0; t < kGeneratedTiles; ++t) {
    const double base = -5000.0 + 9000.0 * unit(random);
    const double relief = t % 4 == 0 ? 5.0 : 20.0 + 2500.0 * unit(random) * unit(random);
    double phase[4][2], frequency[4];
    for (int o = 0; o < 4; ++o) {
      phase[o][0] = 6.283 * unit(random);
      phase[o][1] = 6.283 * unit(random);
      frequency[o] = (0.01 + 0.03 * unit(random)) * (1 << o);
    }
    std::vector<std::int16_t> grid(kGridSamples);
    for (std::int32_t r = 0; r < sd::kReliefGridSize; ++r)
      for (std::int32_t c = 0; c < sd::kReliefGridSize; ++c) {
        double h = base;
        for (int o = 0; o < 4; ++o)
          h += relief / (1 << o) * std::sin(frequency[o] * c + phase[o][0]) *
               std::cos(frequency[o] * 0.8 * r + phase[o][1]);
        h += 3.0 * (unit(random) - 0.5);
        grid[static_cast<std::size_t>(r * sd::kReliefGridSize + c)] = static_cast<std::int16_t>(std::clamp(
            std::lround(h), -long{sd::kHeightCorrection}, long{(1 << kHeightBits) - 1 - sd::kHeightCorrection}));
      }
    grids.push_back(std::move(grid));
  }
  return grids;
}

TileSet Encode(std::vector<std::vector<std::int16_t>> heights) {
  TileSet set;
  set.heights = std::move(heights);
  const v::JlsHeader header = sd::BaseTileHeader();
  v::TJpegLs16 decoder;
  std::vector<std::int16_t> decoded(kGridSamples);
  for (std::size_t i = 0; i < set.heights.size(); ++i) {
    set.ours.push_back(v::EncodeJlsTile(set.heights[i], header, "bench tile " + std::to_string(i)));
    set.oursBytes += set.ours.back().size();
    decoder.Decode(set.ours.back(), decoded, "bench tile");
    for (std::size_t s = 0; s < kGridSamples; ++s)
      set.largestError = std::max(set.largestError, std::abs(decoded[s] - set.heights[i][s]));
  }
  const charls::frame_info frame{static_cast<std::uint32_t>(sd::kReliefGridSize),
                                 static_cast<std::uint32_t>(sd::kReliefGridSize), kHeightBits, 1};
  std::vector<std::uint16_t> samples(kGridSamples);
  for (const auto& grid : set.heights) {
    for (std::size_t s = 0; s < kGridSamples; ++s) samples[s] = static_cast<std::uint16_t>(grid[s] + header.Correction);
    charls::jpegls_encoder encoder;
    encoder.frame_info(frame).near_lossless(set.largestError);
    std::vector<std::uint8_t> stream(encoder.estimated_destination_size());
    encoder.destination(stream);
    stream.resize(encoder.encode(samples));
    set.charlsBytes += stream.size();
    set.charls.push_back(std::move(stream));
  }
  return set;
}

const TileSet& Base() {
  static const TileSet set = Encode(BaseSetHeights());
  return set;
}
const TileSet& Generated() {
  static const TileSet set = Encode(GeneratedHeights());
  return set;
}
const TileSet& SetOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Base() : Generated();
}

void Label(benchmark::State& state, const TileSet& set, std::size_t bytes) {
  state.SetLabel(std::string(state.range(0) == 0 ? "base set" : "generated") + ", NEAR " +
                 std::to_string(set.largestError));
  state.counters["tiles"] = static_cast<double>(set.heights.size());
  state.counters["bytes_per_tile"] = static_cast<double>(bytes) / static_cast<double>(set.heights.size());
  state.counters["tiles_per_s"] =
      benchmark::Counter(static_cast<double>(set.heights.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Ours(benchmark::State& state) {
  const TileSet& set = SetOf(state);
  if (set.heights.empty()) {
    state.SkipWithError("no tiles in this set (see the message above)");
    return;
  }
  v::TJpegLs16 decoder;
  std::vector<std::int16_t> out(kGridSamples);
  for (auto _ : state)
    for (const auto& tile : set.ours) {
      decoder.Decode(tile, out, "bench tile");
      benchmark::DoNotOptimize(out.data());
    }
  Label(state, set, set.oursBytes);
}

void BM_CharLS(benchmark::State& state) {
  const TileSet& set = SetOf(state);
  if (set.heights.empty()) {
    state.SkipWithError("no tiles in this set (see the message above)");
    return;
  }
  std::vector<std::uint16_t> out(kGridSamples);
  for (auto _ : state)
    for (const auto& tile : set.charls) {
      charls::jpegls_decoder decoder(tile, true);
      decoder.decode(out);
      benchmark::DoNotOptimize(out.data());
    }
  Label(state, set, set.charlsBytes);
}

// Argument 0: the base set; 1: the generated tiles.
BENCHMARK(BM_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharLS)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
