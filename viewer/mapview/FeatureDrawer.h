// How the OSM passes draw the features of one rule: the collectors that load
// a rule's objects of one tile (or of every ready tile, for bridges) into a
// drawing object and stroke or fill them by the rule at the active zoom. The
// passes decide which rules, tiles and objects and hand them over; a drawer
// only draws, noting what it drew in the drawing object's paint notes.
#pragma once

#include <cstdint>
#include <span>

namespace tavra::viewer {

class TMapStyle;
class TTracePoly;
class TChainStoreBis;
class TChainStoreBase;
struct TCarOsmFeature;
struct TosmRelArea;

// Which objects of a line rule's chain are drawn.
enum class TLineObjects : std::uint8_t {
  Visible,          // every visible object
  VisibleNoTunnel,  // visible objects that are not tunnels
  Tunnels,          // the tile's tunnel objects of the rule, as tunnels
};

class TFeatureDrawer {
 public:
  virtual ~TFeatureDrawer() = default;
  // The areas of one rule of one tile, object by object; with a relation, the
  // relation's rings (holes left open) filled as one area.
  virtual void DrawPolygon(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea* relation, std::int32_t zoom) = 0;
  // Projects the relation's rings and notes them, drawing nothing.
  virtual void ProjectRelationRings(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea& relation) = 0;
  virtual void DrawLines(TTracePoly& t, TCarOsmFeature& feature, TLineObjects which, std::int32_t zoom) = 0;
  // Bridges of line rule `rule` and bridge layer `layer`: `entries` are the
  // rule's bridge entries of the ready tiles that hold bridges of the layer.
  virtual void DrawBridges(TTracePoly& t, std::span<TCarOsmFeature* const> entries, std::uint16_t rule,
                           std::int32_t zoom, std::int8_t layer) = 0;
  // Every object of the chain stroked into the coast mask.
  virtual void DrawMaskLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t width) = 0;
  // Every object of the chain stroked in one colour (pixel byte order).
  virtual void DrawLineColour(TTracePoly& t, TChainStoreBis& chain, std::uint32_t colour, std::int32_t width) = 0;
  // Objects first..last of a plain chain stroked in one colour.
  virtual void DrawChainRange(TTracePoly& t, TChainStoreBase& chain, std::int32_t first, std::int32_t last,
                              std::uint32_t colour, std::int32_t width) = 0;
  // The widest stroke any rule draws at this zoom, in pixels (casings included).
  virtual std::int32_t WidestStroke(const TMapStyle& style, std::int32_t zoom) const = 0;
};

// The drawer built on the rasteriser's loaders and rule drawing.
class TRasterFeatureDrawer final : public TFeatureDrawer {
 public:
  void DrawPolygon(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea* relation, std::int32_t zoom) override;
  void ProjectRelationRings(TTracePoly& t, TCarOsmFeature& feature, TosmRelArea& relation) override;
  void DrawLines(TTracePoly& t, TCarOsmFeature& feature, TLineObjects which, std::int32_t zoom) override;
  void DrawBridges(TTracePoly& t, std::span<TCarOsmFeature* const> entries, std::uint16_t rule, std::int32_t zoom,
                   std::int8_t layer) override;
  void DrawMaskLine(TTracePoly& t, TChainStoreBis& chain, std::int32_t width) override;
  void DrawLineColour(TTracePoly& t, TChainStoreBis& chain, std::uint32_t colour, std::int32_t width) override;
  void DrawChainRange(TTracePoly& t, TChainStoreBase& chain, std::int32_t first, std::int32_t last,
                      std::uint32_t colour, std::int32_t width) override;
  std::int32_t WidestStroke(const TMapStyle& style, std::int32_t zoom) const override;
};

}  // namespace tavra::viewer
