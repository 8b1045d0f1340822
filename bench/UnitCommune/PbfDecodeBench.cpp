// Reading and decoding every block of a standard PBF file (monaco by default,
// or the file named by TAVRA_BENCH_INPUT) into the message model, metadata
// included: on one thread, and with blocks decoded on all cores.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/pbPBFMessages.h"
#include "support/paths/BuildTreePaths.h"

using namespace tavra::pbf;

namespace {

std::filesystem::path Input() {
  if (const char* input = std::getenv("TAVRA_BENCH_INPUT")) return input;
  return std::filesystem::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
}

// Elements of one data blob.
std::int64_t DecodeBlob(const TFramedBlob& blob) {
  TByteArray block;
  DecodeBlobContent(blob.Blob.data(), blob.Blob.size(), block);
  TPrimitiveBlockRecord primitive;
  DecodePrimitiveBlock(ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size())), primitive);
  std::int64_t elements = 0;
  for (const TPrimitiveGroupRecord& group : primitive.Primitivegroup) {
    elements +=
        group.ComptNodes + static_cast<std::int64_t>(group.Dense.Id.size()) + group.ComptWays + group.ComptRelations;
  }
  return elements;
}

bool Ready(benchmark::State& state) {
  if (std::filesystem::exists(Input())) return true;
  state.SkipWithError(("no input at " + Input().string()).c_str());
  return false;
}

void BM_DecodeOneThread(benchmark::State& state) {
  if (!Ready(state)) return;
  std::int64_t elements = 0;
  for (auto _ : state) {
    TPbfBlobReader reader(Input());
    TFramedBlob blob;
    elements = 0;
    while (reader.ReadNext(blob)) {
      if (blob.Type == kBlobTypeData) elements += DecodeBlob(blob);
    }
    benchmark::DoNotOptimize(elements);
  }
  state.counters["elements"] = static_cast<double>(elements);
}

void BM_DecodeAllCores(benchmark::State& state) {
  if (!Ready(state)) return;
  std::int64_t total = 0;
  for (auto _ : state) {
    // Blobs are read in order (the file is a stream), then decoded in parallel.
    TPbfBlobReader reader(Input());
    std::vector<TFramedBlob> blobs;
    for (TFramedBlob blob; reader.ReadNext(blob);) {
      if (blob.Type == kBlobTypeData) blobs.push_back(std::move(blob));
    }
    std::atomic<std::int64_t> elements{0};
    tbb::parallel_for(std::size_t{0}, blobs.size(), [&](std::size_t i) { elements += DecodeBlob(blobs[i]); });
    total = elements;
    benchmark::DoNotOptimize(total);
  }
  state.counters["elements"] = static_cast<double>(total);
}

}  // namespace

BENCHMARK(BM_DecodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
