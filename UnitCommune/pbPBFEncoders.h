// Encoders of the standard PBF messages that the extractor writes and the
// store tools never do: Info, Way, DenseNodes (without dense info),
// PrimitiveGroup and PrimitiveBlock. Each ...Data writes the fields into a
// buffer of the given size and returns the bytes needed (size 0 only counts);
// EncodeMessage and EncodeMessageField give the length-prefixed and field
// forms. Values are written as they stand: the
// delta coding of ids, coordinates, references and member ids is the
// caller's.
#pragma once

#include <cstdint>
#include <vector>

#include "UnitCommune/pbPBFMessages.h"

namespace tavra::pbf {

std::int32_t EncodeInfoData(std::uint8_t* pos, std::int32_t freeCount, const TInfoRecord& r);
std::int32_t EncodeWayData(std::uint8_t* pos, std::int32_t freeCount, const TWayRecord& r);
std::int32_t EncodeStandardDenseNodesData(std::uint8_t* pos, std::int32_t freeCount, const TDenseNodesRecord& r);

// Writes the first ComptNodes / ComptWays / ComptRelations entries of a
// group's lists (all of them when a count is 0 and its flag is set).
std::int32_t EncodePrimitiveGroupData(std::uint8_t* pos, std::int32_t freeCount, const TPrimitiveGroupRecord& r);

// The whole block without a length of its own.
std::int32_t EncodePrimitiveBlockData(std::uint8_t* pos, std::int32_t freeCount, const TPrimitiveBlockRecord& r);

// Runs a ...Data encoder twice (count, then write) into a byte vector.
template <typename Record, typename DataEncoder>
std::vector<std::uint8_t> EncodeToBytes(const Record& record, DataEncoder encodeData) {
  const std::int32_t n = encodeData(nullptr, 0, record);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  if (encodeData(bytes.data(), n, record) != n) {
    throw EpbInternalError("message size differs between measuring and writing");
  }
  return bytes;
}

}  // namespace tavra::pbf
