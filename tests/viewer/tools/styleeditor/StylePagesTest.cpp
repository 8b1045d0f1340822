// The style editor's pages without a window: the edge cases of the area, line,
// node and place tables, the enabling rules, range keeping and width limits,
// and the stores that must keep what no control can show.
#include "viewer/tools/styleeditor/StylePages.h"

#include <gtest/gtest.h>

using namespace tavra::viewer;
using namespace tavra::viewer::styleeditor;

namespace {

// Checks the plain data side of the editor pages. A load function copies one zoom's slot of a rule
// record into a struct of control values, the test changes those values as a user would, and the
// matching store function writes them back into the same record. Storing needs the old record as
// well as the values, because a selection of -1 or a field without a control may leave the stored
// value in place. Range keeping, width capping and enabling work on the loaded values alone, while
// the population thresholds go straight from text into the record.
constexpr std::int32_t kZ = 12;
// Rule arrays hold one element per zoom starting at kRuleMinZoom, which is 3, so zoom 12 is
// element 12 - 3 = 9.
constexpr std::size_t kSlot = kZ - kRuleMinZoom;

// Fills the per-zoom arrays evenly, so a store that strays into another zoom shows up as a
// difference from its neighbours.
Type_RuleAreaNew SampleArea() {
  Type_RuleAreaNew r;
  r.MinZoomFill = 10;
  r.MinZoomLabel = 14;
  r.GraphStyle.fill(Enum_AreaGraphStyle::EHash);
  r.PatternUint32.fill(0x88442211u);  // 136, 68, 34, 17
  r.WidthContour.fill(2);
  r.DarkLight.fill(30);
  r.LabelSize.fill(11);
  r.LabelStyle.fill(23);
  r.FillColor.fill(TRgbQuad{10, 20, 30, 0});
  return r;
}

}  // namespace

TEST(AreaPage, PatternCellsLoadStoreAndToggle) {
  Type_RuleAreaNew r = SampleArea();
  const Type_RuleAreaNew before = r;
  TAreaValues v = LoadArea(r, kZ);
  // The code is split into bytes from the highest down: 0x88, 0x44, 0x22, 0x11 become 136, 68, 34,
  // 17.
  EXPECT_EQ(v.Pattern, (std::array<std::int32_t, 4>{136, 68, 34, 17}));
  std::vector<int> black;
  for (int cell = 0; cell < 32; ++cell)
    if (PatternCellSet(v.Pattern, cell)) black.push_back(cell);
  // Cells run eight to a byte with the highest bit first. 136 is 10001000, giving cells 0 and 4;
  // 68 is 01000100, giving 8 + 1 = 9 and 8 + 5 = 13, and so on to 31.
  EXPECT_EQ(black, (std::vector<int>{0, 4, 9, 13, 18, 22, 27, 31}));
  StoreArea(v, r, kZ);
  EXPECT_EQ(r, before) << "storing without a change writes the same record";
  TogglePatternCell(v.Pattern, 0);  // black to white
  TogglePatternCell(v.Pattern, 1);  // white to black
  StoreArea(v, r, kZ);
  // Clearing bit 7 and setting bit 6 of the first byte turns 10001000 into 01001000, so 0x88
  // becomes 0x48 and the other three bytes stay.
  EXPECT_EQ(r.PatternUint32[kSlot], 0x48442211u);
  EXPECT_EQ(r.PatternUint32[kSlot + 1], 0x88442211u) << "other zooms untouched";
}

// Loading raises a contour width of 0 to 1, and storing then writes that 1 even though nobody
// touched the control. The fill's fourth byte goes the other way: the record's own value survives
// whatever the control values carry.
TEST(AreaPage, StoredValuesTheControlsNormalise) {
  Type_RuleAreaNew r = SampleArea();
  r.WidthContour[kSlot] = 0;
  r.FillColor[kSlot].rgbReserved = 1;
  TAreaValues v = LoadArea(r, kZ);
  EXPECT_EQ(v.WidthContour, 1) << "the spin edit's minimum";
  // A label style byte is ten times the halo plus the item number counted from 1. 23 is therefore
  // halo 2 and style 3, which is item 2 in the zero-based list.
  EXPECT_EQ(v.LabelStyleItem, 2) << "23: Italic";
  EXPECT_EQ(v.LabelHalo, 2);
  v.Fill.rgbReserved = 200;  // whatever blend the colour dialog shows
  v.LabelStyleItem = 1;      // Bold
  v.LabelHalo = 0;
  StoreArea(v, r, kZ);
  EXPECT_EQ(r.WidthContour[kSlot], 1);
  EXPECT_EQ(r.FillColor[kSlot].rgbReserved, 1);
  // Item 1 with halo 0 encodes as 0 * 10 + 1 + 1 = 2.
  EXPECT_EQ(r.LabelStyle[kSlot], 2);
}

TEST(AreaPage, StyleItemsAndEnabling) {
  using E = TEnable;
  // Unchanged differs from Disabled: the page leaves the control in whatever state the previous
  // selection gave it.
  struct Case {
    std::int32_t item;
    TEnable pattern, contour, symbol;
  };
  const Case cases[] = {{0, E::Disabled, E::Disabled, E::Disabled},    {1, E::Disabled, E::Enabled, E::Disabled},
                        {4, E::Disabled, E::Enabled, E::Disabled},     {2, E::Enabled, E::Disabled, E::Disabled},
                        {3, E::Disabled, E::Disabled, E::Enabled},     {5, E::Disabled, E::Disabled, E::Enabled},
                        {6, E::Unchanged, E::Unchanged, E::Unchanged}, {7, E::Unchanged, E::Unchanged, E::Unchanged},
                        {8, E::Unchanged, E::Unchanged, E::Unchanged}, {-1, E::Unchanged, E::Unchanged, E::Unchanged}};
  for (const Case& c : cases) {
    const TAreaEnabling e = AreaEnabling(c.item);
    EXPECT_EQ(e.Pattern, c.pattern) << c.item;
    EXPECT_EQ(e.Contour, c.contour) << c.item;
    EXPECT_EQ(e.Symbol, c.symbol) << c.item;
  }
  EXPECT_STREQ(AreaContourCaption(7), "Contour % Blend");
  EXPECT_STREQ(AreaContourCaption(1), "Contour % Dark");

  // The empty ninth item and no selection are no drawing style: the stored one stays.
  for (const std::int32_t item : {8, -1}) {
    Type_RuleAreaNew r = SampleArea();
    TAreaValues v = LoadArea(r, kZ);
    v.StyleItem = item;
    StoreArea(v, r, kZ);
    EXPECT_EQ(r.GraphStyle[kSlot], Enum_AreaGraphStyle::EHash) << item;
  }
}

TEST(AreaPage, AnActiveZoomOutsideTheRuleZoomsIsClamped) {
  EXPECT_EQ(EditorZoom(2), 3);
  EXPECT_EQ(EditorZoom(0), 3);
  EXPECT_EQ(EditorZoom(23), 20);
  Type_RuleAreaNew r = SampleArea();
  // Different sizes in the first and last elements show which end of the array a clamped zoom
  // reads.
  r.LabelSize[0] = 5;
  r.LabelSize[17] = 19;
  EXPECT_EQ(LoadArea(r, 1).LabelSize, 5);
  EXPECT_EQ(LoadArea(r, 24).LabelSize, 19);
  // Zoom 30 must clamp to 20 on both the load and the store. Taken as it is, it would index
  // element 27, while the last zoom's element is 20 - 3 = 17.
  TAreaValues v = LoadArea(r, 30);
  v.LabelSize = 7;
  StoreArea(v, r, 30);
  EXPECT_EQ(r.LabelSize[17], 7);
}

namespace {

Type_RuleLineNew SampleLine(Enum_LineGraphStyle style) {
  Type_RuleLineNew r;
  r.MinZoom = 8;
  r.MinZoomLabel = 10;
  r.MinZoomLabel2 = 12;
  r.GraphStyle.fill(style);
  r.WidthSize.fill(5);
  r.DotWidthSize.fill(3);
  r.PcCasing.fill(20);
  r.SizeCasing.fill(1);
  r.PatternUint64.fill(0x04020402u);
  r.Uint64Usablesur8Bytes.fill(12);
  r.LabelSize.fill(9);
  r.LabelStyle.fill(2);
  r.Label2Size.fill(10);
  r.Label2Style.fill(12);
  r.BrushDot.fill(Enum_Brush::tround);
  r.BridgeWidthCenterLine.fill(1);
  r.TunnelCasingPatternUint64.fill(0x03030303u);
  // Runs last, once both dash codes are set. StoreLine writes the pattern pointer along with the
  // code, and the unchanged-record check further down compares whole records.
  BuildLineRulePatterns(r);
  return r;
}

}  // namespace

TEST(LinePage, StyleListsOfOrdinaryAndBoundaryLines) {
  const TLineRuleKind ordinary{};
  // The first flag marks a boundary line, which has its own shorter style list. The same item
  // number therefore means different styles for the two kinds, and load and store must be given
  // the same kind.
  const TLineRuleKind boundary{true, false, false};
  // A boundary line stored solid shows no style; storing then gives ENone.
  Type_RuleLineNew b = SampleLine(Enum_LineGraphStyle::ESolid);
  TLineValues v = LoadLine(b, kZ, boundary);
  EXPECT_EQ(v.StyleItem, -1);
  StoreLine(v, b, kZ, boundary);
  EXPECT_EQ(b.GraphStyle[kSlot], Enum_LineGraphStyle::ENone);
  struct Case {
    Enum_LineGraphStyle style;
    std::int32_t item;
  };
  for (const Case c : {Case{Enum_LineGraphStyle::EDot, 0}, Case{Enum_LineGraphStyle::ETransparent, 1},
                       Case{Enum_LineGraphStyle::ETransparentDot, 2}, Case{Enum_LineGraphStyle::ENone, 3}}) {
    EXPECT_EQ(LineStyleItem(c.style, true), c.item);
    EXPECT_EQ(LineStyleOfItem(c.item, true), c.style);
  }
  // An ordinary line stored with a style its list lacks keeps it.
  for (const auto style : {Enum_LineGraphStyle::ENone, Enum_LineGraphStyle::ETestLine}) {
    Type_RuleLineNew r = SampleLine(style);
    TLineValues o = LoadLine(r, kZ, ordinary);
    // The item is -1 here just as for the solid boundary line, but the outcome of storing differs:
    // the ordinary line keeps its style where the boundary line falls back to ENone.
    EXPECT_EQ(o.StyleItem, -1);
    StoreLine(o, r, kZ, ordinary);
    EXPECT_EQ(r.GraphStyle[kSlot], style);
  }
  Type_RuleLineNew r = SampleLine(Enum_LineGraphStyle::ESolidDot);
  const Type_RuleLineNew before = r;
  StoreLine(LoadLine(r, kZ, ordinary), r, kZ, ordinary);
  EXPECT_EQ(r, before);
}

TEST(LinePage, RangeKeepingAndWidthLimits) {
  TLineValues v = LoadLine(SampleLine(Enum_LineGraphStyle::ESolidDot), kZ, {});
  v.Pattern = {0, 0, 0, 0};
  v.TunnelPattern = {0, 0, 0, 0};
  v.WidthSolid = 31;
  v.CasingPercent = 140;
  KeepLineRanges(v);
  // An all-zero dash pattern is not allowed, so the last of the four values is raised to 1. The
  // tunnel pattern follows the same rule.
  EXPECT_EQ(v.Pattern, (std::array<std::int32_t, 4>{0, 0, 0, 1}));
  EXPECT_EQ(v.TunnelPattern, (std::array<std::int32_t, 4>{0, 0, 0, 1}));
  EXPECT_EQ(v.WidthSolid, 30);
  EXPECT_EQ(v.CasingPercent, 100);

  // Maximum 6: a solid width of 9 stores 6; with "S + P" a dot width of 8 drops to it too.
  v.WidthSolid = 9;
  v.WidthDot = 8;
  // The result tells whether a width was lowered, which is what decides on a message to the user.
  // The values are changed in place, so a second call with the same limit returns false.
  EXPECT_TRUE(CapLineWidths(v, Enum_LineGraphStyle::ESolidDot, 6, {}));
  EXPECT_EQ(v.WidthSolid, 6);
  EXPECT_EQ(v.WidthDot, 6);
  EXPECT_FALSE(CapLineWidths(v, Enum_LineGraphStyle::ESolidDot, 6, {})) << "nothing more to lower: no second message";
  // Pattern only: the dot width is held to the limit, not to the solid width.
  v.WidthSolid = 2;
  v.WidthDot = 5;
  EXPECT_FALSE(CapLineWidths(v, Enum_LineGraphStyle::EDot, 6, {}));
  EXPECT_EQ(v.WidthDot, 5);
  v.WidthDot = 8;
  EXPECT_TRUE(CapLineWidths(v, Enum_LineGraphStyle::EDot, 6, {}));
  EXPECT_EQ(v.WidthDot, 6);
  // The two fixed-brush rules never have their dot width lowered.
  v.WidthDot = 12;
  EXPECT_FALSE(CapLineWidths(v, Enum_LineGraphStyle::EDot, 6, LineRuleKind(false, 14, "x")));
  EXPECT_EQ(v.WidthDot, 12);

  struct Neighbour {
    std::uint16_t idx, ordre;
    bool limited;
  };
  // Both conditions must hold. Ordre 140 and 151 are accepted, while 139 and 152 just outside are
  // refused. Index 94 and 106 are refused although ordre 145 is inside the span, so the accepted
  // indexes have a gap between 105 and 107.
  for (const Neighbour n : {Neighbour{95, 140, true}, Neighbour{105, 151, true}, Neighbour{107, 145, true},
                            Neighbour{188, 150, true}, Neighbour{106, 145, false}, Neighbour{100, 139, false},
                            Neighbour{100, 152, false}, Neighbour{94, 145, false}}) {
    EXPECT_EQ(HasNeighbourWidthLimit(n.idx, n.ordre), n.limited) << n.idx << " " << n.ordre;
  }
  EXPECT_EQ(NeighbourWidthMessage("highway_primary"), "Width greater than width of highway_primary");
}

TEST(LinePage, WaterwaysSpecialRulesAndEnabling) {
  // Opening a river clears its casing at the active zoom whatever its style.
  Type_RuleLineNew river = SampleLine(Enum_LineGraphStyle::EDot);
  const TLineRuleKind riverKind = LineRuleKind(false, 60, "river");
  ApplyWaterwayRule(river, kZ, riverKind);
  EXPECT_EQ(river.PcCasing[kSlot], 0);
  EXPECT_EQ(river.SizeCasing[kSlot], 0);
  // Only the active zoom is cleared; the next one keeps its casing of 20 percent.
  EXPECT_EQ(river.PcCasing[kSlot + 1], 20);
  EXPECT_TRUE(LineRuleKind(false, 60, "stream").Waterway);
  EXPECT_FALSE(LineRuleKind(false, 60, "canal").Waterway);

  TLineValues v = LoadLine(SampleLine(Enum_LineGraphStyle::ESolid), kZ, {});
  // The same solid style gives a disabled casing for a river and an enabled one for an ordinary
  // line, so the rule kind overrides the style.
  EXPECT_EQ(LineEnabling(v, riverKind).Casing, TEnable::Disabled);
  EXPECT_EQ(LineEnabling(v, {}).Casing, TEnable::Enabled);
  EXPECT_STREQ(LineEnabling(v, {}).CasingCaption, "   Casing   ");
  v.StyleItem = 3;  // Transparent
  EXPECT_EQ(LineEnabling(v, {}).ShowCasing, false);
  EXPECT_STREQ(LineEnabling(v, {}).CasingCaption, "Transparent");
  // A dot width of 3 disables the brush choice; 4 enables it.
  v.StyleItem = 1;
  v.WidthDot = 3;
  EXPECT_EQ(LineEnabling(v, {}).Brush, TEnable::Disabled);
  v.WidthDot = 4;
  EXPECT_EQ(LineEnabling(v, {}).Brush, TEnable::Enabled);
  EXPECT_EQ(LineEnabling(v, {}).Solid, TEnable::Disabled);
  v.StyleItem = -1;
  // With no style selected, the solid controls keep their state instead of being disabled.
  EXPECT_EQ(LineEnabling(v, {}).Solid, TEnable::Unchanged);

  // Index 14 and 15: "Square" shown, the brush kept, the first dashes disabled.
  const TLineRuleKind fixed = LineRuleKind(false, 15, "x");
  Type_RuleLineNew r = SampleLine(Enum_LineGraphStyle::EDot);
  TLineValues f = LoadLine(r, kZ, fixed);
  // The sample stores the round brush, so the item 0 shown comes from the rule kind and not from
  // the record.
  EXPECT_EQ(f.BrushItem, 0);
  f.BrushItem = 1;
  StoreLine(f, r, kZ, fixed);
  EXPECT_EQ(r.BrushDot[kSlot], Enum_Brush::tround);
  // A dot width of 9 is well above the 4 that enables the brush choice for ordinary lines, so the
  // disabled state can only come from the fixed kind.
  f.WidthDot = 9;
  EXPECT_EQ(LineEnabling(f, fixed).Brush, TEnable::Disabled);
  EXPECT_EQ(LineEnabling(f, fixed).FirstDashes, TEnable::Disabled);
  EXPECT_EQ(LineEnabling(f, {}).FirstDashes, TEnable::Enabled);

  // A reference style of 25 shows SemiBold and is stored back as 5.
  Type_RuleLineNew ref = SampleLine(Enum_LineGraphStyle::ESolid);
  ref.LabelStyle[kSlot] = 25;
  TLineValues rv = LoadLine(ref, kZ, {});
  // 25 is halo 2 and style 5, hence item 5 - 1 = 4. Reference labels store just item + 1, so the
  // halo's tens are lost.
  EXPECT_EQ(rv.RefStyleItem, 4);
  StoreLine(rv, ref, kZ, {});
  EXPECT_EQ(ref.LabelStyle[kSlot], 5);
  // The dash code and its shared pattern are stored together.
  rv.Pattern = {6, 2, 1, 2};
  StoreLine(rv, ref, kZ, {});
  EXPECT_EQ(ref.PatternUint64[kSlot], 0x06020102u);
  // PatternBits holds pointers, so this equality relies on GetPatternBits returning the same
  // object for the same code. Were the code stored alone, the pointer would still refer to the old
  // dashes.
  EXPECT_EQ(ref.PatternBits[kSlot], GetPatternBits(0x06020102u));
}

TEST(NodePage, LabelStyleSymbolZoomAndPlaceClasses) {
  Type_RuleNodeNew n;
  n.MinZoomSymbol = 21;
  n.FontStyle.fill(31);  // Normal, halo 3
  n.FontSize.fill(9);
  TNodeValues v = LoadNode(n, kZ);
  // The highest zoom is 20, so 21 stands for a symbol that no zoom reaches and must not be clamped
  // on load or store.
  EXPECT_EQ(v.MinZoomSymbol, 21) << "one more than the highest zoom is accepted";
  EXPECT_EQ(v.StyleItem, 0);
  EXPECT_EQ(v.Halo, 3);
  v.StyleItem = 5;
  v.Halo = 1;
  StoreNode(v, n, kZ);
  // Item 5 with halo 1 encodes as 1 * 10 + 5 + 1 = 16.
  EXPECT_EQ(n.FontStyle[kSlot], 16);
  EXPECT_EQ(n.MinZoomSymbol, 21);
  // An undecodable style byte shows no item and keeps its style part.
  n.FontStyle[kSlot] = 8;
  v = LoadNode(n, kZ);
  EXPECT_EQ(v.StyleItem, -1);
  StoreNode(v, n, kZ);
  // With no item to encode, the store takes the style part from the old byte, 8, and adds the halo
  // of 0.
  EXPECT_EQ(n.FontStyle[kSlot], 8);

  Type_RuleNodePlaceNew p;
  p.FontStyle.fill(2);
  p.FontSize.fill(10);
  // A reference, so the checks after each store see the record's own classes at this zoom.
  auto& classes = p.Pop[kSlot];
  for (std::size_t c = 0; c < 4; ++c) {
    classes[c].Size = static_cast<std::uint8_t>(8 + c);
    classes[c].FontStyle = static_cast<std::uint8_t>(1 + c);
    classes[c].FontColor = TRgbQuad{static_cast<std::uint8_t>(c), 0, 0, 0};
  }
  // The second flag switches population classes on and the last number selects the class. Class 2
  // was given size 8 + 2 = 10, style 1 + 2 = 3 (item 2) and blue 2.
  const TPlacePage perClass{true, true, 2};
  TNodeValues pv = LoadPlace(p, kZ, perClass);
  EXPECT_EQ(pv.ClassSize, 10);
  EXPECT_EQ(pv.StyleItem, 2);
  EXPECT_EQ(pv.Label.rgbBlue, 2);
  pv.StyleItem = 0;
  pv.ClassSize = 25;
  StorePlace(pv, p, kZ, perClass);
  EXPECT_EQ(classes[2].FontStyle, 1);
  EXPECT_EQ(classes[2].Size, 25);
  EXPECT_EQ(p.FontStyle[kSlot], 2) << "per-class settings leave the zoom's style";
  // Without population classes a style change goes to FontStyle[z], not the classes.
  const TPlacePage single{true, false, 2};
  TNodeValues sv = LoadPlace(p, kZ, single);
  EXPECT_EQ(sv.StyleItem, 1);
  sv.StyleItem = 3;
  StorePlace(sv, p, kZ, single);
  EXPECT_EQ(p.FontStyle[kSlot], 4);
  EXPECT_EQ(classes[2].FontStyle, 1);
}

TEST(NodePage, PopulationThresholds) {
  EXPECT_EQ(FormatThreshold(1234567), "1.234.567");
  EXPECT_EQ(FormatThreshold(0), "0");
  // Dots are dropped as thousands separators, and empty text counts as 0.
  EXPECT_EQ(ParseThreshold("1.234.567"), 1234567u);
  EXPECT_EQ(ParseThreshold(""), 0u);
  EXPECT_EQ(ParseThreshold("18.446.744.073.709.551.615"), UINT64_MAX);
  EXPECT_EQ(ParseThreshold("18.446.744.073.709.551.616"), std::nullopt) << "beyond 64 bits";
  EXPECT_EQ(ParseThreshold("12a"), std::nullopt);

  Type_RuleNodePlaceNew p;
  // Restores ascending thresholds before each case, since an accepted one changes the record.
  // Classes 2 and 3 start equal because class 3 has no threshold of its own to edit.
  const auto reset = [&] {
    auto& c = p.Pop[kSlot];
    c[0].Pop = 1000;
    c[1].Pop = 10000;
    c[2].Pop = 100000;
    c[3].Pop = 100000;
  };
  struct Case {
    std::int32_t row;
    const char* text;
    bool valid;
  };
  // A threshold must stay between its neighbours and within 2 billion. Row 2 refuses 5.000 because
  // class 1 holds 10.000, row 0 refuses 20.000 for the same neighbour, and row 2 accepts exactly 2
  // billion. Text beyond 64 bits and row 3 are refused outright.
  const Case cases[] = {
      {2, "5.000", false},
      {1, "3.000.000.000", false},
      {2, "3.000.000.000", false},
      {0, "5.000", true},
      {0, "20.000", false},
      {1, "50.000", true},
      {2, "2.000.000.000", true},
      {2, "99.999.999.999.999.999.999", false},
      {0, "", true},
      {3, "5", false},
  };
  for (const Case& c : cases) {
    reset();
    // Copies the thresholds of every zoom, so a refused text that altered any other zoom would be
    // caught too.
    const auto before = p.Pop;
    EXPECT_EQ(StorePopulationThreshold(p, kZ, c.row, c.text), c.valid) << c.row << " " << c.text;
    if (!c.valid) {
      EXPECT_EQ(p.Pop, before) << "a refused threshold changes nothing";
    }
  }
  reset();
  ASSERT_TRUE(StorePopulationThreshold(p, kZ, 2, "150.000"));
  EXPECT_EQ(p.Pop[kSlot][3].Pop, 150000u) << "class 3 follows class 2";
  EXPECT_STREQ(kThresholdWarning, "Wrong order or > 2 billion !");
}
