/*
 * Encodes and decodes store blocks, whose ways carry their coordinates beside the standard fields.
 * Decoding walks a message field by field and hands each field to a callback that fills a record;
 * in a group, everything but ways goes to the decoder shared with standard blocks. A block is
 * either decoded by appending to its record or decoded over an earlier block to reuse its room,
 * and both paths meet in DecodeGroupLoLaOver, which counts the elements, decodes them and cuts the
 * arrays to fit. The encoders mirror this nesting and return the bytes their message takes.
 */
#include "UnitCommune/Pbf_LoLa.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tavra::pbf {

namespace {

// Must agree with what WriteFieldPackedLoLa writes per pair, as the field's length is summed from
// it. Lon -3 and Lat 100 become 5 and 200 in zigzag form, taking 1 + 2 = 3 bytes.
std::int32_t PairSize(const TLoLaRecord& pair) noexcept {
  return VarIntSizeU32(ZigZagEncode32(pair.Lon)) + VarIntSizeU32(ZigZagEncode32(pair.Lat));
}

// Clears list by list instead of assigning a new record, so that the lists keep their room. A
// field added to the record must be cleared here too, or a reused record would show the former
// way's value.
void ClearWayFields(TWayLoLaRecord& r) {
  r.Id = 0;
  r.Keys.clear();
  r.Vals.clear();
  r.Refs.clear();
  r.LolaBis.clear();
  r.LineFeature.clear();
  r.AreaFeature.clear();
  r.SpecialFeatures = 0;
}

// `user` must point to a TWayLoLaRecord, as the cast cannot check it. Fields without a case, such
// as a standard way's info (4), are passed over, and a field absent from the message leaves its
// member as it was.
void WayLoLaField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TWayLoLaRecord*>(user);
  switch (f.FieldNumber) {
    case field::kWayLoLaId:
      FieldAsInt64(f, r.Id);
      break;
    case field::kWayLoLaKeys:
      DecodePackedUInt32(f, r.Keys);
      break;
    case field::kWayLoLaVals:
      DecodePackedUInt32(f, r.Vals);
      break;
    case field::kWayLoLaRefs:
      DecodePackedSInt64(f, r.Refs);
      break;
    case field::kWayLoLaLineFeature:
      DecodePackedUInt32(f, r.LineFeature);
      break;
    case field::kWayLoLaAreaFeature:
      DecodePackedUInt32(f, r.AreaFeature);
      break;
    case field::kWayLoLaSpecialFeatures:
      FieldAsUInt32(f, r.SpecialFeatures);
      break;
    case field::kWayLoLaCoordinates:
      DecodePackedLoLa(f, r.LolaBis);
      break;
    default:
      break;
  }
}

// Elements of a store group read so far, before one more is added.
void RequireRoomForElement(const TPrimitiveGroupLoLaRecord& r) {
  // All kinds are added up, dense nodes by their ids, so the limit holds for the group as a whole.
  // The check runs before the element is added: the limit itself can be reached, and the next
  // element raises.
  const std::size_t held = static_cast<std::size_t>(r.ComptNodes) + static_cast<std::size_t>(r.ComptWays) +
                           static_cast<std::size_t>(r.ComptRelations) + r.Changesets.size() + r.Dense.Id.size();
  if (held >= kStoreBlockElements) {
    throw EpbDecodeError("a store block holds more than " + std::to_string(kStoreBlockElements) + " elements");
  }
}

void PrimitiveGroupLoLaField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TPrimitiveGroupLoLaRecord*>(user);
  switch (f.FieldNumber) {
    case field::kGroupNodes:
    case field::kGroupWays:
    case field::kGroupRelations:
    case field::kGroupChangeSets:
      RequireRoomForElement(r);
      break;
    default:
      break;
  }
  // Ways alone differ from a standard group's, as they carry coordinates and features.
  if (f.FieldNumber != field::kGroupWays) {
    DecodeGroupFieldBesideWays(f, r, TDecodeOptions{});
    return;
  }
  // ComptWays, not the array's length, tells how many ways are decoded: SizeGroupArrays has
  // already given the array its full length.
  DecodeCountedElement(f, r.Wayslola, r.ComptWays, r.XWays, DecodeWayLoLaElement);
}

// Nodes, ways and relations a group message holds, each at most the
// elements a store block may hold.
struct TGroupElementCounts {
  std::size_t Nodes = 0;
  std::size_t Ways = 0;
  std::size_t Relations = 0;
};

void CountGroupElement(const TFieldView& f, void* user) {
  auto& counts = *static_cast<TGroupElementCounts*>(user);
  // The count stops at the limit, so a message packed with tiny fields cannot make SizeGroupArrays
  // allocate more than kStoreBlockElements records of a kind. The excess is reported later by
  // RequireRoomForElement.
  const auto add = [](std::size_t& n) { n = std::min<std::size_t>(n + 1, kStoreBlockElements); };
  switch (f.FieldNumber) {
    case field::kGroupNodes:
      add(counts.Nodes);
      break;
    case field::kGroupWays:
      add(counts.Ways);
      break;
    case field::kGroupRelations:
      add(counts.Relations);
      break;
    default:
      break;
  }
}

// The group's element arrays sized to its elements before they are decoded,
// so that they are not grown (and their records moved) a step at a time. A
// group that does not walk to its end is left to the decoder, which reports
// the fault where it meets it.
void SizeGroupArrays(const TFieldView& field, TPrimitiveGroupLoLaRecord& group) {
  if (field.WireType != kWireLengthDelimited) return;
  TGroupElementCounts counts;
  try {
    WalkMessageFields(field.PayloadStart, field.PayloadLength, CountGroupElement, &counts);
  } catch (const EpbError&) {
    return;
  }
  // Records that stay within the new size keep their lists and thus their room; only the surplus
  // ones are dropped.
  group.Nodes.resize(counts.Nodes);
  group.Wayslola.resize(counts.Ways);
  group.Relations.resize(counts.Relations);
}

// Decodes a group into `group` over what it held: its element records keep
// the room of their lists, and its element arrays end cut to the decoded
// counts, so that array positions are element positions.
void DecodeGroupLoLaOver(const TFieldView& field, TPrimitiveGroupLoLaRecord& group) {
  // The reset comes first, since counts left from the former group would be taken by
  // RequireRoomForElement as elements of this one.
  ResetGroupKeepingElements(group);
  SizeGroupArrays(field, group);
  DecodePrimitiveGroupLoLa(field, group);
  // EncodePrimitiveGroupLoLaData writes whole arrays without looking at the counts, so a record
  // left past the count would turn into an extra element.
  group.Nodes.resize(static_cast<std::size_t>(group.ComptNodes));
  group.Wayslola.resize(static_cast<std::size_t>(group.ComptWays));
  group.Relations.resize(static_cast<std::size_t>(group.ComptRelations));
}

// A store block holds one group.
void RequireRoomForGroup(std::size_t groups) {
  // `groups` is the number held before the new one, so callers check first and add afterwards.
  if (groups >= kStoreBlockGroups) throw EpbDecodeError("a store block holds more than one group");
}

void PrimitiveBlockLoLaField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TPrimitiveBlockLoLaRecord*>(user);
  switch (f.FieldNumber) {
    case field::kPrimitiveBlockStringTable:
      DecodeStringTable(f, r.Stringtable);
      break;
    case field::kPrimitiveBlockGroup:
      // The record's own list is the count here, so a group left from an earlier block counts as
      // well. The reusing callback counts in its target instead.
      RequireRoomForGroup(r.PrimitivegroupLoLa.size());
      DecodeAppendGroupLoLa(f, r.PrimitivegroupLoLa);
      break;
    default:
      DecodeBlockScalarField(f, r);
      break;
  }
}

// A store block decoded over an earlier one: the string entries and groups
// decoded so far, each one reused when the record already holds it.
struct TReusingBlockLoLaTarget {
  // The record must outlive the walk. Both counts start at 0 whatever it holds, so decoding
  // overwrites from the front.
  TPrimitiveBlockLoLaRecord& R;
  std::size_t Strings = 0;
  std::size_t Groups = 0;
};

void ReusingPrimitiveBlockLoLaField(const TFieldView& f, void* user) {
  auto& target = *static_cast<TReusingBlockLoLaTarget*>(user);
  TPrimitiveBlockLoLaRecord& r = target.R;
  switch (f.FieldNumber) {
    case field::kPrimitiveBlockStringTable:
      // The count goes in and comes back, so that it runs on over the whole block and gives the
      // final cut of the table.
      target.Strings = DecodeStringTableOver(f, r.Stringtable, target.Strings);
      break;
    case field::kPrimitiveBlockGroup:
      RequireRoomForGroup(target.Groups);
      // A group is added only when the former ones are used up: over a record holding one group,
      // the new group lands at position 0 and nothing is added.
      if (target.Groups == r.PrimitivegroupLoLa.size()) r.PrimitivegroupLoLa.emplace_back();
      DecodeGroupLoLaOver(f, r.PrimitivegroupLoLa[target.Groups++]);
      break;
    default:
      DecodeBlockScalarField(f, r);
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------- encoders ---

std::int32_t WriteFieldPackedLoLa(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                  const TDynArrayLoLaRecord& pairs) {
  // Summed in 64 bits, because a pair can take 10 bytes and some 215 million pairs would overflow
  // a 32-bit sum before the check.
  std::int64_t sum = 0;
  for (const TLoLaRecord& pair : pairs) sum += PairSize(pair);
  if (sum > std::numeric_limits<std::int32_t>::max()) throw EpbEncodeError("Invalid buffer");
  const auto length = static_cast<std::int32_t>(sum);
  TWriteCursor c{pos, freeCount};
  c.Add(WriteLengthHeader(c.Pos, c.Free, fieldNumber, length));
  // Without enough room the pairs are only counted, so the result is the full size either way;
  // callers measure with an empty buffer and then write. Two pairs of 3 bytes in field 15 give 1 +
  // 1 + 6 = 8.
  if (length <= c.Free) {
    for (const TLoLaRecord& pair : pairs) {
      c.Add(ZigZagWrite32(c.Pos, c.Free, pair.Lon));
      c.Add(ZigZagWrite32(c.Pos, c.Free, pair.Lat));
    }
  } else {
    c.Add(length);
  }
  return c.Total;
}

void InitWayLoLa(TWayLoLaRecord& r) {
  r = TWayLoLaRecord{};
}

// Empty lists and zero special features are left out, since decoding into a cleared record gives
// the same values back. The id is written even when 0. Coordinates go before the lower-numbered
// features, which is harmless because the decoder goes by field number.
std::int32_t EncodeWayLoLaData(std::uint8_t* pos, std::int32_t freeCount, const TWayLoLaRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kWayLoLaId, r.Id));
  if (!r.Keys.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kWayLoLaKeys, r.Keys));
  if (!r.Vals.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kWayLoLaVals, r.Vals));
  if (!r.Refs.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, field::kWayLoLaRefs, r.Refs));
  if (!r.LolaBis.empty()) c.Add(WriteFieldPackedLoLa(c.Pos, c.Free, field::kWayLoLaCoordinates, r.LolaBis));
  if (!r.LineFeature.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kWayLoLaLineFeature, r.LineFeature));
  if (!r.AreaFeature.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kWayLoLaAreaFeature, r.AreaFeature));
  if (r.SpecialFeatures != 0) {
    c.Add(WriteFieldVarIntU32(c.Pos, c.Free, field::kWayLoLaSpecialFeatures, r.SpecialFeatures));
  }
  return c.Total;
}

void InitPrimitiveGroupLoLa(TPrimitiveGroupLoLaRecord& r) {
  // This reset leaves the element arrays alone, hence the three clears after it.
  ResetGroupKeepingElements(r);
  r.Nodes.clear();
  r.Wayslola.clear();
  r.Relations.clear();
}

void FinalizePrimitiveGroupLoLa(TPrimitiveGroupLoLaRecord& r) {
  r = TPrimitiveGroupLoLaRecord{};
}

std::int32_t EncodePrimitiveGroupLoLaData(std::uint8_t* pos, std::int32_t freeCount,
                                          const TPrimitiveGroupLoLaRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteRepeatedMessages<EncodeNodeData>(c.Pos, c.Free, field::kGroupNodes, r.Nodes));
  // The ids decide: without them the dense section is not written, whatever its other lists hold.
  if (!r.Dense.Id.empty()) {
    c.Add(EncodeMessageField<EncodeDenseNodesData>(c.Pos, c.Free, field::kGroupDense, r.Dense));
  }
  c.Add(WriteRepeatedMessages<EncodeWayLoLaData>(c.Pos, c.Free, field::kGroupWays, r.Wayslola));
  c.Add(WriteRepeatedMessages<EncodeRelationData>(c.Pos, c.Free, field::kGroupRelations, r.Relations));
  c.Add(WriteRepeatedMessages<EncodeChangeSetData>(c.Pos, c.Free, field::kGroupChangeSets, r.Changesets));
  return c.Total;
}

void InitPrimitiveBlockLoLa(TPrimitiveBlockLoLaRecord& r) {
  InitStringTable(r.Stringtable);
  r.PrimitivegroupLoLa.clear();
  ResetBlockScalars(r);
}

void FinalizePrimitiveBlockLoLa(TPrimitiveBlockLoLaRecord& r) {
  r = TPrimitiveBlockLoLaRecord{};
}

std::int32_t EncodePrimitiveBlockLoLaData(std::uint8_t* pos, std::int32_t freeCount,
                                          const TPrimitiveBlockLoLaRecord& r) {
  return EncodeBlockData<EncodePrimitiveGroupLoLaData>(pos, freeCount, r, r.PrimitivegroupLoLa);
}

// ---------------------------------------------------------------- decoders ---

void InitLoLa(TLoLaRecord& pair) {
  pair = TLoLaRecord{};
}

// Replaces what `pairs` held, so of two coordinate fields in one way the last one counts.
void DecodePackedLoLa(const TFieldView& field, TDynArrayLoLaRecord& pairs) {
  RequireLengthDelimited(field);
  pairs.clear();
  // A pair takes at least two bytes, so half the payload bounds the pairs, plus one for a last
  // longitude without latitude. Three one-byte values make two pairs: 3 / 2 + 1 = 2.
  pairs.reserve(static_cast<std::size_t>(field.PayloadLength / 2) + 1);
  const std::uint8_t* p = field.PayloadStart;
  std::int64_t left = field.PayloadLength;
  while (left > 0) {
    TLoLaRecord pair;
    std::int32_t n = ZigZagRead32(p, left, pair.Lon);
    p += n;
    left -= n;
    // A missing last latitude reads as 0 (no bytes left).
    n = ZigZagRead32(p, left, pair.Lat);
    p += n;
    left -= n;
    pairs.push_back(pair);
  }
}

void FinalizeWayLoLa(TWayLoLaRecord& r) {
  r = TWayLoLaRecord{};
}

void DecodeWayLoLa(const TFieldView& field, TWayLoLaRecord& r) {
  DecodeMessage(field, r, WayLoLaField);
}

// Array slots are reused from group to group, so the record may hold a former way. An untagged way
// has no key field, and without the clearing it would keep that way's tags.
void DecodeWayLoLaElement(const TFieldView& field, TWayLoLaRecord& r) {
  ClearWayFields(r);
  DecodeWayLoLa(field, r);
}

void DecodePrimitiveGroupLoLa(const TFieldView& field, TPrimitiveGroupLoLaRecord& r) {
  DecodeMessage(field, r, PrimitiveGroupLoLaField);
}

// The group is added before it is decoded. If decoding raises, it stays at the end of the list
// partly filled, so the list is not to be used after an error.
void DecodeAppendGroupLoLa(const TFieldView& field, TDynArrayPrimitiveGroupLoLaRecord& groups) {
  groups.emplace_back();
  DecodeGroupLoLaOver(field, groups.back());
}

void DecodePrimitiveBlockLoLa(const TFieldView& field, TPrimitiveBlockLoLaRecord& r) {
  DecodeMessage(field, r, PrimitiveBlockLoLaField);
}

void DecodePrimitiveBlockLoLaReusing(const TFieldView& field, TPrimitiveBlockLoLaRecord& r) {
  // Checked before anything changes, so a field of the wrong wire type leaves the record as it
  // was.
  RequireLengthDelimited(field);
  // A block that leaves out its granularity or offsets means the defaults, not the values of the
  // block decoded before.
  ResetBlockScalars(r);
  TReusingBlockLoLaTarget target{r};
  WalkMessageFields(field.PayloadStart, field.PayloadLength, ReusingPrimitiveBlockLoLaField, &target);
  // Cuts off what a longer earlier block left: 300 strings decoded over 500 leave 300. An error in
  // the walk skips this step, and the record then mixes both blocks.
  r.Stringtable.S.resize(target.Strings);
  r.PrimitivegroupLoLa.resize(target.Groups);
}

}  // namespace tavra::pbf
