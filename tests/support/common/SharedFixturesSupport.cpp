#include "support/common/SharedFixturesSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::test {

namespace fs = std::filesystem;

namespace {

// True when `folder` exists and is at least as new as every input.
bool Fresh(const fs::path& folder, const std::vector<fs::path>& inputs) {
  std::error_code error;
  const auto made = fs::last_write_time(folder, error);
  if (error) return false;
  for (const fs::path& input : inputs) {
    const auto changed = fs::last_write_time(input, error);
    if (error || changed > made) return false;
  }
  return true;
}

}  // namespace

fs::path SharedTestFolder(std::string_view name, const std::vector<fs::path>& inputs,
                          const std::function<std::string(const fs::path& folder)>& make) {
  const fs::path cache = fs::path(BuildDir()) / "test-cache";
  const fs::path folder = cache / name;
  if (Fresh(folder, inputs)) return folder;
  const std::string unique = std::string(name) + ".part-" + std::to_string(::getpid());
  const fs::path work = cache / unique;
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string failure = make(work);
  if (!failure.empty()) {
    fs::remove_all(work);
    throw std::runtime_error("the shared test input " + std::string(name) + " could not be made: " + failure);
  }
  if (fs::exists(folder) && !Fresh(folder, inputs)) {
    // Older than its inputs: moved aside first, so a reader never sees half of it gone.
    const fs::path stale = cache / (std::string(name) + ".stale-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::rename(folder, stale, ignored);
    fs::remove_all(stale, ignored);
  }
  std::error_code raced;
  fs::rename(work, folder, raced);  // fails when another process was first: its folder is kept
  if (raced) fs::remove_all(work);
  return folder;
}

fs::path MonacoStore() {
  const char* other = std::getenv("TAVRA_TAVSPLIT");
  const fs::path tavsplitBatch =
      other != nullptr && *other != '\0' ? fs::path(other) : fs::path(BuiltProgram("tavsplit-batch"));
  const fs::path input = fs::path(SharedDir()) / "data" / "monaco.osm.pbf";
  const fs::path folder = SharedTestFolder("monaco-store", {input, tavsplitBatch}, [&](const fs::path& work) {
    const ToolRun run = RunToolCommand(ShellQuoted(tavsplitBatch) + " " + ShellQuoted(input) + " " +
                                       ShellQuoted(work / "monaco") + " " + ShellQuoted(work / "tmp"));
    fs::remove_all(work / "tmp");
    return run.exitCode == 0 ? std::string() : "tavsplit-batch failed on monaco: " + run.out;
  });
  return folder / "monaco.osmtile.pbf";
}

}  // namespace tavra::test
