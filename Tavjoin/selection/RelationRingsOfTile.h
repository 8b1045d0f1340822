// The rings one relation's member ways close inside one store tile: the
// outline of a relation that no boundary index holds is gathered from them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Tavjoin/tiles/BoundaryIndex.h"

namespace tavra::tavjoin {

// Decodes the tile (errors name `where`), takes every relation of id
// `relationId`, thins its member ways by `tolerance` and closes them into
// rings; member ways that close nothing are left out.
TRings RelationRingsOfTile(const std::vector<std::uint8_t>& tileBytes, std::string_view where, std::int64_t relationId,
                           double tolerance);

}  // namespace tavra::tavjoin
