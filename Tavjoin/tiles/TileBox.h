// The bounds of a store tile from its key, in 1e-7 degree.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavra::tavjoin {

// Named bounds: the orders of other box records differ, so no positional use.
struct TTileBounds {
  std::int32_t West = 0;
  std::int32_t North = 0;
  std::int32_t East = 0;
  std::int32_t South = 0;
};

// Throws EpbError for a key that is not a store key.
TTileBounds QRSTToBBox(std::string_view key);

}  // namespace tavra::tavjoin
