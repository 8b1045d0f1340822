// Collectors of the map view's passes: the objects of one style rule in one
// tile (or, for bridges, in every ready tile: the pass gathers the entries)
// are loaded into the drawing object's segment table or crossing buffer and
// drawn with the rule at the active zoom (3..20; any other draws nothing).
// A full segment table is stroked and the loading resumes where it stopped,
// so a dense rule or a large bridge set is drawn whole. ComptSeg is 0
// afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

class TChainStoreBis;
struct TosmRelArea;
struct TCarOsmFeature;

// The areas of one area rule of one tile. With a relation, `area` holds the
// member ways of `rel`: the relation's rings are built and noted, and filled
// unless the relation's id is in `noStyleRelations` (ids of relations drawn
// without their style); without one, each visible object is drawn on its own.
void DrawPolygon(TTracePoly& t, TCarOsmFeature& area, TosmRelArea* rel, std::span<const std::int64_t> noStyleRelations,
                 std::int32_t zoom);
// The lines of one line rule: rule numbers 101 and 106 take every object,
// others the visible ones; solid-and-dotted rules are drawn way by way.
void DrawPolyLineTileOSM(TTracePoly& t, TCarOsmFeature& line, std::int32_t zoom);
// Letter mode: the cliff and ridge marks of the rule's dotted ways, appended
// to `marks` in drawing order. No pixel and no object of the tile is
// written, so it may run while other objects draw the same tile.
void CollectLetterMarks(TTracePoly& t, const TCarOsmFeature& line, std::int32_t zoom,
                        std::vector<TCliffRidgeMark>& marks);
// Object k of the entry as a solid line (the selection highlight; the caller sets SelectionMode).
void DrawPolyLineTileOSMpointstoreSelect(TTracePoly& t, TCarOsmFeature& line, std::int32_t k, std::int32_t zoom);
// The visible objects that are not tunnels.
void DrawPolyLineTileOSMSaufTunnel(TTracePoly& t, TCarOsmFeature& line, std::int32_t zoom);
// The visible objects of a tunnel or bridge entry, drawn as tunnels or bridges.
void DrawPolyLineTunnelBridge(TTracePoly& t, TCarOsmFeature& line, bool tunnel, std::int32_t zoom);
// Every object of `chain` (no visibility test) with the rule of `line`.
void DrawCoastLineTileTerre(TTracePoly& t, TCarOsmFeature& line, TChainStoreBis& chain, std::int32_t zoom);
// Bridges of bridge layer `layer` of the bridge entries of line rule
// `idxLine` that the pass gathered from every ready tile (drawn with the
// first entry's rule), into one segment table. Objects taken: shown, of that
// layer, more than one projected point, ends more than 10 pixels apart in x
// or y. For rule 30 a second pass draws the bridges that carry tags as
// relation 30 (TagRelation reset to 0 afterwards). Nothing is noted.
void DrawBridgeAllTile(TTracePoly& t, std::span<TCarOsmFeature* const> entries, std::uint16_t idxLine,
                       std::int32_t zoom, std::int8_t layer);

}  // namespace tavra::viewer
