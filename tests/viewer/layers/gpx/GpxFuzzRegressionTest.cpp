// Replays the GPX inputs kept from fuzzing (tests/data/fuzz/) through the fuzz
// target's body: the reader reads each strictly and leniently without a crash.
#include <gtest/gtest.h>

#include "fuzz/GpxFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"

TEST(GpxFuzzRegression, KeptInputsAreHandled) {
  const auto kept = tavra::test::KeptFuzzInputs();
  const auto found = kept.find("GpxReader");
  ASSERT_NE(found, kept.end()) << "no kept inputs of fuzz_GpxReader";
  EXPECT_GE(found->second.size(), tavra::test::kMinKeptInputsPerTarget);
  for (const auto& input : found->second) {
    SCOPED_TRACE(input.name);
    tavra::fuzz::FuzzGpxReader(input.bytes.data(), input.bytes.size());
  }
}
