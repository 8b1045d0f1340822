// Where a picked colour goes: the array of each panel, the "Feature Line"
// page following the line style, all zooms at once, and the panels a click raises.
#include "viewer/tools/styleeditor/ColorTargets.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavra::viewer;
using namespace tavra::viewer::styleeditor;

// On the "Feature Line" page the target depends on the line style as well as on the lowered panel;
// on the other pages the panel and the page decide. A target is a pointer to the rule's colour
// array, or nothing when the combination has none.
TEST(ColorTargets, FeatureLineFollowsTheStyle) {
  using S = Enum_LineGraphStyle;
  using P = TColorPanel;
  struct Case {
    std::optional<S> style;
    P lowered;
    std::optional<TLineColors> want;
  };
  // With a plain style the lowered panel doesn't matter: ESolid gives FillColor even for the
  // pattern panel, and EDot gives DotFillColor even for the solid one. The two-part styles go by
  // the panel, and a panel of neither part gives no target.
  const Case cases[] = {
      {S::ESolid, P::LineCoulPattern, &Type_RuleLineNew::FillColor},
      {S::ETransparent, P::LineCoulName, &Type_RuleLineNew::FillColor},
      {S::EDot, P::LineCoulSolid, &Type_RuleLineNew::DotFillColor},
      {S::ESolidDot, P::LineCoulSolid, &Type_RuleLineNew::FillColor},
      {S::ETransparentDot, P::LineCoulPattern, &Type_RuleLineNew::DotFillColor},
      {S::ESolidDot, P::LineCoulRef, std::nullopt},
      {S::ENone, P::LineCoulSolid, std::nullopt},
      {std::nullopt, P::LineCoulSolid, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineColorTarget(TLineColorTab::FeatureLine, c.lowered, c.style), c.want) << static_cast<int>(c.lowered);
  }
  EXPECT_EQ(LineColorTarget(TLineColorTab::Reference, P::LineCoulFontRef, S::ESolid), &Type_RuleLineNew::FontRefColor);
  EXPECT_EQ(LineColorTarget(TLineColorTab::Reference, P::LineCoulRef, S::ESolid), &Type_RuleLineNew::LabelColor);
  EXPECT_EQ(LineColorTarget(TLineColorTab::Name, P::LineHaloName, S::ESolid), &Type_RuleLineNew::HaloColor);
  EXPECT_EQ(LineColorTarget(TLineColorTab::Tunnel, P::CoulTunnelCasing, S::ESolid),
            &Type_RuleLineNew::TunnelCasingColor);
  EXPECT_EQ(LineColorTarget(TLineColorTab::Bridge, P::BridgeColorLineCenter, S::ESolid),
            &Type_RuleLineNew::BridgeColorCenterLine);
  // A panel that belongs to another page has no target here, even though the style is a valid one.
  EXPECT_EQ(LineColorTarget(TLineColorTab::Bridge, P::LineCoulName, S::ESolid), std::nullopt);
  EXPECT_EQ(AreaColorTarget(P::AreaHaloLabel), &Type_RuleAreaNew::HaloColor);
  EXPECT_EQ(AreaColorTarget(P::AreaCoulLabel), &Type_RuleAreaNew::LabelColor);
  EXPECT_EQ(NodeColorTarget(P::PlaceCoulHalo), &Type_RuleNodeNew::HaloColor);
  EXPECT_TRUE(IsPlacePanel(P::PlaceCoulLabel));
  EXPECT_FALSE(IsPlacePanel(P::NodeCoulLabel));
}

TEST(ColorTargets, AllZoomsAndRaisedPanels) {
  Type_RuleAreaNew r;
  // The label array gets its own colour first, so that a store into the wrong array would show.
  r.LabelColor.fill(TRgbQuad{1, 2, 3, 0});
  const TRgbQuad c{9, 8, 7, 6};
  // The inner star takes the member pointer out of the optional, which must hold one, and the
  // outer operator applies it to this rule.
  SetAllZooms(r.*(*AreaColorTarget(TColorPanel::AreaCoulFill)), c);
  EXPECT_TRUE(std::all_of(r.FillColor.begin(), r.FillColor.end(), [&](const TRgbQuad& q) { return q == c; }));
  EXPECT_EQ(r.LabelColor[5], (TRgbQuad{1, 2, 3, 0})) << "the label colour panel keeps the label colour";

  using P = TColorPanel;
  EXPECT_EQ(PanelsRaisedBy(P::AreaHaloLabel), (std::vector<P>{P::AreaCoulFill, P::AreaCoulLabel}));
  const auto solid = PanelsRaisedBy(P::LineCoulSolid);
  // There are nine line panels: without itself and the reference text, seven remain. The reference
  // panel below raises all eight others.
  EXPECT_EQ(solid.size(), 7u) << "all other line panels but the reference text";
  EXPECT_EQ(std::count(solid.begin(), solid.end(), P::LineCoulFontRef), 0);
  const auto ref = PanelsRaisedBy(P::LineCoulRef);
  EXPECT_EQ(ref.size(), 8u);
  EXPECT_EQ(std::count(ref.begin(), ref.end(), P::LineCoulFontRef), 1);
  // Vectors compare element by element, so the order of the raised panels counts too.
  EXPECT_EQ(PanelsRaisedBy(P::PlaceCoulHalo), (std::vector<P>{P::NodeCoulHalo, P::NodeCoulLabel, P::PlaceCoulLabel}));
}
