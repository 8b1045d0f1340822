/*
 * Maps a colour panel to the record array it edits, and a clicked panel to the ones that must come
 * up. The target functions return a pointer to a member, not a colour: the caller applies it to
 * its own record and then picks the zoom entry or fills them all. Nothing is returned when the
 * panel does not belong to the page asked about, and the caller must then write nothing. No state
 * is kept here, so which panel is lowered is always passed in.
 */
#include "viewer/tools/styleeditor/ColorTargets.h"

namespace tavra::viewer::styleeditor {

namespace {

// PanelsRaisedBy returns line panels in this order, and a line panel left out of the list would
// neither be raised by the others nor raise any.
constexpr TColorPanel kLinePanels[] = {
    TColorPanel::LineCoulSolid,    TColorPanel::LineCoulPattern,       TColorPanel::LineCoulRef,
    TColorPanel::LineCoulFontRef,  TColorPanel::LineCoulName,          TColorPanel::LineHaloName,
    TColorPanel::CoulTunnelCasing, TColorPanel::BridgeColorLineCenter, TColorPanel::ColorBridge};

bool IsLinePanel(TColorPanel p) noexcept {
  for (const TColorPanel l : kLinePanels)
    if (l == p) return true;
  return false;
}

}  // namespace

std::optional<TAreaColors> AreaColorTarget(TColorPanel lowered) noexcept {
  switch (lowered) {
    case TColorPanel::AreaCoulFill:
      return &Type_RuleAreaNew::FillColor;
    case TColorPanel::AreaCoulLabel:
      return &Type_RuleAreaNew::LabelColor;
    case TColorPanel::AreaHaloLabel:
      return &Type_RuleAreaNew::HaloColor;
    default:
      return std::nullopt;
  }
}

std::optional<TLineColors> LineColorTarget(TLineColorTab tab, TColorPanel lowered,
                                           std::optional<Enum_LineGraphStyle> style) noexcept {
  using S = Enum_LineGraphStyle;
  switch (tab) {
    case TLineColorTab::FeatureLine:
      // Only this tab needs the style; the other tabs ignore it and go by the panel alone.
      if (!style) return std::nullopt;
      switch (*style) {
        case S::ESolid:
        case S::ETransparent:
          // The lowered panel is not looked at, because such a line has a single colour to edit.
          return &Type_RuleLineNew::FillColor;
        case S::EDot:
          return &Type_RuleLineNew::DotFillColor;
        case S::ESolidDot:
        case S::ETransparentDot:
          // With two colours in play the panel has to decide, and any third panel gives nothing.
          if (lowered == TColorPanel::LineCoulSolid) return &Type_RuleLineNew::FillColor;
          if (lowered == TColorPanel::LineCoulPattern) return &Type_RuleLineNew::DotFillColor;
          return std::nullopt;
        default:
          return std::nullopt;
      }
    case TLineColorTab::Reference:
      if (lowered == TColorPanel::LineCoulRef) return &Type_RuleLineNew::LabelColor;
      if (lowered == TColorPanel::LineCoulFontRef) return &Type_RuleLineNew::FontRefColor;
      return std::nullopt;
    case TLineColorTab::Name:
      if (lowered == TColorPanel::LineCoulName) return &Type_RuleLineNew::Label2Color;
      if (lowered == TColorPanel::LineHaloName) return &Type_RuleLineNew::HaloColor;
      return std::nullopt;
    case TLineColorTab::Tunnel:
      if (lowered == TColorPanel::CoulTunnelCasing) return &Type_RuleLineNew::TunnelCasingColor;
      return std::nullopt;
    case TLineColorTab::Bridge:
      if (lowered == TColorPanel::BridgeColorLineCenter) return &Type_RuleLineNew::BridgeColorCenterLine;
      if (lowered == TColorPanel::ColorBridge) return &Type_RuleLineNew::BridgeColor;
      return std::nullopt;
  }
  // Each tab has returned by now; this serves a value outside the enumeration.
  return std::nullopt;
}

std::optional<TNodeColors> NodeColorTarget(TColorPanel lowered) noexcept {
  switch (lowered) {
    case TColorPanel::NodeCoulLabel:
    case TColorPanel::PlaceCoulLabel:
      // Node and place panels share one array name, so IsPlacePanel is what tells a caller which
      // kind was lowered.
      return &Type_RuleNodeNew::LabelColor;
    case TColorPanel::NodeCoulHalo:
    case TColorPanel::PlaceCoulHalo:
      return &Type_RuleNodeNew::HaloColor;
    default:
      return std::nullopt;
  }
}

std::vector<TColorPanel> PanelsRaisedBy(TColorPanel clicked) {
  using P = TColorPanel;
  switch (clicked) {
    case P::AreaCoulFill:
      return {P::AreaCoulLabel, P::AreaHaloLabel};
    case P::AreaCoulLabel:
      return {P::AreaCoulFill, P::AreaHaloLabel};
    case P::AreaHaloLabel:
      return {P::AreaCoulFill, P::AreaCoulLabel};
    case P::NodeCoulLabel:
      return {P::PlaceCoulLabel, P::NodeCoulHalo, P::PlaceCoulHalo};
    case P::PlaceCoulLabel:
      return {P::NodeCoulLabel, P::NodeCoulHalo, P::PlaceCoulHalo};
    case P::NodeCoulHalo:
      return {P::PlaceCoulHalo, P::NodeCoulLabel, P::PlaceCoulLabel};
    case P::PlaceCoulHalo:
      return {P::NodeCoulHalo, P::NodeCoulLabel, P::PlaceCoulLabel};
    default:
      break;
  }
  // Unlike the area and node groups, line panels are computed from the list instead of written
  // out.
  if (!IsLinePanel(clicked)) return {};
  // The reference panels raise every other line panel; the others all but the
  // reference text panel.
  const bool reference = clicked == P::LineCoulRef || clicked == P::LineCoulFontRef;
  std::vector<TColorPanel> out;
  for (const TColorPanel p : kLinePanels) {
    // A click on LineCoulRef thus returns eight panels, and one on LineCoulSolid seven, without
    // itself and LineCoulFontRef.
    if (p == clicked || (!reference && p == P::LineCoulFontRef)) continue;
    out.push_back(p);
  }
  return out;
}

}  // namespace tavra::viewer::styleeditor
