// Small store tiles written by our own encoders, for the store reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "UnitCommune/Pbf_LoLa.h"

namespace tavra::pbf::store_fixture {

// The tile's box in 1e-7 degree (Monaco's neighbourhood).
inline constexpr std::int64_t kWest = 74000000, kSouth = 437000000, kEast = 74500000, kNorth = 437500000;

// Node i has id 1000 + i, way i id 50000 + i, relation j id 90000 + j.
struct TileSpec {
  std::uint32_t nodes = 0;
  std::uint32_t ways = 0;
  // Per relation, its members as (kind, position p within that kind's sequence).
  std::vector<std::vector<std::pair<TMemberType, std::uint64_t>>> relations;
};

// The decoded blocks the writer makes of `spec`, elements filling blocks of
// 4000 one after another; relation members are positions in the tile.
std::vector<TPrimitiveBlockLoLaRecord> MakeBlocks(const TileSpec& spec);
// The whole tile file: header blob, then one data blob per block.
std::vector<std::uint8_t> MakeTileBytes(const TileSpec& spec);

// A decompression bomb: the header blob, then `blocks` data blobs each of
// `emptyWays` ways without id, tags or vertices (a few dozen bytes a blob,
// some 160 bytes a way once decoded).
std::vector<std::uint8_t> MakeEmptyWayBombBytes(std::size_t blocks, std::uint32_t emptyWays);

// A framed blob with every field given as is, for corrupt-input cases.
std::vector<std::uint8_t> FrameRawBlob(const std::string& type, std::int32_t datasize, const TBlobRecord& blob);
// A Blob record of `payload` deflated, with `rawSize` as stated.
TBlobRecord DeflatedBlob(const std::vector<std::uint8_t>& payload, std::int32_t rawSize);
// The header blob of a tile of the fixture's box.
std::vector<std::uint8_t> HeaderBlobBytes();

// `count` copies of `content` as the payload of one length-delimited field,
// for blocks crafted byte by byte.
std::vector<std::uint8_t> LengthDelimitedField(std::int32_t number, const std::vector<std::uint8_t>& content,
                                               std::size_t count = 1);

}  // namespace tavra::pbf::store_fixture
