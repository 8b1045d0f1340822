// Where the tests and benchmarks find the checkout, the build tree, the real
// inputs beside the checkout and the programs of the build. The values live
// in one source generated per build tree, so the test and benchmark sources
// themselves name no folder and compile alike in every checkout.
#pragma once

#include <string_view>

namespace tavra::test {

const char* SourceDir();     // the checkout
const char* TestDataDir();   // the checkout's tests/data
const char* SharedDir();     // the shared folder beside the checkout (real OSM inputs and tools)
const char* BuildDir();      // the build tree
const char* BuildRootDir();  // the program root of the build tree (its PRG folder holds the programs)

// The file of the program or test helper target `name` of this build, or ""
// when this build does not make it (a build without the windows, say).
const char* BuiltProgram(std::string_view name);

}  // namespace tavra::test
