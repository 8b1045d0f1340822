/*
 * Turns one store tile's bytes into the closed rings of one relation. The tile is decoded, then
 * each way member of a matching relation is rebuilt in absolute coordinates, thinned and made into
 * a chain. Chains from all blocks are joined in one go, so member ways held in different blocks
 * can meet. Only what JoinChainsCtPath reports as closed is returned.
 */
#include "Tavjoin/selection/RelationRingsOfTile.h"

#include "Tavjoin/assembly/ClipMultiPolyExtract.h"
#include "Tavjoin/selection/ExtractSimplifyPolylineDouglasPeucker.h"
#include "UnitCommune/StoreMemberRef.h"
#include "UnitCommune/StoreTileFile.h"

namespace tavra::tavjoin {

TRings RelationRingsOfTile(const std::vector<std::uint8_t>& tileBytes, std::string_view where, std::int64_t relationId,
                           double tolerance) {
  const pbf::TStoreTile tile = pbf::ReadStoreTile(tileBytes.data(), tileBytes.size(), where);
  std::vector<TT0CtPath> chains;
  for (const pbf::TPrimitiveBlockLoLaRecord& block : tile.Blocks) {
    if (block.PrimitivegroupLoLa.empty()) continue;
    for (const pbf::TRelationRecord& relation : block.PrimitivegroupLoLa[0].Relations) {
      // A negative id is passed over even when the caller asks for that same id.
      if (relation.Id < 0 || relation.Id != relationId) continue;
      for (std::size_t k = 0; k < relation.Memids.size() && k < relation.Types.size(); ++k) {
        if (relation.Types[k] != pbf::TMemberType::membertypeWAY) continue;
        // Positions were checked against the tile's blocks by the reader.
        const pbf::TMemberRef ref = pbf::SplitMemberRef(relation.Memids[k]);
        const pbf::TWayLoLaRecord& way = tile.Blocks[ref.Block].PrimitivegroupLoLa[0].Wayslola[ref.Index];
        // Stored vertices: the first relative to the tile's south-west
        // corner, every further one to the vertex before it.
        pbf::TDynArrayLoLaRecord points = way.LolaBis;
        // Running sums in 64 bits, narrowed only when stored: with Left 100, stored longitudes 5
        // and -2 become 105 and 103.
        std::int64_t lon = tile.Bbox.Left;
        std::int64_t lat = tile.Bbox.Bottom;
        for (pbf::TLoLaRecord& p : points) {
          lon += p.Lon;
          lat += p.Lat;
          p.Lon = static_cast<std::int32_t>(lon);
          p.Lat = static_cast<std::int32_t>(lat);
        }
        // The simplifier only packs the kept points at the front, so the resize is what drops the
        // leftovers behind them.
        points.resize(SimplifyDouglasPeucker(tolerance, points));
        CTPath path;
        path.reserve(points.size());
        for (const pbf::TLoLaRecord& p : points) path.emplace_back(p.Lon, p.Lat, 0);
        if (!path.empty()) chains.push_back(MakeCtPathChain(std::move(path)));
      }
    }
  }
  TRings rings;
  if (chains.empty()) return rings;
  CTPaths closed;
  std::size_t used = 0;
  JoinChainsCtPath(chains, closed, used);
  for (const CTPath& ring : closed) {
    TRing r;
    r.reserve(ring.size());
    for (const TIntPoint& p : ring) r.push_back({p.X, p.Y});
    rings.push_back(std::move(r));
  }
  return rings;
}

}  // namespace tavra::tavjoin
