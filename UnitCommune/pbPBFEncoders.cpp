/*
 * Turns in-memory map records into message bytes, from info and ways up through groups to whole
 * blocks. Each encoder threads a write cursor through field writers and returns the bytes needed,
 * whether or not they fit. Larger messages take the smaller encoders as template arguments.
 * Measuring and writing run the same code, so a record must stay unchanged between the two passes
 * or the sizes disagree.
 */
#include "UnitCommune/pbPBFEncoders.h"

#include <algorithm>

namespace tavra::pbf {

namespace {

// A positive count is capped at the list size; zero or a negative count selects the whole list.
// With 5 entries, 3 gives 3, 9 gives 5 and 0 gives 5. Testing the sign first keeps a negative
// count from being cast to a huge size.
template <typename Array>
std::size_t UsedCount(const Array& values, std::int32_t count) {
  return count > 0 ? std::min(values.size(), static_cast<std::size_t>(count)) : values.size();
}

}  // namespace

std::int32_t EncodeInfoData(std::uint8_t* pos, std::int32_t freeCount, const TInfoRecord& r) {
  // With 0 bytes free, a first item of 2 bytes raises Total to 2, leaves Pos alone and drops Free
  // to -2, so later items are only counted.
  TWriteCursor c{pos, freeCount};
  if (r.Version != 0) c.Add(WriteFieldVarInt32(c.Pos, c.Free, field::kInfoVersion, r.Version));
  if (r.Timestamp != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kInfoTimestamp, r.Timestamp));
  if (r.Changeset != 0) c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kInfoChangeset, r.Changeset));
  if (r.Uid != 0) c.Add(WriteFieldVarInt32(c.Pos, c.Free, field::kInfoUid, r.Uid));
  if (r.UserSid != 0) c.Add(WriteFieldVarIntU32(c.Pos, c.Free, field::kInfoUserSid, r.UserSid));
  return c.Total;
}

std::int32_t EncodeWayData(std::uint8_t* pos, std::int32_t freeCount, const TWayRecord& r) {
  TWriteCursor c{pos, freeCount};
  // The id is written even when it is zero, unlike the info fields above.
  c.Add(WriteFieldVarInt64(c.Pos, c.Free, field::kWayId, r.Id));
  if (!r.Keys.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kWayKeys, r.Keys));
  if (!r.Vals.empty()) c.Add(WritePackedUInt32(c.Pos, c.Free, field::kWayVals, r.Vals));
  c.Add(EncodeMessageField<EncodeInfoData>(c.Pos, c.Free, field::kWayInfo, r.Info));
  if (!r.Refs.empty()) c.Add(WritePackedSInt64(c.Pos, c.Free, field::kWayRefs, r.Refs));
  return c.Total;
}

std::int32_t EncodeStandardDenseNodesData(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r) {
  return EncodeDenseNodesDataWithoutInfo(pos, freeCount, r);
}

std::int32_t EncodePrimitiveGroupData(std::uint8_t* pos, std::int32_t freeCount, const TPrimitiveGroupRecord& r) {
  TWriteCursor c{pos, freeCount};
  const std::size_t nodes = UsedCount(r.Nodes, r.ComptNodes);
  for (std::size_t i = 0; i < nodes; ++i) {
    c.Add(EncodeMessageField<EncodeNodeData>(c.Pos, c.Free, field::kGroupNodes, r.Nodes[i]));
  }
  // Id alone decides: if it is empty, the other dense lists are dropped too.
  if (!r.Dense.Id.empty()) {
    c.Add(EncodeMessageField<EncodeStandardDenseNodesData>(c.Pos, c.Free, field::kGroupDense, r.Dense));
  }
  const std::size_t ways = UsedCount(r.Ways, r.ComptWays);
  for (std::size_t i = 0; i < ways; ++i) {
    c.Add(EncodeMessageField<EncodeWayData>(c.Pos, c.Free, field::kGroupWays, r.Ways[i]));
  }
  const std::size_t relations = UsedCount(r.Relations, r.ComptRelations);
  for (std::size_t i = 0; i < relations; ++i) {
    c.Add(EncodeMessageField<EncodeRelationData>(c.Pos, c.Free, field::kGroupRelations, r.Relations[i]));
  }
  // Change sets have no used count here, so the whole list is passed on.
  c.Add(WriteRepeatedMessages<EncodeChangeSetData>(c.Pos, c.Free, field::kGroupChangeSets, r.Changesets));
  return c.Total;
}

std::int32_t EncodePrimitiveBlockData(std::uint8_t* pos, std::int32_t freeCount, const TPrimitiveBlockRecord& r) {
  return EncodeBlockData<EncodePrimitiveGroupData>(pos, freeCount, r, r.Primitivegroup);
}

}  // namespace tavra::pbf
