/*
 * Turns the run's ways, relations, nodes and index entries into little-endian binary records and
 * back. A record with lists has a fixed-size head, laid out by an offset table and holding the
 * list counts, and then the lists themselves. Writer and reader of a kind share the table and must
 * handle the lists in the same order, since nothing in the file marks where a list begins. Counts
 * from a file are checked against the bytes left before memory is sized by them. The finders at
 * the end search index vectors already in memory, which must be sorted by the key asked for.
 */
#include "Tavjoin/records/WorkRecords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "Tavjoin/ExtractError.h"
#include "platform/LittleEndian.h"
#include "platform/RecordLayout.h"

namespace tavra::tavjoin {

namespace {

// The highest role value a reader accepts. A role added after OpenInner needs this raised, or
// records that carry it are refused on reading.
constexpr std::uint8_t kLastRoleIO = static_cast<std::uint8_t>(TRoleIO::OpenInner);

using platform::GetBool;
using platform::GetLE;
using platform::PutBool;
using platform::PutLE;
using platform::layout::Field;
using platform::layout::FitsRecord;

// TwayClip: Direction, PolyClip, Part, NumQrst1, RoleSid, FicPosition, RoleIO, OsmId, RelOsmId,
// OsmIDOrigWay, NumQrst, NbKeyVal1, WayINRelMultiPoly, WayINRelBoundary, nbRef, TRef slot, KV slot.
constexpr std::array<Field, 17> kWayClipLayout = {{{0, 1},
                                                   {1, 1},
                                                   {2, 2},
                                                   {4, 4},
                                                   {8, 4},
                                                   {16, 8},
                                                   {24, 1},
                                                   {32, 8},
                                                   {40, 8},
                                                   {48, 8},
                                                   {56, 4},
                                                   {60, 2},
                                                   {62, 1},
                                                   {63, 1},
                                                   {64, 4},
                                                   {72, 8},
                                                   {80, 8}}};
// The last slot starts at 80 and takes 8 bytes, so the head is 88 bytes. A table that no longer
// matches the declared size stops the build instead of shifting every list that follows a head.
static_assert(FitsRecord(kWayClipLayout, kWayClipFixedSize) && kWayClipLayout.back().offset + 8 == kWayClipFixedSize);
// SelectedAlone lies in the pad after RoleIO.
constexpr Field kWayClipSelectedAlone{25, 1};
// RoleIO ends at byte 25 and OsmId starts at 32, so a flag in this gap moves no other field.
static_assert(kWayClipSelectedAlone.offset > kWayClipLayout[6].offset &&
              kWayClipSelectedAlone.offset + kWayClipSelectedAlone.size <= kWayClipLayout[7].offset);
// OwnArea lies in the same pad, after SelectedAlone.
constexpr Field kWayClipOwnArea{26, 1};
// The two flags must not share a byte. They take 25 and 26, and bytes 27 to 31 go out as zeros.
static_assert(kWayClipOwnArea.offset >= kWayClipSelectedAlone.offset + kWayClipSelectedAlone.size &&
              kWayClipOwnArea.offset + kWayClipOwnArea.size <= kWayClipLayout[7].offset);
// TWayFinal: Part, OldOsmID, OsmId, nbRef, TRef slot, NbKeyVal1, KV slot, NumQrst.
constexpr std::array<Field, 8> kWayFinalLayout = {
    {{0, 2}, {8, 8}, {16, 8}, {24, 4}, {32, 8}, {40, 2}, {48, 8}, {56, 4}}};
static_assert(FitsRecord(kWayFinalLayout, kWayFinalFixedSize));
// TNewTmpRelation: OsmID, NumRel, TypeRelation, NumQrst, NbKeyVal, TRef slot, NbRef, KV slot,
// NbTypeFeature, TypeFeature slot.
constexpr std::array<Field, 10> kRelationLayout = {
    {{0, 8}, {8, 8}, {16, 1}, {20, 4}, {24, 2}, {32, 8}, {40, 4}, {48, 8}, {56, 1}, {64, 8}}};
static_assert(FitsRecord(kRelationLayout, kTmpRelationFixedSize) &&
              kRelationLayout.back().offset + 8 == kTmpRelationFixedSize);
// TrefRelation1: OSMID, PosFicWay, MemberType, NumQrst, RoleSid, RoleIO.
constexpr std::array<Field, 6> kMemberLayout = {{{0, 8}, {8, 8}, {16, 1}, {20, 4}, {24, 4}, {28, 1}}};
static_assert(FitsRecord(kMemberLayout, kRelationMemberSize));
// TNewTmpNodeAll: id, OsmId, Lon, Lat, NumNode, NbKeyVal, NumQrst, KV slot.
constexpr std::array<Field, 8> kNodeAllLayout = {
    {{0, 8}, {8, 8}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 4}, {40, 8}}};
static_assert(FitsRecord(kNodeAllLayout, kTmpNodeAllFixedSize) &&
              kNodeAllLayout.back().offset + 8 == kTmpNodeAllFixedSize);
// TNodeStdNum: Idx, Num, Num1.
constexpr std::array<Field, 3> kNodeStdLayout = {{{0, 8}, {8, 4}, {16, 8}}};
// Num ends at byte 12 and Num1 starts at 16. The four bytes between them belong to no field, and
// each writer has to see that they are zero.
static_assert(FitsRecord(kNodeStdLayout, kNodeStdNumSize) && kNodeStdLayout.back().offset + 8 == kNodeStdNumSize);
// TwayClip1: FicPosition, OsmId, RelOsmId, OsmIDOrigWay, Part.
constexpr std::array<Field, 5> kWayClip1Layout = {{{0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 2}}};
static_assert(FitsRecord(kWayClip1Layout, kWayClip1Size));
// TwayLink: FicPosition, OsmId. The two fields fill the record without a gap.
constexpr std::array<Field, 2> kWayLinkLayout = {{{0, 8}, {8, 8}}};
static_assert(FitsRecord(kWayLinkLayout, kWayLinkSize) && kWayLinkLayout.back().offset + 8 == kWayLinkSize);

// Offset of a field by its place in the table, counted from 0 in the order of the comment above
// that table. Inserting a field shifts the index of every later one, so the writer and the reader
// must both be changed with it.
template <class Record>
constexpr std::size_t At(const Record& layout, std::size_t index) {
  return layout[index].offset;
}

// Folds the sign into the lowest bit, so that numbers near zero stay small: 0, -1, 1, -2 become 0,
// 1, 2, 3. The second operand is all ones for a negative number and zero otherwise. For -3 the
// shift gives 0xFFFFFFFA, and flipping every bit leaves 5. The shift is done unsigned so that the
// top bit can drop out.
std::uint32_t ZigZag32(std::int32_t n) noexcept {
  return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(-(static_cast<std::int64_t>(n) < 0));
}
// Undoes ZigZag32. The right operand is the lowest bit negated in unsigned arithmetic: 0 stays 0
// and 1 becomes all ones. For 5, the shift gives 2, and flipping every bit gives -3.
std::int32_t UnZigZag32(std::uint32_t u) noexcept {
  return static_cast<std::int32_t>((u >> 1) ^ (~(u & 1U) + 1U));
}

// Checks that `count` items of `itemSize` bytes still lie in the file.
void RequireInFile(const WorkFileReader& in, std::uint64_t recordStart, std::uint64_t count, std::size_t itemSize,
                   const char* what) {
  // Dividing the bytes left, instead of multiplying the count, cannot overflow on a huge count.
  // With 100 bytes left and items of 8 bytes, 12 items pass and 13 are refused.
  if (count > in.Left() / itemSize) {
    throw EExtractError(in.Where(recordStart) + "the record announces " + std::to_string(count) + " " + what +
                        ", more than the file still holds");
  }
}

// Arrays of a record go through a small buffer on the stack, a chunk at a
// time: a buffer on the heap for every array cost an allocation per way in
// every step that reads or writes ways.
constexpr std::size_t kArrayChunkBytes = 4096;

// Writes the items without their count, which the caller has to store in the head. The chunk is
// not cleared, so `put` must set all ItemSize bytes of an item, gaps included, or leftover bytes
// reach the file. An empty list writes nothing.
template <std::size_t ItemSize, class Item, class Put>
void WriteArray(WorkFileWriter& out, const std::vector<Item>& items, Put put) {
  // A larger item would make kPerChunk zero, and the loop below would never advance.
  static_assert(ItemSize <= kArrayChunkBytes);
  constexpr std::size_t kPerChunk = kArrayChunkBytes / ItemSize;
  std::array<std::uint8_t, kArrayChunkBytes> chunk;
  for (std::size_t i = 0; i < items.size(); i += kPerChunk) {
    // The last chunk may be short: 1000 references of 8 bytes go out as 512 and then 488.
    const std::size_t n = std::min(kPerChunk, items.size() - i);
    for (std::size_t k = 0; k < n; ++k) put(chunk.data() + k * ItemSize, items[i + k]);
    out.Write(chunk.data(), n * ItemSize);
  }
}

// Reads `count` items, after checking that they lie in the file.
template <std::size_t ItemSize, class Item, class Get>
void ReadArray(WorkFileReader& in, std::uint64_t start, std::size_t count, const char* items, const char* what,
               std::vector<Item>& out, Get get) {
  static_assert(ItemSize <= kArrayChunkBytes);
  constexpr std::size_t kPerChunk = kArrayChunkBytes / ItemSize;
  // Must come before the resize: a damaged count then ends in an error that names the record, not
  // in an attempt to allocate room for it.
  RequireInFile(in, start, count, ItemSize, items);
  // Replaces the list of the record read before while keeping its room. Old items are not cleared,
  // so `get` has to set every field it is responsible for.
  out.resize(count);
  std::array<std::uint8_t, kArrayChunkBytes> chunk;
  for (std::size_t i = 0; i < count; i += kPerChunk) {
    const std::size_t n = std::min(kPerChunk, count - i);
    in.Read(chunk.data(), n * ItemSize, what);
    for (std::size_t k = 0; k < n; ++k) get(chunk.data() + k * ItemSize, out[i + k]);
  }
}

// The key takes the first four bytes and the value the next four. The number of tags is not
// written here; it stands in the record's head.
void WriteKVs(WorkFileWriter& out, const std::vector<TKV>& kv) {
  WriteArray<kKVSize>(out, kv, [](std::uint8_t* p, const TKV& tag) {
    PutLE<std::uint32_t>(p, tag.Key);
    PutLE<std::uint32_t>(p + 4, tag.Val);
  });
}

// Reads from the current position. `start` is where the record began and serves only to place the
// error message.
void ReadKVs(WorkFileReader& in, std::uint64_t start, std::size_t count, std::vector<TKV>& kv) {
  ReadArray<kKVSize>(in, start, count, "tags", "the tags of a record", kv, [](const std::uint8_t* p, TKV& tag) {
    tag.Key = GetLE<std::uint32_t>(p);
    tag.Val = GetLE<std::uint32_t>(p + 4);
  });
}

void WriteRefs(WorkFileWriter& out, const std::vector<std::uint64_t>& refs) {
  WriteArray<kRefSize>(out, refs, [](std::uint8_t* p, std::uint64_t ref) { PutLE<std::uint64_t>(p, ref); });
}

// Must be called straight after the head in both way readers, because the references come before
// the tags.
void ReadRefs(WorkFileReader& in, std::uint64_t start, std::size_t count, std::vector<std::uint64_t>& refs) {
  ReadArray<kRefSize>(in, start, count, "node references", "the node references of a way", refs,
                      [](const std::uint8_t* p, std::uint64_t& ref) { ref = GetLE<std::uint64_t>(p); });
}

// Turns a stored byte into an enum value after checking it. `limit` is the highest value accepted,
// so this suits enums whose values run from 0 without gaps.
template <class Enum>
Enum CheckedEnum(const WorkFileReader& in, std::uint64_t start, std::uint8_t value, std::uint8_t limit,
                 const char* what) {
  if (value > limit) {
    throw EExtractError(in.Where(start) + std::string(what) + " " + std::to_string(value) + " is not a known value");
  }
  return static_cast<Enum>(value);
}

}  // namespace

// Packs a coordinate pair into one number, longitude in the low 32 bits and latitude in the high
// 32. Both are zigzag coded, so a negative longitude cannot spill ones into the latitude's half.
// Longitude -1 and latitude 2 become 1 and 4, and the code is 4 x 2^32 + 1 = 17179869185.
// Different pairs always give different codes.
std::uint64_t PackLoLa(std::int32_t lon, std::int32_t lat) noexcept {
  return static_cast<std::uint64_t>(ZigZag32(lon)) | (static_cast<std::uint64_t>(ZigZag32(lat)) << 32);
}

// Undoes PackLoLa: 17179869185 has the low half 1, which gives longitude -1, and the high half 4,
// which gives latitude 2.
void UnpackLoLa(std::uint64_t code, std::int32_t& lon, std::int32_t& lat) noexcept {
  lon = UnZigZag32(static_cast<std::uint32_t>(code & 0xFFFFFFFFU));
  lat = UnZigZag32(static_cast<std::uint32_t>(code >> 32));
}

void WriteWayClip(WorkFileWriter& out, const TwayClip& way) {
  // The head stores the tag count in 16 bits and the reference count in 32; a larger list would be
  // cut to a wrong count and the reader would lose its place. The check runs before the first byte
  // is written, so a refused way leaves no partial record.
  if (way.KV.size() > 0xFFFF || way.Refs.size() > 0xFFFFFFFFU) {
    throw EExtractError(out.Path().string() + ": way " + std::to_string(way.OsmId) + " has too many tags or nodes");
  }
  // Starting from zeros gives the gaps and the two list slots, which no line below sets, a fixed
  // content. The same way therefore always yields the same bytes.
  std::array<std::uint8_t, kWayClipFixedSize> b{};
  const auto& l = kWayClipLayout;
  b[At(l, 0)] = static_cast<std::uint8_t>(way.Direction);
  PutBool(&b[At(l, 1)], way.PolyClip);
  PutLE<std::uint16_t>(&b[At(l, 2)], way.Part);
  PutLE<std::uint32_t>(&b[At(l, 3)], way.NumQrst1);
  PutLE<std::int32_t>(&b[At(l, 4)], way.RoleSid);
  PutLE<std::int64_t>(&b[At(l, 5)], way.FicPosition);
  b[At(l, 6)] = static_cast<std::uint8_t>(way.RoleIO);
  PutBool(&b[kWayClipSelectedAlone.offset], way.SelectedAlone);
  PutBool(&b[kWayClipOwnArea.offset], way.OwnArea);
  PutLE<std::uint64_t>(&b[At(l, 7)], way.OsmId);
  PutLE<std::uint64_t>(&b[At(l, 8)], way.RelOsmId);
  PutLE<std::uint64_t>(&b[At(l, 9)], way.OsmIDOrigWay);
  PutLE<std::uint32_t>(&b[At(l, 10)], way.NumQrst);
  PutLE<std::uint16_t>(&b[At(l, 11)], static_cast<std::uint16_t>(way.KV.size()));
  PutBool(&b[At(l, 12)], way.WayINRelMultiPoly);
  PutBool(&b[At(l, 13)], way.WayINRelBoundary);
  PutLE<std::uint32_t>(&b[At(l, 14)], static_cast<std::uint32_t>(way.Refs.size()));
  out.Write(b.data(), b.size());
  // References first, then tags, as ReadWayClip expects them. Both counts went out with the head.
  WriteRefs(out, way.Refs);
  WriteKVs(out, way.KV);
}

// Overwrites every field the record stores, so one `way` can be reused from call to call. If an
// error is thrown midway, it is left partly filled.
void ReadWayClip(WorkFileReader& in, TwayClip& way) {
  // Kept because the position moves on with each read, while errors in the head's values or list
  // counts are to name the start of the record.
  const std::uint64_t start = in.Position();
  std::array<std::uint8_t, kWayClipFixedSize> b{};
  in.Read(b.data(), b.size(), "a way record");
  const auto& l = kWayClipLayout;
  // 2 is the highest direction value accepted; a larger byte is reported as an error and never
  // cast.
  way.Direction = CheckedEnum<TSegDirection>(in, start, b[At(l, 0)], 2, "segment direction");
  way.PolyClip = GetBool(&b[At(l, 1)]);
  way.Part = GetLE<std::uint16_t>(&b[At(l, 2)]);
  way.NumQrst1 = GetLE<std::uint32_t>(&b[At(l, 3)]);
  way.RoleSid = GetLE<std::int32_t>(&b[At(l, 4)]);
  way.FicPosition = GetLE<std::int64_t>(&b[At(l, 5)]);
  way.RoleIO = CheckedEnum<TRoleIO>(in, start, b[At(l, 6)], kLastRoleIO, "role kind");
  way.SelectedAlone = GetBool(&b[kWayClipSelectedAlone.offset]);
  way.OwnArea = GetBool(&b[kWayClipOwnArea.offset]);
  way.OsmId = GetLE<std::uint64_t>(&b[At(l, 7)]);
  way.RelOsmId = GetLE<std::uint64_t>(&b[At(l, 8)]);
  way.OsmIDOrigWay = GetLE<std::uint64_t>(&b[At(l, 9)]);
  way.NumQrst = GetLE<std::uint32_t>(&b[At(l, 10)]);
  // The counts stay in locals until the lists are read; afterwards the vectors' own sizes carry
  // them.
  const std::uint16_t tags = GetLE<std::uint16_t>(&b[At(l, 11)]);
  way.WayINRelMultiPoly = GetBool(&b[At(l, 12)]);
  way.WayINRelBoundary = GetBool(&b[At(l, 13)]);
  const std::uint32_t refs = GetLE<std::uint32_t>(&b[At(l, 14)]);
  ReadRefs(in, start, refs, way.Refs);
  ReadKVs(in, start, tags, way.KV);
}

// `position` must be the first byte of a way record. The reader is left just behind that record,
// so a plain ReadWayClip afterwards goes on with the next one in the file.
void ReadWayClipAt(WorkFileReader& in, std::uint64_t position, TwayClip& way) {
  in.Seek(position);
  ReadWayClip(in, way);
}

void WriteWayFinal(WorkFileWriter& out, const TWayFinal& way) {
  // The same limits as for TwayClip, and again tested before anything is written.
  if (way.KV.size() > 0xFFFF || way.Refs.size() > 0xFFFFFFFFU) {
    throw EExtractError(out.Path().string() + ": way " + std::to_string(way.OsmId) + " has too many tags or nodes");
  }
  std::array<std::uint8_t, kWayFinalFixedSize> b{};
  const auto& l = kWayFinalLayout;
  PutLE<std::uint16_t>(&b[At(l, 0)], way.Part);
  PutLE<std::uint64_t>(&b[At(l, 1)], way.OldOsmID);
  PutLE<std::uint64_t>(&b[At(l, 2)], way.OsmId);
  PutLE<std::uint32_t>(&b[At(l, 3)], static_cast<std::uint32_t>(way.Refs.size()));
  // Indexes 4 and 6 are the list slots, which stay zero, so the tag count sits at 5 and NumQrst at
  // 7.
  PutLE<std::uint16_t>(&b[At(l, 5)], static_cast<std::uint16_t>(way.KV.size()));
  PutLE<std::uint32_t>(&b[At(l, 7)], way.NumQrst);
  out.Write(b.data(), b.size());
  WriteRefs(out, way.Refs);
  WriteKVs(out, way.KV);
}

// Mirrors WriteWayFinal: the head, then the references, then the tags. The lists of `way` are
// replaced and their room is reused.
void ReadWayFinal(WorkFileReader& in, TWayFinal& way) {
  const std::uint64_t start = in.Position();
  std::array<std::uint8_t, kWayFinalFixedSize> b{};
  in.Read(b.data(), b.size(), "a way record");
  const auto& l = kWayFinalLayout;
  way.Part = GetLE<std::uint16_t>(&b[At(l, 0)]);
  way.OldOsmID = GetLE<std::uint64_t>(&b[At(l, 1)]);
  way.OsmId = GetLE<std::uint64_t>(&b[At(l, 2)]);
  const std::uint32_t refs = GetLE<std::uint32_t>(&b[At(l, 3)]);
  const std::uint16_t tags = GetLE<std::uint16_t>(&b[At(l, 5)]);
  way.NumQrst = GetLE<std::uint32_t>(&b[At(l, 7)]);
  ReadRefs(in, start, refs, way.Refs);
  ReadKVs(in, start, tags, way.KV);
}

bool WriteTmpRelation(WorkFileWriter& out, const TNewTmpRelation& relation) {
  // Nothing at all is written for a relation without members. Readers go by a number of records,
  // so a caller that counts them must add one only when this returns true.
  if (relation.Members.empty()) return false;
  // Feature numbers are counted in a single byte, so 255 is the most a relation can have; tags
  // have 16 bits and members 32.
  if (relation.KV.size() > 0xFFFF || relation.TypeFeature.size() > 0xFF || relation.Members.size() > 0xFFFFFFFFU) {
    throw EExtractError(out.Path().string() + ": relation " + std::to_string(relation.OsmID) +
                        " has too many tags, members or feature numbers");
  }
  std::array<std::uint8_t, kTmpRelationFixedSize> b{};
  const auto& l = kRelationLayout;
  PutLE<std::uint64_t>(&b[At(l, 0)], relation.OsmID);
  PutLE<std::int64_t>(&b[At(l, 1)], relation.NumRel);
  b[At(l, 2)] = relation.TypeRelation;
  PutLE<std::uint32_t>(&b[At(l, 3)], relation.NumQrst);
  PutLE<std::uint16_t>(&b[At(l, 4)], static_cast<std::uint16_t>(relation.KV.size()));
  // Indexes 5, 7 and 9 are the slots of the lists and are left at zero.
  PutLE<std::uint32_t>(&b[At(l, 6)], static_cast<std::uint32_t>(relation.Members.size()));
  b[At(l, 8)] = static_cast<std::uint8_t>(relation.TypeFeature.size());
  out.Write(b.data(), b.size());
  const auto& m = kMemberLayout;
  WriteArray<kRelationMemberSize>(out, relation.Members, [&m](std::uint8_t* p, const TrefRelation1& r) {
    // WriteArray uses one uncleared chunk for all members, so the gaps at bytes 17 to 19 and after
    // byte 28 need zeroing for each member, before its fields are set.
    std::fill(p, p + kRelationMemberSize, std::uint8_t{0});  // pads
    PutLE<std::uint64_t>(p + At(m, 0), r.OSMID);
    PutLE<std::int64_t>(p + At(m, 1), r.PosFicWay);
    p[At(m, 2)] = static_cast<std::uint8_t>(r.MemberType);
    PutLE<std::uint32_t>(p + At(m, 3), r.NumQrst);
    PutLE<std::int32_t>(p + At(m, 4), r.RoleSid);
    p[At(m, 5)] = static_cast<std::uint8_t>(r.RoleIO);
  });
  // Tags follow the members and feature numbers come last; ReadTmpRelation depends on this order.
  WriteKVs(out, relation.KV);
  WriteArray<kTypeFeatureSize>(out, relation.TypeFeature,
                               [](std::uint8_t* p, std::uint32_t feature) { PutLE<std::uint32_t>(p, feature); });
  return true;
}

// Reads the head and then the members, tags and feature numbers, replacing the lists of `relation`
// so that one object can serve a whole file. A relation read here has its type as the raw byte,
// while the type and role of each member are checked.
void ReadTmpRelation(WorkFileReader& in, TNewTmpRelation& relation) {
  const std::uint64_t start = in.Position();
  std::array<std::uint8_t, kTmpRelationFixedSize> b{};
  in.Read(b.data(), b.size(), "a relation record");
  const auto& l = kRelationLayout;
  relation.OsmID = GetLE<std::uint64_t>(&b[At(l, 0)]);
  relation.NumRel = GetLE<std::int64_t>(&b[At(l, 1)]);
  relation.TypeRelation = b[At(l, 2)];
  relation.NumQrst = GetLE<std::uint32_t>(&b[At(l, 3)]);
  // All three counts must be taken from the head before the first list is read, since each list
  // starts where the one before it ends.
  const std::uint16_t tags = GetLE<std::uint16_t>(&b[At(l, 4)]);
  const std::uint32_t count = GetLE<std::uint32_t>(&b[At(l, 6)]);
  const std::uint8_t features = b[At(l, 8)];
  const auto& m = kMemberLayout;
  ReadArray<kRelationMemberSize>(in, start, count, "members", "the members of a relation", relation.Members,
                                 [&](const std::uint8_t* p, TrefRelation1& r) {
                                   r.OSMID = GetLE<std::uint64_t>(p + At(m, 0));
                                   r.PosFicWay = GetLE<std::int64_t>(p + At(m, 1));
                                   // Member types 0 to 2 are accepted. A bad byte is reported at
                                   // the start of the relation, not at the member, because `start`
                                   // belongs to the whole record.
                                   r.MemberType =
                                       CheckedEnum<TWorkMemberType>(in, start, p[At(m, 2)], 2, "member type");
                                   r.NumQrst = GetLE<std::uint32_t>(p + At(m, 3));
                                   r.RoleSid = GetLE<std::int32_t>(p + At(m, 4));
                                   r.RoleIO = CheckedEnum<TRoleIO>(in, start, p[At(m, 5)], kLastRoleIO, "role kind");
                                 });
  ReadKVs(in, start, tags, relation.KV);
  ReadArray<kTypeFeatureSize>(in, start, features, "feature numbers", "the feature numbers of a relation",
                              relation.TypeFeature,
                              [](const std::uint8_t* p, std::uint32_t& feature) { feature = GetLE<std::uint32_t>(p); });
}

void WriteTmpNodeAll(WorkFileWriter& out, const TNewTmpNodeAll& node) {
  std::array<std::uint8_t, kTmpNodeAllFixedSize> b{};
  const auto& l = kNodeAllLayout;
  PutLE<std::uint64_t>(&b[At(l, 0)], node.id);
  PutLE<std::uint64_t>(&b[At(l, 1)], node.OsmId);
  PutLE<std::int32_t>(&b[At(l, 2)], node.Lon);
  PutLE<std::int32_t>(&b[At(l, 3)], node.Lat);
  PutLE<std::int32_t>(&b[At(l, 4)], node.NumNode);
  // Unlike the way and relation heads, this one stores the tag count as a signed 32-bit number,
  // which is why the reader tests its sign.
  PutLE<std::int32_t>(&b[At(l, 5)], static_cast<std::int32_t>(node.KV.size()));
  PutLE<std::uint32_t>(&b[At(l, 6)], node.NumQrst);
  out.Write(b.data(), b.size());
  WriteKVs(out, node.KV);
}

void ReadTmpNodeAll(WorkFileReader& in, TNewTmpNodeAll& node) {
  const std::uint64_t start = in.Position();
  std::array<std::uint8_t, kTmpNodeAllFixedSize> b{};
  in.Read(b.data(), b.size(), "a node record");
  const auto& l = kNodeAllLayout;
  node.id = GetLE<std::uint64_t>(&b[At(l, 0)]);
  node.OsmId = GetLE<std::uint64_t>(&b[At(l, 1)]);
  node.Lon = GetLE<std::int32_t>(&b[At(l, 2)]);
  node.Lat = GetLE<std::int32_t>(&b[At(l, 3)]);
  node.NumNode = GetLE<std::int32_t>(&b[At(l, 4)]);
  const std::int32_t tags = GetLE<std::int32_t>(&b[At(l, 5)]);
  node.NumQrst = GetLE<std::uint32_t>(&b[At(l, 6)]);
  // The sign is tested before the cast to size_t, which would turn -1 into an enormous count and
  // make the message misleading.
  if (tags < 0) throw EExtractError(in.Where(start) + "negative tag count " + std::to_string(tags));
  ReadKVs(in, start, static_cast<std::size_t>(tags), node.KV);
}

// `position` must be the first byte of a node record; reading can go on from behind it with
// ReadTmpNodeAll.
void ReadTmpNodeAllAt(WorkFileReader& in, std::uint64_t position, TNewTmpNodeAll& node) {
  in.Seek(position);
  ReadTmpNodeAll(in, node);
}

// Produces the same bytes as WriteNodeStdNums does for one node, so records written singly or in
// bulk can be read back either way. The zeroed buffer takes care of the gap after Num.
void WriteNodeStdNum(WorkFileWriter& out, const TNodeStdNum& node) {
  std::array<std::uint8_t, kNodeStdNumSize> b{};
  PutLE<std::uint64_t>(&b[At(kNodeStdLayout, 0)], node.Idx);
  PutLE<std::uint32_t>(&b[At(kNodeStdLayout, 1)], node.Num);
  PutLE<std::uint64_t>(&b[At(kNodeStdLayout, 2)], node.Num1);
  out.Write(b.data(), b.size());
}

// No field here has a restricted range, so a file that ends too early is the only error this adds
// to those of a failing read.
void ReadNodeStdNum(WorkFileReader& in, TNodeStdNum& node) {
  std::array<std::uint8_t, kNodeStdNumSize> b{};
  in.Read(b.data(), b.size(), "a node record");
  node.Idx = GetLE<std::uint64_t>(&b[At(kNodeStdLayout, 0)]);
  node.Num = GetLE<std::uint32_t>(&b[At(kNodeStdLayout, 1)]);
  node.Num1 = GetLE<std::uint64_t>(&b[At(kNodeStdLayout, 2)]);
}

// Encodes the whole batch in one heap buffer and hands it over in a single write. Memory grows
// with `count`, 24 bytes a node, so the caller sets the cost by the size of its batches.
void WriteNodeStdNums(WorkFileWriter& out, const TNodeStdNum* nodes, std::size_t count) {
  const auto b = std::make_unique_for_overwrite<std::uint8_t[]>(count * kNodeStdNumSize);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = b.get() + i * kNodeStdNumSize;
    PutLE<std::uint64_t>(p + At(kNodeStdLayout, 0), nodes[i].Idx);
    PutLE<std::uint32_t>(p + At(kNodeStdLayout, 1), nodes[i].Num);
    PutLE<std::uint64_t>(p + At(kNodeStdLayout, 2), nodes[i].Num1);
    // 16 - 8 - 4 leaves four bytes to clear, 12 to 15. The buffer was allocated without being
    // initialised, so they would otherwise hold arbitrary memory content.
    std::memset(p + At(kNodeStdLayout, 1) + 4, 0, At(kNodeStdLayout, 2) - At(kNodeStdLayout, 1) - 4);  // pad
  }
  out.Write(b.get(), count * kNodeStdNumSize);
}

// `nodes` must have room for `count` records. Nothing is stored there until the whole batch has
// been read, so a failed read leaves the array as it was.
void ReadNodeStdNums(WorkFileReader& in, TNodeStdNum* nodes, std::size_t count) {
  // Checked before the buffer is allocated. It also bounds `count` by the file's size, which keeps
  // the byte products below from overflowing.
  RequireInFile(in, in.Position(), count, kNodeStdNumSize, "node records");
  const auto b = std::make_unique_for_overwrite<std::uint8_t[]>(count * kNodeStdNumSize);
  in.Read(b.get(), count * kNodeStdNumSize, "node records");
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = b.get() + i * kNodeStdNumSize;
    nodes[i].Idx = GetLE<std::uint64_t>(p + At(kNodeStdLayout, 0));
    nodes[i].Num = GetLE<std::uint32_t>(p + At(kNodeStdLayout, 1));
    nodes[i].Num1 = GetLE<std::uint64_t>(p + At(kNodeStdLayout, 2));
  }
}

// Writes one index entry without lists. Entries all have the same size, and LoadWayClip1File
// relies on that to tell their number from the file's size.
void WriteWayClip1(WorkFileWriter& out, const TwayClip1& index) {
  std::array<std::uint8_t, kWayClip1Size> b{};
  const auto& l = kWayClip1Layout;
  PutLE<std::int64_t>(&b[At(l, 0)], index.FicPosition);
  PutLE<std::uint64_t>(&b[At(l, 1)], index.OsmId);
  PutLE<std::uint64_t>(&b[At(l, 2)], index.RelOsmId);
  PutLE<std::uint64_t>(&b[At(l, 3)], index.OsmIDOrigWay);
  PutLE<std::uint16_t>(&b[At(l, 4)], index.Part);
  out.Write(b.data(), b.size());
}

// Writes the same 16 bytes as WriteWayLinks does for one link.
void WriteWayLink(WorkFileWriter& out, const TwayLink& link) {
  std::array<std::uint8_t, kWayLinkSize> b{};
  PutLE<std::int64_t>(&b[At(kWayLinkLayout, 0)], link.FicPosition);
  PutLE<std::uint64_t>(&b[At(kWayLinkLayout, 1)], link.OsmId);
  out.Write(b.data(), b.size());
}

void ReadWayLink(WorkFileReader& in, TwayLink& link) {
  std::array<std::uint8_t, kWayLinkSize> b{};
  in.Read(b.data(), b.size(), "a position record");
  link.FicPosition = GetLE<std::int64_t>(&b[At(kWayLinkLayout, 0)]);
  link.OsmId = GetLE<std::uint64_t>(&b[At(kWayLinkLayout, 1)]);
}

// The two fields cover all 16 bytes of an item, so unlike relation members the links need no
// clearing. Their number is not stored; the reader has to be told it.
void WriteWayLinks(WorkFileWriter& out, const std::vector<TwayLink>& links) {
  WriteArray<kWayLinkSize>(out, links, [](std::uint8_t* b, const TwayLink& link) {
    PutLE<std::int64_t>(b + At(kWayLinkLayout, 0), link.FicPosition);
    PutLE<std::uint64_t>(b + At(kWayLinkLayout, 1), link.OsmId);
  });
}

// Reads the next `count` links from the current position and replaces the content of `links`. A
// count larger than the rest of the file is refused before the vector grows.
void ReadWayLinks(WorkFileReader& in, std::size_t count, std::vector<TwayLink>& links) {
  ReadArray<kWayLinkSize>(in, in.Position(), count, "position records", "position records", links,
                          [](const std::uint8_t* b, TwayLink& link) {
                            link.FicPosition = GetLE<std::int64_t>(b + At(kWayLinkLayout, 0));
                            link.OsmId = GetLE<std::uint64_t>(b + At(kWayLinkLayout, 1));
                          });
}

// Loads a whole index file into memory and uses it up: the file is deleted and its size taken off
// `usage`. Entries come back in file order, so they may need sorting before one of the finders
// below is used on them.
std::vector<TwayClip1> LoadWayClip1File(const fs::path& path, DiskUsage* usage) {
  std::error_code ec;
  // A missing file counts as an index without entries, not as an error.
  if (!fs::exists(path, ec)) return {};
  WorkFileReader in(path, kMiB);
  // The file must hold whole records. Taking the remainder off the size gives the offset where the
  // incomplete record begins, and that is the place the message names.
  if (in.Size() % kWayClip1Size != 0) {
    throw EExtractError(in.Where(in.Size() - in.Size() % kWayClip1Size) + "the file ends inside a way index record");
  }
  std::vector<TwayClip1> records;
  const auto& l = kWayClip1Layout;
  // Read a chunk of records a call, as the arrays of a record are.
  ReadArray<kWayClip1Size>(in, in.Position(), static_cast<std::size_t>(in.Size() / kWayClip1Size), "way index records",
                           "way index records", records, [&l](const std::uint8_t* b, TwayClip1& r) {
                             r.FicPosition = GetLE<std::int64_t>(b + At(l, 0));
                             r.OsmId = GetLE<std::uint64_t>(b + At(l, 1));
                             r.RelOsmId = GetLE<std::uint64_t>(b + At(l, 2));
                             r.OsmIDOrigWay = GetLE<std::uint64_t>(b + At(l, 3));
                             r.Part = GetLE<std::uint16_t>(b + At(l, 4));
                           });
  // Reached only when every record was read; after an error the file stays in the folder.
  in.CloseAndDelete(usage);
  return records;
}

namespace {

// Finds the entries whose key equals `value` by two binary searches, so `index` must be in
// ascending order of that key. With keys 3, 5, 5, 8, the value 5 gives positions 1 up to but not
// including 3, and 6 gives an empty run at 3. The result holds iterators into `index`, which stop
// being valid when the vector is resized or destroyed.
template <class Key>
TWayClip1Run RunOfKey(const std::vector<TwayClip1>& index, std::uint64_t value, Key key) {
  const auto first =
      std::partition_point(index.begin(), index.end(), [&](const TwayClip1& e) { return key(e) < value; });
  // The search starts at `first`, where no key is lower than `value`, so the equal ones all come
  // first and the partition holds.
  const auto last = std::partition_point(first, index.end(), [&](const TwayClip1& e) { return key(e) == value; });
  return {first, last};
}

}  // namespace

// Needs the index in ascending order of OsmId; entries that share the id come back as one run.
TWayClip1Run FindWayClip1ByOsmId(const std::vector<TwayClip1>& index, std::uint64_t id) {
  return RunOfKey(index, id, [](const TwayClip1& e) { return e.OsmId; });
}
// Needs ascending RelOsmId. An index sorted by another field gives a wrong run without any error.
TWayClip1Run FindWayClip1ByRelOsmId(const std::vector<TwayClip1>& index, std::uint64_t relationId) {
  return RunOfKey(index, relationId, [](const TwayClip1& e) { return e.RelOsmId; });
}
// Needs ascending OsmIDOrigWay, so a vector sorted for one of the other finders generally has to
// be sorted again first.
TWayClip1Run FindWayClip1ByOrigWay(const std::vector<TwayClip1>& index, std::uint64_t wayId) {
  return RunOfKey(index, wayId, [](const TwayClip1& e) { return e.OsmIDOrigWay; });
}

}  // namespace tavra::tavjoin
