// Makes one of the build tree's shared test inputs (SharedFixturesSupport.h)
// ahead of the tests that read it: ctest runs this as the set-up of their
// fixture, so the tests wait in ctest's queue while other tests use the cores,
// instead of holding a slot each while one of them makes the input.
//   make-shared-input monaco-store | monaco-store-small-tiles
// Exits with 0 when the input is ready or when monaco is missing (the tests
// then say so themselves), 1 when making it failed, 2 on a wrong argument.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "support/common/SharedFixturesSupport.h"
#include "support/paths/BuildTreePaths.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string_view name = argc == 2 ? std::string_view(argv[1]) : std::string_view();
  if (name != "monaco-store" && name != "monaco-store-small-tiles") {
    std::cerr << "usage: make-shared-input monaco-store | monaco-store-small-tiles\n";
    return 2;
  }
  const fs::path monaco = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!fs::exists(monaco)) {
    std::cout << monaco.string() << " is missing: the tests that read " << name << " report it\n";
    return 0;
  }
  try {
    const fs::path made = name == "monaco-store" ? tavra::test::MonacoStore() : tavra::test::MonacoStoreOfSmallTiles();
    std::cout << name << ": " << made.string() << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
