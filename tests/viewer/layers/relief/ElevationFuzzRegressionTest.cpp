// Replays the elevation inputs kept from fuzzing (tests/data/fuzz/) through
// the fuzz targets' bodies: single tiles and blocks, and the relief files
// (small base relief files whose tiles have one or two leading blocks, and a
// coast file).
#include <gtest/gtest.h>

#include "fuzz/ReliefFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"

TEST(ElevationFuzzRegression, KeptInputsAreHandled) {
  const auto kept = tavra::test::KeptFuzzInputs();
  struct Target {
    const char* name;
    void (*body)(const std::uint8_t*, std::size_t);
  };
  for (const Target& target : {Target{"ElevationTile", &tavra::fuzz::FuzzElevationTile},
                               Target{"ElevationFiles", &tavra::fuzz::FuzzReliefFiles}}) {
    const auto found = kept.find(target.name);
    ASSERT_NE(found, kept.end()) << "no kept inputs of fuzz_" << target.name;
    EXPECT_GE(found->second.size(), tavra::test::kMinKeptInputsPerTarget) << target.name;
    for (const auto& input : found->second) {
      SCOPED_TRACE(input.name);
      target.body(input.bytes.data(), input.bytes.size());
    }
  }
}
