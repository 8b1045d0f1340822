// tavsplit-batch [--tile-size KIB] INPUT OUTPUT_BASE [WORK_FOLDER]
// Runs the builder's pipeline headless, printing the step log to standard
// output. The store file is OUTPUT_BASE (without a trailing ".osmtile.pbf",
// ".osm.pbf" or ".pbf") + ".osmtile.pbf"; a relative base, a bare name
// included, is taken from the current folder, as any command line tool takes
// it. --tile-size is the window's "Choose size tile pbf": a tile whose size
// estimate is above KIB KiB is cut into its four children (default 2000,
// 1 to 10000). Exit code 0 only when the store file was written,
// 1 on a failed or cancelled run (interrupt or terminate signal: the run stops
// at the next point where it looks), 2 on bad usage.
// Sizes can be injected for checks on small inputs through the environment:
// TAVSPLIT_BUCKET_WIDTH, TAVSPLIT_BUCKET_COUNT, TAVSPLIT_BATCH_BLOBS. A width
// given there is kept as it is; otherwise the node buckets are widened to the
// input's largest node id. TAVSPLIT_COUNT_FILES names a folder that receives
// the run's count files (the rule counts the viewer's start reads).
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/BuildHost.h"
#include "builder/BuildPipeline.h"
#include "builder/workfiles/WorkFiles.h"

namespace {

volatile std::sig_atomic_t gCancel = 0;

extern "C" void RequestCancel(int) {
  gCancel = 1;
}

class ConsoleHost final : public tavra::builder::BuildHost {
 public:
  void Log(std::string_view line) override { std::cout << line << '\n' << std::flush; }
  void ReplaceLastLog(std::string_view line) override { Log(line); }
  void Progress(int) override {}
  bool Cancelled() const override { return gCancel != 0; }
};

// A positive integer from the environment, or `fallback`.
long long EnvSize(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value <= 0) throw tavra::builder::BuilderError(std::string(name) + " must be a positive integer");
  return value;
}

constexpr int kUsageExit = 2;

void PrintUsage(std::ostream& out) {
  out << "usage: tavsplit-batch [--tile-size KIB] INPUT.osm.pbf OUTPUT_BASE [WORK_FOLDER]\n"
      << "  --tile-size KIB  cut every tile whose size estimate is above KIB KiB into its four children\n"
      << "                   (the window's \"Choose size tile pbf\"; default " << tavra::builder::kTileSizeDefaultKiB
      << ", 1 to " << tavra::builder::kTileSizeMaxKiB << ")\n"
      << "  The store file is OUTPUT_BASE less a trailing \".osmtile.pbf\", \".osm.pbf\" or \".pbf\", plus "
         "\".osmtile.pbf\".\n"
      << "  Exit codes: 0 the store file was written, 1 failed or cancelled, 2 bad usage.\n";
}

// The tile-size limit of --tile-size, or nothing when the text is not a whole number in range.
std::optional<std::int32_t> ParseTileSize(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > tavra::builder::kTileSizeMaxKiB)
    return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace tavra::builder;
  std::vector<std::string> positional;
  std::int32_t tileSize = kTileSizeDefaultKiB;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return 0;
    }
    if (arg == "--tile-size") {
      const std::optional<std::int32_t> value = i + 1 < argc ? ParseTileSize(argv[i + 1]) : std::nullopt;
      if (!value) {
        std::cerr << "tavsplit-batch: --tile-size needs a whole number of KiB from 1 to " << kTileSizeMaxKiB
                  << (i + 1 < argc ? std::string(", not \"") + argv[i + 1] + "\"" : std::string()) << "\n";
        PrintUsage(std::cerr);
        return kUsageExit;
      }
      tileSize = *value;
      ++i;
      continue;
    }
    positional.emplace_back(arg);
  }
  if (positional.size() < 2 || positional.size() > 3) {
    PrintUsage(std::cerr);
    return kUsageExit;
  }
  try {
    const fs::path root = ProgramRootFromExecutable(CurrentExecutable());
    BuildRequest request;
    request.paths = MakeBuildPaths(root, fs::absolute(positional[0]));
    if (positional.size() == 3) request.paths.RepTmp = ChosenWorkFolder(fs::absolute(positional[2]));
    request.outputBase = fs::absolute(positional[1]);
    request.TailleMaxTileKo = tileSize;
    request.reader.bucketWidth = EnvSize("TAVSPLIT_BUCKET_WIDTH", request.reader.bucketWidth);
    request.reader.widenToLargestNode = std::getenv("TAVSPLIT_BUCKET_WIDTH") == nullptr;
    request.reader.bucketCount = EnvSize("TAVSPLIT_BUCKET_COUNT", request.reader.bucketCount);
    request.reader.blobsPerBatch =
        static_cast<std::size_t>(EnvSize("TAVSPLIT_BATCH_BLOBS", static_cast<long long>(request.reader.blobsPerBatch)));
    if (const char* counts = std::getenv("TAVSPLIT_COUNT_FILES"); counts != nullptr && *counts != '\0')
      request.countFilesOut = fs::absolute(counts);
    std::signal(SIGINT, RequestCancel);
    std::signal(SIGTERM, RequestCancel);
    ConsoleHost host;
    const BuildResult result = RunBuild(request, host);
    if (!result.storeWritten) {
      std::cerr << "tavsplit-batch: cancelled, no store file was written\n";
      return 1;
    }
    std::cerr << "tavsplit-batch: wrote " << result.storeFile.string() << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "tavsplit-batch: " << e.what() << "; no store file was written\n";
    return 1;
  }
}
