#include "viewer/render/text/TypeText.h"

namespace tavra::viewer {

// The blocks' ranges, names and scripts, each with no font family yet.
std::array<TUnicodeBlockNew, kUnicodeBlockCount> UnicodeBlocks = [] {
  std::array<TUnicodeBlockNew, kUnicodeBlockCount> blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TUnicodeBlockRange& range = kUnicodeBlockRanges[i];
    blocks[i] = {range.StartCode, range.StopCode, range.BlockName, range.Scripts, ""};
  }
  return blocks;
}();

}  // namespace tavra::viewer
