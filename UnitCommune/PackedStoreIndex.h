// The index of a packed store file (".osmtile.pbf"): after a 4-byte
// little-endian length L comes a THeaderQRST message of L bytes listing every
// tile key and tile size; the tiles follow back to back in key order, so tile i
// starts at 4 + L + the sizes of the tiles before it.
//
// The index is outside input: every key must be a valid QRST key, the keys
// strictly ascending, one size per key, and the tiles must lie within the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UnitCommune/pbPBFMessages.h"

namespace tavra::pbf {

inline constexpr std::size_t kPackedIndexLengthBytes = 4;
// No store file has an index anywhere near this: about 30 bytes per tile.
inline constexpr std::uint32_t kMaxPackedIndexLength = 512u << 20;

// Field 1 of THeaderQRST: strings as a length varint and their bytes, back to
// back in one length-delimited field. The array is replaced.
void DecodePackedText(const TFieldView& field, TDynArrayString& values);
// The index message; fields other than 1 and 2 are ignored.
void DecodeHeaderQRST(const TFieldView& field, THeaderQRST& r);

// A checked index with the position of every tile.
struct TPackedStoreIndex {
  std::uint32_t IndexLength = 0;       // L
  std::vector<std::string> Keys;       // strictly ascending
  std::vector<std::uint32_t> Sizes;    // bytes of each tile
  std::vector<std::uint64_t> Offsets;  // byte offset of each tile in the file
  std::uint64_t TilesEnd = 0;          // 4 + L + every size

  std::size_t Count() const noexcept { return Keys.size(); }
  // Position of `key`, or -1 when the store has no such tile.
  std::ptrdiff_t Find(std::string_view key) const noexcept;
};

// Throws EStoreError when an index of `length` bytes cannot be that of a
// packed file of `fileSize` bytes.
void CheckPackedIndexLength(std::uint32_t length, std::uint64_t fileSize, std::string_view where);

// Decodes and checks the L index bytes of a packed file of `fileSize` bytes.
// Throws EStoreError (or the codec's EpbError) naming `where`.
TPackedStoreIndex ParsePackedStoreIndex(const std::uint8_t* data, std::uint32_t length, std::uint64_t fileSize,
                                        std::string_view where);

// The whole head of a packed file (4-byte length and index) for tiles of these
// keys and sizes; the keys must be valid and strictly ascending.
std::vector<std::uint8_t> EncodePackedStoreHead(const std::vector<std::string>& keys,
                                                const std::vector<std::uint32_t>& sizes);

}  // namespace tavra::pbf
