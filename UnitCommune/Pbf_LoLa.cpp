#include "UnitCommune/Pbf_LoLa.h"

#include <limits>

namespace tavra::pbf {

namespace {

std::int32_t PairSize(const TLoLaRecord& pair) noexcept {
  return VarIntSizeU32(ZigZagEncode32(pair.Lon)) + VarIntSizeU32(ZigZagEncode32(pair.Lat));
}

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

void WayLoLaField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TWayLoLaRecord*>(user);
  switch (f.FieldNumber) {
    case 1: FieldAsInt64(f, r.Id); break;
    case 2: DecodePackedUInt32(f, r.Keys); break;
    case 3: DecodePackedUInt32(f, r.Vals); break;
    case 8: DecodePackedSInt64(f, r.Refs); break;
    case 10: DecodePackedUInt32(f, r.LineFeature); break;
    case 11: DecodePackedUInt32(f, r.AreaFeature); break;
    case 12: FieldAsUInt32(f, r.SpecialFeatures); break;
    case 15: DecodePackedLoLa(f, r.LolaBis); break;
    default: break;
  }
}

void PrimitiveGroupLoLaField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TPrimitiveGroupLoLaRecord*>(user);
  switch (f.FieldNumber) {
    case 1:
      DecodeNodeElement(f, NextGroupElement(r.Nodes, r.ComptNodes));
      ++r.ComptNodes;
      r.XNodes = true;
      break;
    case 2:
      DecodeDenseNodes(f, r.Dense);
      r.XNodesDense = true;
      break;
    case 3:
      DecodeWayLoLaElement(f, NextGroupElement(r.Wayslola, r.ComptWays));
      ++r.ComptWays;
      r.XWays = true;
      break;
    case 4:
      DecodeRelationElement(f, NextGroupElement(r.Relations, r.ComptRelations));
      ++r.ComptRelations;
      r.XRelations = true;
      break;
    case 5:
      DecodeAppendChangeSet(f, r.Changesets);
      r.XChangeSet = true;
      break;
    default: break;
  }
}

void PrimitiveBlockLoLaField(const TFieldView& f, void* user) {
  auto& r = *static_cast<TPrimitiveBlockLoLaRecord*>(user);
  switch (f.FieldNumber) {
    case 1: DecodeStringTable(f, r.Stringtable); break;
    case 2: DecodeAppendGroupLoLa(f, r.PrimitivegroupLoLa); break;
    case 17: FieldAsInt32(f, r.Granularity); break;
    case 18: FieldAsInt32(f, r.DateGranularity); break;
    case 19: FieldAsInt64(f, r.LatOffset); break;
    case 20: FieldAsInt64(f, r.LonOffset); break;
    default: break;
  }
}

}  // namespace

// ---------------------------------------------------------------- encoders ---

std::int32_t WriteFieldPackedLoLa(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                  const TDynArrayLoLaRecord& pairs) {
  std::int64_t sum = 0;
  for (const TLoLaRecord& pair : pairs) sum += PairSize(pair);
  if (sum > std::numeric_limits<std::int32_t>::max()) throw EpbEncodeError("Invalid buffer");
  const auto length = static_cast<std::int32_t>(sum);
  TWriteCursor c{pos, freeCount};
  c.Add(WriteLengthHeader(c.Pos, c.Free, fieldNumber, length));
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

void InitWayLoLa(TWayLoLaRecord& r) { r = TWayLoLaRecord{}; }

std::int32_t EncodeWayLoLaData(std::uint8_t* pos, std::int32_t freeCount, const TWayLoLaRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteFieldVarInt64(c.Pos, c.Free, 1, r.Id));
  if (!r.Keys.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, 2, r.Keys));
  if (!r.Vals.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, 3, r.Vals));
  if (!r.Refs.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, 8, r.Refs));
  if (!r.LolaBis.empty()) c.Add(WriteFieldPackedLoLa(c.Pos, c.Free, 15, r.LolaBis));
  if (!r.LineFeature.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, 10, r.LineFeature));
  if (!r.AreaFeature.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, 11, r.AreaFeature));
  if (r.SpecialFeatures != 0) c.Add(WriteFieldVarIntU32(c.Pos, c.Free, 12, r.SpecialFeatures));
  return c.Total;
}

std::int32_t EncodeWayLoLa(std::uint8_t* pos, std::int32_t freeCount, const TWayLoLaRecord& r) {
  return EncodeLengthPrefixed(pos, freeCount, r, EncodeWayLoLaData);
}

std::int32_t EncodeWayLoLaField(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                const TWayLoLaRecord& r) {
  return EncodeAsField(pos, freeCount, fieldNumber, r, EncodeWayLoLa);
}

std::int32_t WriteRepeatedWayLoLa(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                  const TDynArrayWayLoLaRecord& ways) {
  return WriteRepeatedFields(pos, freeCount, fieldNumber, ways, EncodeWayLoLaField);
}

void InitPrimitiveGroupLoLa(TPrimitiveGroupLoLaRecord& r) {
  r.XNodes = r.XNodesDense = r.XWays = r.XRelations = r.XChangeSet = false;
  r.Nodes.clear();
  InitDenseNodes(r.Dense);
  r.Wayslola.clear();
  r.Relations.clear();
  r.Changesets.clear();
  r.ComptNodes = r.ComptDense = r.ComptWays = r.ComptRelations = 0;
}

void FinalizePrimitiveGroupLoLa(TPrimitiveGroupLoLaRecord& r) {
  for (TNodeRecord& node : r.Nodes) FinalizeNode(node);
  FinalizeDenseNodes(r.Dense);
  for (TWayLoLaRecord& way : r.Wayslola) FinalizeWayLoLa(way);
  for (TRelationRecord& relation : r.Relations) FinalizeRelation(relation);
  r = TPrimitiveGroupLoLaRecord{};
}

std::int32_t EncodePrimitiveGroupLoLaData(std::uint8_t* pos, std::int32_t freeCount,
                                          const TPrimitiveGroupLoLaRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteRepeatedNode(c.Pos, c.Free, 1, r.Nodes));
  if (!r.Dense.Id.empty()) c.Add(EncodeDenseNodesField(c.Pos, c.Free, 2, r.Dense));
  c.Add(WriteRepeatedWayLoLa(c.Pos, c.Free, 3, r.Wayslola));
  c.Add(WriteRepeatedRelation(c.Pos, c.Free, 4, r.Relations));
  c.Add(WriteRepeatedChangeSet(c.Pos, c.Free, 5, r.Changesets));
  return c.Total;
}

std::int32_t EncodePrimitiveGroupLoLa(std::uint8_t* pos, std::int32_t freeCount,
                                      const TPrimitiveGroupLoLaRecord& r) {
  return EncodeLengthPrefixed(pos, freeCount, r, EncodePrimitiveGroupLoLaData);
}

std::int32_t EncodePrimitiveGroupLoLaField(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                           const TPrimitiveGroupLoLaRecord& r) {
  return EncodeAsField(pos, freeCount, fieldNumber, r, EncodePrimitiveGroupLoLa);
}

std::int32_t WriteRepeatedGroupLoLa(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                    const TDynArrayPrimitiveGroupLoLaRecord& groups) {
  return WriteRepeatedFields(pos, freeCount, fieldNumber, groups, EncodePrimitiveGroupLoLaField);
}

void InitPrimitiveBlockLoLa(TPrimitiveBlockLoLaRecord& r) {
  InitStringTable(r.Stringtable);
  r.PrimitivegroupLoLa.clear();
  r.Granularity = 100;
  r.LatOffset = 0;
  r.LonOffset = 0;
  r.DateGranularity = 1000;
}

void FinalizePrimitiveBlockLoLa(TPrimitiveBlockLoLaRecord& r) {
  FinalizeStringTable(r.Stringtable);
  for (TPrimitiveGroupLoLaRecord& group : r.PrimitivegroupLoLa) FinalizePrimitiveGroupLoLa(group);
  r = TPrimitiveBlockLoLaRecord{};
}

std::int32_t EncodePrimitiveBlockLoLaData(std::uint8_t* pos, std::int32_t freeCount,
                                          const TPrimitiveBlockLoLaRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(EncodeStringTableField(c.Pos, c.Free, 1, r.Stringtable));
  c.Add(WriteRepeatedGroupLoLa(c.Pos, c.Free, 2, r.PrimitivegroupLoLa));
  c.Add(WriteFieldVarInt32(c.Pos, c.Free, 17, r.Granularity));
  if (r.LatOffset != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, 19, r.LatOffset));
  if (r.LonOffset != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, 20, r.LonOffset));
  c.Add(WriteFieldVarInt32(c.Pos, c.Free, 18, r.DateGranularity));
  return c.Total;
}

// ---------------------------------------------------------------- decoders ---

void InitLoLa(TLoLaRecord& pair) { pair = TLoLaRecord{}; }

void DecodePackedLoLa(const TFieldView& field, TDynArrayLoLaRecord& pairs) {
  RequireLengthDelimited(field);
  pairs.clear();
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

void FinalizeWayLoLa(TWayLoLaRecord& r) { r = TWayLoLaRecord{}; }

void DecodeWayLoLa(const TFieldView& field, TWayLoLaRecord& r) { DecodeMessage(field, r, WayLoLaField); }

void DecodeWayLoLaElement(const TFieldView& field, TWayLoLaRecord& r) {
  ClearWayFields(r);
  DecodeWayLoLa(field, r);
}

void DecodePrimitiveGroupLoLa(const TFieldView& field, TPrimitiveGroupLoLaRecord& r) {
  DecodeMessage(field, r, PrimitiveGroupLoLaField);
}

void DecodeAppendGroupLoLa(const TFieldView& field, TDynArrayPrimitiveGroupLoLaRecord& groups) {
  groups.emplace_back();
  TPrimitiveGroupLoLaRecord& group = groups.back();
  DecodePrimitiveGroupLoLa(field, group);
  group.Nodes.resize(static_cast<std::size_t>(group.ComptNodes));
  group.Wayslola.resize(static_cast<std::size_t>(group.ComptWays));
  group.Relations.resize(static_cast<std::size_t>(group.ComptRelations));
}

void DecodePrimitiveBlockLoLa(const TFieldView& field, TPrimitiveBlockLoLaRecord& r) {
  DecodeMessage(field, r, PrimitiveBlockLoLaField);
}

}  // namespace tavra::pbf
