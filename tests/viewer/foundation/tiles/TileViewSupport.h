// Puts the tiles of a list of QRST keys of one band into the tile manager's
// needed list, as the tile search does for a view (for tests and benchmarks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "UnitCommune/QrstKey.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/UnitTileCoord.h"
#include "viewer/foundation/tiles/ZoomBands.h"

namespace tavra::viewer::tile_fixture {

// The band's index position of a key (its position in the list when the band
// has no index) becomes the tile's IndexPbf; `bandIndex` is the band's number
// in its map's bands.
inline void NeedTiles(TMapTileOSM& m, const OSMZoom& band, std::size_t bandIndex,
                      const std::vector<std::string>& keys) {
  m.PointerOsmBase = &band;
  m.ComptPaveNew = static_cast<int>(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto t = pbf::QRSTToTile(keys[i]);
    const std::ptrdiff_t at = band.Find(keys[i]);
    PaveCoord& p = m.PaveNew[i];
    p = PaveCoord{};
    p.ii = static_cast<std::int32_t>(t.Column);
    p.jj = static_cast<std::int32_t>(t.Row);
    p.Scale = t.Zoom;
    p.IndexPbf = static_cast<std::uint32_t>(at >= 0 ? static_cast<std::size_t>(at) : i);
    p.Idx = MakeTileIdx(t.Column, t.Row, static_cast<std::uint32_t>(bandIndex), static_cast<std::uint32_t>(t.Zoom));
  }
}

}  // namespace tavra::viewer::tile_fixture
