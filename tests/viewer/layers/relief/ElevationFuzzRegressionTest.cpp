// Replays the elevation inputs kept from fuzzing (tests/data/fuzz/) through
// the fuzz target's body.
#include <gtest/gtest.h>

#include "fuzz/ReliefFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"

TEST(ElevationFuzzRegression, KeptInputsAreHandled) {
  const auto kept = tavra::test::KeptFuzzInputs();
  const auto found = kept.find("ElevationTile");
  ASSERT_NE(found, kept.end()) << "no kept inputs of fuzz_ElevationTile";
  EXPECT_GE(found->second.size(), tavra::test::kMinKeptInputsPerTarget);
  for (const auto& input : found->second) {
    SCOPED_TRACE(input.name);
    tavra::fuzz::FuzzElevationTile(input.bytes.data(), input.bytes.size());
  }
}

TEST(ElevationFuzzRegression, KeptReliefFileInputsAreHandled) {
  // Small base relief files (tiles with one and two leading blocks) and a coast file.
  const auto kept = tavra::test::KeptFuzzInputs();
  const auto found = kept.find("ElevationFiles");
  ASSERT_NE(found, kept.end()) << "no kept inputs of fuzz_ElevationFiles";
  EXPECT_GE(found->second.size(), tavra::test::kMinKeptInputsPerTarget);
  for (const auto& input : found->second) {
    SCOPED_TRACE(input.name);
    tavra::fuzz::FuzzReliefFiles(input.bytes.data(), input.bytes.size());
  }
}
