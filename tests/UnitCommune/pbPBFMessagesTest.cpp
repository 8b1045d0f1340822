// PBF message model: exact bytes of the written forms, encode/decode round
// trips of every message, group growth, skip flags and the mended readers.
#include "UnitCommune/pbPBFMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "support/UnitCommune/StoreFixtureSupport.h"
#include "support/UnitCommune/CodecTestSupport.h"

using namespace tavra::pbf;
using tavra::pbf::store_fixture::LengthDelimitedField;

namespace {

using codec_test::Bytes;
using codec_test::Encode;
using codec_test::ErrorText;
using codec_test::FieldNumbers;

template <typename Record>
void Decode(void (*decoder)(const TFieldView&, Record&), const Bytes& bytes, Record& record) {
  // The parameter type picks the overload without options. The record goes in as it stands, so a
  // test that reuses one also sees what an earlier decode left in it. A temporary passed as bytes
  // lives until the call returns, which is long enough for the view made here.
  decoder(ViewOfBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())), record);
}

// The same with decode options.
template <typename Record>
void Decode(void (*decoder)(const TFieldView&, Record&, const TDecodeOptions&), const Bytes& bytes, Record& record,
            const TDecodeOptions& options) {
  // Used where decoders take options. Some decoders, such as DecodeWay, exist in both forms, and
  // the extra argument decides which one the function pointer binds to.
  decoder(ViewOfBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())), record, options);
}

TRelationRecord SampleRelation() {
  TRelationRecord r;
  r.Id = 5997347;
  r.Keys = {1, 3};
  r.Vals = {2, 4};
  r.RolesSid = {5, 0, -1};
  // The first id is 5 * 2^32, so it is lost if a reader or writer narrows to 32 bits, and -7 needs
  // the signed form. Memids, Types and RolesSid are parallel arrays, one entry per member, and
  // must keep the same length.
  r.Memids = {21474836480, -7, 1};
  r.Types = {TMemberType::membertypeNODE, TMemberType::membertypeWAY, TMemberType::membertypeRELATION};
  r.LineFeature = {7};
  r.AreaFeature = {8, 9};
  r.TypeFeature = {0, 27};
  r.SpecialFeatures = 3;
  return r;
}

// A node with one tag.
TNodeRecord SampleNode() {
  TNodeRecord n;
  n.Id = 9;
  n.Keys = {1};
  n.Vals = {2};
  return n;
}

// Three dense nodes, the first with one tag.
TDenseNodesRecord SampleDenseNodes() {
  TDenseNodesRecord d;
  // In the OSM PBF format these are differences from the node before: ids 4, 5, 6, latitudes 10,
  // 8, 11 and longitudes -7, -7, -6.
  d.Id = {4, 1, 1};
  d.Lat = {10, -2, 3};
  d.Lon = {-7, 0, 1};
  // Key and value pairs of one node after another, with a 0 closing each node. The first node has
  // 1=2 and its 0, the other two have only their 0, so three nodes give three zeros.
  d.KeysVals = {1, 2, 0, 0, 0};
  return d;
}

// The parts one after the other.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds a group message from already encoded element fields.
Bytes GroupOf(std::int32_t field, const Bytes& element, int count) {
  // Only the content of the group is built here. To place it in a block, the caller still wraps it
  // as field 2. A count of 0 gives an empty group.
  Bytes group;
  for (int i = 0; i < count; ++i) {
    // The lambda has the shape Encode expects of an encoder: position, free bytes, record.
    // WriteFieldBlock puts the field key and the length in front of the element, so the copies can
    // simply be joined.
    const Bytes key = Encode(
        [&](std::uint8_t* p, std::int32_t n, const Bytes& e) {
          return WriteFieldBlock(p, n, field, e.data(), static_cast<std::int32_t>(e.size()));
        },
        element);
    group.insert(group.end(), key.begin(), key.end());
  }
  return group;
}

}  // namespace

// Fixes which empty fields are written and which are left out, since the two differ by message. A
// key byte is the field number times 8 plus the wire type: 0x40 is field 8 as a varint, 0x12 is
// field 2 with a length.
TEST(MessageBytes, WrittenFormsOfTheEdgeCases) {
  TNodeRecord node;
  node.Id = 1;
  const Bytes nodeBytes = Encode(EncodeNodeData, node);
  // id, then keys and vals as key + zero length, then lat and lon.
  EXPECT_EQ(nodeBytes, (Bytes{0x08, 0x02, 0x12, 0x00, 0x1A, 0x00, 0x40, 0x00, 0x48, 0x00}));

  // Unlike the node above, a relation leaves out its empty arrays. The same id 1 is also a plain
  // varint here, 0x01, while the node's signed id is zigzag-coded to 0x02.
  TRelationRecord relation;
  relation.Id = 1;
  EXPECT_EQ(Encode(EncodeRelationData, relation), (Bytes{0x08, 0x01}));

  TBlobRecord blob;
  blob.RawSize = 3;
  blob.ZlibData = {0xAA, 0xBB};
  EXPECT_EQ(Encode(EncodeBlobData, blob), (Bytes{0x10, 0x03, 0x1A, 0x02, 0xAA, 0xBB}));
  // Empty zlib data is still written, as key 0x1A and length 0, while the empty Raw field leaves
  // no trace in either form.
  blob.ZlibData.clear();
  EXPECT_EQ(Encode(EncodeBlobData, blob), (Bytes{0x10, 0x03, 0x1A, 0x00}));

  THeaderQRST index;
  index.Tqrst = {"tq", "tr"};
  const Bytes indexBytes = Encode(EncodeHeaderQRSTData, index);
  // The entries share one field: 0x06 is the length of the whole field, and inside it each string
  // has its own length byte, 2 for "tq" and 2 for "tr". The sizes in field 2 appear only once
  // DataSize holds something.
  EXPECT_EQ(indexBytes, (Bytes{0x0A, 0x06, 0x02, 't', 'q', 0x02, 't', 'r'}));
  index.DataSize = {100, 50};
  EXPECT_EQ(FieldNumbers(Encode(EncodeHeaderQRSTData, index)), (std::vector<std::int32_t>{1, 2}));

  // Two-pass encoders put the length in front.
  TChangeSetRecord changeset{300};
  // 300 is 44 + 2 * 128, so its varint is 0xAC (44 with the continuation bit) and 0x02. With the
  // key 0x08 the message has 3 bytes, which is the 0x03 in front.
  EXPECT_EQ(Encode(EncodeMessage<EncodeChangeSetData, TChangeSetRecord>, changeset), (Bytes{0x03, 0x08, 0xAC, 0x02}));
  // As a field, the message gets a key before its length: 5 * 8 + 2 = 0x2A, field 5 with a length.
  EXPECT_EQ(Encode([](std::uint8_t* p, std::int32_t n,
                      const TChangeSetRecord& r) { return EncodeMessageField<EncodeChangeSetData>(p, n, 5, r); },
                   changeset),
            (Bytes{0x2A, 0x03, 0x08, 0xAC, 0x02}));
}

// An encoder returns the size it needs whatever room it was given. That is what lets a caller
// measure with a null buffer and size 0, allocate, and then call again to write.
TEST(MessageBytes, EncodersWriteNothingWhenOneByteShort) {
  const TRelationRecord relation = SampleRelation();
  const std::int32_t n = EncodeMessage<EncodeRelationData>(nullptr, 0, relation);
  // 0xEE marks bytes no encoder has touched, and the four extra bytes leave space behind the
  // message.
  Bytes buffer(static_cast<std::size_t>(n) + 4, 0xEE);
  EXPECT_EQ(EncodeMessage<EncodeRelationData>(buffer.data(), n - 1, relation), n);
  // The last byte of the message, and everything past it, is untouched.
  EXPECT_EQ(buffer[static_cast<std::size_t>(n) - 1], 0xEE);
  // Exactly n bytes are enough: the room check must not ask for a spare byte.
  EXPECT_EQ(EncodeMessage<EncodeRelationData>(buffer.data(), n, relation), n);
}

TEST(MessageBytes, TwoPassEncoderStopsWhenMeasureAndWriteDisagree) {
  // A data encoder whose written size differs from its measured size is an
  // internal fault: the length in front would no longer match the message.
  const auto unstable = [](std::uint8_t* pos, std::int32_t freeCount, const TChangeSetRecord& r) {
    // Having no room is how the encoder knows it is only measuring. With id 5 it measures 2 bytes
    // (key and 0x05), but when writing it encodes 1005, whose varint takes 2 bytes, and so comes
    // to 3.
    return freeCount <= 0 ? WriteFieldVarInt64(pos, freeCount, 1, r.Id)
                          : WriteFieldVarInt64(pos, freeCount, 1, r.Id + 1000);
  };
  // Both passes must come to the same size, because the length is already settled by the first
  // pass when the second one writes the message behind it.
  TChangeSetRecord changeset;
  changeset.Id = 5;
  Bytes buffer(16, 0);
  EXPECT_THROW(EncodeLengthPrefixed(buffer.data(), 16, changeset, unstable), EpbInternalError);
  // The same encoder measuring both times (nothing fits) agrees with itself.
  EXPECT_EQ(EncodeLengthPrefixed(buffer.data(), 0, changeset, unstable), 3);
  // An encoder that agrees with itself passes with the same buffer: 2 bytes of message and 1 byte
  // of length make 3.
  EXPECT_EQ(EncodeLengthPrefixed(buffer.data(), 16, changeset, EncodeChangeSetData), 3);
}

// Messages are encoded, decoded into default records and compared as whole records, so a field
// that is dropped, or read into the wrong member, shows up. When a record gains a field, give it a
// value here that differs from its default, or its loss goes unnoticed.
TEST(MessageRoundTrip, EveryEncodedMessage) {
  TBlobRecord blob;
  blob.Raw = {1, 2, 3};
  blob.RawSize = 3;
  blob.ZlibData = {4};
  blob.LzmaData = {5, 6};
  TBlobRecord blobBack;
  Decode(DecodeBlob, Encode(EncodeBlobData, blob), blobBack);
  EXPECT_EQ(blobBack, blob);

  TBlobHeaderRecord header{"OSMData", {9, 8}, 1234};
  TBlobHeaderRecord headerBack;
  Decode(DecodeBlobHeader, Encode(EncodeBlobHeaderData, header), headerBack);
  EXPECT_EQ(headerBack, header);

  THeaderBlockRecord block;
  // Values of both signs with a large magnitude, so a box read as unsigned, or with two edges
  // exchanged, compares unequal.
  block.Bbox = {-1800000000, 1800000000, 900000000, -900000000};
  block.RequiredFeatures = {"OsmSchema-V0.6", "DenseNodes"};
  block.OptionalFeatures = {"Sort.Type_then_ID"};
  block.Writingprogram = "Tavsplit";
  block.Source = "here";
  block.OsmosisReplicationTimestamp = 1387659302;
  block.OsmosisReplicationSequenceNumber = 77;
  block.OsmosisReplicationBaseUrl = "https://example.org";
  THeaderBlockRecord blockBack;
  Decode(DecodeHeaderBlock, Encode(EncodeHeaderBlockData, block), blockBack);
  EXPECT_EQ(blockBack, block);

  TStringTableRecord table;
  // Entries are raw bytes, not text: an empty one, plain ASCII, and the two UTF-8 bytes of one
  // accented letter. The empty entry must survive, because tags refer to strings by position and
  // losing it would shift the ones behind it.
  table.S = {{}, {'a', 'b'}, {0xC3, 0xA9}};
  TStringTableRecord tableBack;
  Decode(DecodeStringTable, Encode(EncodeStringTableData, table), tableBack);
  EXPECT_EQ(tableBack, table);

  TNodeRecord node;
  node.Id = -42;
  node.Keys = {1, 2};
  node.Vals = {3, 4};
  node.Lat = 437384000;
  node.Lon = -74250000;
  node.NodeFeature = {12, 65534};
  // Only the top bit of 32 is set, so a path through a signed 32-bit value would alter it if the
  // sign were carried into wider bits.
  node.SpecialFeatures = 0x80000000u;
  TNodeRecord nodeBack;
  Decode(DecodeNode, Encode(EncodeNodeData, node), nodeBack);
  EXPECT_EQ(nodeBack, node);

  TDenseNodesRecord dense;
  dense.Id = {100, 1, 1, -3};
  dense.Lat = {10, -5, 0, 7};
  dense.Lon = {20, 5, -1, 2};
  // Four nodes, four closing zeros: 1=2, no tags, 3=4, no tags. The adjacent zeros must be kept,
  // since dropping one would hand the tags 3=4 to the wrong node.
  dense.KeysVals = {1, 2, 0, 0, 3, 4, 0, 0};
  // The info arrays run parallel to Id, so each has four entries. Negative values and a false
  // among the flags check the signed and boolean packed forms.
  dense.Denseinfo.Version = {1, 2, -1, 4};
  dense.Denseinfo.Timestamp = {1000, 5, -5, 0};
  dense.Denseinfo.Changeset = {77, 1, 2, 3};
  dense.Denseinfo.Uid = {5, -5, 0, 1};
  dense.Denseinfo.UserSid = {1, 0, 2, -1};
  dense.Denseinfo.Visible = {true, false, true, true};
  TDenseNodesRecord denseBack;
  Decode(DecodeDenseNodes, Encode(EncodeDenseNodesData, dense), denseBack);
  EXPECT_EQ(denseBack, dense);

  const TRelationRecord relation = SampleRelation();
  TRelationRecord relationBack;
  Decode(DecodeRelation, Encode(EncodeRelationData, relation), relationBack);
  EXPECT_EQ(relationBack, relation);

  // A change set id is a plain varint, not zigzag, so a negative one takes the full ten bytes of a
  // 64-bit varint.
  TChangeSetRecord changeset{-9};
  TChangeSetRecord changesetBack;
  Decode(DecodeChangeSet, Encode(EncodeChangeSetData, changeset), changesetBack);
  EXPECT_EQ(changesetBack, changeset);

  // A decoded record keeps fields the message does not carry.
  TBlobRecord partial;
  // These two values are set before decoding a message that carries only Raw, and must still be
  // there afterwards. DecodeBlob therefore merges into the record, and a caller who reuses one has
  // to clear it first.
  partial.RawSize = 99;
  partial.ZlibData = {1};
  TBlobRecord rawOnly;
  rawOnly.Raw = Bytes(10, 0x5A);
  // The field is built by hand because EncodeBlobData wrote a zlib field even for empty data in
  // the case further up. Such a field would replace the ZlibData this check expects to survive.
  Bytes rawField = Encode(
      [](std::uint8_t* p, std::int32_t n, const TBlobRecord& r) {
        return WriteFieldBlock(p, n, 1, r.Raw.data(), static_cast<std::int32_t>(r.Raw.size()));
      },
      rawOnly);
  Decode(DecodeBlob, rawField, partial);
  EXPECT_EQ(partial.Raw, rawOnly.Raw);
  EXPECT_EQ(partial.RawSize, 99);
  EXPECT_EQ(partial.ZlibData, Bytes{1});
}

TEST(MessageRoundTrip, WayAndInfoAreDecodedOnly) {
  // Hand-written Way: id 7, keys [1], vals [2], info {version 3, uid 4, visible}, refs [10, -1].
  const Bytes way{0x08, 0x07, 0x12, 0x01, 0x01, 0x1A, 0x01, 0x02, 0x22, 0x06,
                  0x08, 0x03, 0x20, 0x04, 0x30, 0x01, 0x42, 0x02, 0x14, 0x01};
  // 0x22 0x06 opens the info message of six bytes, with version, uid and, as field 6, visible. The
  // references 0x14 and 0x01 are zigzag: 20 gives 10 and 1 gives -1. They stay as stored, with no
  // running sum applied.
  TWayRecord r;
  Decode(DecodeWay, way, r);
  EXPECT_EQ(r.Id, 7);
  EXPECT_EQ(r.Keys, TDynArrayUInt32{1});
  EXPECT_EQ(r.Vals, TDynArrayUInt32{2});
  EXPECT_EQ(r.Info.Version, 3);
  EXPECT_EQ(r.Info.Uid, 4);
  EXPECT_TRUE(r.Info.Visible);
  EXPECT_EQ(r.Refs, (TDynArraySInt64{10, -1}));

  // SkipDenseInfo also covers the info of a plain way. Version keeps its default of -1, which
  // tells "not read" from a stored 0, and the fields behind the info are still decoded.
  TWayRecord skipped;
  Decode(DecodeWay, way, skipped, TDecodeOptions{.SkipDenseInfo = true});
  EXPECT_EQ(skipped.Info.Version, -1);
  EXPECT_EQ(skipped.Refs, r.Refs);
}

TEST(SkipFlags, DenseInfoIsNeitherWrittenNorRead) {
  TDenseNodesRecord dense;
  dense.Id = {1};
  dense.Denseinfo.Version = {2};
  // Field 1 holds the ids and field 5 the info. The empty latitude, longitude and tag arrays leave
  // no fields.
  EXPECT_EQ(FieldNumbers(Encode(EncodeDenseNodesData, dense)), (std::vector<std::int32_t>{1, 5}));
  const Bytes withInfo = Encode(EncodeDenseNodesData, dense);
  // Written even when every info array is empty.
  TDenseNodesRecord bare;
  bare.Id = {1};
  EXPECT_EQ(FieldNumbers(Encode(EncodeDenseNodesData, bare)), (std::vector<std::int32_t>{1, 5}));

  // Leaving the info out takes a separate encoder, while reading past it takes an option on the
  // usual decoder.
  EXPECT_EQ(FieldNumbers(Encode(EncodeDenseNodesDataWithoutInfo, dense)), (std::vector<std::int32_t>{1}));
  TDenseNodesRecord back;
  // The info is present in these bytes, so an empty Version here comes from the flag and not from
  // the input.
  Decode(DecodeDenseNodes, withInfo, back, TDecodeOptions{.SkipDenseInfo = true});
  EXPECT_EQ(back.Id, dense.Id);
  EXPECT_TRUE(back.Denseinfo.Version.empty());
}

TEST(SkipFlags, GroupFieldsAreSkippedByKind) {
  TNodeRecord node;
  node.Id = 1;
  TRelationRecord relation;
  relation.Id = 2;
  Bytes group = GroupOf(1, Encode(EncodeNodeData, node), 2);
  const Bytes relations = GroupOf(4, Encode(EncodeRelationData, relation), 1);
  group.insert(group.end(), relations.begin(), relations.end());

  TPrimitiveGroupRecord r;
  // The two skipped nodes must leave neither a count nor the XNodes flag behind, and decoding has
  // to go on to the relation that follows them.
  Decode(DecodePrimitiveGroup, group, r, TDecodeOptions{.SkipNodes = true});
  EXPECT_FALSE(r.XNodes);
  EXPECT_EQ(r.ComptNodes, 0);
  EXPECT_TRUE(r.XRelations);
  EXPECT_EQ(r.ComptRelations, 1);
  EXPECT_EQ(r.Relations[0].Id, 2);
}

// One element more than a full step forces a second one: 1001 nodes give an array of 2000. The
// array's size is thus not the number of nodes; ComptNodes is, and a reader must stop there
// because the entries behind it are spare.
TEST(PrimitiveGroup, ArraysGrowInStepsOfAThousand) {
  TNodeRecord node;
  node.Id = 5;
  node.Keys = {1};
  node.Vals = {2};
  const Bytes group = GroupOf(1, Encode(EncodeNodeData, node), 1001);
  TPrimitiveGroupRecord r;
  Decode(DecodePrimitiveGroup, group, r);
  EXPECT_EQ(r.Nodes.size(), 2000u);
  EXPECT_EQ(r.ComptNodes, 1001);
  EXPECT_TRUE(r.XNodes);
  // Index 1000 is the first entry of the second step, so this also shows that growing puts the new
  // element in the right place.
  EXPECT_EQ(r.Nodes[1000], node);
  EXPECT_EQ(r.ComptDense, 0);
}

TEST(PrimitiveBlock, DefaultsAndScalars) {
  TPrimitiveBlockRecord r;
  // An empty block is valid input. Fields it lacks read as the format's defaults, 100 and 1000.
  Decode(DecodePrimitiveBlock, Bytes{}, r);
  EXPECT_EQ(r.Granularity, 100);
  EXPECT_EQ(r.DateGranularity, 1000);
  // granularity 1000, date granularity 1, lat offset -5, lon offset 7, two string tables.
  const Bytes block{0x88, 0x01, 0xE8, 0x07, 0x90, 0x01, 0x01, 0x98, 0x01, 0xFB, 0xFF,
                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xA0, 0x01, 0x07,
                    0x0A, 0x02, 0x0A, 0x00, 0x0A, 0x03, 0x0A, 0x01, 'k',  0x12, 0x00};
  // The keys of fields 17 to 20 take two bytes: 17 * 8 = 136 is 0x88 0x01. The value 0xE8 0x07 is
  // 104 + 7 * 128 = 1000. The offset -5 is a plain varint, so it fills ten bytes, from 0xFB to the
  // closing 0x01.
  Decode(DecodePrimitiveBlock, block, r);
  EXPECT_EQ(r.Granularity, 1000);
  EXPECT_EQ(r.DateGranularity, 1);
  EXPECT_EQ(r.LatOffset, -5);
  EXPECT_EQ(r.LonOffset, 7);
  ASSERT_EQ(r.Stringtable.S.size(), 2u);  // appended across both fields
  EXPECT_EQ(r.Stringtable.S[1], Bytes{'k'});
  // The block ends in 0x12 0x00, a group without content, which still counts as a group.
  EXPECT_EQ(r.Primitivegroup.size(), 1u);
}

TEST(PrimitiveBlock, DecodedSizeIsBoundedBeforeAnyRecordIsAllocated) {
  // Every empty element, group or string field is 2 bytes of input but a
  // record once decoded: a block of 32 MiB of them would claim gigabytes.
  const Bytes emptyWay{0x1A, 0x00}, emptyGroup{0x12, 0x00}, emptyString{0x0A, 0x00};
  // A way as writers make it: id 16384, key 1, value 2, three node references.
  const Bytes way = LengthDelimitedField(
      3, Bytes{0x08, 0x80, 0x80, 0x01, 0x12, 0x01, 0x01, 0x1A, 0x01, 0x02, 0x42, 0x03, 0x02, 0x02, 0x02});
  // Puts count copies of the elements into one group, while repeated below copies the whole field
  // and so yields many groups. The bound has to hold for both shapes.
  auto group = [](const Bytes& elements, std::size_t count) { return LengthDelimitedField(2, elements, count); };
  auto repeated = [](const Bytes& field, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), field.begin(), field.end());
    return out;
  };
  // The error is matched as a part of the message, so a case may name just the count that matters.
  struct Case {
    const char* name;
    Bytes block;
    std::string error;  // "" when the block is accepted
  };
  // What the message must report for 9000 empty ways in one group. The input is 9000 * 2 bytes
  // plus a key byte and a three-byte length, the 18004 in the text. Using sizeof keeps the number
  // right when a record gains or loses a member.
  const std::size_t records = 9000 * sizeof(TWayRecord) + sizeof(TPrimitiveGroupRecord);
  // The cases of 8000 and 9000 empty ways have about the same ratio of records to input, so only
  // the fixed allowance for small blocks tells them apart. Ways with real content pass in larger
  // numbers because each brings more input bytes.
  const Case cases[] = {
      {"8000 empty ways: below the bound any block has", group(emptyWay, 8000), ""},
      {"20000 ways as writers make them", group(way, 20000), ""},
      {"9000 empty ways", group(emptyWay, 9000),
       "the block's 1 groups, 9000 elements and 0 strings would take " + std::to_string(records) +
           " bytes of records, more than 8 times its 18004 bytes"},
      {"a million empty ways", group(emptyWay, 1000000), "1000000 elements"},
      {"5000 empty groups", repeated(emptyGroup, 5000), "5000 groups"},
      {"100000 empty strings", LengthDelimitedField(1, emptyString, 100000), "100000 strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPrimitiveBlockRecord r;
    const std::string error = ErrorText([&] { Decode(DecodePrimitiveBlock, c.block, r); });
    if (c.error.empty()) {
      EXPECT_EQ(error, "no error");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // Both arrays are still empty, so the size was reckoned by walking over the fields, before
      // any group or string was stored.
      EXPECT_TRUE(r.Primitivegroup.empty() && r.Stringtable.S.empty());  // refused before decoding
    }
  }
}

// What a reader of a decoded block sees: every element array cut at its count.
TPrimitiveBlockRecord Visible(TPrimitiveBlockRecord r) {
  // Entries behind a count are spare room and may still hold elements of an earlier block, so
  // comparing whole arrays would report differences no reader can see. The record is taken by
  // value and the caller's arrays keep their spare entries.
  for (TPrimitiveGroupRecord& g : r.Primitivegroup) {
    g.Nodes.resize(static_cast<std::size_t>(g.ComptNodes));
    g.Ways.resize(static_cast<std::size_t>(g.ComptWays));
    g.Relations.resize(static_cast<std::size_t>(g.ComptRelations));
  }
  return r;
}

TEST(PrimitiveBlock, DecodingOverAnEarlierBlockGivesWhatAFreshDecodeGives) {
  // Blocks of more, fewer and no strings, groups and elements, decoded one
  // after another into one record: each must read as if decoded afresh, with
  // nothing of the block before left in sight.
  const auto strings = [&](std::initializer_list<Bytes> entries) {
    Bytes table;
    // Field 1 is used on two levels: an entry is field 1 of the string table, and the table is
    // field 1 of the block.
    for (const Bytes& e : entries) table = Cat({table, LengthDelimitedField(1, e)});
    return LengthDelimitedField(1, table);
  };
  // Ways as writers make them: id 16384 or 2, keys and values, node references.
  const Bytes longWay = LengthDelimitedField(
      3, Bytes{0x08, 0x80, 0x80, 0x01, 0x12, 0x02, 0x01, 0x03, 0x1A, 0x02, 0x02, 0x04, 0x42, 0x03, 0x02, 0x02, 0x02});
  const Bytes shortWay = LengthDelimitedField(3, Bytes{0x08, 0x02, 0x42, 0x01, 0x06});
  const TNodeRecord node = SampleNode();
  const TDenseNodesRecord dense = SampleDenseNodes();
  const Bytes relations = GroupOf(4, Encode(EncodeRelationData, SampleRelation()), 2);
  // Five strings, a group of three ways and dense nodes, a group of two relations and two nodes,
  // then granularity 1000 and the offsets 9 and 7. It touches the parts of the record that a
  // later, smaller block has to clear or cut.
  const Bytes large =
      Cat({strings({{'a'}, {'b', 'c'}, {}, {'d'}, {'e'}}),
           LengthDelimitedField(
               2, Cat({longWay, longWay, longWay, LengthDelimitedField(2, Encode(EncodeDenseNodesData, dense))})),
           LengthDelimitedField(2, Cat({relations, GroupOf(1, Encode(EncodeNodeData, node), 2)})),
           Bytes{0x88, 0x01, 0xE8, 0x07, 0x98, 0x01, 0x09, 0xA0, 0x01, 0x07}});
  // It carries no granularity or offsets, so after the large block these have to return to their
  // defaults instead of keeping 1000, 9 and 7.
  const Bytes small = Cat({strings({{'z'}}), LengthDelimitedField(2, shortWay)});
  const Bytes empty{};
  TPrimitiveBlockRecord reused;
  int step = 0;
  // The order covers shrinking, growing again, a block with nothing in it, and filling up after
  // it. A leftover shows only when a block with less follows one with more.
  for (const Bytes* block : {&large, &small, &large, &empty, &small, &large}) {
    SCOPED_TRACE("block " + std::to_string(step++));
    TPrimitiveBlockRecord fresh;
    Decode(DecodePrimitiveBlock, *block, fresh);
    Decode(DecodePrimitiveBlockReusing, *block, reused, TDecodeOptions{});
    EXPECT_EQ(Visible(reused), Visible(fresh));
  }
  // A block refused for its claimed size is refused before anything is decoded over.
  EXPECT_NE(
      ErrorText([&] {
        // Two bytes for each way, 9000 times, goes over the bound on decoded size, as in the test
        // of that bound.
        Decode(DecodePrimitiveBlockReusing, LengthDelimitedField(2, Bytes{0x1A, 0x00}, 9000), reused, TDecodeOptions{});
      }).find("9000 elements"),
      std::string::npos);
  // The last block decoded was the large one, and its two groups are still there after the
  // refusal. A caller can rely on the record being unchanged in that case.
  EXPECT_EQ(Visible(reused).Primitivegroup.size(), 2u);
}

// A block decoded in slices with its groups put back together: each slice's
// elements appended to its group's, in slice order.
TPrimitiveBlockRecord JoinSlices(const TPrimitiveBlockRecord& sliced, const std::vector<TGroupSlice>& slices) {
  // The copy brings along the string table, granularities and offsets, which belong to the block
  // and not to a slice. Only the groups are rebuilt.
  TPrimitiveBlockRecord joined = sliced;
  joined.Primitivegroup.clear();
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const TPrimitiveGroupRecord& part = sliced.Primitivegroup[i];
    // Starts a group when its number equals the count of groups made so far. Slices of groups 0,
    // 0, 1 thus give: new, append, new. This needs slices in block order and no gap in the
    // numbers, which is why an empty group must have a slice too.
    if (static_cast<std::size_t>(slices[i].Group) == joined.Primitivegroup.size()) {
      joined.Primitivegroup.emplace_back();
      InitPrimitiveGroup(joined.Primitivegroup.back());
    }
    TPrimitiveGroupRecord& group = joined.Primitivegroup.back();
    // The target is cut to its count first, or new elements would land behind spare entries. The
    // count is taken by reference so that it moves along with the array.
    const auto append = [](auto& to, std::int32_t& count, const auto& from, std::int32_t fromCount) {
      to.resize(static_cast<std::size_t>(count));
      to.insert(to.end(), from.begin(), from.begin() + fromCount);
      count += fromCount;
    };
    append(group.Nodes, group.ComptNodes, part.Nodes, part.ComptNodes);
    append(group.Ways, group.ComptWays, part.Ways, part.ComptWays);
    append(group.Relations, group.ComptRelations, part.Relations, part.ComptRelations);
    group.Changesets.insert(group.Changesets.end(), part.Changesets.begin(), part.Changesets.end());
    group.XNodes = group.XNodes || part.XNodes;
    group.XWays = group.XWays || part.XWays;
    group.XRelations = group.XRelations || part.XRelations;
    group.XChangeSet = group.XChangeSet || part.XChangeSet;
    // Dense nodes are copied, not appended. That is right only because a group holding them is
    // left in one slice, which the test checks.
    if (part.XNodesDense) {
      group.XNodesDense = true;
      group.Dense = part.Dense;
    }
  }
  return joined;
}

TEST(SlicedDecode, SlicesReadAsTheWholeBlock) {
  // Ways of different sizes: ids, keys and values, node references.
  Bytes ways;
  for (std::uint8_t w = 1; w <= 40; ++w) {
    Bytes way{0x08, w};
    // Two in three ways get tags, and the number of references runs from 0 to 5, so the ways
    // differ in length and slice ends fall at uneven places. Way 6 has neither and is an id alone.
    if (w % 3 != 0) way = Cat({way, Bytes{0x12, 0x02, 0x01, 0x03, 0x1A, 0x02, 0x02, 0x04}});
    Bytes refs;
    // The odd values are negative in zigzag: 1, 3 and 5 stand for -1, -2 and -3.
    for (std::uint8_t r = 0; r < w % 6; ++r) refs.push_back(static_cast<std::uint8_t>(2 * r + 1));
    if (!refs.empty()) way = Cat({way, LengthDelimitedField(8, refs)});
    ways = Cat({ways, LengthDelimitedField(3, way)});
  }
  const TNodeRecord node = SampleNode();
  TDenseNodesRecord dense;
  dense.Id = {4, 1, 1};
  dense.Lat = {10, -2, 3};
  dense.Lon = {-7, 0, 1};
  TDenseNodesRecord secondDense;  // replaces the first one's arrays
  secondDense.Id = {8};
  secondDense.Lat = {1};
  secondDense.Lon = {2};
  const Bytes denseField = LengthDelimitedField(2, Encode(EncodeDenseNodesData, dense));
  const Bytes secondDenseField = LengthDelimitedField(2, Encode(EncodeDenseNodesData, secondDense));
  // Four groups: 40 ways; 30 nodes, dense nodes, a way and dense nodes again; nothing; 9 relations
  // and 5 nodes. After them come granularity 1000 and the offsets 9 and 7.
  const Bytes block =
      Cat({LengthDelimitedField(1, Cat({LengthDelimitedField(1, Bytes{'a'}), LengthDelimitedField(1, Bytes{'b'})})),
           LengthDelimitedField(2, ways),
           LengthDelimitedField(2, Cat({GroupOf(1, Encode(EncodeNodeData, node), 30), denseField,
                                        LengthDelimitedField(3, Bytes{0x08, 0x05}), secondDenseField})),
           LengthDelimitedField(2, Bytes{}),
           LengthDelimitedField(2, Cat({GroupOf(4, Encode(EncodeRelationData, SampleRelation()), 9),
                                        GroupOf(1, Encode(EncodeNodeData, node), 5)})),
           Bytes{0x88, 0x01, 0xE8, 0x07, 0x98, 0x01, 0x09, 0xA0, 0x01, 0x07}});
  TPrimitiveBlockRecord whole;
  Decode(DecodePrimitiveBlock, block, whole);
  ASSERT_EQ(whole.Primitivegroup.size(), 4u);
  const TFieldView view = ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size()));
  // One record decoded over again and again, as a reader decodes block after block.
  TPrimitiveBlockRecord sliced;
  std::vector<TGroupSlice> slices;
  // The sizes go from tiny to 1 MiB and back to 3, so the shared record and slice list have to
  // shrink and grow again without keeping slices of the round before.
  for (const std::int64_t sliceBytes : {1, 12, 100, 1 << 20, 3}) {
    SCOPED_TRACE(sliceBytes);
    // This call prepares the block's own fields and lists the slices, with one group record for
    // each slice. The elements themselves are decoded later by DecodePrimitiveGroupSlice.
    DecodePrimitiveBlockSlices(view, sliced, TDecodeOptions{}, sliceBytes, slices);
    ASSERT_EQ(sliced.Primitivegroup.size(), slices.size());
    std::vector<int> slicesOfGroup(whole.Primitivegroup.size(), 0);
    for (std::size_t i = 0; i < slices.size(); ++i) {
      ASSERT_LT(static_cast<std::size_t>(slices[i].Group), slicesOfGroup.size());
      ++slicesOfGroup[static_cast<std::size_t>(slices[i].Group)];
      // Inside the block, and as long as asked unless it ends its group.
      EXPECT_GE(slices[i].Start, block.data());
      EXPECT_LE(slices[i].Start + slices[i].Length, block.data() + block.size());
      // Only the last slice of a group may be shorter than asked for, because a slice does not run
      // on into the next group.
      const bool endsGroup = i + 1 == slices.size() || slices[i + 1].Group != slices[i].Group;
      if (!endsGroup) {
        EXPECT_GE(slices[i].Length, sliceBytes);
      }
    }
    // Slices decoded in reverse order: each stands on its own.
    for (std::size_t i = slices.size(); i-- > 0;)
      DecodePrimitiveGroupSlice(slices[i], sliced.Primitivegroup[i], TDecodeOptions{});
    EXPECT_EQ(JoinSlices(sliced, slices), Visible(whole));
    EXPECT_EQ(slicesOfGroup[1], 1);  // the group with dense nodes stays whole
    EXPECT_EQ(slicesOfGroup[2], 1);  // an empty group is one empty slice
    if (sliceBytes == 1) {
      // With a wanted size of 1, a single element already fills a slice. The 40 ways give 40
      // slices, and the 9 relations and 5 nodes of the last group give 14.
      EXPECT_EQ(slicesOfGroup[0], 40);  // a way each
      EXPECT_EQ(slicesOfGroup[3], 14);
    }
    if (sliceBytes == 1 << 20) {
      // No group comes near 1 MiB, so each of the four is one slice.
      EXPECT_EQ(slices.size(), 4u);
    }
  }
}

TEST(SlicedDecode, DenseNodesDecodeFieldByField) {
  TDenseNodesRecord dense;
  dense.Id = {4, 1, 1, 300};
  dense.Lat = {10, -2, 3, -70000};
  dense.Lon = {-7, 0, 1, 1 << 20};
  // Four nodes again: 1=2, none, none, and a last one with the two tags 3=4 and 5=6.
  dense.KeysVals = {1, 2, 0, 0, 0, 3, 4, 5, 6, 0};
  dense.Denseinfo.Version = {1, 2, 3, 4};
  const Bytes denseField = LengthDelimitedField(2, Encode(EncodeDenseNodesData, dense));
  const auto slice = [](const Bytes& bytes) {
    // A slice can be made by hand from a start, a length and a group number, here 0.
    return TGroupSlice{bytes.data(), static_cast<std::int64_t>(bytes.size()), 0};
  };
  for (const TDecodeOptions& options : {TDecodeOptions{}, TDecodeOptions{.SkipDenseInfo = true}}) {
    TPrimitiveGroupRecord whole;
    DecodePrimitiveGroupSlice(slice(denseField), whole, options);
    TPrimitiveGroupRecord split;
    std::vector<TFieldView> fields;
    // The split does not decode the arrays. It lists one view for each field, and the views point
    // into the encoded bytes, so those must outlive the decoding below.
    ASSERT_TRUE(SplitDenseNodesSlice(slice(denseField), split, options, fields));
    // There are five fields under both options: a skipped info field is still listed, and it is
    // the decoding of that field that passes over it.
    EXPECT_EQ(fields.size(), 5u);  // ids, info, latitudes, longitudes, keys and values
    // Decoding back to front shows that no field depends on one before it. The condition compares
    // before it decrements, so the unsigned index runs from 4 down to 0 without wrapping into the
    // loop body.
    for (std::size_t i = fields.size(); i-- > 0;) DecodeDenseNodesField(fields[i], split.Dense, options);
    EXPECT_EQ(split, whole);
  }
  // Slices that are not one field of dense nodes alone, a field of dense
  // nodes given twice (the second replaces the first), and skipped dense
  // nodes are decoded whole.
  TNodeRecord node;
  node.Id = 9;
  Bytes withNode = denseField;
  const Bytes nodeField = GroupOf(1, Encode(EncodeNodeData, node), 1);
  withNode.insert(withNode.end(), nodeField.begin(), nodeField.end());
  Bytes twice = Encode(EncodeDenseNodesData, dense);
  // A second ids field behind a complete message. If both were decoded on their own, the result
  // would depend on which finished last, so the split has to decline.
  const Bytes ids = Encode(
      [](std::uint8_t* p, std::int32_t n, const TDynArraySInt64& values) { return WritePackedSInt64(p, n, 1, values); },
      TDynArraySInt64{5});
  twice.insert(twice.end(), ids.begin(), ids.end());
  const Bytes twiceField = LengthDelimitedField(2, twice);
  TPrimitiveGroupRecord group;
  std::vector<TFieldView> fields;
  EXPECT_FALSE(SplitDenseNodesSlice(slice(withNode), group, TDecodeOptions{}, fields));
  EXPECT_FALSE(SplitDenseNodesSlice(slice(twiceField), group, TDecodeOptions{}, fields));
  EXPECT_FALSE(SplitDenseNodesSlice(slice(denseField), group, TDecodeOptions{.SkipDenseNodes = true}, fields));
  // A refusal leaves no views and does not mark the group as having dense nodes, so the caller can
  // go on to decode the same slice whole.
  EXPECT_TRUE(fields.empty());
  EXPECT_FALSE(group.XNodesDense);
  // A field of the dense nodes that claims bytes past them fails before any is decoded.
  Bytes damaged = Encode(EncodeDenseNodesData, dense);
  // Field 8 announces five bytes and has one. The outer length is computed over the damaged bytes
  // and is correct, so the error can come only from checking the fields inside.
  damaged.insert(damaged.end(), {0x42, 0x05, 0x01});
  EXPECT_THROW(SplitDenseNodesSlice(slice(LengthDelimitedField(2, damaged)), group, TDecodeOptions{}, fields),
               EpbDecodeError);
}

TEST(SlicedDecode, DamagedLengthsFailBeforeAnySliceIsListed) {
  // A way inside a sound group claims bytes past the group; a group claims
  // bytes past the block; a length is cut off at the group's end; a length
  // near 4 GiB. Each fails with the codec's error and lists no slice.
  const Bytes way = LengthDelimitedField(3, Bytes{0x08, 0x02, 0x42, 0x01, 0x06});
  const auto group = [&](const Bytes& tail) {
    Bytes elements = way;
    elements.insert(elements.end(), tail.begin(), tail.end());
    return LengthDelimitedField(2, elements);
  };
  Bytes pastTheBlock = LengthDelimitedField(2, way);
  // The way takes 7 bytes, so the group's length is a single byte at index 1. Raising it from 7 to
  // 8 claims one byte more than the block has.
  pastTheBlock[1] = static_cast<std::uint8_t>(pastTheBlock[1] + 1);
  // In the third case 0x80 says another length byte follows, but the group ends there. In the
  // fourth, the bytes 0xFF four times and 0x0F give 4294967295, which would overflow if added to a
  // position in 32 bits.
  const std::pair<const char*, Bytes> cases[] = {
      {"way past its group", group(Bytes{0x1A, 0x09, 0x08, 0x01})},
      {"group past the block", pastTheBlock},
      {"length cut off", group(Bytes{0x1A, 0x80})},
      {"length near 4 GiB", group(Bytes{0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x08})},
  };
  for (const auto& [name, block] : cases) {
    SCOPED_TRACE(name);
    TPrimitiveBlockRecord r;
    // The list begins with three stale slices, so finding it empty after the error shows that it
    // was cleared and not merely left alone.
    std::vector<TGroupSlice> slices(3);
    EXPECT_THROW(DecodePrimitiveBlockSlices(ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size())), r,
                                            TDecodeOptions{}, 1, slices),
                 EpbError);
    EXPECT_TRUE(slices.empty());
    EXPECT_TRUE(r.Primitivegroup.empty());
  }
}

// A group as the decode into way records gives it, its flat ways turned into
// such records; the element arrays cut at their counts.
TPrimitiveGroupRecord AsWayRecords(TPrimitiveGroupRecord g) {
  const auto cut = [](TPrimitiveGroupRecord& r) {
    r.Nodes.resize(static_cast<std::size_t>(r.ComptNodes));
    r.Ways.resize(static_cast<std::size_t>(r.ComptWays));
    r.Relations.resize(static_cast<std::size_t>(r.ComptRelations));
  };
  // Cutting comes first: the ways pushed further down must follow directly on the counted ones,
  // not on spare entries.
  cut(g);
  // The flat ways are copied out because the next line resets them in the group. After that, both
  // kinds of decode hold their ways in Ways and can be compared as whole groups.
  const TFlatWaysRecord flat = g.FlatWays;
  InitFlatWays(g.FlatWays);
  EXPECT_EQ(flat.KeyEnd.size(), flat.Count());
  EXPECT_EQ(flat.ValEnd.size(), flat.Count());
  EXPECT_EQ(flat.RefEnd.size(), flat.Count());
  // In the flat form all ways of a group share the arrays, and KeysOf, ValsOf and RefsOf give the
  // stretch of one way. Info is not filled in, so the records compared with the result must be
  // decoded without it as well.
  for (std::size_t i = 0; i < flat.Count(); ++i) {
    TWayRecord way;
    way.Id = flat.Id[i];
    way.Keys.assign(flat.KeysOf(i).begin(), flat.KeysOf(i).end());
    way.Vals.assign(flat.ValsOf(i).begin(), flat.ValsOf(i).end());
    way.Refs.assign(flat.RefsOf(i).begin(), flat.RefsOf(i).end());
    g.Ways.push_back(way);
    ++g.ComptWays;
  }
  return g;
}

TEST(FlatWays, GiveTheWaysTheRecordsGive) {
  // Ways: keys and values, references of one and several bytes going up and
  // down, metadata, no references, an id alone, a field given twice (the
  // second replaces the first), fields of later versions.
  const Bytes info = LengthDelimitedField(4, Bytes{0x08, 0x03, 0x10, 0x90, 0x4E});
  // As zigzag numbers these are 150, 1, -1, -2147483648 and -2, with lengths of two, one, one,
  // five and one bytes. A reader with a short path for one-byte values has to switch in both
  // directions.
  const Bytes refs = LengthDelimitedField(8, Bytes{0xAC, 0x02, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x03});
  const Bytes keysVals =
      Cat({LengthDelimitedField(2, Bytes{0x01, 0x03}), LengthDelimitedField(3, Bytes{0x02, 0x84, 0x01})});
  // The last way has its references before its id, so a decoder cannot rely on the id coming
  // first. In the fourth, 0x78 is field 15 as a varint, a number the ways here do not otherwise
  // use, and it has to be passed over.
  const Bytes ways =
      Cat({LengthDelimitedField(3, Cat({Bytes{0x08, 0x80, 0x80, 0x01}, keysVals, info, refs})),
           LengthDelimitedField(3, Bytes{0x08, 0x07}), LengthDelimitedField(3, Cat({Bytes{0x08, 0x09}, keysVals})),
           LengthDelimitedField(3, Cat({Bytes{0x08, 0x0A}, refs, LengthDelimitedField(8, Bytes{0x05}),
                                        LengthDelimitedField(2, Bytes{0x09}), keysVals, Bytes{0x78, 0x01}})),
           LengthDelimitedField(3, Cat({LengthDelimitedField(8, Bytes{0x02}), Bytes{0x08, 0x0B}}))});
  const TNodeRecord node = SampleNode();
  const TDenseNodesRecord dense = SampleDenseNodes();
  const Bytes denseField = LengthDelimitedField(2, Encode(EncodeDenseNodesData, dense));
  const Bytes oneWay = LengthDelimitedField(3, Cat({Bytes{0x08, 0x02}, refs}));
  struct Case {
    const char* name;
    Bytes group;
    bool damaged;
  };
  const Case cases[] = {
      {"plain ways", ways, false},
      {"dense nodes", denseField, false},
      {"empty", Bytes{}, false},
      {"nodes, dense nodes, ways and a relation",
       Cat({GroupOf(1, Encode(EncodeNodeData, node), 2), denseField, oneWay,
            GroupOf(4, Encode(EncodeRelationData, SampleRelation()), 1), ways}),
       false},
      {"a way's references past the way", Cat({oneWay, LengthDelimitedField(3, Bytes{0x08, 0x03, 0x42, 0x05, 0x01})}),
       true},
      {"a way past the group", Cat({oneWay, Bytes{0x1A, 0x09, 0x08, 0x01}}), true},
      {"keys as a single value", Cat({oneWay, LengthDelimitedField(3, Bytes{0x08, 0x03, 0x10, 0x01})}), true},
      {"a reference cut off", Cat({oneWay, LengthDelimitedField(3, Bytes{0x08, 0x03, 0x42, 0x02, 0x02, 0x80})}), true},
      {"a length near 4 GiB", Cat({oneWay, Bytes{0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x08}}), true},
  };
  // The records skip the info because flat ways hold none; otherwise the first way, which has a
  // version, would differ.
  const TDecodeOptions asRecords{.SkipDenseInfo = true};
  // One group record decoded over case after case, as a reader decodes block after block.
  TPrimitiveGroupRecord flat;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFieldView view = ViewOfBuffer(c.group.data(), static_cast<std::int64_t>(c.group.size()));
    for (const bool skipInfo : {true, false}) {  // metadata is never kept in flat ways
      TPrimitiveGroupRecord records;
      const std::string recordError = ErrorText([&] { DecodePrimitiveGroup(view, records, asRecords); });
      // The same record has been through the cases before, including damaged ones that stopped
      // partway, so the decode is only comparable after this reset.
      ResetPrimitiveGroupKeepingElements(flat);
      const std::string flatError = ErrorText(
          [&] { DecodePrimitiveGroup(view, flat, TDecodeOptions{.SkipDenseInfo = skipInfo, .FlatWays = true}); });
      // Both ways of decoding must fail with the same text, so a caller sees no difference when it
      // switches to flat ways.
      EXPECT_EQ(flatError, recordError);
      if (c.damaged) {
        EXPECT_NE(flatError, "no error");
        // What a record holds after a failed decode is not compared, so code should not count on
        // it.
        continue;
      }
      // With flat ways asked for, the ways go to FlatWays alone. Code that reads Ways or ComptWays
      // would find none.
      EXPECT_EQ(flat.ComptWays, 0);
      EXPECT_TRUE(flat.Ways.empty());
      EXPECT_EQ(AsWayRecords(flat), AsWayRecords(records));
    }
  }
  // A block decoded over and over into one record with flat ways, whole or in slices.
  const Bytes block = Cat({LengthDelimitedField(1, LengthDelimitedField(1, Bytes{'a'})), LengthDelimitedField(2, ways),
                           LengthDelimitedField(2, Cat({oneWay, ways}))});
  const TFieldView blockView = ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size()));
  TPrimitiveBlockRecord whole;
  DecodePrimitiveBlock(blockView, whole, asRecords);
  const TDecodeOptions flatOptions{.SkipDenseInfo = true, .FlatWays = true};
  TPrimitiveBlockRecord reused;
  std::vector<TGroupSlice> slices;
  // The first size keeps groups whole, 1 gives a slice to each way, and 30 lies in between. Whole
  // and sliced decodes take turns on the one record, so each has to cope with what the other left.
  for (const std::int64_t sliceBytes : {std::int64_t{1} << 20, std::int64_t{1}, std::int64_t{30}}) {
    SCOPED_TRACE(sliceBytes);
    DecodePrimitiveBlockReusing(blockView, reused, flatOptions);
    ASSERT_EQ(reused.Primitivegroup.size(), whole.Primitivegroup.size());
    for (std::size_t g = 0; g < whole.Primitivegroup.size(); ++g)
      EXPECT_EQ(AsWayRecords(reused.Primitivegroup[g]), AsWayRecords(whole.Primitivegroup[g]));
    DecodePrimitiveBlockSlices(blockView, reused, flatOptions, sliceBytes, slices);
    for (std::size_t i = 0; i < slices.size(); ++i)
      DecodePrimitiveGroupSlice(slices[i], reused.Primitivegroup[i], flatOptions);
    // Groups in a sliced record are parts of the block's groups and cannot be compared one to one.
    // Joining the ways of the parts in order gives a list that no longer depends on where the cuts
    // fell.
    std::vector<TWayRecord> fromSlices;
    for (const TPrimitiveGroupRecord& part : reused.Primitivegroup) {
      const TPrimitiveGroupRecord asRecordsPart = AsWayRecords(part);
      fromSlices.insert(fromSlices.end(), asRecordsPart.Ways.begin(), asRecordsPart.Ways.end());
    }
    std::vector<TWayRecord> fromWhole;
    // These ways come from an array that may have spare entries, so only the first ComptWays are
    // taken.
    for (const TPrimitiveGroupRecord& g : whole.Primitivegroup)
      fromWhole.insert(fromWhole.end(), g.Ways.begin(), g.Ways.begin() + g.ComptWays);
    EXPECT_EQ(fromSlices, fromWhole);
  }
}

TEST(BlockStart, TellsWhetherTheFirstGroupHoldsNodes) {
  // Blocks whose first group begins with each kind of element, behind a
  // string table of about 4 KB, scalars, or nothing; and blocks whose start
  // cannot tell. Each is looked at through every prefix of it, copied to a
  // buffer of its own size so that a read past it is caught: a prefix either
  // gives the block's answer or asks for more bytes than it holds, and
  // following what it asks for from nothing reaches the answer.
  Bytes strings;
  // An entry takes 10 bytes with its key and length, so the entries come to 4000 bytes, and the
  // table field to 4003 with a key byte and a two-byte length.
  for (int i = 0; i < 400; ++i)
    strings = Cat({strings, LengthDelimitedField(1, Bytes(8, static_cast<std::uint8_t>(i)))});
  const Bytes stringTable = LengthDelimitedField(1, strings);
  const Bytes scalars{0x88, 0x01, 0xE8, 0x07, 0x98, 0x01, 0x09, 0xA0, 0x01, 0x07};
  const Bytes denseGroup =
      LengthDelimitedField(2, LengthDelimitedField(2, Encode(EncodeDenseNodesData, SampleDenseNodes())));
  const Bytes nodeGroup = LengthDelimitedField(2, GroupOf(1, Encode(EncodeNodeData, SampleNode()), 3));
  const Bytes wayGroup = LengthDelimitedField(2, LengthDelimitedField(3, Bytes{0x08, 0x05}));
  const Bytes relationGroup = LengthDelimitedField(2, GroupOf(4, Encode(EncodeRelationData, SampleRelation()), 2));
  const Bytes changeSetGroup = LengthDelimitedField(2, LengthDelimitedField(5, Bytes{0x08, 0x01}));
  // Coordinates without ids name no nodes, so a dense field alone is not enough for the answer
  // Nodes.
  TDenseNodesRecord noIds = SampleDenseNodes();
  noIds.Id.clear();
  const Bytes denseWithoutIds = LengthDelimitedField(2, LengthDelimitedField(2, Encode(EncodeDenseNodesData, noIds)));
  const Bytes denseLatFirst = LengthDelimitedField(2, LengthDelimitedField(2, LengthDelimitedField(8, Bytes{0x02})));

  struct Case {
    const char* name;
    Bytes block;
    TBlockStartNodes expected;
  };
  const TBlockStartNodes nodes = TBlockStartNodes::Nodes, none = TBlockStartNodes::NoNodes,
                         unknown = TBlockStartNodes::Unknown;
  // Only the first group counts: ways followed by dense nodes give NoNodes, and an empty group
  // followed by dense nodes gives Unknown. Damaged starts also give Unknown instead of an error: a
  // length of 255 in a 4-byte block, the key 0x0B with wire type 3, and a varint longer than the
  // ten bytes allowed.
  const Case cases[] = {
      {"dense nodes", Cat({stringTable, denseGroup, wayGroup}), nodes},
      {"plain nodes", Cat({stringTable, nodeGroup}), nodes},
      {"ways after scalars", Cat({stringTable, scalars, wayGroup, denseGroup}), none},
      {"relations", Cat({stringTable, relationGroup}), none},
      {"change sets", Cat({changeSetGroup, stringTable}), none},
      {"group before the string table", Cat({denseGroup, stringTable}), nodes},
      {"a field of a later version first", Cat({LengthDelimitedField(30, Bytes(100, 7)), scalars, denseGroup}), nodes},
      {"empty first group", Cat({stringTable, LengthDelimitedField(2, Bytes{}), denseGroup}), unknown},
      {"dense nodes without ids", Cat({stringTable, denseWithoutIds}), unknown},
      {"dense nodes not led by their ids", Cat({stringTable, denseLatFirst}), unknown},
      {"an unknown group field", Cat({LengthDelimitedField(2, LengthDelimitedField(9, Bytes{1}))}), unknown},
      {"no group", Cat({stringTable, scalars}), unknown},
      {"empty block", Bytes{}, unknown},
      {"length past the block", Bytes{0x0A, 0xFF, 0x01, 0x00}, unknown},
      {"wire type 3", Cat({Bytes{0x0B}, denseGroup}), unknown},
      {"varint of 11 bytes", Cat({Bytes{0x88, 0x01}, Bytes(10, 0xFF), Bytes{0x01}, denseGroup}), unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t n = 0; n <= c.block.size(); ++n) {
      const Bytes prefix(c.block.begin(), c.block.begin() + static_cast<std::ptrdiff_t>(n));
      const TBlockStartLook look = LookAtBlockStart(prefix.data(), prefix.size(), c.block.size());
      // A look has three outcomes: an answer, a request for more bytes, or Unknown with nothing
      // requested. The last is final, so for a mere prefix it is allowed only when the whole block
      // gives Unknown too.
      if (look.Nodes != TBlockStartNodes::Unknown) {
        ASSERT_EQ(look.Nodes, c.expected) << n;
      } else if (look.BytesNeeded != 0) {
        // Asking for more than it was given guarantees progress, and asking for no more than the
        // block has means the caller can supply it. Together they make the loop below end.
        ASSERT_GT(look.BytesNeeded, n);
        ASSERT_LE(look.BytesNeeded, c.block.size());
      } else {
        ASSERT_EQ(c.expected, unknown) << n;
      }
    }
    // Follows the requests as a reader would, starting with no bytes at all. Only the size passed
    // grows; the loop ends when no further bytes are wanted.
    std::size_t asked = 0;
    int looks = 0;
    TBlockStartLook look;
    do {
      look = LookAtBlockStart(c.block.data(), asked, c.block.size());
      asked = look.BytesNeeded;
      ++looks;
    } while (asked != 0);
    EXPECT_EQ(look.Nodes, c.expected);
    // The look at nothing counts as one of the three, so a reader needs at most two actual reads
    // for these blocks.
    EXPECT_LE(looks, 3);
  }
  // The string table is passed over by its length: the group after it is
  // read from the 64 bytes that follow the table.
  const Bytes block = Cat({stringTable, denseGroup});
  const TBlockStartLook first = LookAtBlockStart(block.data(), 64, block.size());
  // The table's length is known from its first bytes, so the request jumps past it: 4003 + 64 =
  // 4067 bytes, cut to the block's size when the block is shorter.
  EXPECT_EQ(first.BytesNeeded, std::min(block.size(), stringTable.size() + 64));
}

TEST(PackedFields, DecodersAndWireTypes) {
  // The old values are there to show that a packed field replaces the array. An empty field must
  // leave it empty, not at 9, 9.
  TDynArrayUInt32 values{9, 9};
  DecodePackedUInt32(ViewOfBuffer(nullptr, 0), values);
  EXPECT_TRUE(values.empty());

  const Bytes packed{0x01, 0x96, 0x01, 0x00};
  DecodePackedUInt32(ViewOfBuffer(packed.data(), 4), values);
  // 0x96 0x01 is 22 + 128 = 150, so four bytes give three values. The closing 0 is a value like
  // the others and is kept.
  EXPECT_EQ(values, (TDynArrayUInt32{1, 150, 0}));

  // Protobuf allows repeated numbers to come singly as varints, but these decoders take only the
  // packed form and refuse the other.
  TFieldView varintField;
  varintField.WireType = kWireVarInt;
  EXPECT_EQ(ErrorText([&] { DecodePackedUInt32(varintField, values); }), "Invalid wire type");
  TDynArrayBool flags;
  EXPECT_EQ(ErrorText([&] { DecodePackedBool(varintField, flags); }), "Invalid wire type");

  // Embedded messages must be length-delimited too.
  TNodeRecord node;
  EXPECT_EQ(ErrorText([&] { DecodeNode(varintField, node); }), "Invalid wire type");
}

TEST(MemberTypes, OnlyNodeWayAndRelationAreRead) {
  // The bytes are a varint as it stands in the input. The check has to look at the whole number,
  // not just the low byte that fits the enumeration, and six bytes are already too long for a
  // 32-bit value.
  struct Case {
    Bytes bytes;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {{0x00}, nullptr},
      {{0x01}, nullptr},
      {{0x02}, nullptr},
      {{0x03}, "Invalid buffer"},
      // 259 keeps 3 in its low byte; -1 (5-byte form) keeps 255.
      {{0x83, 0x02}, "Invalid buffer"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "Invalid buffer"},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TMemberType type{};
    if (c.error == nullptr) {
      // The result is the number of bytes read, by which a caller moves on to the next type. The
      // accepted values 0, 1 and 2 each take one byte.
      EXPECT_EQ(MemberTypeRead(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()), type), 1);
      EXPECT_EQ(static_cast<int>(type), c.bytes[0]);
    } else {
      EXPECT_EQ(ErrorText([&] { MemberTypeRead(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()), type); }),
                c.error);
    }
  }
}

TEST(StringTable, EntryToAnsiUsesTheWholeEntry) {
  // The text ends at the first zero byte, so the "c" behind it is not part of the result.
  EXPECT_EQ(StringTableEntryToAnsi(Bytes{'a', 'b', 0, 'c'}), "ab");
  EXPECT_EQ(StringTableEntryToAnsi(Bytes{}), "");
  // Longer than 65536 bytes: not cut to the length modulo 65536.
  Bytes longEntry(65536 + 3, 'x');
  // The entry has 65539 bytes. A length kept in 16 bits would come out as 3.
  EXPECT_EQ(StringTableEntryToAnsi(longEntry).size(), longEntry.size());
}

TEST(Enumerations, NamesAreTheFormatsText) {
  EXPECT_EQ(EnumName(TMemberType::membertypeRELATION), "membertypeRELATION");
  EXPECT_EQ(EnumName(TTypeRelation::Tmultipoly), "Tmultipoly");
  EXPECT_EQ(EnumName(TTypeRelation::TTMC), "TTMC");
  // The 1 belongs to the name: the route enumeration has a plain Tpower of its own. The names are
  // matched letter for letter, so tidying one would break looking it up.
  EXPECT_EQ(EnumName(TTypeRelation::Tpower1), "Tpower1");
  EXPECT_EQ(EnumName(TTypeRelation::TNoneRelationSelected), "TNoneRelationSelected");
  // The value 61 is the last one, so the list has 62 members. The number is fixed here because
  // inserting a member in the middle would shift those behind it.
  EXPECT_EQ(static_cast<int>(TTypeRelation::TNoneRelationSelected), 61);
  EXPECT_EQ(static_cast<int>(TTypeRelationRoute::TroutenoneSelected), 28);
  EXPECT_EQ(EnumName(TTypeRelationRoute::Troutenone), "Troutenone");
  EXPECT_EQ(EnumName(TTypeBoundaryOther::NoneOther), "NoneOther");
  // A number behind the last member gives an empty name instead of reading past the table of
  // names.
  EXPECT_EQ(EnumName(static_cast<TTypeRelation>(62)), "");

  // Every member has its name of the store format, letter for letter, in order.
  const char* const relationNames[] = {"Tmultipoly",
                                       "Trestriction",
                                       "Troute",
                                       "Tboundary",
                                       "TassociatedStreet",
                                       "Tpublic_transport",
                                       "Tsite",
                                       "Tdestination_sign",
                                       "Troute_master",
                                       "Twaterway",
                                       "Tbuilding",
                                       "Tstreet",
                                       "Tturnlanes_turns",
                                       "Tenforcement",
                                       "TTMC",
                                       "Tbridge",
                                       "Tperson",
                                       "Tnetwork",
                                       "Twatershed",
                                       "Tturnlanes_lengths",
                                       "Ttmc_1",
                                       "Ttmc_point",
                                       "Tjunction",
                                       "Tcollection",
                                       "Tprovides_feature",
                                       "Tassociated_address",
                                       "Tlevel",
                                       "Tdual_carriageway",
                                       "Tpower1",
                                       "Ttmc_link",
                                       "Ttunnel",
                                       "Tstop",
                                       "Tsuperroute",
                                       "Ttraffic_control",
                                       "Tstreet_number",
                                       "TroadAccess",
                                       "Tdestinationsign",
                                       "Telection",
                                       "Tsurveillance",
                                       "Taddress",
                                       "Tregion",
                                       "Tdisused_route",
                                       "Tland_area",
                                       "Tsled",
                                       "Tgive_way",
                                       "Twas_route",
                                       "Ttraffic_mirror",
                                       "Tmultilinestring",
                                       "Ttransit",
                                       "Tcarriageway",
                                       "Tarea",
                                       "Tpipeline1",
                                       "Tcluster",
                                       "Tlink",
                                       "Tright_of_way",
                                       "Tthrough_route",
                                       "Thealth",
                                       "Tcircuit",
                                       "Trailway1",
                                       "Tother",
                                       "TNoneRelation",
                                       "TNoneRelationSelected"};
  // The position in this list is the number of the member, so a new name has to go in at the same
  // place as in the enumeration.
  const char* const routeNames[] = {"Troad",
                                    "Tbicycle",
                                    "Tfoot",
                                    "Thiking",
                                    "Tbus",
                                    "Ttrolleybus",
                                    "Tferry",
                                    "Tdetour",
                                    "Ttrain",
                                    "Trailway",
                                    "Ttram",
                                    "Tmtb",
                                    "Thorse",
                                    "Tski",
                                    "Tinline_skates",
                                    "Tcanoe",
                                    "Tfitness_trail",
                                    "Tlight_rail",
                                    "Tmotorboat",
                                    "Tnordic_walking",
                                    "Tpipeline",
                                    "Tpiste",
                                    "Tpower",
                                    "Trunning",
                                    "Tsubway",
                                    "Tminibus",
                                    "TRouteOther",
                                    "Troutenone",
                                    "TroutenoneSelected"};
  const char* const memberNames[] = {"membertypeNODE", "membertypeWAY", "membertypeRELATION"};
  const char* const boundaryNames[] = {
      "local_authority", "religious_administration", "timezone", "aboriginal_lands", "educational", "NoneOther"};
  // The counts are compared first and stop the test if they differ. Otherwise a member added
  // without a name here would go unchecked by the loops.
  ASSERT_EQ(std::size(relationNames), kTypeRelationCount);
  ASSERT_EQ(std::size(routeNames), kTypeRelationRouteCount);
  for (std::size_t i = 0; i < std::size(relationNames); ++i)
    EXPECT_EQ(EnumName(static_cast<TTypeRelation>(i)), relationNames[i]) << i;
  for (std::size_t i = 0; i < std::size(routeNames); ++i)
    EXPECT_EQ(EnumName(static_cast<TTypeRelationRoute>(i)), routeNames[i]) << i;
  for (std::size_t i = 0; i < std::size(memberNames); ++i) {
    EXPECT_EQ(EnumName(static_cast<TMemberType>(i)), memberNames[i]) << i;
    // This starts at value 0, which is also the first member, so for that one only the returned
    // true shows that the name was found.
    TMemberType back{};
    ASSERT_TRUE(EnumFromName(memberNames[i], back));
    EXPECT_EQ(static_cast<std::size_t>(back), i);
  }
  // There is no count constant compared for this list, so a member added behind NoneOther would
  // not be noticed here.
  for (std::size_t i = 0; i < std::size(boundaryNames); ++i) {
    EXPECT_EQ(EnumName(static_cast<TTypeBoundaryOther>(i)), boundaryNames[i]) << i;
    TTypeBoundaryOther back{};
    ASSERT_TRUE(EnumFromName(boundaryNames[i], back));
    EXPECT_EQ(static_cast<std::size_t>(back), i);
  }

  // Every name leads back to its member.
  for (std::size_t i = 0; i < kTypeRelationCount; ++i) {
    TTypeRelation back{};
    // Going from number to name and back also shows that no two members share a name, since the
    // second of them would come back as the first or the first as the second.
    ASSERT_TRUE(EnumFromName(EnumName(static_cast<TTypeRelation>(i)), back));
    EXPECT_EQ(static_cast<std::size_t>(back), i);
  }
  for (std::size_t i = 0; i < kTypeRelationRouteCount; ++i) {
    TTypeRelationRoute back{};
    ASSERT_TRUE(EnumFromName(EnumName(static_cast<TTypeRelationRoute>(i)), back));
    EXPECT_EQ(static_cast<std::size_t>(back), i);
  }
  TTypeRelation unknown{};
  // The lookup distinguishes capitals: "Tmultipoly" is a member, the same word with a small t is
  // not. An unknown name is reported by the return value, not by an exception.
  EXPECT_FALSE(EnumFromName("tmultipoly", unknown));
}
