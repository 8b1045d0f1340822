/*
 * Loads the files of the fuzz data folder into memory and groups them by the part of their name
 * before the first dash.
 */
#include "support/common/FuzzInputSupport.h"
#include "support/paths/BuildTreePaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavra::test {

std::map<std::string, std::vector<KeptInput>> KeptFuzzInputs() {
  const std::filesystem::path folder = std::filesystem::path(::tavra::test::TestDataDir()) / "fuzz";
  std::map<std::string, std::vector<KeptInput>> byTarget;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::size_t dash = name.find('-');
    if (!entry.is_regular_file() || entry.path().extension() == ".md" || dash == std::string::npos) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    KeptInput input{name, {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}};
    // With "Foo-1a2b" the group is "Foo". `name` was copied into the input, so it is still intact
    // here.
    byTarget[name.substr(0, dash)].push_back(std::move(input));
  }
  // Directory iteration has no specified order; sorting makes replays run in the same order
  // everywhere.
  for (auto& [target, inputs] : byTarget) {
    std::sort(inputs.begin(), inputs.end(), [](const KeptInput& a, const KeptInput& b) { return a.name < b.name; });
  }
  return byTarget;
}

}  // namespace tavra::test
