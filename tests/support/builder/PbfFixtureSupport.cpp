/*
 * Writes fixture bytes to disk and hands out work folders that start empty and disappear at
 * program exit. FreshFolder registers what it creates with one process-wide sweeper, whose
 * destructor does the removing.
 */
#include "support/builder/PbfFixtureSupport.h"

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tavra::builder::test {

void WriteFixture(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

namespace {

// The folders FreshFolder made, removed when the program ends.
class FolderSweeper {
 public:
  ~FolderSweeper() {
    for (const std::filesystem::path& folder : folders_) {
      // The error_code form keeps a failed removal from throwing out of a destructor, which would
      // end the program.
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }
  void Add(const std::filesystem::path& folder) {
    const std::lock_guard lock(mutex_);
    folders_.push_back(folder);
  }

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> folders_;
};

FolderSweeper& Sweeper() {
  static FolderSweeper sweeper;
  return sweeper;
}

}  // namespace

std::filesystem::path FreshFolder(const std::string& name) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("tavra-builder-" + std::to_string(::getpid()) + "-" + name);
  // Process ids get reused, so leftovers of an earlier run may sit here; a second call with the
  // same name also empties the first folder.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  Sweeper().Add(folder);
  return folder;
}

}  // namespace tavra::builder::test
