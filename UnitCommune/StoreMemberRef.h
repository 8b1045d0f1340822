// Relation members inside a store tile are addressed by position, not by id:
// the 64-bit value block + index x 2^32 names element `index` of its kind's
// array in data block `block` of the same tile. Positions read from a tile are
// outside input and are checked against the tile's blocks before any use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "UnitCommune/Pbf_LoLa.h"

namespace tavra::pbf {

struct TMemberRef {
  std::uint32_t Block = 0;
  std::uint32_t Index = 0;
  friend bool operator==(const TMemberRef&, const TMemberRef&) = default;
};

constexpr std::int64_t MakeMemberRef(TMemberRef ref) noexcept {
  return static_cast<std::int64_t>(std::uint64_t{ref.Block} | (std::uint64_t{ref.Index} << 32));
}
constexpr TMemberRef SplitMemberRef(std::int64_t value) noexcept {
  const auto u = static_cast<std::uint64_t>(value);
  return {static_cast<std::uint32_t>(u & 0xFFFFFFFFu), static_cast<std::uint32_t>(u >> 32)};
}

// Where the writer puts element `p` of a kind whose first element is element
// `kindStart` of the tile (0 for nodes, n for ways, n + w for relations), when
// blocks fill with kStoreBlockElements elements one after another.
TMemberRef StoreMemberPosition(std::uint64_t kindStart, std::uint64_t p);

// Number of elements of `type` in a decoded block (its first group; 0 without one).
std::size_t BlockElementCount(const TPrimitiveBlockLoLaRecord& block, TMemberType type) noexcept;

// Checks member `k` of `relation` against the tile's decoded blocks and returns
// its position; throws EStoreError naming `where` when the member lists differ
// in length or the block or index lies outside the tile.
TMemberRef CheckedMemberRef(const std::vector<TPrimitiveBlockLoLaRecord>& blocks, const TRelationRecord& relation,
                            std::size_t k, std::string_view where);

// Checks every member of every relation of the tile.
void CheckRelationMembers(const std::vector<TPrimitiveBlockLoLaRecord>& blocks, std::string_view where);

}  // namespace tavra::pbf
