// Way ids that the store gives to ways it makes itself rather than reads
// from OpenStreetMap: the edges that close a cut relation's rings along a
// tile border, and the two ids of drawn outlines. Readers of a store treat
// these ways apart (no hit, no output way of their own); a real way with one
// of these ids cannot be told apart from them inside a tile.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tavra::pbf {

// An edge that closes a cut relation's ring along the tile border.
inline constexpr std::int64_t kTileBorderWayId = 999'999'999;
// The store's two outline ids.
inline constexpr std::int64_t kOutlineWayId = 999'999'997;
inline constexpr std::int64_t kSecondOutlineWayId = 999'999'996;

inline constexpr std::int64_t kStoreMadeWayIds[] = {kTileBorderWayId, kOutlineWayId, kSecondOutlineWayId};

constexpr bool IsStoreMadeWayId(std::int64_t id) noexcept {
  return std::find(std::begin(kStoreMadeWayIds), std::end(kStoreMadeWayIds), id) != std::end(kStoreMadeWayIds);
}

}  // namespace tavra::pbf
