// The Unicode blocks of the Basic Multilingual Plane: their code ranges,
// names and scripts, and the block of a code point or of a text. Tile
// classification tests label texts against them; the text library adds the
// font family chosen for each block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavra::viewer {

struct TUnicodeBlockRange {
  std::uint16_t StartCode = 0;
  std::uint16_t StopCode = 0;
  const char* BlockName = "";
  const char* Scripts = "";
};

inline constexpr int kUnicodeBlockCount = 162;
// UnicodeBlockIndex of a text whose first unit lies in no block.
inline constexpr std::uint8_t kNoUnicodeBlock = 100;

// The 162 blocks in ascending, non-overlapping order.
extern const std::array<TUnicodeBlockRange, kUnicodeBlockCount> kUnicodeBlockRanges;

// The first block holding the code point: its index and name; index 0 and an
// empty name for a code point in no block (or beyond the plane).
void UnicodeBlockOf(std::uint32_t codePoint, std::int32_t& index, std::string& name);
// The block of the text's first UTF-16 unit; kNoUnicodeBlock when it lies in
// no block or the text is empty.
std::uint8_t UnicodeBlockIndex(std::u16string_view text);

}  // namespace tavra::viewer
