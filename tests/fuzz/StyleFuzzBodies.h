// The body of the style-tree fuzz target: a "VTS" file comes from a style
// folder that the user may have copied from anywhere. The reader may refuse it
// (VtsTreeError); a crash, a sanitizer report or a hang is a fault. A file
// that was read must be written again and read back the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "viewer/foundation/style/VtsFile.h"

namespace tavra::fuzz {

// Symbols the rules may mark.
inline constexpr std::size_t kFuzzSymbolCount = 8;

inline void FuzzVtsFile(const std::uint8_t* data, std::size_t size) {
  std::vector<viewer::TSymbolPngRawSVG> symbols(kFuzzSymbolCount);
  viewer::VtsReadOptions options;
  options.Symbols = &symbols;
  viewer::VtsReadResult read;
  try {
    read = viewer::ReadVtsBytes(std::span<const std::uint8_t>(data, size), options);
  } catch (const viewer::VtsTreeError&) {
    return;
  }
  viewer::BindStyleNodes(read.Tree, read.Style);
  const std::vector<std::uint8_t> once = viewer::WriteVtsBytes(read.Tree);
  viewer::VtsReadResult again = viewer::ReadVtsBytes(once, options);
  viewer::BindStyleNodes(again.Tree, again.Style);
  if (viewer::WriteVtsBytes(again.Tree) != once) std::abort();
}

}  // namespace tavra::fuzz
