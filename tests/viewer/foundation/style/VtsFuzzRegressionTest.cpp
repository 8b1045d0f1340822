// Replays the style-tree inputs kept from fuzzing (tests/data/fuzz/) through
// the fuzz target's body.
#include <gtest/gtest.h>

#include "fuzz/StyleFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"

TEST(VtsFuzzRegression, KeptInputsAreHandled) {
  const auto kept = tavra::test::KeptFuzzInputs();
  const auto found = kept.find("VtsFile");
  ASSERT_NE(found, kept.end()) << "no kept inputs of fuzz_VtsFile";
  EXPECT_GE(found->second.size(), tavra::test::kMinKeptInputsPerTarget);
  for (const auto& input : found->second) {
    SCOPED_TRACE(input.name);
    tavra::fuzz::FuzzVtsFile(input.bytes.data(), input.bytes.size());
  }
}
