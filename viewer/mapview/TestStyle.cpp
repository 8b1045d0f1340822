/*
 * Builds a complete map style in memory from two constant tables, one of fills and lines and one
 * of labels. LoadTestStyle empties the style, puts a hidden rule 0 in the area, line and node
 * tables, and adds a rule with its per-zoom values for each style row. AddLabels then writes text
 * settings into those area and line rules and creates the node rules. Finish comes last, because
 * it sorts each table and stores pointers to its elements, which a later insertion could
 * invalidate. The rules point to detail records that the style owns in separate lists.
 */
#include "viewer/mapview/TestStyle.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Numeric.h"
#include "viewer/foundation/style/JosmRules.h"

namespace tavra::viewer {

namespace {

constexpr std::uint8_t kCasingDarkenPct = 30;
constexpr std::int8_t kOutlineDarkenPct = 20;

// Catalogue numbers: areas, then lines.
constexpr TStyleRow kRows[] = {
    {TStyleKind::Area, 25, 0xAAD3DF, 0, 1, 3},                // natural=water
    {TStyleKind::Area, 58, 0xAAD3DF, 0, 1, 5},                // waterway=riverbank
    {TStyleKind::Area, 2, 0xE0DFDF, 0, 1, 10},                // landuse=residential
    {TStyleKind::Area, 486, 0xF2DAD9, 0, 1, 10},              // landuse=commercial
    {TStyleKind::Area, 485, 0xFFD6D1, 0, 1, 10},              // landuse=retail
    {TStyleKind::Area, 39, 0xCDEBB0, 0, 1, 10},               // landuse=grass
    {TStyleKind::Area, 480, 0xC8FACC, 0, 1, 10},              // leisure=park
    {TStyleKind::Area, 477, 0xCDEBB0, 0, 1, 13},              // leisure=garden
    {TStyleKind::Area, 122, 0xADD19E, 0, 1, 8},               // natural=wood
    {TStyleKind::Area, 55, 0xFFF1BA, 0, 1, 10},               // natural=beach
    {TStyleKind::Area, 197, 0xAAE0CB, 0x88B8A8, 1, 13},       // leisure=pitch
    {TStyleKind::Area, 64, 0xEEEEEE, 0, 1, 14},               // amenity=parking
    {TStyleKind::Area, 59, 0xF2EFE9, 0, 1, 13},               // man_made=pier
    {TStyleKind::Area, 92, 0xD9D0C9, 0xC4B6AB, 1, 14},        // building
    {TStyleKind::Line, 106, 0xAAD3DF, 0, 1, 3, false, true},  // natural=coastline
    {TStyleKind::Line, 8, 0xAAD3DF, 0, 4, 8},                 // waterway=river
    {TStyleKind::Line, 21, 0xFA8072, 0, 2, 15},               // highway=steps
    {TStyleKind::Line, 20, 0xFA8072, 0, 1, 14},               // highway=footway
    {TStyleKind::Line, 13, 0xFA8072, 0, 1, 14},               // highway=path
    {TStyleKind::Line, 66, 0xFFFFFF, 0xBBBBBB, 3, 13},        // highway=service
    {TStyleKind::Line, 68, 0xDDDDE8, 0xAAAAAA, 5, 13},        // highway=pedestrian
    {TStyleKind::Line, 67, 0xEDEDED, 0xC4C4C4, 5, 13},        // highway=living_street
    {TStyleKind::Line, 69, 0xFFFFFF, 0xBBBBBB, 6, 12},        // highway=residential
    {TStyleKind::Line, 70, 0xFFFFFF, 0xBBBBBB, 6, 11},        // highway=unclassified
    {TStyleKind::Line, 76, 0xFFFFFF, 0xA0A0A0, 8, 10},        // highway=tertiary
    {TStyleKind::Line, 77, 0xF7FABF, 0xA5A86E, 9, 9},         // highway=secondary
    {TStyleKind::Line, 78, 0xFCD6A4, 0xA88D5F, 10, 7},        // highway=primary
    {TStyleKind::Line, 79, 0xF9B29C, 0xC8826E, 10, 5},        // highway=trunk
    {TStyleKind::Line, 80, 0xE892A2, 0xC06070, 10, 3},        // highway=motorway
    {TStyleKind::Line, 30, 0x707070, 0, 2, 6},                // railway=rail
    {TStyleKind::Line, 102, 0xAC46AC, 0, 2, 3, true},         // admin boundary
};

constexpr std::uint32_t kNameGrey = 0x333333, kPlaceInk = 0x1A1A1A, kWaterBlue = 0x2A5A8A, kParkGreen = 0x2F6B2F;
constexpr std::uint32_t kPoiBrown = 0x734A08, kPeakBrown = 0x6B4A2A, kShieldFill = 0xF8F4E8, kRefInk = 0x222222;
constexpr std::uint8_t kHaloAlpha = 255;
// Up to and including this zoom a line name is drawn 2 smaller: size 10 gives 8 at zoom 14, 10 at
// zoom 15 and 11 from zoom 17. A line row needs a size of at least 2, or the subtraction would
// wrap around in the unsigned byte.
constexpr std::int32_t kSmallNamesZoom = 14;

// A number is unique only within its table: 92 is both the building area and the peak node, which
// cannot clash because area and node rules are kept apart.
constexpr TLabelRow kLabelRows[] = {
    {TLabelKind::Area, 25, 10, 13, kWaterBlue, 13},          // natural=water
    {TLabelKind::Area, 480, 10, 14, kParkGreen, 10},         // leisure=park
    {TLabelKind::Area, 477, 9, 16, kParkGreen, 10},          // leisure=garden
    {TLabelKind::Area, 197, 9, 17, kParkGreen, 10},          // leisure=pitch
    {TLabelKind::Area, 55, 9, 15, kPoiBrown, 13},            // natural=beach
    {TLabelKind::Area, 92, 9, 17, kNameGrey, 10},            // building: never labelled
    {TLabelKind::Line, 8, 10, 13, kWaterBlue, 13},           // waterway=river
    {TLabelKind::Line, 68, 9, 16, kNameGrey, 10},            // highway=pedestrian
    {TLabelKind::Line, 67, 9, 16, kNameGrey, 10},            // highway=living_street
    {TLabelKind::Line, 69, 9, 14, kNameGrey, 10},            // highway=residential
    {TLabelKind::Line, 70, 9, 14, kNameGrey, 10},            // highway=unclassified
    {TLabelKind::Line, 76, 10, 13, kNameGrey, 10, 9, 13},    // highway=tertiary
    {TLabelKind::Line, 77, 10, 13, kNameGrey, 10, 9, 12},    // highway=secondary
    {TLabelKind::Line, 78, 10, 13, kNameGrey, 10, 9, 10},    // highway=primary
    {TLabelKind::Line, 79, 10, 13, kNameGrey, 10, 9, 8},     // highway=trunk
    {TLabelKind::Line, 80, 10, 13, kNameGrey, 10, 9, 6},     // highway=motorway
    {TLabelKind::Place, 152, 14, 4, kPlaceInk, 12},          // capital
    {TLabelKind::Place, 149, 13, 5, kPlaceInk, 12},          // city
    {TLabelKind::Place, 146, 12, 8, kPlaceInk, 12},          // town
    {TLabelKind::Place, 144, 11, 12, kPlaceInk, 15},         // suburb
    {TLabelKind::Place, 140, 11, 11, kPlaceInk, 12},         // village
    {TLabelKind::Place, 142, 10, 14, kPlaceInk, 15},         // neighbourhood
    {TLabelKind::Place, 138, 10, 13, kPlaceInk, 10},         // hamlet
    {TLabelKind::Place, 136, 9, 15, kPlaceInk, 13},          // locality
    {TLabelKind::Node, 92, 9, 12, kPeakBrown, 13, 0, 3, 1},  // natural=peak
    {TLabelKind::Node, 123, 9, 17, kPoiBrown, 10, 0, 3, 2},  // amenity=restaurant
    {TLabelKind::Node, 126, 9, 17, kPoiBrown, 10, 0, 3, 2},  // amenity=cafe
    {TLabelKind::Node, 205, 9, 17, kPoiBrown, 10, 0, 3, 3},  // amenity=pharmacy
    {TLabelKind::Node, 173, 9, 16, kPoiBrown, 10, 0, 3, 1},  // tourism=museum
    {TLabelKind::Node, 95, 9, 17, kPoiBrown, 10, 0, 3, 3},   // tourism=hotel
};

// Splits 0xRRGGBB into blue, green, red order, lowest byte first: 0xAAD3DF becomes DF, D3, AA. The
// fourth byte stays 0, so a colour that needs it sets it afterwards.
TRgbQuad Quad(std::uint32_t rgb) noexcept {
  return TRgbQuad{static_cast<std::uint8_t>(rgb & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                  static_cast<std::uint8_t>((rgb >> 16) & 0xFF), 0};
}

void Finish(TabJosm& table, PtTabJosm& order) {
  // Order numbers follow the rows (the hidden rule 0 first); the tables are searched by number.
  SortJosmByIdx(table);
  // Each rule's Ordre was the table's size just before it was added, so the values run from 0 to
  // size - 1 without gaps and every slot is filled.
  order.assign(table.size(), nullptr);
  // The addresses are taken after the sort, since sorting moves the rules. The water row, added
  // right after the hidden rule, has Ordre 1 and is reached through order[1] wherever its number
  // 25 placed it.
  for (TJosm& rule : table) order[rule.Ordre] = &rule;
}

}  // namespace

// The span views a constant table, so it stays valid for the whole run, and it can be passed to
// LoadTestStyle directly.
std::span<const TStyleRow> TestStyleRows() {
  return kRows;
}

std::span<const TLabelRow> TestLabelRows() {
  return kLabelRows;
}

namespace {

TRgbQuad HaloQuad() noexcept {
  TRgbQuad q = Quad(0xFFFFFF);
  // Quad leaves this byte 0, so the halo's value has to be set after the conversion.
  q.rgbReserved = kHaloAlpha;
  return q;
}

// Larger text from zoom 17.
std::uint8_t LabelSizeAt(std::uint8_t size, std::int32_t zoom) noexcept {
  // Size 0 stays 0 at every zoom; adding 1 to it from zoom 17 would turn an absent text into one
  // of size 1. Size 9 becomes 10 there.
  return static_cast<std::uint8_t>(size == 0 ? 0 : size + (zoom >= 17 ? 1 : 0));
}

// Node and place rows each create a rule of their own, while area and line rows only complete a
// rule that LoadTestStyle has already added. It must therefore run after the style rows and before
// Finish.
void AddLabels(TMapStyle& style) {
  for (const TLabelRow& row : kLabelRows) {
    if (row.Kind == TLabelKind::Node || row.Kind == TLabelKind::Place) {
      auto r = std::make_unique<Type_RuleNodeNew>();
      r->MinZoomSymbol = row.MinZoom;
      r->MinZoomLabel = row.MinZoom;
      r->MaxZoomLabel = kRuleMaxZoom;
      for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
        // The per-zoom arrays start at kRuleMinZoom, so the zoom is shifted to a zero-based index.
        const auto i = static_cast<std::size_t>(z - kRuleMinZoom);
        r->FontSize[i] = LabelSizeAt(row.Size, z);
        r->FontStyle[i] = row.StyleByte;
        r->LabelColor[i] = Quad(row.Colour);
        r->HaloColor[i] = HaloQuad();
        r->ImageIndex[i] = row.Symbol;
      }
      TJosm rule;
      rule.Idx = row.Number;
      rule.IndexAbsolute = row.Number;
      rule.visible = true;
      if (row.Kind == TLabelKind::Place) rule.TypeKVSpecial.Include(TTypeKVSpecial::typenodeplace);
      // A plain copy of the flag set's bits, taken after the last Include; a flag added later
      // would be missing from it.
      rule.ByteTypeKVSpecial = rule.TypeKVSpecial.Bits;
      // Read before the push, the size is the index the rule is about to take. The hidden rule
      // holds 0, so the first label row gets 1.
      rule.Ordre = static_cast<std::uint16_t>(style.NodeRules.size());
      r->Ordre = rule.Ordre;
      // The plain pointer is taken before the record's ownership moves to the style; moving the
      // unique_ptr does not move the record, so the pointer stays good.
      rule.RuleNode = r.get();
      style.NodeRuleRecords.push_back(std::move(r));
      style.NodeRules.push_back(rule);
      continue;
    }
    TabJosm& table = row.Kind == TLabelKind::Area ? style.AreaRules : style.LineRules;
    // A linear search, because the tables are not yet sorted by number at this point.
    const auto rule = std::find_if(table.begin(), table.end(), [&](const TJosm& j) { return j.Idx == row.Number; });
    // The caller may load fewer style rows than the label table covers; a label whose rule was not
    // loaded is skipped.
    if (rule == table.end()) continue;
    for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
      const auto i = static_cast<std::size_t>(z - kRuleMinZoom);
      if (row.Kind == TLabelKind::Area && rule->RuleArea != nullptr) {
        Type_RuleAreaNew& a = *rule->RuleArea;
        a.MinZoomLabel = row.MinZoom;
        a.LabelSize[i] = LabelSizeAt(row.Size, z);
        a.LabelStyle[i] = row.StyleByte;
        a.LabelColor[i] = Quad(row.Colour);
        a.HaloColor[i] = HaloQuad();
      } else if (row.Kind == TLabelKind::Line && rule->RuleLine != nullptr) {
        Type_RuleLineNew& l = *rule->RuleLine;
        l.MinZoomLabel2 = row.MinZoom;
        // Smaller names on the overview zooms, where straight runs are short.
        l.Label2Size[i] = static_cast<std::uint8_t>(LabelSizeAt(row.Size, z) - (z <= kSmallNamesZoom ? 2 : 0));
        l.Label2Style[i] = row.StyleByte;
        l.Label2Color[i] = Quad(row.Colour);
        l.HaloColor[i] = HaloQuad();
        // With no reference size the starting zoom is put one past the last, so no zoom in the
        // rule's range reaches it.
        l.MinZoomLabel = row.RefSize > 0 ? row.RefMinZoom : kRuleMaxZoom + 1;
        // The reference size is copied as it is, without the growth from zoom 17 or the reduction
        // up to zoom 14 that names get.
        l.LabelSize[i] = row.RefSize;
        l.LabelStyle[i] = 2;
        l.FontRefColor[i] = Quad(kRefInk);
        // In a line rule this field takes the shield's fill and the reference's ink goes to
        // FontRefColor, whereas area and node rules keep the text colour in LabelColor.
        l.LabelColor[i] = Quad(kShieldFill);
      }
    }
  }
}

}  // namespace

std::uint8_t TestStyleWidth(const TStyleRow& row, std::int32_t zoom) {
  // Width16 is the width at zoom 16, and it doubles every two zooms: 10 gives 5 at zoom 14, 20 at
  // zoom 18 and 40 at zoom 20.
  const long double w = row.Width16 * std::exp2((zoom - 16) / 2.0L);
  const std::int32_t rounded = platform::RoundEven32(w);
  // The lower limit keeps a line visible on far zooms, where 10 at zoom 6 comes to about 0.3; the
  // upper one keeps the value well inside a byte.
  return static_cast<std::uint8_t>(std::clamp(rounded, 1, 40));
}

void LoadTestStyle(TMapStyle& style, std::span<const TStyleRow> rows) {
  // Clearing first makes a repeated load replace the style; otherwise the rules would pile up and
  // the hidden rule would no longer sit at index 0.
  UnloadTestStyle(style);
  TJosm hidden;
  hidden.Idx = 0;
  hidden.visible = false;
  hidden.Ordre = 0;
  auto hiddenArea = std::make_unique<Type_RuleAreaNew>();
  // A starting zoom beyond the last keeps rule 0 from being filled at any zoom, in addition to its
  // visible flag being off.
  hiddenArea->MinZoomFill = kRuleMaxZoom + 1;
  auto hiddenLine = std::make_unique<Type_RuleLineNew>();
  hiddenLine->MinZoom = kRuleMaxZoom + 1;
  // Separate copies, so that each table's rule 0 points to a record of its own kind.
  TJosm area0 = hidden, line0 = hidden;
  area0.RuleArea = hiddenArea.get();
  line0.RuleLine = hiddenLine.get();
  style.AreaRules.push_back(area0);
  style.LineRules.push_back(line0);
  style.AreaRuleRecords.push_back(std::move(hiddenArea));
  style.LineRuleRecords.push_back(std::move(hiddenLine));
  auto node0 = std::make_unique<Type_RuleNodeNew>();
  TJosm nodeRule = hidden;
  nodeRule.RuleNode = node0.get();
  style.NodeRules.push_back(nodeRule);
  style.NodeRuleRecords.push_back(std::move(node0));

  for (const TStyleRow& row : rows) {
    TJosm rule;
    rule.Idx = row.Number;
    rule.visible = true;
    if (row.Kind == TStyleKind::Area) {
      auto r = std::make_unique<Type_RuleAreaNew>();
      r->MinZoomFill = row.MinZoom;
      for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
        const auto i = static_cast<std::size_t>(z - kRuleMinZoom);
        r->FillColor[i] = Quad(row.Fill);
        // The row's outline colour serves only as a yes or no, with 0 meaning none. The colour
        // itself is not copied: the rule carries a darkening percentage instead.
        r->GraphStyle[i] = row.Outline != 0 ? Enum_AreaGraphStyle::EFillContour : Enum_AreaGraphStyle::EFill;
        r->DarkLight[i] = row.Outline != 0 ? kOutlineDarkenPct : 0;
        // Contours follow the same width formula as lines, so a width of 1 at zoom 16 becomes 2 at
        // zoom 18.
        r->WidthContour[i] = TestStyleWidth(row, z);
      }
      rule.Ordre = static_cast<std::uint16_t>(style.AreaRules.size());
      rule.RuleArea = r.get();
      r->Ordre = rule.Ordre;
      style.AreaRuleRecords.push_back(std::move(r));
      style.AreaRules.push_back(rule);
    } else {
      auto r = std::make_unique<Type_RuleLineNew>();
      r->MinZoom = row.MinZoom;
      r->MinZoomTunnelBridge = row.MinZoom;
      for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
        const auto i = static_cast<std::size_t>(z - kRuleMinZoom);
        r->GraphStyle[i] = Enum_LineGraphStyle::ESolid;
        r->FillColor[i] = Quad(row.Fill);
        r->BridgeColor[i] = Quad(row.Fill);
        r->WidthSize[i] = TestStyleWidth(row, z);
        r->DotWidthSize[i] = r->WidthSize[i];
        // A casing needs a line at least 3 wide, judged on the width just stored for this zoom.
        // Residential roads, 6 at zoom 16, are 3 at zoom 14 and cased, but about 2.1 at zoom 13,
        // rounded to 2, and plain.
        const bool cased = row.Outline != 0 && r->WidthSize[i] >= 3;
        r->SizeCasing[i] = cased ? 1 : 0;
        r->PcCasing[i] = kCasingDarkenPct;
        // Bridges get a casing of 1 at every zoom, even where the line itself is too narrow for
        // one or its row has no outline.
        r->BridgeSizeCasing[i] = 1;
        r->BridgePCCasing[i] = kCasingDarkenPct;
        r->TunnelTypeTransparent[i] = Enum_PcTransparent::tMedium;
      }
      if (row.Boundary) rule.TypeKVSpecial.Include(TTypeKVSpecial::typewayboundary);
      if (row.Coastline) rule.TypeKVSpecial.Include(TTypeKVSpecial::typewayCoastline);
      // Both flags have to be included before this copy of the bits is made.
      rule.ByteTypeKVSpecial = rule.TypeKVSpecial.Bits;
      rule.Ordre = static_cast<std::uint16_t>(style.LineRules.size());
      rule.RuleLine = r.get();
      r->Ordre = rule.Ordre;
      style.LineRuleRecords.push_back(std::move(r));
      style.LineRules.push_back(rule);
    }
  }
  AddLabels(style);
  Finish(style.AreaRules, style.AreaRuleOrder);
  Finish(style.LineRules, style.LineRuleOrder);
  Finish(style.NodeRules, style.NodeRuleOrder);
}

void UnloadTestStyle(TMapStyle& style) {
  // The rules hold plain pointers to the records released here, so the tables are emptied straight
  // after and no rule may be read in between.
  FreeRuleRecords(style);
  style.AreaRules.clear(), style.LineRules.clear(), style.NodeRules.clear();
}

}  // namespace tavra::viewer
