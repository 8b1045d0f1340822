/*
 * Makes costly test inputs once and hands out their paths, at two levels. SharedTestFolder works
 * in the build tree: it compares times, takes a lock, lets a callback fill a work folder and
 * renames that into place; the monaco stores and the default style are such callbacks with their
 * inputs. MachineCachedFile and KeepInMachineCache work across clones: there the file name carries
 * a hash of the contents, so a changed input leads to another name and no times are compared. Both
 * levels finish with a rename inside one folder, which shows other processes a whole result.
 */
#include "support/common/SharedFixturesSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::test {

namespace fs = std::filesystem;

namespace {

// Holds an exclusive lock on a file for its life: the processes that need one
// shared input wait for the one that makes it instead of each making it too.
class FileLock {
 public:
  // O_CLOEXEC keeps the descriptor out of the tools that run while the lock is held; a child that
  // inherited it would hold the lock until it closed it too.
  explicit FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open the lock " + file.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot lock " + file.string());
    }
  }
  // Closing the descriptor drops the lock, and the kernel does the same when the process dies. The
  // lock file itself stays for the next process.
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// True when `folder` exists and is at least as new as every input.
bool Fresh(const fs::path& folder, const std::vector<fs::path>& inputs) {
  std::error_code error;
  const auto made = fs::last_write_time(folder, error);
  if (error) return false;
  for (const fs::path& input : inputs) {
    const auto changed = fs::last_write_time(input, error);
    // An input whose time cannot be read counts as changed, so the folder is made again. Equal
    // times count as fresh.
    if (error || changed > made) return false;
  }
  return true;
}

// FNV-1a over bytes, continuing from `hash`.
std::uint64_t Fnv1a(std::uint64_t hash, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // The cast matters where char is signed: byte 0x80 would otherwise extend to
    // 0xffffffffffffff80 and flip the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

fs::path MachineCachedFile(std::string_view name, const std::vector<fs::path>& inputs, std::string_view recipe) {
  fs::path root;
  // A relative or empty XDG_CACHE_HOME is passed over and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') {
    root = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    root = fs::path(home) / ".cache";
  } else {
    return {};
  }
  std::uint64_t key = 0xcbf29ce484222325ULL;
  std::array<char, 1 << 16> buffer{};
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) return {};
    // The last, short read sets the fail state but still has bytes to hash. A file of 70,000 bytes
    // gives 65,536, then 4,464, then 0, which ends the loop.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
      key = Fnv1a(key, buffer.data(), static_cast<std::size_t>(in.gcount()));
    // The zero byte marks where an input ends: without it the inputs "ab", "c" and "a", "bc" would
    // give the same key.
    key = Fnv1a(key, "\0", 1);
  }
  key = Fnv1a(key, recipe.data(), recipe.size());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  return root / "tavra-tests" / (std::string(hex) + "-" + std::string(name));
}

void KeepInMachineCache(const fs::path& made, const fs::path& cached) {
  if (cached.empty()) return;
  std::error_code error;
  fs::create_directories(cached.parent_path(), error);
  if (error) return;
  // The partial file lies beside its target because a rename cannot cross file systems, and the
  // process id keeps two writers apart.
  const fs::path partial =
      cached.parent_path() / ("partial-" + std::to_string(::getpid()) + "-" + cached.filename().string());
  fs::copy_file(made, partial, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(partial, cached, error);
  if (error) fs::remove(partial, error);
}

fs::path SharedTestFolder(std::string_view name, const std::vector<fs::path>& inputs,
                          const std::function<std::string(const fs::path& folder)>& make) {
  const fs::path cache = fs::path(BuildDir()) / "test-cache";
  const fs::path folder = cache / name;
  // A folder that is up to date is returned without touching the lock.
  if (Fresh(folder, inputs)) return folder;
  fs::create_directories(cache);
  const FileLock lock(cache / (std::string(name) + ".lock"));
  if (Fresh(folder, inputs)) return folder;  // made by the process that held the lock
  const std::string unique = std::string(name) + ".part-" + std::to_string(::getpid());
  const fs::path work = cache / unique;
  // A killed process that had the same id may have left a work folder behind.
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string failure = make(work);
  if (!failure.empty()) {
    fs::remove_all(work);
    throw std::runtime_error("the shared test input " + std::string(name) + " could not be made: " + failure);
  }
  // A rename cannot replace a folder that holds files, so the old one has to go first. A caller
  // that arrives between the two renames finds no folder and waits for the lock.
  if (fs::exists(folder) && !Fresh(folder, inputs)) {
    // Older than its inputs: moved aside first, so a reader never sees half of it gone.
    const fs::path stale = cache / (std::string(name) + ".stale-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::rename(folder, stale, ignored);
    fs::remove_all(stale, ignored);
  }
  fs::rename(work, folder);
  return folder;
}

namespace {

// The monaco store made with the tile-size option `options` (empty: the default) into test-cache/<name>.
fs::path MonacoStoreIn(std::string_view name, const std::string& options) {
  const char* other = std::getenv("TAVRA_TAVSPLIT");
  const fs::path tavsplitBatch =
      other != nullptr && *other != '\0' ? fs::path(other) : fs::path(BuiltProgram("tavsplit-batch"));
  const fs::path input = fs::path(SharedDir()) / "data" / "monaco.osm.pbf";
  // The tool counts as an input beside the extract, so a rebuilt tool makes the store anew.
  const fs::path folder = SharedTestFolder(name, {input, tavsplitBatch}, [&](const fs::path& work) {
    const ToolRun run = RunToolCommand(ShellQuoted(tavsplitBatch) + " " + options + ShellQuoted(input) + " " +
                                       ShellQuoted(work / "monaco") + " " + ShellQuoted(work / "tmp"));
    fs::remove_all(work / "tmp");
    return run.exitCode == 0 ? std::string() : "tavsplit-batch failed on monaco: " + run.out;
  });
  return folder / "monaco.osmtile.pbf";
}

}  // namespace

fs::path MonacoStore() {
  return MonacoStoreIn("monaco-store", "");
}

fs::path MonacoStoreOfSmallTiles() {
  // The trailing space separates the option from the input path, which MonacoStoreIn appends
  // directly.
  return MonacoStoreIn("monaco-store-small-tiles", "--tile-size " + std::to_string(kSmallMonacoTileKiB) + " ");
}

fs::path DefaultStyleRoot() {
  const fs::path tool = BuiltProgram("make-default-style");
  if (tool.empty()) return {};
  // The tool reads the description from the checkout when it runs.
  const fs::path description = fs::path(SourceDir()) / "tools" / "make-default-style" / "default.style";
  return SharedTestFolder("default-style", {tool, description}, [&](const fs::path& folder) {
    const ToolRun run = RunToolCommand(ShellQuoted(tool) + " " + ShellQuoted(folder));
    return run.exitCode == 0 ? std::string() : "make-default-style failed: " + run.out;
  });
}

}  // namespace tavra::test
