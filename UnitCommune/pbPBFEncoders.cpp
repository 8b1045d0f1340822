#include "UnitCommune/pbPBFEncoders.h"

#include <algorithm>

namespace tavra::pbf {

namespace {

// Field numbers of the messages written here.
namespace info_field {
constexpr std::int32_t kVersion = 1;
constexpr std::int32_t kTimestamp = 2;
constexpr std::int32_t kChangeset = 3;
constexpr std::int32_t kUid = 4;
constexpr std::int32_t kUserSid = 5;
}  // namespace info_field
namespace way_field {
constexpr std::int32_t kId = 1;
constexpr std::int32_t kKeys = 2;
constexpr std::int32_t kVals = 3;
constexpr std::int32_t kInfo = 4;
constexpr std::int32_t kRefs = 8;
}  // namespace way_field
namespace dense_field {
constexpr std::int32_t kId = 1;
constexpr std::int32_t kLat = 8;
constexpr std::int32_t kLon = 9;
constexpr std::int32_t kKeysVals = 10;
}  // namespace dense_field
namespace group_field {
constexpr std::int32_t kNodes = 1;
constexpr std::int32_t kDense = 2;
constexpr std::int32_t kWays = 3;
constexpr std::int32_t kRelations = 4;
constexpr std::int32_t kChangesets = 5;
}  // namespace group_field
namespace block_field {
constexpr std::int32_t kStringtable = 1;
constexpr std::int32_t kPrimitivegroup = 2;
constexpr std::int32_t kGranularity = 17;
constexpr std::int32_t kDateGranularity = 18;
constexpr std::int32_t kLatOffset = 19;
constexpr std::int32_t kLonOffset = 20;
}  // namespace block_field

template <typename Array>
std::size_t UsedCount(const Array& values, std::int32_t count) {
  return count > 0 ? std::min(values.size(), static_cast<std::size_t>(count)) : values.size();
}

std::int32_t EncodeStandardDenseNodes(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r) {
  return EncodeLengthPrefixed(pos, freeCount, r, EncodeStandardDenseNodesData);
}

}  // namespace

std::int32_t EncodeInfoData(std::uint8_t* pos, std::int32_t freeCount, const TInfoRecord& r) {
  TWriteCursor c{pos, freeCount};
  if (r.Version != 0) c.Add(WriteFieldVarInt32(c.Pos, c.Free, info_field::kVersion, r.Version));
  if (r.Timestamp != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, info_field::kTimestamp, r.Timestamp));
  if (r.Changeset != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, info_field::kChangeset, r.Changeset));
  if (r.Uid != 0) c.Add(WriteFieldVarInt32(c.Pos, c.Free, info_field::kUid, r.Uid));
  if (r.UserSid != 0) c.Add(WriteFieldVarIntU32(c.Pos, c.Free, info_field::kUserSid, r.UserSid));
  return c.Total;
}

std::int32_t EncodeInfo(std::uint8_t* pos, std::int32_t freeCount, const TInfoRecord& r) {
  return EncodeLengthPrefixed(pos, freeCount, r, EncodeInfoData);
}

std::int32_t EncodeInfoField(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                             const TInfoRecord& r) {
  return EncodeAsField(pos, freeCount, fieldNumber, r, EncodeInfo);
}

std::int32_t EncodeWayData(std::uint8_t* pos, std::int32_t freeCount, const TWayRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(WriteFieldVarInt64(c.Pos, c.Free, way_field::kId, r.Id));
  if (!r.Keys.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, way_field::kKeys, r.Keys));
  if (!r.Vals.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, way_field::kVals, r.Vals));
  c.Add(EncodeInfoField(c.Pos, c.Free, way_field::kInfo, r.Info));
  if (!r.Refs.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, way_field::kRefs, r.Refs));
  return c.Total;
}

std::int32_t EncodeWay(std::uint8_t* pos, std::int32_t freeCount, const TWayRecord& r) {
  return EncodeLengthPrefixed(pos, freeCount, r, EncodeWayData);
}

std::int32_t EncodeWayField(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber, const TWayRecord& r) {
  return EncodeAsField(pos, freeCount, fieldNumber, r, EncodeWay);
}

std::int32_t EncodeStandardDenseNodesData(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r) {
  TWriteCursor c{pos, freeCount};
  if (!r.Id.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, dense_field::kId, r.Id));
  if (!r.Lat.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, dense_field::kLat, r.Lat));
  if (!r.Lon.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, dense_field::kLon, r.Lon));
  if (!r.KeysVals.empty()) c.Add(WritePackedInt32(c.Pos, c.Free, dense_field::kKeysVals, r.KeysVals));
  return c.Total;
}

std::int32_t EncodeStandardDenseNodesField(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                           const TDenseNodesRecord& r) {
  return EncodeAsField(pos, freeCount, fieldNumber, r, EncodeStandardDenseNodes);
}

std::int32_t EncodePrimitiveGroupData(std::uint8_t* pos, std::int32_t freeCount, const TPrimitiveGroupRecord& r) {
  TWriteCursor c{pos, freeCount};
  const std::size_t nodes = UsedCount(r.Nodes, r.ComptNodes);
  for (std::size_t i = 0; i < nodes; ++i) c.Add(EncodeNodeField(c.Pos, c.Free, group_field::kNodes, r.Nodes[i]));
  if (!r.Dense.Id.empty()) c.Add(EncodeStandardDenseNodesField(c.Pos, c.Free, group_field::kDense, r.Dense));
  const std::size_t ways = UsedCount(r.Ways, r.ComptWays);
  for (std::size_t i = 0; i < ways; ++i) c.Add(EncodeWayField(c.Pos, c.Free, group_field::kWays, r.Ways[i]));
  const std::size_t relations = UsedCount(r.Relations, r.ComptRelations);
  for (std::size_t i = 0; i < relations; ++i) {
    c.Add(EncodeRelationField(c.Pos, c.Free, group_field::kRelations, r.Relations[i]));
  }
  for (const TChangeSetRecord& changeset : r.Changesets) {
    c.Add(EncodeChangeSetField(c.Pos, c.Free, group_field::kChangesets, changeset));
  }
  return c.Total;
}

std::int32_t EncodePrimitiveGroupField(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                       const TPrimitiveGroupRecord& r) {
  return EncodeAsField(pos, freeCount, fieldNumber, r,
                       [](std::uint8_t* p, std::int32_t f, const TPrimitiveGroupRecord& g) {
                         return EncodeLengthPrefixed(p, f, g, EncodePrimitiveGroupData);
                       });
}

std::int32_t EncodePrimitiveBlockData(std::uint8_t* pos, std::int32_t freeCount, const TPrimitiveBlockRecord& r) {
  TWriteCursor c{pos, freeCount};
  c.Add(EncodeStringTableField(c.Pos, c.Free, block_field::kStringtable, r.Stringtable));
  for (const TPrimitiveGroupRecord& group : r.Primitivegroup) {
    c.Add(EncodePrimitiveGroupField(c.Pos, c.Free, block_field::kPrimitivegroup, group));
  }
  c.Add(WriteFieldVarInt32(c.Pos, c.Free, block_field::kGranularity, r.Granularity));
  if (r.LatOffset != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, block_field::kLatOffset, r.LatOffset));
  if (r.LonOffset != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, block_field::kLonOffset, r.LonOffset));
  c.Add(WriteFieldVarInt32(c.Pos, c.Free, block_field::kDateGranularity, r.DateGranularity));
  return c.Total;
}

}  // namespace tavra::pbf
