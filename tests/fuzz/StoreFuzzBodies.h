// The bodies of the store reader's fuzz targets: a store tile and a packed
// store file's index, both outside input. Malformed input must end in the
// store's error (an EpbError); a crash, a sanitizer report or an index that
// passes its checks without holding them is a fault.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "UnitCommune/PackedStoreIndex.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"

namespace tavra::fuzz {

inline void StoreCheck(bool condition) {
  if (!condition) std::abort();
}

// A whole tile: framing, inflation, block decoding and the member check. A
// tile that reads cleanly has every member inside the tile.
inline void FuzzStoreTile(const std::uint8_t* data, std::size_t size) {
  try {
    const pbf::TStoreTile tile = pbf::ReadStoreTile(data, size, "fuzz");
    for (const auto& block : tile.Blocks) {
      for (const auto& group : block.PrimitivegroupLoLa) {
        for (const auto& rel : group.Relations) {
          for (std::size_t k = 0; k < rel.Memids.size(); ++k) {
            const pbf::TMemberRef ref = pbf::SplitMemberRef(rel.Memids[k]);
            StoreCheck(ref.Block < tile.Blocks.size());
            StoreCheck(ref.Index < pbf::BlockElementCount(tile.Blocks[ref.Block], rel.Types[k]));
          }
        }
      }
    }
  } catch (const pbf::EpbError&) {
  }
}

// The index bytes of a packed file whose size is taken from the input's first
// byte (so both fitting and truncated files are tried).
inline void FuzzPackedStoreIndex(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint64_t fileSize = 4 + (size - 1) + std::uint64_t{data[0]} * 64;
  try {
    const auto index = pbf::ParsePackedStoreIndex(data + 1, static_cast<std::uint32_t>(size - 1), fileSize, "fuzz");
    StoreCheck(index.Keys.size() == index.Sizes.size() && index.Keys.size() == index.Offsets.size());
    StoreCheck(index.TilesEnd <= fileSize);
    for (std::size_t i = 0; i < index.Keys.size(); ++i) {
      StoreCheck(pbf::IsValidQrstKey(index.Keys[i]));
      StoreCheck(i == 0 || index.Keys[i - 1] < index.Keys[i]);
      StoreCheck(index.Offsets[i] + index.Sizes[i] <= fileSize);
      StoreCheck(index.Find(index.Keys[i]) == static_cast<std::ptrdiff_t>(i));
    }
  } catch (const pbf::EpbError&) {
  }
}

}  // namespace tavra::fuzz
