// The map control's selection as a layer of the draw cycle: the population
// discs of places and the relations of a feature kind chosen as a whole, the
// selection by id the paint makes, the highlight of the selection in red or
// the selection colour, and the outline of the selected object's tile.
//
// The searches (SelectionSearch) and the current record with its member list
// (SelectionMembers) are the layer's bases; the drawing here runs inside a
// paint, from the selection seam of the draw cycle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "viewer/mapview/MapViewLayers.h"
#include "viewer/mapview/SelectionSearch.h"

namespace tavra::viewer {

class TTracePoly;
class Ttavra;

// Colours of the selection drawing (pixel byte order).
inline constexpr std::uint32_t kSelectionRed = 0xFF0000u;
inline constexpr std::uint32_t kPlaceDiscBlue = 0x0000FFu;
inline constexpr std::uint32_t kPopulationYellow = 0xFFFF00u;
inline constexpr std::uint32_t kPopulationOrange = 0xFFA500u;
inline constexpr std::uint32_t kPopulationFillColor = 0x96643Cu;  // red 150, green 100, blue 60
// The radius of a selected node's disc, in pixels.
inline constexpr std::int32_t kNodeDiscPixels = 20;
// The population mode lists at most this many drawn places.
inline constexpr std::size_t kMaxPlacePopDrawn = 100'001;

// A closed ring of n + 1 points at `radius` global units around `centre` on the sphere.
std::unique_ptr<TPointStoreBis> DiscRing(const TCoordLL& centre, std::int32_t radius, std::int32_t n);

// The disc of a place in the population mode: its diameter in pixels and
// radius in global units at this view, and whether it is drawn large (a ring)
// or as a small disc. False for places without a disc (hamlets, localities,
// neighbourhoods, suburbs) and populations whose root rounds to 0.
struct TPlaceDisc {
  std::int32_t Diameter = 0;  // pixels
  std::int32_t Radius = 0;    // global units
  std::int64_t Population = 0;
};
bool PlaceDiscSize(std::uint16_t rule, std::int64_t population, std::uint8_t zoom, bool bandZ6Z8, long double pixelGU,
                   TPlaceDisc& disc);

class TMapSelection : public TSelectionSearch, public TSelectionLayer {
 public:
  // --- what the drawing is set to ---
  bool ModeSelectPopulation = false;
  // The tile information window is open (or was asked for): the map outlines the selected object's tile.
  bool TileInfoShown = false;
  std::array<std::uint64_t, 4> SetPlacePop{};  // bit i: place rule index i
  std::uint16_t IndexSelectFeatureAll = 0;

  // --- the draw cycle's seam ---
  void PopulationPass(Ttavra& map) override;
  void SelectByIdentifier(Ttavra& map) override;
  void Highlight(Ttavra& map) override;
  // While TileInfoShown: the box of the selected object's tile in red, one pixel wide, its edges
  // densified every degree of longitude and every five degrees of latitude.
  void AffichCarOsmSelect(Ttavra& map) override;

 private:
  bool DrawRelation(Ttavra& map, const TSelectionInputs& in);
  // The highlight of each kind of selection; true when something was drawn.
  bool HighlightRelation(Ttavra& map, const TSelectionInputs& in);
  bool HighlightNode(Ttavra& map, const TSelectionInputs& in);
  bool HighlightWay(Ttavra& map, const TSelectionInputs& in);
  // The select-all blend pass: the relations of the feature kind chosen as a whole, blended.
  void SelectAllBlendPass(Ttavra& map);
  void PopulationDrawing(Ttavra& map);
  bool DrawPlaceDisc(Ttavra& map, TPointStoreNodePlace& place, std::uint16_t rule, std::uint32_t fill,
                     std::uint32_t line, std::uint8_t blend, bool selected);
};

}  // namespace tavra::viewer
