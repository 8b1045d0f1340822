// What the request selects: the kind switches, relation masks and sorted
// feature lists that the tile pass applies, the selection polygon (a
// boundary's rings, the drawn ring, or none yet for a relation rebuilt from
// the tiles), and the tests of one tile against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tavjoin/tiles/BoundaryIndex.h"
#include "UnitCommune/ExtractionRequest.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::tavjoin {

struct ExtractFilters {
  bool nodes = false;
  bool lineWays = false;
  bool areaWays = false;
  std::uint64_t relationMask = 0;          // bit v: relation type ordinal v
  std::uint32_t routeMask = 0;             // bit v: route type ordinal v
  std::vector<std::uint16_t> areaNumbers;  // ascending
  std::vector<std::uint16_t> lineNumbers;
  std::vector<std::uint16_t> nodeNumbers;
};

ExtractFilters ReadExtractFilters(const pbf::TExtractionRequest& request);

// The label the window and the report show: "Polygon" for a drawn zone,
// else the display name.
std::string ExtractBaseLabel(const pbf::TExtractionRequest& request);

enum class SelectionKind { Boundary, Drawn, Relation };

struct Selection {
  SelectionKind kind = SelectionKind::Relation;
  TRings polygon;  // closed rings, 1e-7 degree
  std::int64_t relationId = 0;
  std::string relationName;
};

Selection BuildSelection(const pbf::TExtractionRequest& request, const BoundaryIndex& index);

// The box of the output file: the smallest and largest longitude (Left,
// Right) and latitude (Bottom, Top) over the selection's rings of more than
// 3 points, the rings a polygon shape can hold. Without such a ring the box
// keeps its reset values: Left and Bottom 2147483647, Right and Top
// -2147483647.
pbf::THeaderBBoxRecord SelectionBox(const TRings& polygon);

// Step 1's key test: the key's rectangle meets the polygon; always true for
// a relation still to be rebuilt.
bool TileMeetsSelection(const Selection& selection, std::string_view key);

// 0: the box misses the polygon; 1: the box lies wholly inside; -1: the
// border cuts it. `intersection` receives the polygon clipped to the box.
int TestTileAgainstSelection(const pbf::THeaderBBoxRecord& box, const TRings& polygon, TRings* intersection);

struct TCalcQrst {
  bool Pris = false;
  bool Clip = false;
  pbf::THeaderBBoxRecord UNBbox;
  TRings UNPolyClipTile;
};

// Step 2's test of one tile by the box in its header (`tileBytes`, the whole
// tile). A relation still to be rebuilt keeps every tile, cut.
TCalcQrst CalcTileSelection(const std::vector<std::uint8_t>& tileBytes, std::string_view where,
                            const Selection& selection);

// The box in a tile's header; checks the whole tile's framing on the way
// (EStoreError when the tile is damaged), without inflating its data blobs.
pbf::THeaderBBoxRecord ReadTileHeaderBox(const std::vector<std::uint8_t>& tileBytes, std::string_view where);

}  // namespace tavra::tavjoin
