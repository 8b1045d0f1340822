/*
 * Reads and writes the protocol-buffer messages of an OpenStreetMap PBF file: blobs, headers,
 * string tables, nodes, ways and relations. Decoding is driven by a walk over a message's bytes
 * that hands each field to a callback, which casts an untyped pointer back to its record and
 * stores the value or starts a nested walk; unknown field numbers are ignored. Encoders write
 * through a cursor and return a byte total. A whole block can be decoded into a new record, over
 * an earlier one to keep its memory, or cut into slices that are decoded afterwards, one group
 * record per slice. The whole-block decoders first count the records a block asks for. Callbacks
 * that depend on decode options receive them beside the record.
 */
#include "UnitCommune/pbPBFMessages.h"

#include <algorithm>
#include <limits>

#include "UnitCommune/KeptRoom.h"

namespace tavra::pbf {

namespace {

constexpr const char* kMessageInvalidBuffer = "Invalid buffer";
constexpr const char* kMessageInvalidWireType = "Invalid wire type";

// ----------------------------------------------------------- enum names ---

constexpr std::array<std::string_view, 3> kMemberTypeNames = {"membertypeNODE", "membertypeWAY", "membertypeRELATION"};

// Turns each member of a list macro into its own text, so a name's position in the array is its
// member's position in the list. NameOf and ValueOf rely on that position being the enumerator's
// value.
#define TAVRA_ENUM_NAME(name) #name,
constexpr std::array<std::string_view, kTypeRelationCount> kTypeRelationNames = {
    TAVRA_TYPE_RELATION_MEMBERS(TAVRA_ENUM_NAME)};

constexpr std::array<std::string_view, kTypeRelationRouteCount> kTypeRelationRouteNames = {
    TAVRA_TYPE_RELATION_ROUTE_MEMBERS(TAVRA_ENUM_NAME)};
#undef TAVRA_ENUM_NAME

// Written by hand, so the order has to follow the enumerator values. If the count grew without a
// new name here, the last entry would be an empty view, and ValueOf would then match an empty name
// to it.
constexpr std::array<std::string_view, kTypeBoundaryOtherCount> kTypeBoundaryOtherNames = {
    "local_authority", "religious_administration", "timezone", "aboriginal_lands", "educational", "NoneOther"};

// Looks a name up by using the enum value as an index. A value outside the array gives an empty
// view instead of a throw; a negative one also ends there, because the cast to std::size_t makes
// it very large.
template <typename Enum, std::size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, Enum value) noexcept {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view{};
}

// The reverse of NameOf: a linear, case-sensitive search whose index becomes the enum value. When
// no name matches it returns false and leaves `value` as it was, so a caller can preset a default.
template <typename Enum, std::size_t N>
bool ValueOf(const std::array<std::string_view, N>& names, std::string_view name, Enum& value) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      value = static_cast<Enum>(i);
      return true;
    }
  }
  return false;
}

// -------------------------------------------------------------- helpers ---

// A record being decoded with the options of its decode, handed to the field
// callbacks of the messages whose decoding the options change.
template <typename Record>
struct TDecodeTarget {
  // Both members are references to the caller's objects, so a target lives no longer than the walk
  // it is made for.
  Record& R;
  const TDecodeOptions& Options;
};

// Walks a message with the options at hand. The callback gets the target as void* and has to cast
// it to TDecodeTarget of this same Record; the compiler can't catch a callback paired with another
// record type.
template <typename Record>
void DecodeMessageWith(const TFieldView& field, Record& record, const TDecodeOptions& options,
                       TFieldCallback callback) {
  RequireLengthDelimited(field);
  TDecodeTarget<Record> target{record, options};
  WalkMessageFields(field.PayloadStart, field.PayloadLength, callback, &target);
}

// Replaces the destination with a copy of the payload, so it doesn't depend on the input bytes
// afterwards and nothing of an earlier value remains. That is why ReusingStringTableField can
// write over old entries without clearing them.
void AssignPayload(const TFieldView& field, TByteArray& destination) {
  RequireLengthDelimited(field);
  destination.assign(field.PayloadStart, field.PayloadStart + field.PayloadLength);
}

// Lengths are summed in 64 bits and narrowed only here, so a total past 2147483647 throws instead
// of wrapping to a negative length.
std::int32_t CheckedLength(std::int64_t length) {
  if (length > std::numeric_limits<std::int32_t>::max()) throw EpbEncodeError(kMessageInvalidBuffer);
  return static_cast<std::int32_t>(length);
}

// Writes a packed field in two passes, because the length header comes before the values: sizeOf
// adds up the payload, then writeOne writes it. The two have to agree for each value, or the
// header would announce a wrong length and a reader would lose its place in the fields that
// follow.
template <typename Array, typename SizeOf, typename WriteOne>
std::int32_t WritePacked(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber, const Array& values,
                         SizeOf sizeOf, WriteOne writeOne) {
  std::int64_t sum = 0;
  for (const auto& v : values) sum += sizeOf(v);
  const std::int32_t length = CheckedLength(sum);
  TWriteCursor c{pos, freeCount};
  c.Add(WriteLengthHeader(c.Pos, c.Free, fieldNumber, length));
  // The payload is written whole or not at all. When it doesn't fit, its length is still added to
  // the cursor, so the returned total counts what the field needs rather than what was written.
  if (length <= c.Free) {
    for (const auto& v : values) c.Add(writeOne(c.Pos, c.Free, v));
  } else {
    c.Add(length);
  }
  return c.Total;
}

// Varint bytes below this one end their value; a value below it takes that one byte.
constexpr std::uint8_t kOneByteVarIntEnd = 0x80;

// Appends the values of a packed field to `values`.
template <typename Array, typename ReadOne>
void AppendPacked(const TFieldView& field, Array& values, ReadOne readOne) {
  if (field.WireType != kWireLengthDelimited) throw EpbDecodeError(kMessageInvalidWireType);
  // Every value is a varint, which ends at its one byte below 0x80: counting
  // those bytes gives the count, so a fresh array takes no more than it holds
  // (a value cut off at the end is refused by readOne, past the count). An
  // array with room already, shared by many fields or kept from block to
  // block, grows as kept room does.
  const std::uint8_t* p = field.PayloadStart;
  // For the payload 05 AC 02 the bytes 05 and 02 are below 0x80, so `ends` is 2, and the loop then
  // appends the two values 5 and 300.
  std::int64_t left = field.PayloadLength;
  std::size_t ends = 0;
  for (std::int64_t i = 0; i < left; ++i) ends += p[i] < kOneByteVarIntEnd ? 1U : 0U;
  const std::size_t needed = values.size() + ends;
  if (values.capacity() == 0)
    values.reserve(needed);
  else
    ReserveKeptRoom(values, needed);
  while (left > 0) {
    typename Array::value_type value{};
    const std::int32_t n = readOne(p, left, value);
    values.push_back(value);
    p += n;
    left -= n;
  }
}

// Replaces `values` with the values of a packed field.
template <typename Array, typename ReadOne>
void DecodePacked(const TFieldView& field, Array& values, ReadOne readOne) {
  // Clearing keeps the array's room for the next message. It also means that a packed field that
  // comes twice in a message leaves only the values of its last occurrence.
  values.clear();
  AppendPacked(field, values, readOne);
}

// ------------------------------------------------------ field callbacks ---

void BlobField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TBlobRecord*>(user);
  switch (f.FieldNumber) {
    case field::kBlobRaw:
      AssignPayload(f, r.Raw);
      break;
    case field::kBlobRawSize:
      FieldAsInt32(f, r.RawSize);
      break;
    case field::kBlobZlibData:
      AssignPayload(f, r.ZlibData);
      break;
    case field::kBlobLzmaData:
      AssignPayload(f, r.LzmaData);
      break;
    default:
      break;
  }
}

void BlobHeaderField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TBlobHeaderRecord*>(user);
  switch (f.FieldNumber) {
    case field::kBlobHeaderType:
      FieldAsText(f, r.Ttype);
      break;
    case field::kBlobHeaderIndexData:
      AssignPayload(f, r.Indexdata);
      break;
    case field::kBlobHeaderDataSize:
      FieldAsInt32(f, r.Datasize);
      break;
    default:
      break;
  }
}

// The edges are signed and stored in zigzag form, which keeps small negative values short: -1 is
// stored as 1 and 1 as 2.
void HeaderBBoxField(const TFieldView& f, void* user) {
  auto& r = *static_cast<THeaderBBoxRecord*>(user);
  switch (f.FieldNumber) {
    case field::kHeaderBBoxLeft:
      FieldAsZigZag64(f, r.Left);
      break;
    case field::kHeaderBBoxRight:
      FieldAsZigZag64(f, r.Right);
      break;
    case field::kHeaderBBoxTop:
      FieldAsZigZag64(f, r.Top);
      break;
    case field::kHeaderBBoxBottom:
      FieldAsZigZag64(f, r.Bottom);
      break;
    default:
      break;
  }
}

// The two feature lists are repeated text fields, so each occurrence adds an entry, while a
// repeated single field overwrites the value before it.
void HeaderBlockField(const TFieldView& f, void* user) {
  auto& r = *static_cast<THeaderBlockRecord*>(user);
  switch (f.FieldNumber) {
    case field::kHeaderBlockBBox:
      DecodeHeaderBBox(f, r.Bbox);
      break;
    case field::kHeaderBlockRequiredFeatures:
      DecodeAppendText(f, r.RequiredFeatures);
      break;
    case field::kHeaderBlockOptionalFeatures:
      DecodeAppendText(f, r.OptionalFeatures);
      break;
    case field::kHeaderBlockWritingProgram:
      FieldAsText(f, r.Writingprogram);
      break;
    case field::kHeaderBlockSource:
      FieldAsText(f, r.Source);
      break;
    case field::kHeaderBlockReplicationTimestamp:
      FieldAsInt64(f, r.OsmosisReplicationTimestamp);
      break;
    case field::kHeaderBlockReplicationSequenceNumber:
      FieldAsInt64(f, r.OsmosisReplicationSequenceNumber);
      break;
    case field::kHeaderBlockReplicationBaseUrl:
      FieldAsText(f, r.OsmosisReplicationBaseUrl);
      break;
    default:
      break;
  }
}

// Appends each entry in the order it is met. That order matters, because keys, values and roles
// elsewhere in the block refer to strings by their index in this table.
void StringTableField(const TFieldView& f, void* user) {
  if (f.FieldNumber == field::kStringTableEntry) DecodeAppendBytes(f, static_cast<TStringTableRecord*>(user)->S);
}

// Metadata of a single element: plain varints, one value per field. DenseInfoField shares these
// field numbers but reads other encodings, so the two callbacks can't stand in for each other.
void InfoField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TInfoRecord*>(user);
  switch (f.FieldNumber) {
    case field::kInfoVersion:
      FieldAsInt32(f, r.Version);
      break;
    case field::kInfoTimestamp:
      FieldAsInt64(f, r.Timestamp);
      break;
    case field::kInfoChangeset:
      FieldAsInt64(f, r.Changeset);
      break;
    case field::kInfoUid:
      FieldAsInt32(f, r.Uid);
      break;
    case field::kInfoUserSid:
      FieldAsUInt32(f, r.UserSid);
      break;
    case field::kInfoVisible:
      FieldAsBool(f, r.Visible);
      break;
    default:
      break;
  }
}

// Uses the field numbers of Info, but each field is a packed array with one value per node, and
// all except Version and Visible are zigzag encoded. Values are kept as read; no running sum is
// formed here.
void DenseInfoField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TDenseInfoRecord*>(user);
  switch (f.FieldNumber) {
    case field::kInfoVersion:
      DecodePackedInt32(f, r.Version);
      break;
    case field::kInfoTimestamp:
      DecodePackedSInt64(f, r.Timestamp);
      break;
    case field::kInfoChangeset:
      DecodePackedSInt64(f, r.Changeset);
      break;
    case field::kInfoUid:
      DecodePackedSInt32(f, r.Uid);
      break;
    case field::kInfoUserSid:
      DecodePackedSInt32(f, r.UserSid);
      break;
    case field::kInfoVisible:
      DecodePackedBool(f, r.Visible);
      break;
    default:
      break;
  }
}

void ChangeSetField(const TFieldView& f, void* user) {
  if (f.FieldNumber == field::kChangeSetId) FieldAsInt64(f, static_cast<TChangeSetRecord*>(user)->Id);
}

// Id and coordinates are zigzag encoded, while keys and values are packed unsigned indexes.
void NodeField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TNodeRecord*>(user);
  switch (f.FieldNumber) {
    case field::kNodeId:
      FieldAsZigZag64(f, r.Id);
      break;
    case field::kNodeKeys:
      DecodePackedUInt32(f, r.Keys);
      break;
    case field::kNodeVals:
      DecodePackedUInt32(f, r.Vals);
      break;
    case field::kNodeLat:
      FieldAsZigZag64(f, r.Lat);
      break;
    case field::kNodeLon:
      FieldAsZigZag64(f, r.Lon);
      break;
    case field::kNodeFeature:
      DecodePackedUInt32(f, r.NodeFeature);
      break;
    case field::kNodeSpecialFeatures:
      FieldAsUInt32(f, r.SpecialFeatures);
      break;
    default:
      break;
  }
}

// `user` is a TDecodeTarget here, not the bare record, because the options decide whether metadata
// is decoded. DecodeDenseNodesField calls this directly for a single field, so it must keep
// working outside a walk.
void DenseNodesField(const TFieldView& f, void* user) {
  auto& target = *static_cast<TDecodeTarget<TDenseNodesRecord>*>(user);
  auto& r = target.R;
  switch (f.FieldNumber) {
    case field::kDenseId:
      DecodePackedSInt64(f, r.Id);
      break;
    case field::kDenseInfo:
      // When metadata is skipped its bytes are never opened, so Denseinfo keeps whatever it held
      // before the decode.
      if (!target.Options.SkipDenseInfo) DecodeDenseInfo(f, r.Denseinfo);
      break;
    case field::kDenseLat:
      DecodePackedSInt64(f, r.Lat);
      break;
    case field::kDenseLon:
      DecodePackedSInt64(f, r.Lon);
      break;
    case field::kDenseKeysVals:
      DecodePackedInt32(f, r.KeysVals);
      break;
    default:
      break;
  }
}

// Way ids are plain varints, unlike the zigzag ids of nodes. The references are zigzag values kept
// as stored, without a running sum.
void WayField(const TFieldView& f, void* user) {
  auto& target = *static_cast<TDecodeTarget<TWayRecord>*>(user);
  auto& r = target.R;
  switch (f.FieldNumber) {
    case field::kWayId:
      FieldAsInt64(f, r.Id);
      break;
    case field::kWayKeys:
      DecodePackedUInt32(f, r.Keys);
      break;
    case field::kWayVals:
      DecodePackedUInt32(f, r.Vals);
      break;
    case field::kWayInfo:
      // The option named for dense info governs the metadata of ways as well. With it set, Info
      // keeps the defaults InitWay gave it.
      if (!target.Options.SkipDenseInfo) DecodeInfo(f, r.Info);
      break;
    case field::kWayRefs:
      DecodePackedSInt64(f, r.Refs);
      break;
    default:
      break;
  }
}

// RolesSid, Memids and Types are parallel arrays with one entry per member. They arrive as
// separate fields and their lengths aren't compared here.
void RelationField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TRelationRecord*>(user);
  switch (f.FieldNumber) {
    case field::kRelationId:
      FieldAsInt64(f, r.Id);
      break;
    case field::kRelationKeys:
      DecodePackedUInt32(f, r.Keys);
      break;
    case field::kRelationVals:
      DecodePackedUInt32(f, r.Vals);
      break;
    case field::kRelationRolesSid:
      DecodePackedInt32(f, r.RolesSid);
      break;
    case field::kRelationMemberIds:
      DecodePackedSInt64(f, r.Memids);
      break;
    case field::kRelationTypes:
      DecodePackedMemberType(f, r.Types);
      break;
    case field::kRelationLineFeature:
      DecodePackedUInt32(f, r.LineFeature);
      break;
    case field::kRelationAreaFeature:
      DecodePackedUInt32(f, r.AreaFeature);
      break;
    case field::kRelationTypeFeature:
      DecodePackedUInt32(f, r.TypeFeature);
      break;
    case field::kRelationSpecialFeatures:
      FieldAsUInt32(f, r.SpecialFeatures);
      break;
    default:
      break;
  }
}

// Sends ways one of three routes and hands the other field numbers to DecodeGroupFieldBesideWays.
// It serves both whole groups and slices of one, so it may not assume that it sees all the fields
// of a group.
void PrimitiveGroupField(const TFieldView& f, void* user) {
  auto& target = *static_cast<TDecodeTarget<TPrimitiveGroupRecord>*>(user);
  auto& r = target.R;
  const TDecodeOptions& o = target.Options;
  if (f.FieldNumber != field::kGroupWays) {
    DecodeGroupFieldBesideWays(f, r, o);
    return;
  }
  // Tested before FlatWays, so skipping wins when both options are set. XWays isn't touched in
  // that case.
  if (o.SkipWays) return;
  // Flat ways go into shared arrays and no TWayRecord is made. XWays is set by hand because this
  // route bypasses DecodeCountedElement, which is given the flag on the other route.
  if (o.FlatWays) {
    DecodeFlatWayElement(f, r.FlatWays);
    r.XWays = true;
    return;
  }
  // The lambda carries the options into each element's decode. DecodeWayElement initialises the
  // record first, which matters when the element is one kept from an earlier block.
  DecodeCountedElement(f, r.Ways, r.ComptWays, r.XWays,
                       [&o](const TFieldView& field, TWayRecord& way) { DecodeWayElement(field, way, o); });
}

// The callback of the plain decode: strings and groups are appended to what the record already
// holds. ReusingPrimitiveBlockField is its counterpart that overwrites.
void PrimitiveBlockField(const TFieldView& f, void* user) {
  auto& target = *static_cast<TDecodeTarget<TPrimitiveBlockRecord>*>(user);
  auto& r = target.R;
  switch (f.FieldNumber) {
    case field::kPrimitiveBlockStringTable:
      DecodeStringTable(f, r.Stringtable);
      break;
    case field::kPrimitiveBlockGroup:
      DecodeAppendGroup(f, r.Primitivegroup, target.Options);
      break;
    default:
      DecodeBlockScalarField(f, r);
      break;
  }
}

// A block decoded over an earlier one: the string entries and groups decoded
// so far, each one reused when the record already holds it.
struct TReusingBlockTarget {
  // Strings and Groups split the record's arrays in two: entries below the count belong to the
  // block being decoded, those from the count on are left over from the earlier block. The
  // leftovers are cut off after the walk, not before it, so their inner buffers can be used again.
  TPrimitiveBlockRecord& R;
  const TDecodeOptions& Options;
  std::size_t Strings = 0;
  std::size_t Groups = 0;
};

// A string table decoded over the entries it held, and the entries used so far.
struct TReusingStrings {
  TDynArrayBytes& Entries;
  std::size_t Used = 0;
};

// Writes over the next old entry and adds one only when the old ones are used up. With three
// entries held and five arriving, the first three reuse their buffers and two are appended.
void ReusingStringTableField(const TFieldView& f, void* user) {
  if (f.FieldNumber != field::kStringTableEntry) return;
  auto& target = *static_cast<TReusingStrings*>(user);
  if (target.Used == target.Entries.size()) target.Entries.emplace_back();
  AssignPayload(f, target.Entries[target.Used++]);
}

void ReusingPrimitiveBlockField(const TFieldView& f, void* user) {
  auto& target = *static_cast<TReusingBlockTarget*>(user);
  auto& r = target.R;
  switch (f.FieldNumber) {
    case field::kPrimitiveBlockStringTable:
      target.Strings = DecodeStringTableOver(f, r.Stringtable, target.Strings);
      break;
    case field::kPrimitiveBlockGroup: {
      // The array grows before the reference below is taken, since emplace_back may move the
      // groups and would leave an earlier reference dangling.
      if (target.Groups == r.Primitivegroup.size()) r.Primitivegroup.emplace_back();
      TPrimitiveGroupRecord& group = r.Primitivegroup[target.Groups++];
      // Empties the old group without destroying its element records, so their arrays can be
      // filled again. Without this step, ways and flags of the earlier block would show up in this
      // one.
      ResetPrimitiveGroupKeepingElements(group);
      DecodePrimitiveGroup(f, group, target.Options);
      break;
    }
    default:
      DecodeBlockScalarField(f, r);
      break;
  }
}

// A block's string table and scalars decoded over an earlier block, its
// groups cut into runs of whole fields.
struct TSlicingBlockTarget {
  // Here Reusing.Groups only numbers the groups as they are met; no group record is filled during
  // this walk.
  TReusingBlockTarget Reusing;
  std::int64_t SliceBytes = 0;
  std::vector<TGroupSlice>& Slices;
};

// The runs of one group being cut.
struct TGroupCut {
  // Start of the run not yet cut, always the first byte of a field's key. SliceBytes is the least
  // a run holds before it is cut, so slices are usually a little longer than that.
  const std::uint8_t* RunStart = nullptr;
  std::int64_t SliceBytes = 0;
  std::int32_t Group = 0;
  bool Dense = false;
  std::vector<TGroupSlice>& Slices;
};

// Ends a run after the first field that brings it to SliceBytes, never inside a field. With
// SliceBytes 100 and fields of 40 bytes including their keys, a run is cut after the third field,
// at 120 bytes. What is left after the last cut is picked up by SlicingPrimitiveBlockField.
void CutGroupField(const TFieldView& f, void* user) {
  auto& cut = *static_cast<TGroupCut*>(user);
  // Noted before the size test below returns, so a dense field is noticed wherever it stands in
  // the group.
  if (f.FieldNumber == field::kGroupDense) cut.Dense = true;
  const std::uint8_t* end = f.ValueStart + f.ValueLength;
  if (end - cut.RunStart < cut.SliceBytes) return;
  cut.Slices.push_back(TGroupSlice{cut.RunStart, end - cut.RunStart, cut.Group});
  cut.RunStart = end;
}

void SlicingPrimitiveBlockField(const TFieldView& f, void* user) {
  auto& target = *static_cast<TSlicingBlockTarget*>(user);
  switch (f.FieldNumber) {
    case field::kPrimitiveBlockStringTable:
      target.Reusing.Strings = DecodeStringTableOver(f, target.Reusing.R.Stringtable, target.Reusing.Strings);
      break;
    case field::kPrimitiveBlockGroup: {
      // The payload is walked directly here rather than through a decode function, so the wire
      // type has to be checked first.
      RequireLengthDelimited(f);
      // Slices of earlier groups are already in the vector. Remembering where this group's begin
      // allows them to be dropped again, or shows that there are none.
      const std::size_t first = target.Slices.size();
      TGroupCut cut{f.PayloadStart, target.SliceBytes, static_cast<std::int32_t>(target.Reusing.Groups), false,
                    target.Slices};
      // The walk checks every field's length against the group's bytes.
      WalkMessageFields(f.PayloadStart, f.PayloadLength, CutGroupField, &cut);
      const std::uint8_t* end = f.PayloadStart + f.PayloadLength;
      // A group with dense nodes stays whole: the cuts made so far are thrown away and the run
      // restarts at the group's first byte, so that the push below covers all of it.
      if (cut.Dense) {
        target.Slices.resize(first);
        cut.RunStart = f.PayloadStart;
      }
      // Adds the bytes after the last cut. The second condition gives an empty group one slice of
      // length 0, so each group has at least one slice and therefore a record.
      if (cut.RunStart < end || target.Slices.size() == first)
        target.Slices.push_back(TGroupSlice{cut.RunStart, end - cut.RunStart, cut.Group});
      ++target.Reusing.Groups;
      break;
    }
    default:
      DecodeBlockScalarField(f, target.Reusing.R);
      break;
  }
}

// The one field of a group slice, and whether there is one only.
struct TOnlyField {
  TFieldView Field;
  int Count = 0;
};

// Keeps the first field and counts all of them, so a Count other than 1 tells the caller that the
// slice is empty or holds more.
void OnlyField(const TFieldView& f, void* user) {
  auto& only = *static_cast<TOnlyField*>(user);
  if (only.Count++ == 0) only.Field = f;
}

// The fields of dense nodes, and whether a field number came twice.
struct TDenseFieldList {
  std::vector<TFieldView>& Fields;
  std::uint64_t Seen = 0;  // field numbers below 64 met so far
  bool Repeated = false;
};

// Seen is a bit mask indexed by field number: field 8 sets bit 8, and meeting field 8 again finds
// the bit set and marks the list as repeated. The bound of 64 also keeps the shift within the
// width of the mask.
void ListDenseField(const TFieldView& f, void* user) {
  auto& list = *static_cast<TDenseFieldList*>(user);
  // Fields of numbers beyond these are none of the dense nodes' and are skipped.
  if (f.FieldNumber >= 0 && f.FieldNumber < 64) {
    const std::uint64_t bit = std::uint64_t{1} << f.FieldNumber;
    if ((list.Seen & bit) != 0) list.Repeated = true;
    list.Seen |= bit;
  }
  list.Fields.push_back(f);
}

// --------------------------------------------------------- block counts ---

struct TBlockCounts {
  // RecordBytes adds up the fixed size of the records a decode would create, not the arrays inside
  // them. Those arrays grow with the payload bytes, while an empty record costs almost no input.
  std::int64_t Groups = 0;
  std::int64_t Elements = 0;
  std::int64_t Strings = 0;
  std::int64_t RecordBytes = 0;
};

// An empty way takes two bytes of input, its key and a zero length, yet a full TWayRecord in
// memory, which is why elements are weighed by record size. Dense nodes fall to the default and
// add nothing, as they create no record per node.
void CountGroupField(const TFieldView& f, void* user) {
  auto& counts = *static_cast<TBlockCounts*>(user);
  std::int64_t bytes = 0;
  switch (f.FieldNumber) {
    case field::kGroupNodes:
      bytes = sizeof(TNodeRecord);
      break;
    case field::kGroupWays:
      bytes = sizeof(TWayRecord);
      break;
    case field::kGroupRelations:
      bytes = sizeof(TRelationRecord);
      break;
    case field::kGroupChangeSets:
      bytes = sizeof(TChangeSetRecord);
      break;
    default:
      return;
  }
  ++counts.Elements;
  counts.RecordBytes += bytes;
}

// Each entry costs one array object, even an empty string.
void CountStringTableField(const TFieldView& f, void* user) {
  if (f.FieldNumber != field::kStringTableEntry) return;
  auto& counts = *static_cast<TBlockCounts*>(user);
  ++counts.Strings;
  counts.RecordBytes += sizeof(TByteArray);
}

// Walks two levels down without allocating records. The counts take no notice of decode options,
// so a block is judged the same way whether or not its ways are to be skipped.
void CountBlockField(const TFieldView& f, void* user) {
  if (f.WireType != kWireLengthDelimited) return;  // the decoding refuses it
  auto& counts = *static_cast<TBlockCounts*>(user);
  switch (f.FieldNumber) {
    case field::kPrimitiveBlockStringTable:
      WalkMessageFields(f.PayloadStart, f.PayloadLength, CountStringTableField, &counts);
      break;
    case field::kPrimitiveBlockGroup:
      ++counts.Groups;
      counts.RecordBytes += sizeof(TPrimitiveGroupRecord);
      WalkMessageFields(f.PayloadStart, f.PayloadLength, CountGroupField, &counts);
      break;
    default:
      break;
  }
}

}  // namespace

// ----------------------------------------------------------- enum names ---

std::string_view EnumName(TMemberType value) noexcept {
  return NameOf(kMemberTypeNames, value);
}
std::string_view EnumName(TTypeRelation value) noexcept {
  return NameOf(kTypeRelationNames, value);
}
std::string_view EnumName(TTypeRelationRoute value) noexcept {
  return NameOf(kTypeRelationRouteNames, value);
}
std::string_view EnumName(TTypeBoundaryOther value) noexcept {
  return NameOf(kTypeBoundaryOtherNames, value);
}
bool EnumFromName(std::string_view name, TMemberType& value) noexcept {
  return ValueOf(kMemberTypeNames, name, value);
}
bool EnumFromName(std::string_view name, TTypeRelation& value) noexcept {
  return ValueOf(kTypeRelationNames, name, value);
}
bool EnumFromName(std::string_view name, TTypeRelationRoute& value) noexcept {
  return ValueOf(kTypeRelationRouteNames, name, value);
}
bool EnumFromName(std::string_view name, TTypeBoundaryOther& value) noexcept {
  return ValueOf(kTypeBoundaryOtherNames, name, value);
}

// Callers run this before they use PayloadStart and PayloadLength as a nested message or byte
// string.
void RequireLengthDelimited(const TFieldView& field) {
  if (field.WireType != kWireLengthDelimited) throw EpbDecodeError(kMessageInvalidWireType);
}

// ------------------------------------------------------- packed writers ---

std::int32_t WritePackedInt32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                              const TDynArrayInt32& values) {
  // The size is taken from the unsigned 32-bit pattern, so -1 counts as 4294967295 and takes five
  // bytes.
  return WritePacked(
      pos, freeCount, fieldNumber, values, [](std::int32_t v) { return VarIntSizeU32(static_cast<std::uint32_t>(v)); },
      [](std::uint8_t* p, std::int32_t n, std::int32_t v) { return VarIntWrite32(p, n, v); });
}

std::int32_t WritePackedSInt32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               const TDynArraySInt32& values) {
  // Sizes are computed on the zigzag form because that is what is written: -64 becomes 127 and
  // takes one byte, 64 becomes 128 and takes two.
  return WritePacked(
      pos, freeCount, fieldNumber, values, [](std::int32_t v) { return VarIntSizeU32(ZigZagEncode32(v)); },
      [](std::uint8_t* p, std::int32_t n, std::int32_t v) { return ZigZagWrite32(p, n, v); });
}

std::int32_t WritePackedSInt64(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               const TDynArraySInt64& values) {
  return WritePacked(
      pos, freeCount, fieldNumber, values, [](std::int64_t v) { return VarIntSizeU64(ZigZagEncode64(v)); },
      [](std::uint8_t* p, std::int32_t n, std::int64_t v) { return ZigZagWrite64(p, n, v); });
}

std::int32_t WritePackedUInt32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               const TDynArrayUInt32& values) {
  return WritePacked(
      pos, freeCount, fieldNumber, values, [](std::uint32_t v) { return VarIntSizeU32(v); },
      [](std::uint8_t* p, std::int32_t n, std::uint32_t v) { return VarIntWriteU32(p, n, v); });
}

std::int32_t WritePackedBool(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                             const TDynArrayBool& values) {
  // Both states of a bool encode as a single byte, so the payload is as long as the array.
  return WritePacked(
      pos, freeCount, fieldNumber, values, [](bool) { return 1; },
      [](std::uint8_t* p, std::int32_t n, bool v) { return BoolWrite(p, n, v); });
}

std::int32_t WritePackedMemberType(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                   const TDynArrayMemberType& values) {
  // The fixed size of one holds because the ordinals are tiny; an enumerator of 128 or more would
  // need a second byte and make the length header wrong.
  return WritePacked(
      pos, freeCount, fieldNumber, values, [](TMemberType) { return 1; },
      [](std::uint8_t* p, std::int32_t n, TMemberType v) { return MemberTypeWrite(p, n, v); });
}

std::int32_t WritePackedText(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                             const TDynArrayString& values) {
  // Strings share one field, each behind its own length prefix. For "ab" and "c" the payload is (1
  // + 2) + (1 + 1) = 5 bytes. WriteRepeatedText instead gives each string a field of its own.
  return WritePacked(
      pos, freeCount, fieldNumber, values,
      [](const std::string& s) {
        return static_cast<std::int64_t>(VarIntSizeU64(s.size())) + static_cast<std::int64_t>(s.size());
      },
      [](std::uint8_t* p, std::int32_t n, const std::string& s) { return TextWrite(p, n, s); });
}

// ------------------------------------------------------ packed decoders ---

// Reads one packed varint: a one-byte value (most of them) here, turned into
// the value by `fromByte`, a longer one by `read`.
template <typename T, typename FromByte>
auto OneByteFirst(FromByte fromByte, std::int32_t (*read)(const std::uint8_t*, std::int64_t, T&)) {
  // p[0] is read without looking at n, so at least one byte has to be left; AppendPacked
  // guarantees it. The shortcut has to give the same value as `read` would: with ZigZagDecode32
  // the byte 03 becomes -2. Bytes from 0x80 on start a longer value and go to `read`, which is
  // given the count of bytes left.
  return [fromByte, read](const std::uint8_t* p, std::int64_t n, T& v) -> std::int32_t {
    if (p[0] < kOneByteVarIntEnd) {
      v = fromByte(p[0]);
      return 1;
    }
    return read(p, n, v);
  };
}

void DecodePackedInt32(const TFieldView& field, TDynArrayInt32& values) {
  // A single byte is below 0x80 and so never negative; negative numbers take the longer route
  // through VarIntRead32.
  DecodePacked(field, values, OneByteFirst([](std::uint8_t b) { return std::int32_t{b}; }, &VarIntRead32));
}

void DecodePackedSInt32(const TFieldView& field, TDynArraySInt32& values) {
  DecodePacked(field, values, OneByteFirst([](std::uint8_t b) { return ZigZagDecode32(b); }, &ZigZagRead32));
}

namespace {

// Readers of packed zigzag 64-bit and unsigned 32-bit values, shared by the
// decoders that replace an array and those that append to one. Each is made
// where it is used, so that the compiler sees which function reads a longer
// value and can inline it.
auto ReadSInt64() {
  return OneByteFirst([](std::uint8_t b) { return ZigZagDecode64(b); }, &ZigZagRead64);
}
auto ReadUInt32() {
  return OneByteFirst([](std::uint8_t b) { return std::uint32_t{b}; }, &VarIntReadU32);
}

}  // namespace

void DecodePackedSInt64(const TFieldView& field, TDynArraySInt64& values) {
  DecodePacked(field, values, ReadSInt64());
}

void DecodePackedUInt32(const TFieldView& field, TDynArrayUInt32& values) {
  DecodePacked(field, values, ReadUInt32());
}

void DecodePackedBool(const TFieldView& field, TDynArrayBool& values) {
  DecodePacked(field, values, [](const std::uint8_t* p, std::int64_t n, bool& v) { return BoolRead(p, n, v); });
}

void DecodePackedMemberType(const TFieldView& field, TDynArrayMemberType& values) {
  DecodePacked(field, values,
               [](const std::uint8_t* p, std::int64_t n, TMemberType& v) { return MemberTypeRead(p, n, v); });
}

std::int32_t MemberTypeWrite(std::uint8_t* pos, std::int32_t freeCount, TMemberType value) noexcept {
  return VarIntWriteU32(pos, freeCount, static_cast<std::uint32_t>(value));
}

// Refuses ordinals outside the declared range before the cast, so no TMemberType without an
// enumerator gets into a record. With the three member types numbered 0 to 2, a 3 throws, and
// `value` is left unassigned.
std::int32_t MemberTypeRead(const std::uint8_t* pos, std::int64_t bytesLeft, TMemberType& value) {
  std::int32_t ordinal = 0;
  const std::int32_t n = VarIntRead32(pos, bytesLeft, ordinal);
  if (ordinal < static_cast<std::int32_t>(TMemberType::membertypeNODE) ||
      ordinal > static_cast<std::int32_t>(TMemberType::membertypeRELATION)) {
    throw EpbDecodeError(kMessageInvalidBuffer);
  }
  value = static_cast<TMemberType>(ordinal);
  return n;
}

// ----------------------------------------------------- repeated writers ---

std::int32_t WriteRepeatedText(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               const TDynArrayString& values) {
  return WriteRepeatedFields(pos, freeCount, fieldNumber, values, WriteFieldText);
}

std::int32_t WriteRepeatedBytes(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                const TDynArrayBytes& values) {
  // Narrows each entry's size through CheckedLength, so an entry too long for a 32-bit length
  // throws instead of being written with a wrong one.
  return WriteRepeatedFields(pos, freeCount, fieldNumber, values,
                             [](std::uint8_t* p, std::int32_t n, std::int32_t field, const TByteArray& entry) {
                               return WriteFieldBlock(p, n, field, entry.data(), CheckedLength(std::ssize(entry)));
                             });
}

// ----------------------------------------------------- append decoders ---

void DecodeAppendText(const TFieldView& field, TDynArrayString& values) {
  std::string text;
  FieldAsText(field, text);
  values.push_back(std::move(text));
}

// The check comes before the append, so a refused field leaves the array as it was. The entry is a
// copy and doesn't point into the input.
void DecodeAppendBytes(const TFieldView& field, TDynArrayBytes& values) {
  RequireLengthDelimited(field);
  values.emplace_back(field.PayloadStart, field.PayloadStart + field.PayloadLength);
}

// Resets the record before decoding. A message may leave fields out, and in a reused record those
// would otherwise keep the values of the element decoded there before. The way and relation
// versions do the same.
void DecodeNodeElement(const TFieldView& field, TNodeRecord& node) {
  InitNode(node);
  DecodeNode(field, node);
}

void DecodeWayElement(const TFieldView& field, TWayRecord& way) {
  DecodeWayElement(field, way, TDecodeOptions{});
}

void DecodeWayElement(const TFieldView& field, TWayRecord& way, const TDecodeOptions& options) {
  InitWay(way);
  DecodeWay(field, way, options);
}

void DecodeRelationElement(const TFieldView& field, TRelationRecord& relation) {
  InitRelation(relation);
  DecodeRelation(field, relation);
}

void DecodeAppendChangeSet(const TFieldView& field, TDynArrayChangeSetRecord& values) {
  values.emplace_back();
  DecodeChangeSet(field, values.back());
}

void DecodeAppendGroup(const TFieldView& field, TDynArrayPrimitiveGroupRecord& groups) {
  DecodeAppendGroup(field, groups, TDecodeOptions{});
}

// Decodes in place at the back of the array, so a large group isn't moved or copied afterwards.
void DecodeAppendGroup(const TFieldView& field, TDynArrayPrimitiveGroupRecord& groups, const TDecodeOptions& options) {
  groups.emplace_back();
  InitPrimitiveGroup(groups.back());
  DecodePrimitiveGroup(field, groups.back(), options);
}

// Takes the bytes up to the first zero byte, or the whole entry when it has none: 61 62 00 63
// gives "ab". The bytes are passed on unchanged, with no character conversion.
std::string StringTableEntryToAnsi(const TByteArray& entry) {
  std::size_t length = 0;
  while (length < entry.size() && entry[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(entry.data()), length);
}

// ------------------------------------------------------------ HeaderQRST ---

void InitHeaderQRST(THeaderQRST& r) {
  r.Tqrst.clear();
  r.DataSize.clear();
}

// Empty arrays are left out entirely, so a record with both empty encodes to nothing.
std::int32_t EncodeHeaderQRSTData(std::uint8_t* pos, std::int32_t freeCount, const THeaderQRST& r) {
  TWriteCursor c{pos, freeCount};
  if (!r.Tqrst.empty()) c.Add(WritePackedText(c.Pos, c.Free, field::kQrstKeys, r.Tqrst));
  if (!r.DataSize.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kQrstDataSize, r.DataSize));
  return c.Total;
}

// ------------------------------------------------------------------ Blob ---

void InitBlob(TBlobRecord& r) {
  r.Raw.clear();
  r.RawSize = 0;
  r.ZlibData.clear();
  r.LzmaData.clear();
}

// Raw and LzmaData are written only when they hold bytes. RawSize and ZlibData are written in any
// case, even as zero and as an empty field.
std::int32_t EncodeBlobData(std::uint8_t* pos, std::int32_t freeCount, const TBlobRecord& r) {
  TWriteCursor c{pos, freeCount};
  if (!r.Raw.empty()) {
    c.Add(WriteFieldBlock(c.Pos, c.Free, field::kBlobRaw, r.Raw.data(), CheckedLength(std::ssize(r.Raw))));
  }
  c.Add(WriteFieldVarInt32(c.Pos, c.Free, field::kBlobRawSize, r.RawSize));
  c.Add(WriteFieldBlock(c.Pos, c.Free, field::kBlobZlibData, r.ZlibData.data(), CheckedLength(std::ssize(r.ZlibData))));
  if (!r.LzmaData.empty()) {
    c.Add(
        WriteFieldBlock(c.Pos, c.Free, field::kBlobLzmaData, r.LzmaData.data(), CheckedLength(std::ssize(r.LzmaData))));
  }
  return c.Total;
}

void DecodeBlob(const TFieldView& field, TBlobRecord& r) {
  DecodeMessage(field, r, BlobField);
}

// ------------------------------------------------------------ BlobHeader ---

void InitBlobHeader(TBlobHeaderRecord& r) {
  r.Ttype.clear();
  r.Indexdata.clear();
  r.Datasize = 0;
}

// Datasize is written even when it is zero, because a reader needs it to know how many bytes the
// following blob takes. Type and index data are left out when empty.
std::int32_t EncodeBlobHeaderData(std::uint8_t* pos, std::int32_t freeCount, const TBlobHeaderRecord& r) {
  TWriteCursor c{pos, freeCount};
  if (!r.Ttype.empty()) c.Add(WriteFieldText(c.Pos, c.Free, field::kBlobHeaderType, r.Ttype));
  if (!r.Indexdata.empty()) {
    c.Add(WriteFieldBlock(c.Pos, c.Free, field::kBlobHeaderIndexData, r.Indexdata.data(),
                          CheckedLength(std::ssize(r.Indexdata))));
  }
  c.Add(WriteFieldVarInt32(c.Pos, c.Free, field::kBlobHeaderDataSize, r.Datasize));
  return c.Total;
}

void DecodeBlobHeader(const TFieldView& field, TBlobHeaderRecord& r) {
  DecodeMessage(field, r, BlobHeaderField);
}

// ------------------------------------------------------------ HeaderBBox ---

void InitHeaderBBox(THeaderBBoxRecord& r) {
  // Assigns a new record, so the values are the defaults given in the type's declaration.
  r = THeaderBBoxRecord{};
}
// All four edges are written, zeros included, so a box that touches the equator or the prime
// meridian keeps that edge explicitly.
std::int32_t EncodeHeaderBBoxData(std::uint8_t* pos, std::int32_t freeCount, const THeaderBBoxRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteFieldZigZag64(c.Pos, c.Free, field::kHeaderBBoxLeft, r.Left));
  c.Add(WriteFieldZigZag64(c.Pos, c.Free, field::kHeaderBBoxRight, r.Right));
  c.Add(WriteFieldZigZag64(c.Pos, c.Free, field::kHeaderBBoxTop, r.Top));
  c.Add(WriteFieldZigZag64(c.Pos, c.Free, field::kHeaderBBoxBottom, r.Bottom));
  return c.Total;
}

void DecodeHeaderBBox(const TFieldView& field, THeaderBBoxRecord& r) {
  DecodeMessage(field, r, HeaderBBoxField);
}

// ----------------------------------------------------------- HeaderBlock ---

void InitHeaderBlock(THeaderBlockRecord& r) {
  InitHeaderBBox(r.Bbox);
  r.RequiredFeatures.clear();
  r.OptionalFeatures.clear();
  r.Writingprogram.clear();
  r.Source.clear();
  r.OsmosisReplicationTimestamp = 0;
  r.OsmosisReplicationSequenceNumber = 0;
  r.OsmosisReplicationBaseUrl.clear();
}

// The bounding box is always written. Empty texts and zero replication numbers are left out, which
// loses nothing, since a record prepared by InitHeaderBlock has those same values when the fields
// are absent.
std::int32_t EncodeHeaderBlockData(std::uint8_t* pos, std::int32_t freeCount, const THeaderBlockRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(EncodeMessageField<EncodeHeaderBBoxData>(c.Pos, c.Free, field::kHeaderBlockBBox, r.Bbox));
  c.Add(WriteRepeatedText(c.Pos, c.Free, field::kHeaderBlockRequiredFeatures, r.RequiredFeatures));
  c.Add(WriteRepeatedText(c.Pos, c.Free, field::kHeaderBlockOptionalFeatures, r.OptionalFeatures));
  if (!r.Writingprogram.empty()) {
    c.Add(WriteFieldText(c.Pos, c.Free, field::kHeaderBlockWritingProgram, r.Writingprogram));
  }
  if (!r.Source.empty()) c.Add(WriteFieldText(c.Pos, c.Free, field::kHeaderBlockSource, r.Source));
  if (r.OsmosisReplicationTimestamp != 0) {
    c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kHeaderBlockReplicationTimestamp, r.OsmosisReplicationTimestamp));
  }
  if (r.OsmosisReplicationSequenceNumber != 0) {
    c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kHeaderBlockReplicationSequenceNumber,
                             r.OsmosisReplicationSequenceNumber));
  }
  if (!r.OsmosisReplicationBaseUrl.empty()) {
    c.Add(WriteFieldText(c.Pos, c.Free, field::kHeaderBlockReplicationBaseUrl, r.OsmosisReplicationBaseUrl));
  }
  return c.Total;
}

void DecodeHeaderBlock(const TFieldView& field, THeaderBlockRecord& r) {
  DecodeMessage(field, r, HeaderBlockField);
}

// ----------------------------------------------------------- StringTable ---

void InitStringTable(TStringTableRecord& r) {
  r.S.clear();
}
std::int32_t EncodeStringTableData(std::uint8_t* pos, std::int32_t freeCount, const TStringTableRecord& r) {
  return WriteRepeatedBytes(pos, freeCount, field::kStringTableEntry, r.S);
}

void DecodeStringTable(const TFieldView& field, TStringTableRecord& r) {
  DecodeMessage(field, r, StringTableField);
}

// Overwrites entries from index `used` on and returns how many are in use afterwards. Passing the
// result into the next call lets a second string table in one block continue after the first: with
// 4 entries used and 3 more arriving it returns 7. The array isn't shortened here; callers do that
// once the whole block is read.
std::size_t DecodeStringTableOver(const TFieldView& field, TStringTableRecord& r, std::size_t used) {
  TReusingStrings target{r.S, used};
  DecodeMessage(field, target, ReusingStringTableField);
  return target.Used;
}

// ------------------------------------------------------------------ Info ---

void InitInfo(TInfoRecord& r) {
  // The defaults come from the type's declaration, so a way without metadata reads as those
  // defaults.
  r = TInfoRecord{};
}
void DecodeInfo(const TFieldView& field, TInfoRecord& r) {
  DecodeMessage(field, r, InfoField);
}

// ------------------------------------------------------------- DenseInfo ---

void InitDenseInfo(TDenseInfoRecord& r) {
  r.Version.clear();
  r.Timestamp.clear();
  r.Changeset.clear();
  r.Uid.clear();
  r.UserSid.clear();
  r.Visible.clear();
}

// Each array is written only when it has values, so a record with all of them empty gives a
// message of no bytes.
std::int32_t EncodeDenseInfoData(std::uint8_t* pos, std::int32_t freeCount, const TDenseInfoRecord& r) {
  TWriteCursor c{pos, freeCount};
  if (!r.Version.empty()) c.Add(WritePackedInt32(c.Pos, c.Free, field::kInfoVersion, r.Version));
  if (!r.Timestamp.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, field::kInfoTimestamp, r.Timestamp));
  if (!r.Changeset.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, field::kInfoChangeset, r.Changeset));
  if (!r.Uid.empty()) c.Add(WritePackedSInt32(c.Pos, c.Free, field::kInfoUid, r.Uid));
  if (!r.UserSid.empty()) c.Add(WritePackedSInt32(c.Pos, c.Free, field::kInfoUserSid, r.UserSid));
  if (!r.Visible.empty()) c.Add(WritePackedBool(c.Pos, c.Free, field::kInfoVisible, r.Visible));
  return c.Total;
}

void DecodeDenseInfo(const TFieldView& field, TDenseInfoRecord& r) {
  DecodeMessage(field, r, DenseInfoField);
}

// ------------------------------------------------------------- ChangeSet ---

std::int32_t EncodeChangeSetData(std::uint8_t* pos, std::int32_t freeCount, const TChangeSetRecord& r) {
  return WriteFieldVarInt64(pos, freeCount, field::kChangeSetId, r.Id);
}

void DecodeChangeSet(const TFieldView& field, TChangeSetRecord& r) {
  DecodeMessage(field, r, ChangeSetField);
}

// ------------------------------------------------------------------ Node ---

void InitNode(TNodeRecord& r) {
  // The fields are reset one by one rather than by assigning a new record, so the three arrays
  // keep their room when elements are reused.
  r.Id = 0;
  r.Keys.clear();
  r.Vals.clear();
  r.Lat = 0;
  r.Lon = 0;
  r.NodeFeature.clear();
  r.SpecialFeatures = 0;
}

// Keys and Vals are written without an emptiness test, so an untagged node still carries two
// fields of length 0. The feature fields are left out when empty or zero.
std::int32_t EncodeNodeData(std::uint8_t* pos, std::int32_t freeCount, const TNodeRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteFieldZigZag64(c.Pos, c.Free, field::kNodeId, r.Id));
  c.Add(WritePackedUInt32(c.Pos, c.Free, field::kNodeKeys, r.Keys));
  c.Add(WritePackedUInt32(c.Pos, c.Free, field::kNodeVals, r.Vals));
  c.Add(WriteFieldZigZag64(c.Pos, c.Free, field::kNodeLat, r.Lat));
  c.Add(WriteFieldZigZag64(c.Pos, c.Free, field::kNodeLon, r.Lon));
  if (!r.NodeFeature.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kNodeFeature, r.NodeFeature));
  if (r.SpecialFeatures != 0) c.Add(WriteFieldVarIntU32(c.Pos, c.Free, field::kNodeSpecialFeatures, r.SpecialFeatures));
  return c.Total;
}

void DecodeNode(const TFieldView& field, TNodeRecord& r) {
  DecodeMessage(field, r, NodeField);
}

// ------------------------------------------------------------ DenseNodes ---

void InitDenseNodes(TDenseNodesRecord& r) {
  r.Id.clear();
  InitDenseInfo(r.Denseinfo);
  r.Lat.clear();
  r.Lon.clear();
  r.KeysVals.clear();
}

namespace {

// The shared body of the two encoders below. `withInfo` alone decides whether the metadata message
// is written; whether its arrays hold anything isn't tested at this level.
std::int32_t EncodeDenseNodesFields(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r,
                                    bool withInfo) {
  TWriteCursor c{pos, freeCount};
  if (!r.Id.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, field::kDenseId, r.Id));
  if (withInfo) c.Add(EncodeMessageField<EncodeDenseInfoData>(c.Pos, c.Free, field::kDenseInfo, r.Denseinfo));
  if (!r.Lat.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, field::kDenseLat, r.Lat));
  if (!r.Lon.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, field::kDenseLon, r.Lon));
  if (!r.KeysVals.empty()) c.Add(WritePackedInt32(c.Pos, c.Free, field::kDenseKeysVals, r.KeysVals));
  return c.Total;
}

}  // namespace

// Kept to three parameters like the other encoders, a shape that EncodeMessageField takes as a
// template argument and that leaves no room for a flag.
std::int32_t EncodeDenseNodesData(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r) {
  return EncodeDenseNodesFields(pos, freeCount, r, true);
}

std::int32_t EncodeDenseNodesDataWithoutInfo(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r) {
  return EncodeDenseNodesFields(pos, freeCount, r, false);
}

void DecodeDenseNodes(const TFieldView& field, TDenseNodesRecord& r) {
  DecodeDenseNodes(field, r, TDecodeOptions{});
}

void DecodeDenseNodes(const TFieldView& field, TDenseNodesRecord& r, const TDecodeOptions& options) {
  DecodeMessageWith(field, r, options, DenseNodesField);
}

// ------------------------------------------------------------------- Way ---

void InitWay(TWayRecord& r) {
  r.Id = 0;
  r.Keys.clear();
  r.Vals.clear();
  // Resetting the metadata keeps a reused way from showing the version or user of the way decoded
  // there before, notably when SkipDenseInfo leaves Info alone.
  InitInfo(r.Info);
  r.Refs.clear();
}

void DecodeWay(const TFieldView& field, TWayRecord& r) {
  DecodeWay(field, r, TDecodeOptions{});
}

void DecodeWay(const TFieldView& field, TWayRecord& r, const TDecodeOptions& options) {
  DecodeMessageWith(field, r, options, WayField);
}

// ------------------------------------------------------------- flat ways ---

namespace {

// A way being appended to flat arrays: where its values start, and its id.
struct TFlatWayTarget {
  // The starts are the array sizes before this way, so everything from them on belongs to it. Id
  // waits here until the whole message is read, because the id field need not come first; a way
  // without one gets 0.
  TFlatWaysRecord& R;
  std::size_t KeyStart = 0;
  std::size_t ValStart = 0;
  std::size_t RefStart = 0;
  std::int64_t Id = 0;
};

void FlatWayField(const TFieldView& f, void* user) {
  auto& target = *static_cast<TFlatWayTarget*>(user);
  TFlatWaysRecord& r = target.R;
  // A packed field given twice replaces the values of the first.
  switch (f.FieldNumber) {
    case field::kWayId:
      FieldAsInt64(f, target.Id);
      break;
    case field::kWayKeys:
      // Cuts the shared array back to where this way began. That does nothing the first time the
      // field is met, and on a repeat removes this way's earlier values without touching those of
      // the ways before it.
      r.Keys.resize(target.KeyStart);
      AppendPacked(f, r.Keys, ReadUInt32());
      break;
    case field::kWayVals:
      r.Vals.resize(target.ValStart);
      AppendPacked(f, r.Vals, ReadUInt32());
      break;
    case field::kWayRefs:
      r.Refs.resize(target.RefStart);
      AppendPacked(f, r.Refs, ReadSInt64());
      break;
    default:  // the metadata (Info) and fields of later versions
      break;
  }
}

}  // namespace

void InitFlatWays(TFlatWaysRecord& r) {
  r.Id.clear();
  r.KeyEnd.clear();
  r.ValEnd.clear();
  r.RefEnd.clear();
  r.Keys.clear();
  r.Vals.clear();
  r.Refs.clear();
}

// Appends one way to arrays shared by all of them. Way i owns the keys from KeyEnd[i-1], or 0 for
// the first way, up to but not including KeyEnd[i]; values and references work alike. Ways with 2,
// 0 and 3 keys give KeyEnd 2, 2, 5.
void DecodeFlatWayElement(const TFieldView& field, TFlatWaysRecord& ways) {
  RequireLengthDelimited(field);
  TFlatWayTarget target{ways, ways.Keys.size(), ways.Vals.size(), ways.Refs.size(), 0};
  WalkMessageFields(field.PayloadStart, field.PayloadLength, FlatWayField, &target);
  // One entry goes into each of these four arrays for each way, even when it has no tags or
  // references, so that one index fits them all. They are pushed after the walk, so a way that
  // throws gets no entry.
  ways.Id.push_back(target.Id);
  ways.KeyEnd.push_back(ways.Keys.size());
  ways.ValEnd.push_back(ways.Vals.size());
  ways.RefEnd.push_back(ways.Refs.size());
}

// -------------------------------------------------------------- Relation ---

void InitRelation(TRelationRecord& r) {
  r.Id = 0;
  r.Keys.clear();
  r.Vals.clear();
  r.RolesSid.clear();
  r.Memids.clear();
  r.Types.clear();
  r.LineFeature.clear();
  r.AreaFeature.clear();
  r.TypeFeature.clear();
  r.SpecialFeatures = 0;
}

// Only the id is written unconditionally; an empty array or a zero SpecialFeatures takes no bytes.
std::int32_t EncodeRelationData(std::uint8_t* pos, std::int32_t freeCount, const TRelationRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kRelationId, r.Id));
  if (!r.Keys.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kRelationKeys, r.Keys));
  if (!r.Vals.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kRelationVals, r.Vals));
  if (!r.RolesSid.empty()) c.Add(WritePackedInt32(c.Pos, c.Free, field::kRelationRolesSid, r.RolesSid));
  if (!r.Memids.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, field::kRelationMemberIds, r.Memids));
  if (!r.Types.empty()) c.Add(WritePackedMemberType(c.Pos, c.Free, field::kRelationTypes, r.Types));
  if (!r.LineFeature.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kRelationLineFeature, r.LineFeature));
  if (!r.AreaFeature.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kRelationAreaFeature, r.AreaFeature));
  if (!r.TypeFeature.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kRelationTypeFeature, r.TypeFeature));
  if (r.SpecialFeatures != 0) {
    c.Add(WriteFieldVarIntU32(c.Pos, c.Free, field::kRelationSpecialFeatures, r.SpecialFeatures));
  }
  return c.Total;
}

void DecodeRelation(const TFieldView& field, TRelationRecord& r) {
  DecodeMessage(field, r, RelationField);
}

// -------------------------------------------------------- PrimitiveGroup ---

void ResetPrimitiveGroupKeepingElements(TPrimitiveGroupRecord& r) {
  ResetGroupKeepingElements(r);
  InitFlatWays(r.FlatWays);
}

// Goes further than the reset above: clearing the element arrays destroys the records in them, and
// the room inside those records is lost. Use it where old elements mustn't remain.
void InitPrimitiveGroup(TPrimitiveGroupRecord& r) {
  ResetPrimitiveGroupKeepingElements(r);
  r.Nodes.clear();
  r.Ways.clear();
  r.Relations.clear();
}

void FinalizePrimitiveGroup(TPrimitiveGroupRecord& r) {
  // Replaces the group by a new one and so gives up its memory, where InitPrimitiveGroup keeps the
  // outer arrays' capacity.
  r = TPrimitiveGroupRecord{};
}

void DecodePrimitiveGroup(const TFieldView& field, TPrimitiveGroupRecord& r) {
  DecodePrimitiveGroup(field, r, TDecodeOptions{});
}

void DecodePrimitiveGroup(const TFieldView& field, TPrimitiveGroupRecord& r, const TDecodeOptions& options) {
  DecodeMessageWith(field, r, options, PrimitiveGroupField);
}

// -------------------------------------------------------- PrimitiveBlock ---

void DecodePrimitiveBlock(const TFieldView& field, TPrimitiveBlockRecord& r) {
  DecodePrimitiveBlock(field, r, TDecodeOptions{});
}

// Bounds the memory a block can demand before it is decoded. The limit grows with the block's
// length but never drops below a fixed floor, so small blocks aren't refused for a few records.
// Framing errors in the parts it walks are thrown from here too.
void CheckPrimitiveBlockCounts(const TFieldView& field) {
  RequireLengthDelimited(field);
  TBlockCounts counts;
  WalkMessageFields(field.PayloadStart, field.PayloadLength, CountBlockField, &counts);
  // The product is taken in 64 bits, like the counts it is compared with.
  const std::int64_t bound = std::max(kBlockRecordBytesFloor, kMaxRecordBytesPerBlockByte * field.PayloadLength);
  if (counts.RecordBytes > bound) {
    throw EpbDecodeError("the block's " + std::to_string(counts.Groups) + " groups, " +
                         std::to_string(counts.Elements) + " elements and " + std::to_string(counts.Strings) +
                         " strings would take " + std::to_string(counts.RecordBytes) + " bytes of records, more than " +
                         std::to_string(kMaxRecordBytesPerBlockByte) + " times its " +
                         std::to_string(field.PayloadLength) + " bytes: not a block a writer makes");
  }
}

// Appends strings and groups to what `r` already holds, so it suits a new or emptied record;
// DecodePrimitiveBlockReusing is the one to decode over an old block.
void DecodePrimitiveBlock(const TFieldView& field, TPrimitiveBlockRecord& r, const TDecodeOptions& options) {
  CheckPrimitiveBlockCounts(field);  // before any record is allocated
  DecodeMessageWith(field, r, options, PrimitiveBlockField);
}

void DecodePrimitiveBlockReusing(const TFieldView& field, TPrimitiveBlockRecord& r, const TDecodeOptions& options) {
  CheckPrimitiveBlockCounts(field);  // before any record is allocated
  // A scalar missing from this block has to fall back to its default, not to the value the earlier
  // block set.
  ResetBlockScalars(r);
  TReusingBlockTarget target{r, options};
  WalkMessageFields(field.PayloadStart, field.PayloadLength, ReusingPrimitiveBlockField, &target);
  // Cuts off what the earlier block had more of. With 500 entries held and 300 read, 200 are
  // dropped. If the walk throws, this isn't reached and the record holds a mixture of both blocks,
  // unfit for reading but fine to decode over again.
  r.Stringtable.S.resize(target.Strings);
  r.Primitivegroup.resize(target.Groups);
}

// Decodes strings and scalars at once but only cuts the groups. Afterwards slice i belongs to
// group record i, and DecodePrimitiveGroupSlice fills that record. The slices point into the
// field's bytes, so those have to stay in place until the last slice is decoded.
void DecodePrimitiveBlockSlices(const TFieldView& field, TPrimitiveBlockRecord& r, const TDecodeOptions& options,
                                std::int64_t sliceBytes, std::vector<TGroupSlice>& slices) {
  slices.clear();
  CheckPrimitiveBlockCounts(field);  // before any record is allocated
  ResetBlockScalars(r);
  // A slice size of zero or less is raised to 1, which makes each field a slice of its own in
  // groups without dense nodes.
  TSlicingBlockTarget target{TReusingBlockTarget{r, options}, std::max<std::int64_t>(1, sliceBytes), slices};
  WalkMessageFields(field.PayloadStart, field.PayloadLength, SlicingPrimitiveBlockField, &target);
  r.Stringtable.S.resize(target.Reusing.Strings);
  // One record per slice, not per group: a block of two groups cut into three slices and one gets
  // four records. TGroupSlice::Group tells which group a slice came from.
  r.Primitivegroup.resize(slices.size());
  // Records kept from an earlier block still hold its elements and flags. They are reset here
  // because DecodePrimitiveGroupSlice adds to its group without resetting it.
  for (TPrimitiveGroupRecord& group : r.Primitivegroup) ResetPrimitiveGroupKeepingElements(group);
}

namespace {

// Gives fresh flat way arrays room for every reference a slice of ways can
// hold (one per byte that ends a varint), so that they are not grown, copied
// and left behind way after way. Only address space is taken beyond what
// the slice fills; arrays that already have room keep growing as kept room
// does.
void ReserveFlatWaysOfSlice(const TGroupSlice& slice, TFlatWaysRecord& ways) {
  // The length is tested first because an empty slice has no byte to look at. Only the first
  // field's key is compared, so a slice that starts with something else gets no reservation and
  // its arrays simply grow as needed.
  if (slice.Length <= 0 || slice.Start[0] != MakeFieldKey(field::kGroupWays, kWireLengthDelimited)) return;
  std::size_t ends = 0;
  // Counts across the whole slice, so keys, lengths, ids and tags are included. That makes it an
  // upper bound on the references, found without parsing the fields.
  for (std::int64_t i = 0; i < slice.Length; ++i) ends += slice.Start[i] < kOneByteVarIntEnd ? 1U : 0U;
  if (ways.Refs.capacity() == 0) ways.Refs.reserve(ends);
}

}  // namespace

void DecodePrimitiveGroupSlice(const TGroupSlice& slice, TPrimitiveGroupRecord& group, const TDecodeOptions& options) {
  // The same condition under which PrimitiveGroupField takes the flat route; otherwise the
  // reserved room would go unused.
  if (options.FlatWays && !options.SkipWays) ReserveFlatWaysOfSlice(slice, group.FlatWays);
  TDecodeTarget<TPrimitiveGroupRecord> target{group, options};
  WalkMessageFields(slice.Start, slice.Length, PrimitiveGroupField, &target);
}

// Lists the fields of a slice's dense nodes so that they can be decoded one at a time with
// DecodeDenseNodesField. It succeeds only for a slice that is exactly one dense field; on false
// `fields` is empty, the group is unchanged and the slice has to go through
// DecodePrimitiveGroupSlice. The listed fields point into the slice's bytes.
bool SplitDenseNodesSlice(const TGroupSlice& slice, TPrimitiveGroupRecord& group, const TDecodeOptions& options,
                          std::vector<TFieldView>& fields) {
  fields.clear();
  if (options.SkipDenseNodes) return false;
  TOnlyField only;
  WalkMessageFields(slice.Start, slice.Length, OnlyField, &only);
  if (only.Count != 1 || only.Field.FieldNumber != field::kGroupDense || only.Field.WireType != kWireLengthDelimited)
    return false;
  TDenseFieldList list{fields};
  WalkMessageFields(only.Field.PayloadStart, only.Field.PayloadLength, ListDenseField, &list);
  // A second occurrence replaces or adds to what the first stored, so the outcome depends on their
  // order. Fields can be decoded independently only when each comes once.
  if (list.Repeated) {
    fields.clear();
    return false;
  }
  // Set here because the dense field itself never passes through PrimitiveGroupField on this
  // route.
  group.XNodesDense = true;
  return true;
}

// Decodes one field from the list SplitDenseNodesSlice made. Different fields fill different
// arrays of `dense`, so their order doesn't matter.
void DecodeDenseNodesField(const TFieldView& field, TDenseNodesRecord& dense, const TDecodeOptions& options) {
  TDecodeTarget<TDenseNodesRecord> target{dense, options};
  DenseNodesField(field, &target);
}

namespace {

// Bytes of a block's start asked for at a field to look at: a group's key and
// length, and its first field's key and length, fit in them.
constexpr std::size_t kBlockStartLookAhead = 64;

// A varint of at most 64 bits at `at` within `end`, `at` moved past it; false
// when the bytes end inside it or it is too long.
bool ReadStartVarInt(const std::uint8_t* data, std::size_t end, std::size_t& at, std::uint64_t& value) noexcept {
  // Each byte adds seven bits, lowest first: AC 02 gives 44 + (2 << 7) = 300 and moves `at` by 2.
  // On failure `at` stays where it was, and `value` holds only the bits read so far.
  value = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxVarIntBytes) && at + i < end; ++i) {
    const std::uint8_t byte = data[at + i];
    value |= static_cast<std::uint64_t>(byte & (kVarIntMore - 1)) << (7 * i);
    if ((byte & kVarIntMore) == 0) {
      at += i + 1;
      return true;
    }
  }
  return false;
}

// What the first field of a group tells, the group's bytes starting at `at`
// and read up to `end`.
TBlockStartNodes FirstGroupField(const std::uint8_t* data, std::size_t end, std::size_t at) noexcept {
  std::uint64_t key = 0, length = 0;
  // A key holds the wire type in its low three bits and the field number above them: 0x12 is wire
  // type 2, field 2. The reads run left to right and move `at` each time, so their order can't
  // change. An empty first field says nothing about nodes and gives Unknown.
  if (!ReadStartVarInt(data, end, at, key) || (key & 7) != kWireLengthDelimited ||
      !ReadStartVarInt(data, end, at, length) || length == 0)
    return TBlockStartNodes::Unknown;
  switch (key >> 3) {
    case field::kGroupNodes:
      return TBlockStartNodes::Nodes;
    case field::kGroupDense: {
      // Dense nodes hold a node when their ids do; writers put the ids first.
      std::uint64_t denseKey = 0, ids = 0;
      // Dense nodes that start with another field, or with an empty id list, give Unknown rather
      // than NoNodes, since ids could still follow.
      if (ReadStartVarInt(data, end, at, denseKey) && denseKey == MakeFieldKey(field::kDenseId, kWireLengthDelimited) &&
          ReadStartVarInt(data, end, at, ids) && ids > 0)
        return TBlockStartNodes::Nodes;
      return TBlockStartNodes::Unknown;
    }
    case field::kGroupWays:
    case field::kGroupRelations:
    case field::kGroupChangeSets:
      return TBlockStartNodes::NoNodes;
    default:
      return TBlockStartNodes::Unknown;
  }
}

}  // namespace

// Tells from a block's first bytes whether its first group starts with nodes, without decoding it.
// `data` holds `size` bytes from the block's start. When that is too few, BytesNeeded says how
// many are wanted, and the caller tries again from the beginning with a longer prefix. Nothing
// throws: bytes that make no sense give a default result.
TBlockStartLook LookAtBlockStart(const std::uint8_t* data, std::size_t size, std::size_t blockSize) noexcept {
  std::size_t at = 0;
  while (at < blockSize) {
    // A field is read only once its bytes up to the look-ahead are at hand.
    const std::size_t window = std::min(blockSize, at + kBlockStartLookAhead);
    if (window > size) return TBlockStartLook{.BytesNeeded = window};
    std::uint64_t key = 0, value = 0;
    if (!ReadStartVarInt(data, window, at, key)) return {};
    switch (key & 7) {
      case kWireVarInt:
        if (!ReadStartVarInt(data, window, at, value)) return {};
        continue;
      case kWireFixed64:
        // The fixed-width skips may carry `at` past the block's end. The loop condition then stops
        // the look before any byte there is read.
        at += 8;
        continue;
      case kWireFixed32:
        at += 4;
        continue;
      case kWireLengthDelimited:
        // After a successful read `at` is within the window and so within the block, which keeps
        // the subtraction from wrapping. Comparing this way round also rules out an overflow of at
        // + value below.
        if (!ReadStartVarInt(data, window, at, value) || value > blockSize - at) return {};
        break;
      default:
        return {};
    }
    // The first group settles the answer. Its field is read up to the group's end or the window's,
    // whichever comes first, so bytes of the next field can't be taken for part of a short group.
    if ((key >> 3) == field::kPrimitiveBlockGroup)
      return TBlockStartLook{.Nodes = FirstGroupField(data, std::min<std::size_t>(window, at + value), at)};
    at += value;  // the string table, or a field this look does not know
  }
  return {};  // no group
}

}  // namespace tavra::pbf
