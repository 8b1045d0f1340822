// Replays the inputs kept from fuzzing (tests/data/fuzz/, at least a few for
// each codec target) and a few hand-made hostile inputs through every codec
// fuzz body: each decoder may refuse an input
// with its exception, never crash or change data on a round trip.
#include <gtest/gtest.h>

#include <vector>

#include "fuzz/PbfFuzzBodies.h"
#include "fuzz/StoreFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void ReplayEverywhere(const Bytes& input) {
  tavra::fuzz::FuzzMessageWalker(input.data(), input.size());
  tavra::fuzz::FuzzPrimitiveBlock(input.data(), input.size());
  tavra::fuzz::FuzzPrimitiveBlockLoLa(input.data(), input.size());
  tavra::fuzz::FuzzBlobFraming(input.data(), input.size());
  tavra::fuzz::FuzzBlobInflate(input.data(), input.size());
  tavra::fuzz::FuzzStoreTile(input.data(), input.size());
  tavra::fuzz::FuzzPackedStoreIndex(input.data(), input.size());
}

}  // namespace

TEST(FuzzRegression, KeptInputsAreHandled) {
  const auto kept = tavra::test::KeptFuzzInputs();
  for (const char* target : {"MessageWalker", "PrimitiveBlock", "PrimitiveBlockLoLa", "BlobFraming", "BlobInflate",
                             "StoreTile", "PackedStoreIndex"}) {
    const auto found = kept.find(target);
    EXPECT_GE(found == kept.end() ? 0 : found->second.size(), tavra::test::kMinKeptInputsPerTarget)
        << "kept inputs of fuzz_" << target;
  }
  int replayed = 0;
  for (const auto& [target, inputs] : kept) {
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.name);
      ReplayEverywhere(input.bytes);
      ++replayed;
    }
  }
  RecordProperty("replayed", replayed);
}

TEST(FuzzRegression, HostileInputsAreHandled) {
  const Bytes cases[] = {
      {},
      {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},        // group of 4 GiB
      {0x12, 0x04, 0x1A, 0x02, 0x42, 0x05},        // way whose refs pass the end
      {0x12, 0x03, 0x22, 0x01, 0x52},              // relation types cut short
      {0x12, 0x05, 0x22, 0x03, 0x52, 0x01, 0x07},  // member type 7
      {0x12, 0x04, 0x12, 0x02, 0x0A, 0x00},        // dense nodes with an empty id field
      {0x0A, 0x02, 0x0A, 0x80},                    // string table entry length cut short
      {0x00, 0x00, 0x00, 0x02, 0x18, 0x7F},        // framing: blob size 127 after a 2-byte header
      {0xFF, 0xFF, 0xFF, 0xFF},                    // framing: header of 4 GiB
      Bytes(40, 0xFF),                             // endless continuation bits
  };
  for (const Bytes& input : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    ReplayEverywhere(input);
  }
}
