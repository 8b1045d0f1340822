// Store messages: way with its own coordinates, its group and block; written
// forms, field order, round trips and the decoders' array cutting.
#include "UnitCommune/Pbf_LoLa.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/UnitCommune/CodecTestSupport.h"

using namespace tavra::pbf;

namespace {

using codec_test::Bytes;
using codec_test::Encode;
using codec_test::FieldNumbers;

TWayLoLaRecord SampleWay(std::int64_t id) {
  TWayLoLaRecord way;
  way.Id = id;
  way.Keys = {1};
  way.Vals = {2};
  way.LolaBis = {{0, 5}, {-1, 1}, {120000, -7}};
  way.Refs = {1, 0, 0};
  way.LineFeature = {4};
  way.AreaFeature = {5, 6};
  way.SpecialFeatures = 9;
  return way;
}

}  // namespace

TEST(StoreWay, WrittenForms) {
  // A way never filled: field 1 with id 0 and nothing else.
  TWayLoLaRecord empty;
  EXPECT_EQ(Encode(EncodeWayLoLaData, empty), (Bytes{0x08, 0x00}));

  // Field 15 comes before 10.
  EXPECT_EQ(FieldNumbers(Encode(EncodeWayLoLaData, SampleWay(3))),
            (std::vector<std::int32_t>{1, 2, 3, 8, 15, 10, 11, 12}));

  // Single vertex with tags: one flag, one pair, and only the set feature fields.
  TWayLoLaRecord single;
  single.Id = 8;
  single.Keys = {1};
  single.Vals = {2};
  single.Refs = {1};
  single.LolaBis = {{-1, 1}};
  single.AreaFeature = {3};
  const Bytes bytes = Encode(EncodeWayLoLaData, single);
  EXPECT_EQ(FieldNumbers(bytes), (std::vector<std::int32_t>{1, 2, 3, 8, 15, 11}));

  // The pair (-1, 1) is the varints 0x01 0x02.
  TDynArrayLoLaRecord pair{{-1, 1}};
  EXPECT_EQ(Encode([](std::uint8_t* p, std::int32_t n,
                      const TDynArrayLoLaRecord& r) { return WriteFieldPackedLoLa(p, n, 15, r); },
                   pair),
            (Bytes{0x7A, 0x02, 0x01, 0x02}));
}

TEST(StoreWay, RoundTripAndPackedPairs) {
  const TWayLoLaRecord way = SampleWay(-4);
  const Bytes bytes = Encode(EncodeWayLoLaData, way);
  TWayLoLaRecord back;
  DecodeWayLoLa(ViewOfBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())), back);
  EXPECT_EQ(back, way);

  // Three one-byte varints: two pairs, the second with Lat 0.
  const Bytes odd{0x02, 0x04, 0x06};
  TDynArrayLoLaRecord pairs{{9, 9}, {9, 9}, {9, 9}};
  DecodePackedLoLa(ViewOfBuffer(odd.data(), 3), pairs);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].Lon, 1);
  EXPECT_EQ(pairs[0].Lat, 2);
  EXPECT_EQ(pairs[1].Lon, 3);
  EXPECT_EQ(pairs[1].Lat, 0);

  // No field 15: empty LolaBis; an element decode clears what the record held.
  TWayLoLaRecord element = SampleWay(1);
  const Bytes idOnly{0x08, 0x05};
  DecodeWayLoLaElement(ViewOfBuffer(idOnly.data(), 2), element);
  EXPECT_EQ(element.Id, 5);
  EXPECT_TRUE(element.LolaBis.empty());
  EXPECT_TRUE(element.Keys.empty());
  // InitWayLoLa releases a way whole.
  InitWayLoLa(element);
  EXPECT_EQ(element, TWayLoLaRecord{});
}

TEST(StoreBlock, WrittenFormsAndFieldOrder) {
  TPrimitiveBlockLoLaRecord block;
  block.PrimitivegroupLoLa.emplace_back();
  EXPECT_EQ(FieldNumbers(Encode(EncodePrimitiveBlockLoLaData, block)), (std::vector<std::int32_t>{1, 2, 17, 18}));
  block.LatOffset = 5;
  block.LonOffset = -5;
  EXPECT_EQ(FieldNumbers(Encode(EncodePrimitiveBlockLoLaData, block)),
            (std::vector<std::int32_t>{1, 2, 17, 19, 20, 18}));

  // No dense field while Dense.Id is empty, whatever the other dense arrays hold.
  TPrimitiveGroupLoLaRecord group;
  group.Dense.Lat = {1};
  group.Dense.KeysVals = {0};
  EXPECT_TRUE(Encode(EncodePrimitiveGroupLoLaData, group).empty());
  group.Dense.Id = {1};
  EXPECT_EQ(FieldNumbers(Encode(EncodePrimitiveGroupLoLaData, group)), (std::vector<std::int32_t>{2}));
}

TEST(StoreBlock, RoundTripCutsArraysToTheirCounts) {
  TPrimitiveBlockLoLaRecord block;
  block.Stringtable.S = {{}, {'h', 'i', 'g', 'h', 'w', 'a', 'y'}, {'r', 'o', 'a', 'd'}};
  TPrimitiveGroupLoLaRecord& group = block.PrimitivegroupLoLa.emplace_back();
  TNodeRecord node;
  node.Id = 10;
  node.Lat = 437000000;
  node.Lon = 74000000;
  node.NodeFeature = {1};
  group.Nodes = {node};
  for (int i = 0; i < 2500; ++i) group.Wayslola.push_back(SampleWay(i));
  TRelationRecord relation;
  relation.Id = 99;
  relation.Memids = {static_cast<std::int64_t>(1) << 32};
  relation.Types = {TMemberType::membertypeWAY};
  relation.RolesSid = {2};
  group.Relations = {relation};
  group.Changesets = {{5}};

  const Bytes bytes = Encode(EncodePrimitiveBlockLoLaData, block);
  TPrimitiveBlockLoLaRecord back;
  DecodePrimitiveBlockLoLa(ViewOfBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())), back);
  ASSERT_EQ(back.PrimitivegroupLoLa.size(), 1u);
  const TPrimitiveGroupLoLaRecord& g = back.PrimitivegroupLoLa[0];
  EXPECT_EQ(g.Wayslola.size(), 2500u);
  EXPECT_EQ(g.ComptWays, 2500);
  EXPECT_EQ(g.ComptNodes, 1);
  EXPECT_EQ(g.Nodes.size(), 1u);
  EXPECT_TRUE(g.XNodes && g.XWays && g.XRelations && g.XChangeSet);
  EXPECT_FALSE(g.XNodesDense);
  // Flags and counts aside, the block comes back as written.
  TPrimitiveBlockLoLaRecord expected = block;
  TPrimitiveGroupLoLaRecord& e = expected.PrimitivegroupLoLa[0];
  e.XNodes = e.XWays = e.XRelations = e.XChangeSet = true;
  e.ComptNodes = 1;
  e.ComptWays = 2500;
  e.ComptRelations = 1;
  EXPECT_EQ(back, expected);

  FinalizePrimitiveBlockLoLa(back);
  EXPECT_TRUE(back.PrimitivegroupLoLa.empty());
  EXPECT_EQ(back.Granularity, 100);
}

TEST(StoreBlock, MeasuredAndWrittenSizesAgreeUnderPressure) {
  // A buffer one byte short writes nothing past its end, and the two-pass
  // group encoder still reports the full size.
  TPrimitiveGroupLoLaRecord group;
  group.Wayslola = {SampleWay(1), SampleWay(2)};
  const std::int32_t n = EncodeMessage<EncodePrimitiveGroupLoLaData>(nullptr, 0, group);
  Bytes buffer(static_cast<std::size_t>(n), 0xEE);
  EXPECT_EQ(EncodeMessage<EncodePrimitiveGroupLoLaData>(buffer.data(), n - 1, group), n);
  EXPECT_EQ(buffer.back(), 0xEE);
}
