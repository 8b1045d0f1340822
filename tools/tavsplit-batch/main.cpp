// tavsplit-batch [--tile-size KIB] INPUT OUTPUT_BASE [WORK_FOLDER]
// Runs the builder's pipeline headless, printing the step log to standard
// output; --help says how. The store file is OUTPUT_BASE (without a trailing
// ".osmtile.pbf", ".osm.pbf" or ".pbf") + ".osmtile.pbf"; a relative base, a
// bare name included, is taken from the current folder, as any command line
// tool takes it. --tile-size is the window's "Choose size tile pbf": a tile
// whose size estimate is above KIB KiB is cut into its four children (default
// 2000, 1 to 10000). Exit codes in kHelp.
// Sizes can be injected for checks on small inputs through the environment:
// TAVSPLIT_BUCKET_WIDTH, TAVSPLIT_BUCKET_COUNT, TAVSPLIT_BATCH_BLOBS. A width
// given there is kept as it is; otherwise the node buckets are widened to the
// input's largest node id. TAVSPLIT_MEMORY_MB bounds the memory of the blocks
// being read at once. TAVSPLIT_COUNT_FILES names a folder that receives
// the run's count files (the rule counts the viewer's start reads). The
// work folder (TMP/pbfTile below the program root by default) is deleted
// when the run ends, also when it fails, and so is the folder above it when
// the run made it.
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/BuildHost.h"
#include "builder/BuildPipeline.h"
#include "builder/workfiles/WorkFiles.h"
#include "platform/OwnedFolder.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = "usage: tavsplit-batch [--tile-size KIB] INPUT.osm.pbf OUTPUT_BASE [WORK_FOLDER]\n";
constexpr const char* kHelp =
    "Builds the store file OUTPUT_BASE.osmtile.pbf from a standard .osm.pbf file sorted by type then id\n"
    "(OUTPUT_BASE less a trailing \".osmtile.pbf\", \".osm.pbf\" or \".pbf\").\n"
    "--tile-size KIB: cut every tile whose size estimate is above KIB KiB into its four children\n"
    "(the window's \"Choose size tile pbf\"; default 2000, 1 to 10000).\n"
    "WORK_FOLDER: where the work files go (in its subfolder PBFStandardImport), else TMP/pbfTile below the\n"
    "program root; one run at a time per work folder, and neither the input nor the output may lie in it.\n"
    "Environment: TAVSPLIT_MEMORY_MB, the memory for the blocks read at once (default: a quarter of the\n"
    "machine's memory).\n"
    "Exit codes: 0 the store file was written; 1 the run failed or was cancelled; 2 bad usage;\n"
    "5 damaged input (the input is not a sound, sorted .osm.pbf file).\n";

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

// A positive integer up to `largest` from the environment, or `fallback`.
long long EnvSize(const char* name, long long fallback, long long largest = std::numeric_limits<long long>::max()) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || errno == ERANGE || value <= 0 || value > largest)
    throw tavra::builder::BuilderError(std::string(name) + " must be a whole number from 1 to " +
                                       std::to_string(largest) + ", not \"" + text + "\"");
  return value;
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
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded) {
      positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {  // what follows is a file name, even when it starts with "-"
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << kHelp;
      return kExitWritten;
    }
    if (arg == "--tile-size") {
      const std::optional<std::int32_t> value = i + 1 < argc ? ParseTileSize(argv[i + 1]) : std::nullopt;
      if (!value) {
        std::cerr << "tavsplit-batch: --tile-size needs a whole number of KiB from 1 to " << kTileSizeMaxKiB
                  << (i + 1 < argc ? std::string(", not \"") + argv[i + 1] + "\"" : std::string()) << "\n"
                  << kUsage;
        return kExitUsage;
      }
      tileSize = *value;
      ++i;
      continue;
    }
    positional.emplace_back(arg);
  }
  if (positional.size() < 2 || positional.size() > 3) {
    std::cerr << kUsage;
    return kExitUsage;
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
    constexpr long long kMiB = 1 << 20;
    request.reader.memoryBudgetBytes =
        EnvSize("TAVSPLIT_MEMORY_MB", DefaultReadingMemoryBudget() / kMiB, kMiB * kMiB) * kMiB;
    request.checkFreeSpace = true;
    if (const char* counts = std::getenv("TAVSPLIT_COUNT_FILES"); counts != nullptr && *counts != '\0')
      request.countFilesOut = fs::absolute(counts);
    std::signal(SIGINT, RequestCancel);
    std::signal(SIGTERM, RequestCancel);
    ConsoleHost host;
    // The work folder goes when the run ends, failed or not, and the folder
    // above it when this run made it; never while it holds the input or the
    // store file (which the run refuses to find there: they are the user's).
    const tavra::platform::WorkFolderTidy tidy(
        request.paths.RepTmp, request.paths.RepTmp.parent_path(), tavra::platform::WorkFolderTidy::Folder::Remove,
        {request.paths.FichierImport, StoreFilePath(request.paths.RepSortie, request.outputBase)});
    const BuildResult result = RunBuild(request, host);
    if (!result.storeWritten) {
      std::cerr << "tavsplit-batch: cancelled, no store file was written\n";
      return kExitFailed;
    }
    std::cerr << "tavsplit-batch: wrote " << result.storeFile.string() << '\n';
    return kExitWritten;
  } catch (const std::exception& e) {
    std::cerr << "tavsplit-batch: " << e.what() << "; no store file was written\n";
    return tavra::IsDamagedInput(e) ? tavra::kExitDamagedInput : kExitFailed;
  }
}
