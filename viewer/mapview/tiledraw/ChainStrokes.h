// Plain drawing of stored ways in one colour (outlines, tracks, shapes,
// masks) and the selection highlight of single ways and areas: the chains
// are walked here and the rasteriser strokes and fills what they project to.
#pragma once

#include <cstdint>
#include <memory>

#include "viewer/mapview/tiledraw/ChainLoaders.h"

namespace tavra::viewer {

// Every object of the chain (densified along parallels in a Mercator view), StrokeColor.
void DrawPolyLineCoul(TTracePoly& t, TChainStoreBis& chain, std::uint32_t coul, std::int32_t larg);
// Objects deb..fin (with Pris) of a plain chain; with writePt, 6-pixel discs
// at the way ends (WayEndMarkColor) and at the other segment starts (WayPointMarkColor).
void DrawPolyLineCoulBaseDebFin(TTracePoly& t, TChainStoreBase& chain, std::int32_t deb, std::int32_t fin,
                                std::uint32_t coul, std::int32_t larg, bool writePt);
void DrawPointStore(TTracePoly& t, TStoreWayBase& line, std::uint32_t coul, std::int32_t larg);
// Every object stroked into the map layer as mask pixels (tag 6).
void DrawMaskLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t larg);
// One object's polygon blended in `coul` and, when larg > 0, outlined in `coulLine`.
void DrawUNWayPolygonSelect(TTracePoly& t, TPointStoreBis& object, std::uint32_t coul, std::uint32_t coulLine,
                            std::int32_t larg, std::uint8_t blend);
// The first object's polygon blended in SelectionColor and outlined, when it
// lies wholly inside ClpRect; otherwise the chain is freed and reset.
void DrawBlendChainStore(TTracePoly& t, std::unique_ptr<TChainStoreBis>& chain, std::uint8_t blend);

}  // namespace tavra::viewer
