// Way ids that the store gives to ways it makes itself rather than reads
// from OpenStreetMap: the edges that close a cut relation's rings along a
// tile border, and the two ids of drawn outlines. Readers of a store treat
// these ways apart (no hit, no output way of their own); a real way with one
// of these ids is stored under another (StoredWayId).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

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

// A real way whose id is one of the store-made ids is stored under the id
// "3" followed by its id padded to 10 digits, so that no reader takes it for
// a way the store made; readers that give ids back to OpenStreetMap take it
// back to its own.
inline constexpr std::int64_t kReservedWayIdBase = 30'000'000'000;

constexpr std::int64_t StoredWayId(std::int64_t id) noexcept {
  return IsStoreMadeWayId(id) ? kReservedWayIdBase + id : id;
}

constexpr std::int64_t SourceWayId(std::int64_t stored) noexcept {
  return IsStoreMadeWayId(stored - kReservedWayIdBase) ? stored - kReservedWayIdBase : stored;
}

// Member roles of a multipolygon or boundary whose member ways do not all
// join into closed rings in the builder's input (a relation cut by the
// input's edge): the ways left out of the rings keep their place in the
// relation under these roles, outer or inner by their own role. Readers
// never fill them; they are drawn as the lines they are, and an extract
// returns them as members of their relation.
inline constexpr std::string_view kOpenOuterRole = "OpenOuter";
inline constexpr std::string_view kOpenInnerRole = "OpenInner";

}  // namespace tavra::pbf
