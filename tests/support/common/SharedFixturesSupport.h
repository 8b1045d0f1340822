// Inputs that many test processes read and none changes, made once per build
// tree and then shared: ctest runs every test case in a process of its own,
// so a suite's set-up would otherwise make them again for each case.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavra::test {

// The folder test-cache/<name> of the build tree, made by `make` when it is
// missing or older than one of `inputs` (the programs and data it is made
// from). One process makes it while the others wait on a lock file beside it.
// `make` fills a fresh folder and returns "" on success or what went wrong;
// that folder is then renamed into place, so no reader ever sees half of it.
// Throws std::runtime_error with `make`'s message when it fails. Tests must
// not change what the folder holds: they copy what they would change.
std::filesystem::path SharedTestFolder(std::string_view name, const std::vector<std::filesystem::path>& inputs,
                                       const std::function<std::string(const std::filesystem::path& folder)>& make);

// Where this machine keeps a file that is made from shared data by shared
// tools alone (no program of the build), the same for every clone: the
// user's cache folder ($XDG_CACHE_HOME, else ~/.cache) then "tavra-tests",
// the name prefixed with a key of the bytes of `inputs` and of `recipe` (the
// tool's arguments, without paths of the clone). Empty when there is no
// such folder. A test that finds the file there copies it instead of making
// it again; one that made it hands it over with KeepInMachineCache.
std::filesystem::path MachineCachedFile(std::string_view name, const std::vector<std::filesystem::path>& inputs,
                                        std::string_view recipe);

// Copies `made` to `cached` (a MachineCachedFile path) under a temporary
// name, then renames it, so no reader sees half of it. Best effort: a cache
// that cannot be written only means the next clone makes the file again.
void KeepInMachineCache(const std::filesystem::path& made, const std::filesystem::path& cached);

// The store that tavsplit-batch makes of the shared monaco extract, once per
// build tree. TAVRA_TAVSPLIT names another build's tool: the ThreadSanitizer
// runs take the store from an uninstrumented build.
std::filesystem::path MonacoStore();

// The monaco store cut by tavsplit-batch --tile-size into many small tiles
// (kSmallMonacoTileKiB), so that a view of it loads and draws several tiles
// at once; made once per build tree like MonacoStore.
inline constexpr int kSmallMonacoTileKiB = 40;
std::filesystem::path MonacoStoreOfSmallTiles();

// The program root that make-default-style fills from the committed style
// description (StartData/Config/Default.cfg, its factory copy and the feature
// trees' images), made once per build tree; empty when this build has no
// make-default-style. Throws std::runtime_error when the tool fails. Tests
// copy it where they change it.
std::filesystem::path DefaultStyleRoot();

}  // namespace tavra::test
