// The vertices of a decoded store way made ready for drawing: absolute
// coordinates rebuilt from the deltas, a mark per vertex for the vertices that
// lie on cut lines, and extra vertices where long straight segments would bend
// on the globe or where line styles need closer points. Works in 1e-7 degree.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "UnitCommune/Pbf_LoLa.h"
#include "UnitCommune/StoreWayIds.h"

namespace tavra::viewer {

// The tile box in 1e-7 degree (header bbox).
struct TTileBox {
  std::int32_t DepX = 0;  // west
  std::int32_t DepY = 0;  // south
  std::int32_t FinX = 0;  // east
  std::int32_t FinY = 0;  // north
};

// SpecialFeatures of a coast-line piece: the coast-line bit alone.
inline constexpr std::uint32_t kCoastLineSpecial = 0x200;
// Steps of the extra vertices, 1e-7 degree.
inline constexpr std::int64_t kGridEdgeStep = 2'700'000;
inline constexpr std::int64_t kOutlineStep1e7 = 5'400'000;
inline constexpr std::int64_t kFerryStep = 540'000;
inline constexpr std::int64_t kRoadStep = 1'000;
// No segment gets more extra vertices than this, whatever length the input
// claims (the step widens instead), so a way cannot ask for unbounded memory.
inline constexpr std::int64_t kMaxExtraPerSegment = 4'096;
// The extra vertices of one decoded tile may number this many per byte of its
// blocks' decoded content, and kAddedVerticesFloor more, so what a tile
// decodes to stays a small multiple of the tile's own bytes. The floor is the
// tile's, not each block's: a small tile of many blocks, each just within a
// floor of its own, decoded to 1.4 GB before it was refused.
inline constexpr std::int64_t kAddedVerticesPerByte = 4;
inline constexpr std::int64_t kAddedVerticesFloor = 65'536;

// The extra vertices the ways of one tile may still add: its blocks, decoded
// side by side, draw from it at once.
struct TAddedVertexBudget {
  TAddedVertexBudget() = default;
  explicit TAddedVertexBudget(std::int64_t remaining) noexcept : Remaining(remaining) {}
  std::atomic<std::int64_t> Remaining{0};
};
// A budget of the allowance of `decodedBytes`, at least kAddedVerticesFloor.
TAddedVertexBudget AddedVertexBudget(std::size_t decodedBytes) noexcept;
// Adds the allowance of a block of `decodedBytes` decoded bytes to the budget.
void GrantAddedVertices(TAddedVertexBudget& budget, std::size_t decodedBytes) noexcept;

inline constexpr std::uint32_t kFerryLineFeature = 83;
// Roads that get close vertices: service, residential, unclassified, tertiary,
// secondary, primary, trunk, motorway.
bool IsDensifiedRoadFeature(std::uint32_t line) noexcept;

// Lies on a column (row) line of the zoom-20 tile grid (within 1% of a tile).
bool OnZoom20ColumnLine(std::int32_t lon) noexcept;
bool OnZoom20RowLine(std::int32_t lat) noexcept;

// A store coordinate (1e-7 degree) in global units: value x 0.54 in extended
// precision, to nearest with ties to even; the same result as
// platform::RoundEven32(value * kStoreCoordToUnits), without the rounding-mode
// call, which dominated the cost of making a tile's objects.
std::int32_t StoreCoordToUnits(std::int32_t value) noexcept;

// Rebuilds `way.LolaBis` as absolute vertices and `way.Refs` as one mark (0 or
// 1) per vertex, adds the extra vertices and drops repeated ones. Decoding
// does not depend on the view: roads always get their close vertices. A
// vertex that falls outside the 32-bit coordinate range raises EStoreError
// naming `where` and the way; so do extra vertices beyond `budget` (when
// given), which then names the budget: the tile is damaged.
void RebuildTileWayVertices(pbf::TWayLoLaRecord& way, const TTileBox& box, std::string_view where,
                            TAddedVertexBudget* budget = nullptr);

}  // namespace tavra::viewer
