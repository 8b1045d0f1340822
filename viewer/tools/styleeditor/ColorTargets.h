// Where a colour picked in the chooser goes: the colour panels of the style
// editor's pages, the record array each one edits, and the panels a click on
// one raises. A line's "Feature Line" page follows the line style.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/foundation/style/JosmRuleRecords.h"

namespace tavra::viewer::styleeditor {

enum class TColorPanel : std::uint8_t {
  AreaCoulFill,
  AreaCoulLabel,
  AreaHaloLabel,
  LineCoulSolid,
  LineCoulPattern,
  LineCoulRef,
  LineCoulFontRef,
  LineCoulName,
  LineHaloName,
  CoulTunnelCasing,
  BridgeColorLineCenter,
  ColorBridge,
  NodeCoulLabel,
  PlaceCoulLabel,
  NodeCoulHalo,
  PlaceCoulHalo,
};

// The line tabs holding colour panels.
enum class TLineColorTab : std::uint8_t { FeatureLine, Reference, Name, Tunnel, Bridge };

using TAreaColors = TZoomTRgbQuad Type_RuleAreaNew::*;
using TLineColors = TZoomTRgbQuad Type_RuleLineNew::*;
using TNodeColors = TZoomTRgbQuad Type_RuleNodeNew::*;

// The area array a lowered panel edits; nothing for a panel of another kind.
std::optional<TAreaColors> AreaColorTarget(TColorPanel lowered) noexcept;
// The line array of the visible tab and lowered panel. On "Feature Line" the
// style decides: solid and transparent lines their colour whatever panel is
// lowered, pattern lines the pattern colour, solid-and-pattern lines the
// lowered one of the two, other styles nothing.
std::optional<TLineColors> LineColorTarget(TLineColorTab tab, TColorPanel lowered,
                                           std::optional<Enum_LineGraphStyle> style) noexcept;
// The node or place array (label or halo colour) of a lowered node panel.
std::optional<TNodeColors> NodeColorTarget(TColorPanel lowered) noexcept;
inline bool IsPlacePanel(TColorPanel p) noexcept {
  return p == TColorPanel::PlaceCoulLabel || p == TColorPanel::PlaceCoulHalo;
}

// The panels a click on `clicked` raises (its siblings).
std::vector<TColorPanel> PanelsRaisedBy(TColorPanel clicked);

// Puts a colour into all 18 zoom entries of an array.
inline void SetAllZooms(TZoomTRgbQuad& colors, const TRgbQuad& c) noexcept {
  colors.fill(c);
}

}  // namespace tavra::viewer::styleeditor
