/*
 * Turns an element's place within its kind into the block and index where it lands, and checks the
 * positions that relations carry against a tile's decoded blocks. A position holds when its block
 * exists and its index is below the count of the member's type in that block's first group. The
 * walk over a whole tile uses the same check as a single lookup, so both need all blocks decoded
 * beforehand.
 */
#include "UnitCommune/StoreMemberRef.h"

#include <string>

#include "UnitCommune/StoreError.h"

namespace tavra::pbf {

TMemberRef StoreMemberPosition(std::uint64_t kindStart, std::uint64_t p) {
  const std::uint64_t r = kindStart + p;
  // With kindStart 3990 and blocks of 4000 the first block has room for 10: p = 9 gives block 0,
  // index 9, while p = 10 gives r = 4000, so block 1, index 0.
  const std::uint64_t firstBlockRoom = kStoreBlockElements - kindStart % kStoreBlockElements;
  // In the kind's first block its array starts at index 0; in every later
  // block the array starts with the block.
  const std::uint64_t index = p < firstBlockRoom ? p : r % kStoreBlockElements;
  const std::uint64_t block = r / kStoreBlockElements;
  if (block > UINT32_MAX) throw EStoreError("member position " + std::to_string(r) + " lies beyond the last block");
  return {static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(index)};
}

std::size_t BlockElementCount(const TPrimitiveBlockLoLaRecord& block, TMemberType type) noexcept {
  if (block.PrimitivegroupLoLa.empty()) return 0;
  const auto& g = block.PrimitivegroupLoLa.front();
  switch (type) {
    case TMemberType::membertypeNODE:
      return g.Nodes.size();
    case TMemberType::membertypeWAY:
      return g.Wayslola.size();
    case TMemberType::membertypeRELATION:
      return g.Relations.size();
  }
  // Reached for a type value that is none of the three; with a count of 0 CheckedMemberRef refuses
  // every index.
  return 0;
}

TMemberRef CheckedMemberRef(const std::vector<TPrimitiveBlockLoLaRecord>& blocks, const TRelationRecord& relation,
                            std::size_t k, std::string_view where) {
  const auto fail = [&](const std::string& what) {
    throw EStoreError(std::string(where) + ": relation " + std::to_string(relation.Id) + " member " +
                      std::to_string(k) + ": " + what);
  };
  if (relation.Memids.size() != relation.Types.size()) {
    fail("the relation lists " + std::to_string(relation.Memids.size()) + " member positions but " +
         std::to_string(relation.Types.size()) + " member types");
  }
  if (k >= relation.Memids.size()) fail("no such member");
  const TMemberRef ref = SplitMemberRef(relation.Memids[k]);
  if (ref.Block >= blocks.size()) {
    fail("block " + std::to_string(ref.Block) + " outside the tile's " + std::to_string(blocks.size()) + " blocks");
  }
  const std::size_t count = BlockElementCount(blocks[ref.Block], relation.Types[k]);
  if (ref.Index >= count) {
    fail("index " + std::to_string(ref.Index) + " outside the " + std::to_string(count) +
         " elements of its kind in block " + std::to_string(ref.Block));
  }
  return ref;
}

void CheckRelationMembers(const std::vector<TPrimitiveBlockLoLaRecord>& blocks, std::string_view where) {
  for (const auto& block : blocks) {
    for (const auto& group : block.PrimitivegroupLoLa) {
      for (const auto& relation : group.Relations) {
        // The loop below runs over Memids, so types without positions would pass unseen; this call
        // throws on the unequal lengths before it looks at member 0.
        if (relation.Memids.size() != relation.Types.size()) CheckedMemberRef(blocks, relation, 0, where);
        for (std::size_t k = 0; k < relation.Memids.size(); ++k) CheckedMemberRef(blocks, relation, k, where);
      }
    }
  }
}

}  // namespace tavra::pbf
