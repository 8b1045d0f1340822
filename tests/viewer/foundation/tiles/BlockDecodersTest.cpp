/*
 * Checks the decoders that turn protobuf bytes into texts, ways, blocks and header records, and
 * the check of a relation's member references. Small payloads are spelled out by hand to reach
 * edge cases; the large block is made by the encoders, called once for the size and once to fill
 * the buffer. Records are put through their Init function before a decoder first writes to them.
 */
#include "viewer/foundation/tiles/BlockDecoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavra::viewer;
using namespace tavra::pbf;

namespace {

// A literal turned into a string_view ends at its first zero, so the entries with a zero inside
// are given as byte lists instead.
TByteArray ByteArrayOf(std::string_view s) {
  return TByteArray(s.begin(), s.end());
}

// A payload of one packed field `field` holding `values` as raw varint bytes.
std::vector<std::uint8_t> Field(std::int32_t field, const std::vector<std::uint8_t>& payload) {
  // The tag is the field number shifted by three plus wire type 2, length-delimited; field 15
  // gives 122. Tag and length take one byte each, so the field must be at most 15 and the payload
  // shorter than 128 bytes.
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>((field << 3) | 2));
  out.push_back(static_cast<std::uint8_t>(payload.size()));
  for (const std::uint8_t b : payload) out.push_back(b);
  return out;
}

}  // namespace

TEST(StringTableEntryToText, DecodesUtf8UpToTheFirstZero) {
  struct Case {
    const char* name;
    TByteArray entry;
    std::u16string text;
  };
  // One bad sequence before the first zero empties the whole text, even the good characters ahead
  // of it: "a" followed by a lone 0x80 gives "", not "a".
  const Case cases[] = {
      {"ascii", ByteArrayOf("Monaco"), u"Monaco"},
      {"two-byte sequence", ByteArrayOf("\xC3\xA9"), u"\u00E9"},
      {"three-byte sequence", ByteArrayOf("\xE6\x9D\xB1"), u"\u6771"},
      {"four-byte sequence", ByteArrayOf("\xF0\x9F\x97\xBA"), u"\U0001F5FA"},
      {"zero in the middle", TByteArray{'a', 'b', 0, 'c'}, u"ab"},
      {"empty", TByteArray{}, u""},
      {"lone continuation byte", ByteArrayOf("a\x80"), u""},
      {"cut sequence", ByteArrayOf("\xC3"), u""},
      {"overlong slash", ByteArrayOf("\xC0\xAF"), u""},
      {"surrogate", ByteArrayOf("\xED\xA0\x80"), u""},
      {"beyond U+10FFFF", ByteArrayOf("\xF4\x90\x80\x80"), u""},
      {"invalid before the zero, valid after", TByteArray{0xFF, 0, 'a'}, u""},
      {"invalid after the zero is ignored", TByteArray{'a', 0, 0xFF}, u"a"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringTableEntryToText(c.entry), c.text) << c.name;
  // A long entry is taken whole, as its 8-bit twin takes it, not cut to its
  // length modulo 65536 (which would show "xx" here, or split a sequence).
  TByteArray longEntry(65536 + 2, 'x');
  EXPECT_EQ(StringTableEntryToText(longEntry), std::u16string(65536 + 2, u'x'));
  // The two-byte sequence starts at index 65535 and so lies across the 65536 border.
  TByteArray longUtf8(65535, 'y');
  longUtf8.push_back(0xC3);
  longUtf8.push_back(0xA9);
  EXPECT_EQ(StringTableEntryToText(longUtf8), std::u16string(65535, u'y') + u"\u00E9");
}

TEST(BlockDecoders, PackedLoLaReadsPairsAndZeroPastTheEnd) {
  // Three one-byte varints: the second pair's latitude reads past the payload and is 0.
  const auto payload = Field(15, {0x01, 0x02, 0x04});
  TWayLoLaRecord way;
  tavra::viewer::InitWayLoLa(way);
  DecodeWayLoLa(ViewOfBuffer(payload.data(), std::ssize(payload)), way);
  // The varints are zigzag coded: 1 is -1, 2 is 1 and 4 is 2. The second pair starts at 2 and not
  // at -1 + 2, so the values are absolute and not differences.
  EXPECT_EQ(way.LolaBis, (TDynArrayLoLaRecord{{-1, 1}, {2, 0}}));
  // A way without field 15 has no vertices.
  const std::vector<std::uint8_t> idOnly = {0x08, 0x07};
  // 0x08 is the tag of field 1 as a varint and 7 its value. The record still holds the two
  // vertices decoded above, so an empty list also shows that old contents are dropped.
  DecodeWayLoLaElement(ViewOfBuffer(idOnly.data(), std::ssize(idOnly)), way);
  EXPECT_EQ(way.Id, 7);
  EXPECT_TRUE(way.LolaBis.empty());
}

TEST(BlockDecoders, InitWayEmptiesTheWay) {
  TWayLoLaRecord way;
  way.Id = 42;
  way.Keys = {1, 2};
  way.Vals = {3, 4};
  way.Refs = {0, 1};
  way.LolaBis = {{5, 6}, {7, 8}};
  way.LineFeature = {9};
  way.AreaFeature = {10};
  way.SpecialFeatures = 512;
  tavra::viewer::InitWayLoLa(way);
  EXPECT_EQ(way, TWayLoLaRecord{});
  way.Id = 42;
  // Finalizing must leave the same blank state as initializing, so the record can be used again.
  FinalizeWayLoLa(way);
  EXPECT_EQ(way, TWayLoLaRecord{});
}

TEST(BlockDecoders, GroupArraysHoldExactlyTheDecodedElements) {
  TPrimitiveGroupLoLaRecord group;
  InitPrimitiveGroupLoLa(group);
  group.Wayslola.resize(2500);
  // Numbering the ways from 1 to 2500 lets the last Id prove that the array ends with the last way
  // decoded, with no spare elements behind it.
  for (std::size_t i = 0; i < group.Wayslola.size(); ++i) group.Wayslola[i].Id = static_cast<std::int64_t>(i) + 1;
  // With no buffer the encoder just returns the size it needs; the second call writes that many
  // bytes. The block below is encoded in the same way.
  const std::int32_t n = EncodePrimitiveGroupLoLaData(nullptr, 0, group);
  std::vector<std::uint8_t> groupBytes(static_cast<std::size_t>(n));
  EncodePrimitiveGroupLoLaData(groupBytes.data(), n, group);

  TPrimitiveBlockLoLaRecord block;
  InitPrimitiveBlockLoLa(block);
  block.PrimitivegroupLoLa.push_back(group);
  const std::int32_t m = EncodePrimitiveBlockLoLaData(nullptr, 0, block);
  std::vector<std::uint8_t> blockBytes(static_cast<std::size_t>(m));
  EncodePrimitiveBlockLoLaData(blockBytes.data(), m, block);

  TPrimitiveBlockLoLaRecord decoded;
  InitPrimitiveBlockLoLa(decoded);
  DecodePrimitiveBlockLoLa(ViewOfBuffer(blockBytes.data(), std::ssize(blockBytes)), decoded);
  ASSERT_EQ(decoded.PrimitivegroupLoLa.size(), 1u);
  const auto& g = decoded.PrimitivegroupLoLa[0];
  EXPECT_EQ(g.Wayslola.size(), 2500u);
  EXPECT_EQ(g.ComptWays, 2500);
  EXPECT_EQ(g.Wayslola.back().Id, 2500);
  FinalizePrimitiveBlockLoLa(decoded);
}

TEST(BlockDecoders, HeaderQrstInPayloadOrderWithoutSizes) {
  // Each string follows its length: 2 and "ts", then 1 and "t". The longer one stands first, so
  // sorting would show.
  const auto payload = Field(1, {0x02, 't', 's', 0x01, 't'});
  THeaderQRST index;
  InitHeaderQRST(index);
  DecodeHeaderQRST(ViewOfBuffer(payload.data(), std::ssize(payload)), index);
  EXPECT_EQ(index.Tqrst, (TDynArrayString{"ts", "t"}));
  EXPECT_TRUE(index.DataSize.empty());
}

TEST(BlockDecoders, MemberCheckGuardsEveryUse) {
  TPrimitiveBlockLoLaRecord block;
  InitPrimitiveBlockLoLa(block);
  block.PrimitivegroupLoLa.emplace_back();
  // Three nodes make the indices 0 to 2 valid: the first member below names the last node, the
  // second one is just past it.
  block.PrimitivegroupLoLa[0].Nodes.resize(3);
  TRelationRecord rel;
  InitRelation(rel);
  rel.Id = 77;
  rel.Memids = {MakeMemberRef({0, 2}), MakeMemberRef({0, 3})};
  rel.Types = {TMemberType::membertypeNODE, TMemberType::membertypeNODE};
  const std::vector<TPrimitiveBlockLoLaRecord> blocks = {block};
  EXPECT_EQ(CheckedMemberRef(blocks, rel, 0, "tile tq"), (TMemberRef{0, 2}));
  EXPECT_THROW(CheckedMemberRef(blocks, rel, 1, "tile tq"), EpbError);
  // The relation has two members, so position 2 is itself out of range and must throw before a
  // reference is looked up.
  EXPECT_THROW(CheckedMemberRef(blocks, rel, 2, "tile tq"), EpbError);
}
