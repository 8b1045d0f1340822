// Passes over one decoded tile that follow a change of the display switches,
// the label languages or the view: which objects are shown, which tag labels
// each node, the per-zoom label marks and the line objects' projection cache.
// They run on the GUI thread on tiles that no load task works on; a load task
// applies the visibility and the languages itself at the end of its
// classification. The switches and languages are the tile's view filters
// (MapTileOSM::Filters).
#pragma once

#include <cstdint>

namespace tavra::viewer {

class MapTileOSM;

// Objects of line entries are shown when their rule is visible and lines are
// shown, objects of area entries likewise with areas; objects of relations are
// hidden, then shown again by the relation and route kinds shown: a route when
// routes and its route kind are shown, another relation line, a boundary or a
// relation area when its kind is shown and its rule is visible. A way in
// several chains keeps the value of the last step that reaches it.
void ApplyObjectVisibility(MapTileOSM& tile);

// Clears the label marks of `zoom` (placed nothing, may try again) on the
// node, place, area, line and relation-area objects, and the label points of
// area and line objects. Nothing for a zoom outside 3 to 20.
void ResetZoomMarks(MapTileOSM& tile, int zoom);

// Re-picks the label tag of every node and place object with the current
// label languages; the tile then follows the current choice.
void RebuildNodeLanguage(MapTileOSM& tile);

// The line objects take the view's altitude and projection and drop their
// cached projected paths.
void SetLineProjection(MapTileOSM& tile, std::int32_t alti, std::uint8_t proj);

// Every object of the line, area and relation entries gets `shown`; then the
// relation lines of a kind shown (routes of a route kind shown) are shown.
void ShowAllObjects(MapTileOSM& tile, bool shown);

}  // namespace tavra::viewer
