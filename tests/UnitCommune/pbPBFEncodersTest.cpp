#include "UnitCommune/pbPBFEncoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/UnitCommune/StoreFixtureSupport.h"

namespace tavra::pbf {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(pbPBFEncoders, BareWayIsItsIdAndAnEmptyInfo) {
  TWayRecord way;
  way.Id = 5;
  way.Info.Version = 0;
  EXPECT_EQ(EncodeToBytes(way, EncodeWayData), (Bytes{0x08, 0x05, 0x22, 0x00}));
  way.Refs = {3, -1};
  way.Keys = {2};
  way.Vals = {3};
  EXPECT_EQ(EncodeToBytes(way, EncodeWayData),
            (Bytes{0x08, 0x05, 0x12, 0x01, 0x02, 0x1A, 0x01, 0x03, 0x22, 0x00, 0x42, 0x02, 0x06, 0x01}));
  // Counting with size 0 gives exactly what the length prefix announces.
  Bytes framed(64);
  const std::int32_t n = EncodeMessage<EncodeWayData>(framed.data(), 64, way);
  EXPECT_EQ(framed[0], EncodeWayData(nullptr, 0, way));
  EXPECT_EQ(n, framed[0] + 1);
}

TEST(pbPBFEncoders, InfoWritesOnlyItsNonZeroFieldsAndNeverVisible) {
  TInfoRecord info;
  info.Version = 0;
  info.Visible = true;
  EXPECT_TRUE(EncodeToBytes(info, EncodeInfoData).empty());
  info.Version = 2;
  info.Uid = 1;
  EXPECT_EQ(EncodeToBytes(info, EncodeInfoData), (Bytes{0x08, 0x02, 0x20, 0x01}));
}

TEST(pbPBFEncoders, BlockAndGroupFieldsFollowTheirRules) {
  TPrimitiveBlockRecord block;
  block.Stringtable.S = {{}, {'a'}};
  TPrimitiveGroupRecord group;
  group.Dense.Lat = {1};  // no ids: no dense field at all
  block.Primitivegroup.push_back(group);
  const Bytes bytes = EncodeToBytes(block, EncodePrimitiveBlockData);
  // string table, an empty group, granularity 100 (field 17), date granularity 1000 (field 18).
  EXPECT_EQ(bytes,
            (Bytes{0x0A, 0x05, 0x0A, 0x00, 0x0A, 0x01, 'a', 0x12, 0x00, 0x88, 0x01, 0x64, 0x90, 0x01, 0xE8, 0x07}));
  group.Dense.Id = {7};
  group.Dense.Lon = {2};
  group.Dense.KeysVals = {0};
  group.Dense.Denseinfo.Version = {1};  // never written
  EXPECT_EQ(EncodeToBytes(group, EncodePrimitiveGroupData),
            (Bytes{0x12, 0x0C, 0x0A, 0x01, 0x0E, 0x42, 0x01, 0x02, 0x4A, 0x01, 0x04, 0x52, 0x01, 0x00}));
  EXPECT_EQ(EncodeToBytes(group, EncodePrimitiveGroupData), EncodeToBytes(group, EncodePrimitiveGroupData));
}

// A length-prefixed message inside another is measured by the outer one's
// measuring pass without room, and its length written in front of it in the
// writing pass. Around the sizes where that length takes one byte more (127
// and 128, 16383 and 16384), a way in a group in a block is written as
// measured, each length in front of what follows it.
TEST(pbPBFEncoders, NestedLengthsAroundTheVarIntSteps) {
  for (const std::size_t first : {std::size_t{112}, std::size_t{16368}}) {
    for (std::size_t refs = first; refs < first + 24; ++refs) {
      SCOPED_TRACE(std::to_string(refs) + " references");
      TWayRecord way;
      way.Id = 9;
      way.Refs.assign(refs, 1);
      TPrimitiveGroupRecord group;
      group.Ways.push_back(way);
      group.ComptWays = 1;
      const Bytes groupBytes = store_fixture::LengthDelimitedField(3, EncodeToBytes(way, EncodeWayData));
      EXPECT_EQ(EncodeToBytes(group, EncodePrimitiveGroupData), groupBytes);
      TPrimitiveBlockRecord block;
      block.Primitivegroup.push_back(group);
      const Bytes blockBytes = EncodeToBytes(block, EncodePrimitiveBlockData);
      const Bytes groupField = store_fixture::LengthDelimitedField(2, groupBytes);
      // an empty string table, the group, then the granularities
      ASSERT_GE(blockBytes.size(), groupField.size() + 2);
      EXPECT_TRUE(std::equal(groupField.begin(), groupField.end(), blockBytes.begin() + 2));
      EXPECT_EQ(blockBytes.size(), 2 + groupField.size() + 7);
    }
  }
}

}  // namespace
}  // namespace tavra::pbf
