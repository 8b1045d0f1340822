// tavsplit-batch INPUT OUTPUT_BASE [WORK_FOLDER]
// Runs the builder's pipeline headless, printing the step log to standard
// output. The store file is OUTPUT_BASE (without a trailing ".osm.pbf" or
// ".pbf") + ".osmtile.pbf"; a relative base, a bare name included, is taken
// from the current folder, as any command line tool takes it. Exit code 0 only when the store file was written,
// 1 on a failed or cancelled run (interrupt or terminate signal: the run stops
// at the next point where it looks), 2 on bad usage.
// Sizes can be injected for checks on small inputs through the environment:
// TAVSPLIT_BUCKET_WIDTH, TAVSPLIT_BUCKET_COUNT, TAVSPLIT_BATCH_BLOBS. A width
// given there is kept as it is; otherwise the node buckets are widened to the
// input's largest node id. TAVSPLIT_COUNT_FILES names a folder that receives
// the run's count files (the rule counts the viewer's start reads).
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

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

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: tavsplit-batch INPUT.osm.pbf OUTPUT_BASE [WORK_FOLDER]\n";
    return 2;
  }
  using namespace tavra::builder;
  try {
    const fs::path root = ProgramRootFromExecutable(CurrentExecutable());
    BuildRequest request;
    request.paths = MakeBuildPaths(root, fs::absolute(argv[1]));
    if (argc == 4) request.paths.RepTmp = ChosenWorkFolder(fs::absolute(argv[3]));
    request.outputBase = fs::absolute(argv[2]);
    request.reader.bucketWidth = EnvSize("TAVSPLIT_BUCKET_WIDTH", request.reader.bucketWidth);
    request.reader.widenToLargestNode = std::getenv("TAVSPLIT_BUCKET_WIDTH") == nullptr;
    request.reader.bucketCount = EnvSize("TAVSPLIT_BUCKET_COUNT", request.reader.bucketCount);
    request.reader.blobsPerBatch =
        static_cast<std::size_t>(EnvSize("TAVSPLIT_BATCH_BLOBS", static_cast<long long>(request.reader.blobsPerBatch)));
    request.checkFreeSpace = true;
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
