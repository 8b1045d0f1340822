// The messages of the OpenStreetMap PBF format as plain records, with the
// store's extension fields (feature numbers on nodes and relations, a
// relation's type feature, the QRST index of a packed store file).
//
// Per message: Init (clear), Finalize (release, where a caller needs it),
// EncodeData (the fields, no length) and Decode (walk a field view's
// payload); EncodeMessage (length in front, two passes: measure then write)
// and EncodeMessageField (key, then the length-prefixed form) take any
// EncodeData. Encoders follow the writer convention of the wire codec: they return the
// bytes needed and write only what fits, so a free count of 0 measures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UnitCommune/PbfFieldNumbers.h"
#include "UnitCommune/cProtoBufUtils.h"

namespace tavra::pbf {

// ---------------------------------------------------------------- arrays ---

using TByteArray = std::vector<std::uint8_t>;
using TDynArrayString = std::vector<std::string>;
using TDynArrayBytes = std::vector<TByteArray>;
using TDynArrayInt32 = std::vector<std::int32_t>;
using TDynArraySInt32 = std::vector<std::int32_t>;
using TDynArraySInt64 = std::vector<std::int64_t>;
using TDynArrayUInt32 = std::vector<std::uint32_t>;
using TDynArrayBool = std::vector<bool>;

// Element arrays of a group grow by this many records at a time.
inline constexpr std::size_t kGroupArrayGrowth = 1000;

// The bound of a block's decoded size, checked by counting before any record
// of the block is allocated. Every group, plain element (node, way, relation,
// change set) and string costs a record of its own, 24 to 376 bytes, however
// few bytes of input it takes: a block of 2-byte empty fields would claim
// dozens of times its size. Real blocks need one or two bytes of records per
// byte of block (a way of 60 bytes becomes a record of 120, a plain node of
// 20 bytes one of 112); packed arrays, dense nodes among them, grow with
// their bytes and are not counted.
inline constexpr std::int64_t kMaxRecordBytesPerBlockByte = 8;
inline constexpr std::int64_t kBlockRecordBytesFloor = 1 << 20;  // allowed to any block

// ----------------------------------------------------------- enumerations ---
// The member names are used as text elsewhere in the system: each name,
// letter for letter, is part of the format. `EnumName` gives it, and
// `EnumFromName` finds the member of a name.
//
// The two long enumerations are listed once, as X-macros: the members and
// their names are made from the one list.
#define TAVRA_ENUM_MEMBER(name) name,

enum class TMemberType : std::uint8_t { membertypeNODE = 0, membertypeWAY = 1, membertypeRELATION = 2 };
using TDynArrayMemberType = std::vector<TMemberType>;

// clang-format off
#define TAVRA_TYPE_RELATION_MEMBERS(X) \
  X(Tmultipoly) X(Trestriction) X(Troute) X(Tboundary) X(TassociatedStreet) X(Tpublic_transport) \
  X(Tsite) X(Tdestination_sign) X(Troute_master) X(Twaterway) X(Tbuilding) X(Tstreet) \
  X(Tturnlanes_turns) X(Tenforcement) X(TTMC) X(Tbridge) X(Tperson) X(Tnetwork) X(Twatershed) \
  X(Tturnlanes_lengths) X(Ttmc_1) X(Ttmc_point) X(Tjunction) X(Tcollection) X(Tprovides_feature) \
  X(Tassociated_address) X(Tlevel) X(Tdual_carriageway) X(Tpower1) X(Ttmc_link) X(Ttunnel) X(Tstop) \
  X(Tsuperroute) X(Ttraffic_control) X(Tstreet_number) X(TroadAccess) X(Tdestinationsign) X(Telection) \
  X(Tsurveillance) X(Taddress) X(Tregion) X(Tdisused_route) X(Tland_area) X(Tsled) X(Tgive_way) \
  X(Twas_route) X(Ttraffic_mirror) X(Tmultilinestring) X(Ttransit) X(Tcarriageway) X(Tarea) \
  X(Tpipeline1) X(Tcluster) X(Tlink) X(Tright_of_way) X(Tthrough_route) X(Thealth) X(Tcircuit) \
  X(Trailway1) X(Tother) X(TNoneRelation) X(TNoneRelationSelected)
// clang-format on
enum class TTypeRelation : std::uint8_t { TAVRA_TYPE_RELATION_MEMBERS(TAVRA_ENUM_MEMBER) };
inline constexpr std::size_t kTypeRelationCount = 62;

// clang-format off
#define TAVRA_TYPE_RELATION_ROUTE_MEMBERS(X) \
  X(Troad) X(Tbicycle) X(Tfoot) X(Thiking) X(Tbus) X(Ttrolleybus) X(Tferry) X(Tdetour) X(Ttrain) \
  X(Trailway) X(Ttram) X(Tmtb) X(Thorse) X(Tski) X(Tinline_skates) X(Tcanoe) X(Tfitness_trail) \
  X(Tlight_rail) X(Tmotorboat) X(Tnordic_walking) X(Tpipeline) X(Tpiste) X(Tpower) X(Trunning) \
  X(Tsubway) X(Tminibus) X(TRouteOther) X(Troutenone) X(TroutenoneSelected)
// clang-format on
enum class TTypeRelationRoute : std::uint8_t { TAVRA_TYPE_RELATION_ROUTE_MEMBERS(TAVRA_ENUM_MEMBER) };
inline constexpr std::size_t kTypeRelationRouteCount = 29;

enum class TTypeBoundaryOther : std::uint8_t {
  local_authority,
  religious_administration,
  timezone,
  aboriginal_lands,
  educational,
  NoneOther
};
inline constexpr std::size_t kTypeBoundaryOtherCount = 6;

std::string_view EnumName(TMemberType value) noexcept;
std::string_view EnumName(TTypeRelation value) noexcept;
std::string_view EnumName(TTypeRelationRoute value) noexcept;
std::string_view EnumName(TTypeBoundaryOther value) noexcept;
bool EnumFromName(std::string_view name, TMemberType& value) noexcept;
bool EnumFromName(std::string_view name, TTypeRelation& value) noexcept;
bool EnumFromName(std::string_view name, TTypeRelationRoute& value) noexcept;
bool EnumFromName(std::string_view name, TTypeBoundaryOther& value) noexcept;

// --------------------------------------------------------------- records ---

struct TBlobRecord {         // message Blob
  TByteArray Raw;            // 1
  std::int32_t RawSize = 0;  // 2
  TByteArray ZlibData;       // 3
  TByteArray LzmaData;       // 4

  bool operator==(const TBlobRecord&) const = default;
};

struct TBlobHeaderRecord {    // message BlobHeader
  std::string Ttype;          // 1
  TByteArray Indexdata;       // 2
  std::int32_t Datasize = 0;  // 3

  bool operator==(const TBlobHeaderRecord&) const = default;
};

struct THeaderBBoxRecord {  // message HeaderBBox; unit chosen by the writer
  std::int64_t Left = 0;
  std::int64_t Right = 0;
  std::int64_t Top = 0;
  std::int64_t Bottom = 0;

  bool operator==(const THeaderBBoxRecord&) const = default;
};

struct THeaderBlockRecord {                           // message HeaderBlock
  THeaderBBoxRecord Bbox;                             // 1
  TDynArrayString RequiredFeatures;                   // 4
  TDynArrayString OptionalFeatures;                   // 5
  std::string Writingprogram;                         // 16
  std::string Source;                                 // 17
  std::int64_t OsmosisReplicationTimestamp = 0;       // 32
  std::int64_t OsmosisReplicationSequenceNumber = 0;  // 33
  std::string OsmosisReplicationBaseUrl;              // 34

  bool operator==(const THeaderBlockRecord&) const = default;
};

struct TStringTableRecord {  // message StringTable
  TDynArrayBytes S;          // 1

  bool operator==(const TStringTableRecord&) const = default;
};

struct TInfoRecord {  // message Info (decoded only)
  std::int32_t Version = -1;
  std::int64_t Timestamp = 0;
  std::int64_t Changeset = 0;
  std::int32_t Uid = 0;
  std::uint32_t UserSid = 0;
  bool Visible = false;

  bool operator==(const TInfoRecord&) const = default;
};

struct TDenseInfoRecord {     // message DenseInfo
  TDynArrayInt32 Version;     // 1
  TDynArraySInt64 Timestamp;  // 2
  TDynArraySInt64 Changeset;  // 3
  TDynArraySInt32 Uid;        // 4
  TDynArraySInt32 UserSid;    // 5
  TDynArrayBool Visible;      // 6

  bool operator==(const TDenseInfoRecord&) const = default;
};

struct TChangeSetRecord {  // message ChangeSet
  std::int64_t Id = 0;

  bool operator==(const TChangeSetRecord&) const = default;
};
using TDynArrayChangeSetRecord = std::vector<TChangeSetRecord>;

struct TNodeRecord {                  // message Node
  std::int64_t Id = 0;                // 1
  TDynArrayUInt32 Keys;               // 2
  TDynArrayUInt32 Vals;               // 3
  std::int64_t Lat = 0;               // 8
  std::int64_t Lon = 0;               // 9
  TDynArrayUInt32 NodeFeature;        // 10
  std::uint32_t SpecialFeatures = 0;  // 11

  bool operator==(const TNodeRecord&) const = default;
};
using TDynArrayNodeRecord = std::vector<TNodeRecord>;

struct TDenseNodesRecord {     // message DenseNodes; values as they stand on the wire
  TDynArraySInt64 Id;          // 1
  TDenseInfoRecord Denseinfo;  // 5
  TDynArraySInt64 Lat;         // 8
  TDynArraySInt64 Lon;         // 9
  TDynArrayInt32 KeysVals;     // 10

  bool operator==(const TDenseNodesRecord&) const = default;
};

struct TWayRecord {      // message Way (decoded only)
  std::int64_t Id = 0;   // 1
  TDynArrayUInt32 Keys;  // 2
  TDynArrayUInt32 Vals;  // 3
  TInfoRecord Info;      // 4
  TDynArraySInt64 Refs;  // 8, delta-coded as on the wire

  bool operator==(const TWayRecord&) const = default;
};
using TDynArrayWayRecord = std::vector<TWayRecord>;

// The ways of a group in arrays that all of them share, instead of a record
// with three vectors of its own per way: way i has the id Id[i], the keys
// Keys[KeyEnd[i - 1], KeyEnd[i]), the values Vals[ValEnd[i - 1], ValEnd[i])
// and the node references, delta-coded as on the wire, Refs[RefEnd[i - 1],
// RefEnd[i]) (each from 0 for the first way). A way's metadata (Info) is not
// kept. Decoded group after group into one record, the arrays keep their
// room: a way then costs no allocation, and its values lie next to the other
// ways' instead of in memory of their own.
struct TFlatWaysRecord {
  TDynArraySInt64 Id;
  std::vector<std::size_t> KeyEnd;
  std::vector<std::size_t> ValEnd;
  std::vector<std::size_t> RefEnd;
  TDynArrayUInt32 Keys;
  TDynArrayUInt32 Vals;
  TDynArraySInt64 Refs;

  std::size_t Count() const noexcept { return Id.size(); }
  std::span<const std::uint32_t> KeysOf(std::size_t i) const noexcept { return Run(Keys, KeyEnd, i); }
  std::span<const std::uint32_t> ValsOf(std::size_t i) const noexcept { return Run(Vals, ValEnd, i); }
  std::span<const std::int64_t> RefsOf(std::size_t i) const noexcept { return Run(Refs, RefEnd, i); }

  bool operator==(const TFlatWaysRecord&) const = default;

 private:
  template <typename T>
  static std::span<const T> Run(const std::vector<T>& values, const std::vector<std::size_t>& ends,
                                std::size_t i) noexcept {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::span<const T>(values.data() + begin, ends[i] - begin);
  }
};

struct TRelationRecord {              // message Relation
  std::int64_t Id = 0;                // 1
  TDynArrayUInt32 Keys;               // 2
  TDynArrayUInt32 Vals;               // 3
  TDynArrayInt32 RolesSid;            // 8
  TDynArraySInt64 Memids;             // 9
  TDynArrayMemberType Types;          // 10
  TDynArrayUInt32 LineFeature;        // 11
  TDynArrayUInt32 AreaFeature;        // 12
  TDynArrayUInt32 TypeFeature;        // 13
  std::uint32_t SpecialFeatures = 0;  // 14

  bool operator==(const TRelationRecord&) const = default;
};
using TDynArrayRelationRecord = std::vector<TRelationRecord>;

struct TPrimitiveGroupRecord {  // message PrimitiveGroup (decoded only)
  bool XNodes = false;
  bool XNodesDense = false;
  bool XWays = false;
  bool XRelations = false;
  bool XChangeSet = false;
  TDynArrayNodeRecord Nodes;            // 1; valid up to ComptNodes
  TDenseNodesRecord Dense;              // 2
  TDynArrayWayRecord Ways;              // 3; valid up to ComptWays
  TFlatWaysRecord FlatWays;             // 3 instead, with TDecodeOptions::FlatWays
  TDynArrayRelationRecord Relations;    // 4; valid up to ComptRelations
  TDynArrayChangeSetRecord Changesets;  // 5
  std::int32_t ComptNodes = 0;
  std::int32_t ComptDense = 0;
  std::int32_t ComptWays = 0;
  std::int32_t ComptRelations = 0;

  bool operator==(const TPrimitiveGroupRecord&) const = default;
};
using TDynArrayPrimitiveGroupRecord = std::vector<TPrimitiveGroupRecord>;

struct TPrimitiveBlockRecord {                   // message PrimitiveBlock (decoded only)
  TStringTableRecord Stringtable;                // 1
  TDynArrayPrimitiveGroupRecord Primitivegroup;  // 2
  std::int32_t Granularity = 100;                // 17
  std::int64_t LatOffset = 0;                    // 19
  std::int64_t LonOffset = 0;                    // 20
  std::int32_t DateGranularity = 1000;           // 18

  bool operator==(const TPrimitiveBlockRecord&) const = default;
};

struct THeaderQRST {         // the index of a packed store file
  TDynArrayString Tqrst;     // 1: all keys in one length-delimited field
  TDynArrayUInt32 DataSize;  // 2: packed

  bool operator==(const THeaderQRST&) const = default;
};

// A relation together with the string table of its block, as the viewer's
// stores and selection list them.
struct TPRelationStringRecord {
  const TRelationRecord* Relation = nullptr;
  const TStringTableRecord* StringTable = nullptr;

  bool operator==(const TPRelationStringRecord&) const = default;
};
using TabPRelationStringRecord = std::vector<TPRelationStringRecord>;

// -------------------------------------------------------- decode options ---
// What the decoders of a block read, given to each decode; the defaults read
// everything. Each caller states what it skips, so that decoders running side
// by side never see another's choice.

struct TDecodeOptions {
  bool SkipNodes = false;       // group field 1
  bool SkipDenseNodes = false;  // group field 2
  bool SkipWays = false;        // group field 3
  bool SkipRelations = false;   // group field 4
  bool SkipChangeSets = false;  // group field 5
  bool SkipDenseInfo = false;   // DenseNodes field 5, Way field 4
  // Ways go to the group's FlatWays instead of its Ways (ComptWays stays 0),
  // without their metadata.
  bool FlatWays = false;
};

// ------------------------------------------------------- encoding helpers ---

// Two-pass encoder of a message with its length in front: measure, write the
// length, write the fields, and insist that both passes agree. Without room
// (the measuring pass of an enclosing message) nothing would be written, so
// the measure alone gives the size: each level of nesting measures its
// messages once instead of twice.
template <typename Record, typename DataEncoder>
std::int32_t EncodeLengthPrefixed(std::uint8_t* pos, std::int32_t freeCount, const Record& record,
                                  DataEncoder encodeData) {
  const std::int32_t n = encodeData(pos, 0, record);
  if (freeCount <= 0) return VarIntSizeU32(static_cast<std::uint32_t>(n)) + n;
  TWriteCursor c{pos, freeCount};
  c.Add(VarIntWrite32(c.Pos, c.Free, n));
  const std::int32_t m = encodeData(c.Pos, c.Free, record);
  if (m != n) throw EpbInternalError("message size differs between measuring and writing");
  return c.Total + m;
}

// Key with wire type 2, then the message with its length in front.
template <typename Record, typename Encoder>
std::int32_t EncodeAsField(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber, const Record& record,
                           Encoder encode) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteFieldTag(c.Pos, c.Free, fieldNumber, kWireLengthDelimited));
  c.Add(encode(c.Pos, c.Free, record));
  return c.Total;
}

// Each element of an array as its own field.
template <typename Array, typename EncodeOneField>
std::int32_t WriteRepeatedFields(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                 const Array& values, EncodeOneField encodeField) {
  TWriteCursor c{pos, freeCount};
  for (const auto& v : values) c.Add(encodeField(c.Pos, c.Free, fieldNumber, v));
  return c.Total;
}

// The three forms every message takes from its ...Data encoder: with its
// length in front, as a field (the key before it), and an array of them as
// one field each.
template <auto EncodeData, typename Record>
std::int32_t EncodeMessage(std::uint8_t* pos, std::int32_t freeCount, const Record& record) {
  return EncodeLengthPrefixed(pos, freeCount, record, EncodeData);
}

template <auto EncodeData, typename Record>
std::int32_t EncodeMessageField(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                const Record& record) {
  return EncodeAsField(pos, freeCount, fieldNumber, record, EncodeMessage<EncodeData, Record>);
}

template <auto EncodeData, typename Array>
std::int32_t WriteRepeatedMessages(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                   const Array& values) {
  return WriteRepeatedFields(pos, freeCount, fieldNumber, values,
                             EncodeMessageField<EncodeData, typename Array::value_type>);
}

// An embedded message or bytes field must arrive length-delimited.
void RequireLengthDelimited(const TFieldView& field);

// Runs `callback` over the fields of a length-delimited field's payload.
template <typename Record>
void DecodeMessage(const TFieldView& field, Record& record, TFieldCallback callback) {
  RequireLengthDelimited(field);
  WalkMessageFields(field.PayloadStart, field.PayloadLength, callback, &record);
}

// The element of a group array at `count`, growing the array by a step of
// `kGroupArrayGrowth` when the count has reached its length.
template <typename Array>
typename Array::value_type& NextGroupElement(Array& elements, std::int32_t count) {
  if (static_cast<std::size_t>(count) >= elements.size()) elements.resize(elements.size() + kGroupArrayGrowth);
  return elements[static_cast<std::size_t>(count)];
}

// ------------------------------------------------------- packed writers ---

std::int32_t WritePackedInt32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                              const TDynArrayInt32& values);
std::int32_t WritePackedSInt32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               const TDynArraySInt32& values);
std::int32_t WritePackedSInt64(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               const TDynArraySInt64& values);
std::int32_t WritePackedUInt32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               const TDynArrayUInt32& values);
std::int32_t WritePackedBool(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                             const TDynArrayBool& values);
std::int32_t WritePackedMemberType(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                   const TDynArrayMemberType& values);
// All strings in one length-delimited field, each as a length varint and its bytes.
std::int32_t WritePackedText(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                             const TDynArrayString& values);

// ------------------------------------------------------ packed decoders ---
// The array is replaced by the values of the payload.

void DecodePackedInt32(const TFieldView& field, TDynArrayInt32& values);
void DecodePackedSInt32(const TFieldView& field, TDynArraySInt32& values);
void DecodePackedSInt64(const TFieldView& field, TDynArraySInt64& values);
void DecodePackedUInt32(const TFieldView& field, TDynArrayUInt32& values);
void DecodePackedBool(const TFieldView& field, TDynArrayBool& values);
void DecodePackedMemberType(const TFieldView& field, TDynArrayMemberType& values);

std::int32_t MemberTypeWrite(std::uint8_t* pos, std::int32_t freeCount, TMemberType value) noexcept;
// Values outside node, way and relation raise `EpbDecodeError` "Invalid buffer".
std::int32_t MemberTypeRead(const std::uint8_t* pos, std::int64_t bytesLeft, TMemberType& value);

// ----------------------------------------------------- repeated writers ---

std::int32_t WriteRepeatedText(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               const TDynArrayString& values);
std::int32_t WriteRepeatedBytes(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                const TDynArrayBytes& values);

// ----------------------------------------------------- append decoders ---

void DecodeAppendText(const TFieldView& field, TDynArrayString& values);
void DecodeAppendBytes(const TFieldView& field, TDynArrayBytes& values);
void DecodeNodeElement(const TFieldView& field, TNodeRecord& node);
void DecodeWayElement(const TFieldView& field, TWayRecord& way);
void DecodeWayElement(const TFieldView& field, TWayRecord& way, const TDecodeOptions& options);
// Appends a way to `ways`. A field given twice in the way replaces its first
// value, as in DecodeWay.
void DecodeFlatWayElement(const TFieldView& field, TFlatWaysRecord& ways);
// Empties the arrays, keeping their room.
void InitFlatWays(TFlatWaysRecord& r);
void DecodeRelationElement(const TFieldView& field, TRelationRecord& relation);
void DecodeAppendChangeSet(const TFieldView& field, TDynArrayChangeSetRecord& values);
void DecodeAppendGroup(const TFieldView& field, TDynArrayPrimitiveGroupRecord& groups);
void DecodeAppendGroup(const TFieldView& field, TDynArrayPrimitiveGroupRecord& groups, const TDecodeOptions& options);

// A string-table entry as 8-bit text: its bytes up to the first zero byte.
std::string StringTableEntryToAnsi(const TByteArray& entry);

// ------------------------------------------------------------ per message ---

void InitHeaderQRST(THeaderQRST& r);
std::int32_t EncodeHeaderQRSTData(std::uint8_t* pos, std::int32_t freeCount, const THeaderQRST& r);

void InitBlob(TBlobRecord& r);
std::int32_t EncodeBlobData(std::uint8_t* pos, std::int32_t freeCount, const TBlobRecord& r);
void DecodeBlob(const TFieldView& field, TBlobRecord& r);

void InitBlobHeader(TBlobHeaderRecord& r);
std::int32_t EncodeBlobHeaderData(std::uint8_t* pos, std::int32_t freeCount, const TBlobHeaderRecord& r);
void DecodeBlobHeader(const TFieldView& field, TBlobHeaderRecord& r);

void InitHeaderBBox(THeaderBBoxRecord& r);
std::int32_t EncodeHeaderBBoxData(std::uint8_t* pos, std::int32_t freeCount, const THeaderBBoxRecord& r);
void DecodeHeaderBBox(const TFieldView& field, THeaderBBoxRecord& r);

void InitHeaderBlock(THeaderBlockRecord& r);
std::int32_t EncodeHeaderBlockData(std::uint8_t* pos, std::int32_t freeCount, const THeaderBlockRecord& r);
void DecodeHeaderBlock(const TFieldView& field, THeaderBlockRecord& r);

void InitStringTable(TStringTableRecord& r);
std::int32_t EncodeStringTableData(std::uint8_t* pos, std::int32_t freeCount, const TStringTableRecord& r);
// Entries are appended to those already held.
void DecodeStringTable(const TFieldView& field, TStringTableRecord& r);

void InitInfo(TInfoRecord& r);
void DecodeInfo(const TFieldView& field, TInfoRecord& r);

void InitDenseInfo(TDenseInfoRecord& r);
std::int32_t EncodeDenseInfoData(std::uint8_t* pos, std::int32_t freeCount, const TDenseInfoRecord& r);
void DecodeDenseInfo(const TFieldView& field, TDenseInfoRecord& r);

std::int32_t EncodeChangeSetData(std::uint8_t* pos, std::int32_t freeCount, const TChangeSetRecord& r);
void DecodeChangeSet(const TFieldView& field, TChangeSetRecord& r);

void InitNode(TNodeRecord& r);
std::int32_t EncodeNodeData(std::uint8_t* pos, std::int32_t freeCount, const TNodeRecord& r);
void DecodeNode(const TFieldView& field, TNodeRecord& r);

void InitDenseNodes(TDenseNodesRecord& r);
// The dense info field is written always, even when every info array is empty.
std::int32_t EncodeDenseNodesData(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r);
// The same without the dense info field.
std::int32_t EncodeDenseNodesDataWithoutInfo(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r);
void DecodeDenseNodes(const TFieldView& field, TDenseNodesRecord& r);
void DecodeDenseNodes(const TFieldView& field, TDenseNodesRecord& r, const TDecodeOptions& options);

void InitWay(TWayRecord& r);
void DecodeWay(const TFieldView& field, TWayRecord& r);
void DecodeWay(const TFieldView& field, TWayRecord& r, const TDecodeOptions& options);

void InitRelation(TRelationRecord& r);
std::int32_t EncodeRelationData(std::uint8_t* pos, std::int32_t freeCount, const TRelationRecord& r);
void DecodeRelation(const TFieldView& field, TRelationRecord& r);

void InitPrimitiveGroup(TPrimitiveGroupRecord& r);
// As InitPrimitiveGroup, but the node, way and relation records stay for a
// decode over the group: each is cleared when it is decoded over. The flat
// ways are emptied, keeping their room.
void ResetPrimitiveGroupKeepingElements(TPrimitiveGroupRecord& r);
void FinalizePrimitiveGroup(TPrimitiveGroupRecord& r);
void DecodePrimitiveGroup(const TFieldView& field, TPrimitiveGroupRecord& r);
void DecodePrimitiveGroup(const TFieldView& field, TPrimitiveGroupRecord& r, const TDecodeOptions& options);

// Counts a block's groups, plain elements and strings without decoding them,
// and raises EpbDecodeError when their records would take more bytes than
// kMaxRecordBytesPerBlockByte per byte of the block (and more than
// kBlockRecordBytesFloor). DecodePrimitiveBlock calls it first.
void CheckPrimitiveBlockCounts(const TFieldView& field);

void DecodePrimitiveBlock(const TFieldView& field, TPrimitiveBlockRecord& r);
void DecodePrimitiveBlock(const TFieldView& field, TPrimitiveBlockRecord& r, const TDecodeOptions& options);
// Decodes a block into `r` over what an earlier decode left there: its groups,
// their element records and its string entries are decoded over, so a record
// that takes block after block allocates only where a block holds more than
// those before it. The result is that of DecodePrimitiveBlock into
// a fresh record, except for the stale element records past a group's
// counts (ComptNodes, ComptWays, ComptRelations), which readers skip anyway.
void DecodePrimitiveBlockReusing(const TFieldView& field, TPrimitiveBlockRecord& r, const TDecodeOptions& options);

// ------------------------------------------------- blocks of either kind ---
// A standard block (TPrimitiveBlockRecord) and a store block
// (TPrimitiveBlockLoLaRecord) share their string table, their scalar fields
// and every kind of group element but the ways; these serve both.

// The block's scalar fields as a block that does not carry them has them.
template <typename Block>
void ResetBlockScalars(Block& r) {
  const Block fresh;
  r.Granularity = fresh.Granularity;
  r.LatOffset = fresh.LatOffset;
  r.LonOffset = fresh.LonOffset;
  r.DateGranularity = fresh.DateGranularity;
}

// The string table, each of `groups` as a group field written by
// `EncodeGroupData`, then the scalars (the date granularity last).
template <auto EncodeGroupData, typename Block, typename Groups>
std::int32_t EncodeBlockData(std::uint8_t* pos, std::int32_t freeCount, const Block& r, const Groups& groups) {
  TWriteCursor c{pos, freeCount};
  c.Add(EncodeMessageField<EncodeStringTableData>(c.Pos, c.Free, field::kPrimitiveBlockStringTable, r.Stringtable));
  c.Add(WriteRepeatedMessages<EncodeGroupData>(c.Pos, c.Free, field::kPrimitiveBlockGroup, groups));
  c.Add(WriteFieldVarInt32(c.Pos, c.Free, field::kPrimitiveBlockGranularity, r.Granularity));
  if (r.LatOffset != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kPrimitiveBlockLatOffset, r.LatOffset));
  if (r.LonOffset != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kPrimitiveBlockLonOffset, r.LonOffset));
  c.Add(WriteFieldVarInt32(c.Pos, c.Free, field::kPrimitiveBlockDateGranularity, r.DateGranularity));
  return c.Total;
}

// Decodes `f` when it is one of the block's scalar fields; false otherwise.
template <typename Block>
bool DecodeBlockScalarField(const TFieldView& f, Block& r) {
  if (f.FieldNumber == field::kPrimitiveBlockGranularity)
    FieldAsInt32(f, r.Granularity);
  else if (f.FieldNumber == field::kPrimitiveBlockDateGranularity)
    FieldAsInt32(f, r.DateGranularity);
  else if (f.FieldNumber == field::kPrimitiveBlockLatOffset)
    FieldAsInt64(f, r.LatOffset);
  else if (f.FieldNumber == field::kPrimitiveBlockLonOffset)
    FieldAsInt64(f, r.LonOffset);
  else
    return false;
  return true;
}

// Decodes a string table over the entries of `r` from number `used` on,
// each keeping its room; returns the number of entries used after it. The
// caller cuts the entries past that once the block is decoded.
std::size_t DecodeStringTableOver(const TFieldView& field, TStringTableRecord& r, std::size_t used);

// Clears a group's flags, dense nodes, change sets and counts; its node, way
// and relation records stay for a decode over the group.
template <typename Group>
void ResetGroupKeepingElements(Group& r) {
  r.XNodes = r.XNodesDense = r.XWays = r.XRelations = r.XChangeSet = false;
  InitDenseNodes(r.Dense);
  r.Changesets.clear();
  r.ComptNodes = r.ComptDense = r.ComptWays = r.ComptRelations = 0;
}

// Decodes one more element of a group over its record at `count` (the list
// growing as NextGroupElement grows it), counts it and marks the group as
// holding its kind.
template <typename Array, typename DecodeElement>
void DecodeCountedElement(const TFieldView& f, Array& elements, std::int32_t& count, bool& held, DecodeElement decode) {
  decode(f, NextGroupElement(elements, count));
  ++count;
  held = true;
}

// Decodes a group's field of nodes, dense nodes, relations or change sets
// (what `options` does not skip) into `r`; false for its ways and for any
// other field.
template <typename Group>
bool DecodeGroupFieldBesideWays(const TFieldView& f, Group& r, const TDecodeOptions& options) {
  switch (f.FieldNumber) {
    case field::kGroupNodes:
      if (!options.SkipNodes) DecodeCountedElement(f, r.Nodes, r.ComptNodes, r.XNodes, DecodeNodeElement);
      return true;
    case field::kGroupDense:
      if (options.SkipDenseNodes) return true;
      DecodeDenseNodes(f, r.Dense, options);
      r.XNodesDense = true;
      return true;
    case field::kGroupRelations:
      if (!options.SkipRelations) {
        DecodeCountedElement(f, r.Relations, r.ComptRelations, r.XRelations, DecodeRelationElement);
      }
      return true;
    case field::kGroupChangeSets:
      if (options.SkipChangeSets) return true;
      DecodeAppendChangeSet(f, r.Changesets);
      r.XChangeSet = true;
      return true;
    default:
      return false;
  }
}

// ------------------------------------------------------ sliced decoding ---
// A large block decodes on several threads in slices: the elements of a group
// are length-delimited fields, and any run of whole fields of a group is
// itself a group message. DecodePrimitiveBlockSlices decodes what the whole
// block shares (its string table and scalars) and cuts each group into such
// runs; DecodePrimitiveGroupSlice then decodes each run into a group record of
// its own, in any order and on any thread.

// A run of whole fields of the block's group number `Group`, inside the block.
struct TGroupSlice {
  const std::uint8_t* Start = nullptr;
  std::int64_t Length = 0;
  std::int32_t Group = 0;
};

// Decodes the string table and the scalars of a block into `r`, over what an
// earlier decode left there as DecodePrimitiveBlockReusing does, and lists in
// `slices` the runs of each group's fields, in block order: a run ends at the
// first field end at least `sliceBytes` past its start, and every group gives
// at least one run. A group that holds dense nodes is one run (a second dense
// field replaces the first one's arrays, so its fields cannot be decoded
// apart). `r.Primitivegroup` gets one record per run, reset, its element
// records kept for the run's decode. Once each run i is decoded into
// `r.Primitivegroup[i]`, the block reads as a whole decode reads, except that
// a group stands as the groups of its runs one after the other. The block's
// counts are checked first (CheckPrimitiveBlockCounts) and every field of
// every group against the group's bytes, so a damaged length raises
// EpbDecodeError before anything is decoded and no run reaches past its group.
void DecodePrimitiveBlockSlices(const TFieldView& field, TPrimitiveBlockRecord& r, const TDecodeOptions& options,
                                std::int64_t sliceBytes, std::vector<TGroupSlice>& slices);

// Decodes one run of DecodePrimitiveBlockSlices into `group`, the record it
// left for the run.
void DecodePrimitiveGroupSlice(const TGroupSlice& slice, TPrimitiveGroupRecord& group, const TDecodeOptions& options);

// A slice that is one field of dense nodes and nothing else decodes on
// several threads too: its own fields fill separate arrays. When `slice` is
// such a one, each of its field numbers at most once, and the options read
// dense nodes, `fields` gets those fields, `group` is marked as holding dense
// nodes and the result is true; each field is then decoded by
// DecodeDenseNodesField, in any order and on any thread, which gives `group`
// what DecodePrimitiveGroupSlice gives it. Otherwise the result is false and
// nothing is done. Every length is checked against the slice's bytes.
bool SplitDenseNodesSlice(const TGroupSlice& slice, TPrimitiveGroupRecord& group, const TDecodeOptions& options,
                          std::vector<TFieldView>& fields);
void DecodeDenseNodesField(const TFieldView& field, TDenseNodesRecord& dense, const TDecodeOptions& options);

// ------------------------------------------------------- a block's start ---
// Whether a block holds nodes, told from its first bytes: a reader that looks
// for the last block of nodes in a file sorted by type need not inflate and
// decode the blocks it passes over.

enum class TBlockStartNodes : std::uint8_t {
  Nodes,    // its first group starts with a node, plain or dense
  NoNodes,  // its first group starts with ways, relations or change sets
  Unknown,  // these bytes do not tell: decode the block
};

struct TBlockStartLook {
  TBlockStartNodes Nodes = TBlockStartNodes::Unknown;
  // With Unknown: the bytes of the block's start that would tell, more than
  // were given; 0 when no more bytes would.
  std::size_t BytesNeeded = 0;
};

// Looks at the first `size` bytes of a PrimitiveBlock of `blockSize` bytes:
// the fields before its first group are passed over by their lengths (the
// string table's bytes need not be read, only inflated), and the first field
// of that group tells what it holds. A group holds one kind of element, so
// a first group of ways, relations or change sets holds no node. Never raises:
// damaged bytes give Unknown, and the decoding of the block reports them.
TBlockStartLook LookAtBlockStart(const std::uint8_t* data, std::size_t size, std::size_t blockSize) noexcept;

}  // namespace tavra::pbf
