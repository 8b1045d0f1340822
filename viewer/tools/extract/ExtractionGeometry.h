// The area and the tiles of an extraction: from the map's selection (a
// boundary relation, whose box comes from the boundary-box table and is
// widened by a margin) or from the zone the user drew (its ring converted to
// 1e-7 degree, no margin), the tiles of the chosen zoom band whose boxes meet
// the area, and the texts the request carries for the zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UnitCommune/ExtractionRequest.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/startup/ViewFit.h"

namespace tavra::viewer {

// What the map holds as the zone of an extraction.
struct TExtractZone {
  // A boundary relation is selected (its id, and its "name" tag's value).
  bool Boundary = false;
  std::int64_t BoundaryId = 0;
  std::string BoundaryName;
  // The zone drawn by the user: a closed ring in global units (a box is
  // five points), empty when none.
  std::vector<TCoordLL> Drawn;
};

// What the extraction geometry gives for one request.
struct TExtractGeometry {
  std::string ZoneLabel;  // the boundary's id in decimal, or "FreePolyGon"
  TboxID Box;             // the area, widened by the boundary margin; ID 0 for a drawn zone
  bool Drawn = false;
  std::vector<pbf::TRequestPoint> Polygon;  // the drawn ring in 1e-7 degree
  std::string DisplayName;
  std::int64_t BoundaryId = 0;  // 0 for a drawn zone
  std::vector<pbf::TRequestTile> Tiles;
};

// A point in global units in 1e-7 degree, rounded half to even.
pbf::TRequestPoint GlobalToE7(const TCoordLL& point) noexcept;

// The display name of a boundary in the request: its name with TAB, CR, LF
// (and the other control characters) blanked; a name that reads "Polygon",
// which the extractor would take for a drawn zone's ring, is followed by the
// boundary's id ("Polygon 62422").
std::string BoundaryDisplayName(const std::string& name, std::int64_t id);

// The area and tiles of `zone` in `band`. A selected boundary comes first:
// its box is looked up in `boxes`; a boundary missing from the table gives
// none. Without a boundary, the drawn zone (three points or more); without
// one either, none.
std::optional<TExtractGeometry> CalcTileOSMSatExtract(const TExtractZone& zone, const OSMZoom& band,
                                                      const TTabBoxID& boxes);

// The box the view fits for "View Selection", in global units: a selected
// boundary's box from `boxes` (none when it is missing), else the drawn
// ring's extremes, else none.
std::optional<TGlobalBox> ZoneViewBox(const TExtractZone& zone, const TTabBoxID& boxes);

}  // namespace tavra::viewer
