/*
 * Moves style rules between their stored records and the plain values shown on the editor's area,
 * line, node and place pages. A Load function reads one zoom's entries and limits them to the
 * ranges of the controls; the matching Store function limits them again and writes them back to
 * the same zoom. A list item of -1 means that the record holds something the list cannot show, and
 * most Store steps then keep the stored value. Fields without a zoom index belong to the whole
 * rule, so storing them at one zoom changes them for all. The remaining functions decide which
 * controls are enabled, cap line widths and check population thresholds.
 */
#include "viewer/tools/styleeditor/StylePages.h"

#include <algorithm>
#include <limits>

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/style/UnitTBits.h"

namespace tavra::viewer::styleeditor {

namespace {

constexpr std::int32_t kZoomLow = kRuleMinZoom;
constexpr std::int32_t kZoomHigh = kRuleMaxZoom;
constexpr std::int32_t kDashMax = 40;

std::uint8_t Byte(std::int32_t v) noexcept {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// The spin edit's value of a stored number.
std::int32_t Spin(std::int64_t stored, std::int32_t low, std::int32_t high) noexcept {
  return KeepInRange(stored, low, high);
}

std::array<std::int32_t, 4> DashBytes(std::uint64_t code) noexcept {
  std::array<std::int32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    // The first dash sits in bits 24 to 31 and the fourth in the low byte, so 0x0A050A05 reads as
    // 10, 5, 10, 5. A byte above 40 is shown as 40.
    out[i] = Spin(static_cast<std::int64_t>((code >> (8 * (3 - i))) & 0xFF), 0, kDashMax);
  }
  return out;
}

// A three-item list of transparency levels shows tLight to theavy.
std::int32_t TransparencyItem(Enum_PcTransparent t) noexcept {
  const auto v = static_cast<std::int32_t>(t);
  // A level past the third gives -1, no selection, and StoreLine then leaves the stored level
  // alone.
  return v < 3 ? v : -1;
}

}  // namespace

std::int32_t EditorZoom(std::int32_t activeZoom) noexcept {
  // Brings the map's zoom into the range the rules have entries for, before it is used to pick a
  // slot.
  return std::clamp(activeZoom, kZoomLow, kZoomHigh);
}

std::int32_t KeepInRange(std::int64_t value, std::int32_t low, std::int32_t high) noexcept {
  // Equal bounds mean no limit, as in a spin edit whose minimum and maximum are the same. The
  // value is then only kept within 32 bits.
  if (low == high) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, low, high));
}

std::int32_t LabelStyleItem(std::uint8_t byte) noexcept {
  // The units digit holds the style counted from 1 and the tens digit the halo, as LabelStyleByte
  // writes them. 23 is item 2 with halo 2; 20 has no style and gives -1.
  const std::int32_t item = byte % 10 - 1;
  return item < kFontStyleCount ? item : -1;
}

std::uint8_t LabelStyleByte(std::int32_t item, std::int32_t halo, std::uint8_t stored) noexcept {
  // Without a valid item the style digit of the stored byte survives while the halo still changes:
  // stored 27 with item -1 and halo 1 becomes 17.
  const std::int32_t style = item >= 0 && item < kFontStyleCount ? item + 1 : stored % 10;
  return Byte(style + 10 * halo);
}

// --- Areas ---------------------------------------------------------------------

TAreaValues LoadArea(const Type_RuleAreaNew& r, std::int32_t zoom) {
  const std::size_t z = ZoomSlot(zoom);
  TAreaValues v;
  v.MinZoomFill = Spin(r.MinZoomFill, kZoomLow, kZoomHigh);
  v.Relief = Spin(r.Relief, 0, 1);
  v.StyleItem = static_cast<std::int32_t>(r.GraphStyle[z]);
  v.Fill = r.FillColor[z];
  v.Label = r.LabelColor[z];
  v.Halo = r.HaloColor[z];
  for (std::size_t i = 0; i < 4; ++i)
    v.Pattern[i] = static_cast<std::int32_t>((r.PatternUint32[z] >> (8 * (3 - i))) & 0xFF);
  v.ImageIndex = r.ImageIndex[z];
  v.WidthContour = Spin(r.WidthContour[z], 1, 3);
  v.DarkLight = Spin(r.DarkLight[z], 0, 100);
  v.MinZoomLabel = Spin(r.MinZoomLabel, kZoomLow, kZoomHigh);
  v.LabelStyleItem = LabelStyleItem(r.LabelStyle[z]);
  v.LabelSize = Spin(r.LabelSize[z], 3, 20);
  v.LabelHalo = Spin(LabelHaloSize(r.LabelStyle[z]), 0, 5);
  return v;
}

void StoreArea(const TAreaValues& v, Type_RuleAreaNew& r, std::int32_t zoom) {
  const std::size_t z = ZoomSlot(zoom);
  r.MinZoomFill = Byte(Spin(v.MinZoomFill, kZoomLow, kZoomHigh));
  // An item outside the list would make an invalid enumeration value, so the stored style is kept
  // instead.
  if (v.StyleItem >= 0 && v.StyleItem < kAreaGraphStyleCount) {
    r.GraphStyle[z] = static_cast<Enum_AreaGraphStyle>(v.StyleItem);
  }
  r.MinZoomLabel = Byte(Spin(v.MinZoomLabel, kZoomLow, kZoomHigh));
  r.Relief = Byte(Spin(v.Relief, 0, 1));
  r.LabelSize[z] = Byte(Spin(v.LabelSize, 3, 20));
  r.LabelStyle[z] = LabelStyleByte(v.LabelStyleItem, Spin(v.LabelHalo, 0, 5), r.LabelStyle[z]);
  r.DarkLight[z] = static_cast<std::int8_t>(Spin(v.DarkLight, 0, 100));
  r.WidthContour[z] = Byte(Spin(v.WidthContour, 1, 3));
  TRgbQuad fill = v.Fill;
  // A 1 in the fourth byte of the stored fill outlives any new colour. The test has to come before
  // the assignment below, which overwrites the byte it reads.
  if (r.FillColor[z].rgbReserved == 1) fill.rgbReserved = 1;
  r.FillColor[z] = fill;
  r.LabelColor[z] = v.Label;
  r.HaloColor[z] = v.Halo;
  r.PatternUint32[z] = PackAreaPattern(v.Pattern);
}

const char* AreaContourCaption(std::int32_t styleItem) noexcept {
  // Compared as numbers, so that an item of -1 simply gets the ordinary caption.
  return styleItem == static_cast<std::int32_t>(Enum_AreaGraphStyle::EcontourBlend) ? "Contour % Blend"
                                                                                    : "Contour % Dark";
}

TAreaEnabling AreaEnabling(std::int32_t styleItem) noexcept {
  constexpr TEnable on = TEnable::Enabled, off = TEnable::Disabled;
  // No valid style gives the default set, the same answer as for ENothing and EcontourBlend.
  if (styleItem < 0 || styleItem >= kAreaGraphStyleCount) return {};
  switch (static_cast<Enum_AreaGraphStyle>(styleItem)) {
    case Enum_AreaGraphStyle::EFill:
      return {off, off, off};
    case Enum_AreaGraphStyle::EContour:
    case Enum_AreaGraphStyle::EFillContour:
      return {off, on, off};
    case Enum_AreaGraphStyle::EHash:
      return {on, off, off};
    case Enum_AreaGraphStyle::ESymbol:
    case Enum_AreaGraphStyle::EFillSymbol:
      return {off, off, on};
    case Enum_AreaGraphStyle::ENothing:
    case Enum_AreaGraphStyle::EcontourBlend:
      break;
  }
  return {};
}

bool PatternCellSet(const std::array<std::int32_t, 4>& pattern, std::int32_t cell) noexcept {
  if (cell < 0 || cell >= 32) return false;
  // Cells run from the highest bit of the first byte: cell 10 is byte 1, bit 5, the mask 0x20.
  return ((pattern[static_cast<std::size_t>(cell / 8)] >> (7 - cell % 8)) & 1) != 0;
}

void TogglePatternCell(std::array<std::int32_t, 4>& pattern, std::int32_t cell) noexcept {
  if (cell < 0 || cell >= 32) return;
  // Uses the same bit as PatternCellSet, so a second click on a cell restores it.
  pattern[static_cast<std::size_t>(cell / 8)] ^= 1 << (7 - cell % 8);
}

std::uint32_t PackAreaPattern(const std::array<std::int32_t, 4>& p) noexcept {
  std::uint32_t out = 0;
  // Each value is clamped, not masked, so 300 would become 255 and could not spill into its
  // neighbour. 1, 2, 3, 4 packs to 0x01020304.
  for (std::size_t i = 0; i < 4; ++i) out = (out << 8) | Byte(p[i]);
  return out;
}

// --- Lines -----------------------------------------------------------------------

TLineRuleKind LineRuleKind(bool boundary, std::uint16_t idx, std::string_view strVal) noexcept {
  // The kind steers the rest of the line page: a boundary has its own style list, idx 14 and 15
  // lock the brush, and a waterway has no casing. The value text must match exactly, in lower
  // case.
  return TLineRuleKind{boundary, idx == 14 || idx == 15, strVal == "river" || strVal == "stream"};
}

std::int32_t LineStyleItem(Enum_LineGraphStyle style, bool boundary) noexcept {
  if (!boundary) {
    const auto v = static_cast<std::int32_t>(style);
    // Outside boundaries the item is the enumeration number itself, so the list order and the
    // enumeration must stay in step up to ETransparentDot.
    return v <= static_cast<std::int32_t>(Enum_LineGraphStyle::ETransparentDot) ? v : -1;
  }
  // Boundaries offer four styles in an order of their own, which LineStyleOfItem must mirror. A
  // stored ESolid is not among them and gives -1.
  switch (style) {
    case Enum_LineGraphStyle::EDot:
      return 0;
    case Enum_LineGraphStyle::ETransparent:
      return 1;
    case Enum_LineGraphStyle::ETransparentDot:
      return 2;
    case Enum_LineGraphStyle::ENone:
      return 3;
    default:
      return -1;
  }
}

std::optional<Enum_LineGraphStyle> LineStyleOfItem(std::int32_t item, bool boundary) noexcept {
  if (!boundary) {
    // No style is returned for an item off the list, which makes StoreLine keep the stored one and
    // LineEnabling return its defaults.
    if (item < 0 || item > static_cast<std::int32_t>(Enum_LineGraphStyle::ETransparentDot)) return std::nullopt;
    return static_cast<Enum_LineGraphStyle>(item);
  }
  switch (item) {
    case 0:
      return Enum_LineGraphStyle::EDot;
    case 1:
      return Enum_LineGraphStyle::ETransparent;
    case 2:
      return Enum_LineGraphStyle::ETransparentDot;
    default:
      // For a boundary every item other than 0 to 2, -1 included, means ENone, so this branch
      // always yields a style.
      return Enum_LineGraphStyle::ENone;
  }
}

void ApplyWaterwayRule(Type_RuleLineNew& r, std::int32_t zoom, const TLineRuleKind& kind) noexcept {
  if (!kind.Waterway) return;
  const std::size_t z = ZoomSlot(zoom);
  // Clears the casing at this zoom only. It has to run after StoreLine, which would otherwise
  // write the page's casing values over the zeros.
  r.PcCasing[z] = 0;
  r.SizeCasing[z] = 0;
}

std::uint64_t PackLinePattern(const std::array<std::int32_t, 4>& p) noexcept {
  std::uint64_t out = 0;
  // The inverse of DashBytes for dashes of 0 to 40. Only the low 32 bits are filled: 10, 5, 10, 5
  // gives 0x0A050A05.
  for (std::size_t i = 0; i < 4; ++i) out = (out << 8) | static_cast<std::uint64_t>(std::clamp(p[i], 0, kDashMax));
  return out;
}

TLineValues LoadLine(const Type_RuleLineNew& r, std::int32_t zoom, const TLineRuleKind& kind) {
  const std::size_t z = ZoomSlot(zoom);
  TLineValues v;
  v.MinZoom = Spin(r.MinZoom, kZoomLow, kZoomHigh);
  // Only the low byte of this word holds the maximum width.
  v.MaxWidth = Spin(static_cast<std::int64_t>(r.Uint64Usablesur8Bytes[z] & 0xFF), 1, 40);
  v.StyleItem = LineStyleItem(r.GraphStyle[z], kind.Boundary);
  v.Fill = r.FillColor[z];
  v.Dot = r.DotFillColor[z];
  v.TunnelCasingColor = r.TunnelCasingColor[z];
  // The Label2 fields belong to the name and the plain Label fields to the reference, while
  // HaloColor serves the name.
  v.Name = r.Label2Color[z];
  v.Halo = r.HaloColor[z];
  v.Ref = r.LabelColor[z];
  v.FontRef = r.FontRefColor[z];
  v.BridgeCenter = r.BridgeColorCenterLine[z];
  v.Bridge = r.BridgeColor[z];
  v.WidthSolid = Spin(r.WidthSize[z], 1, 30);
  v.CasingPercent = Spin(r.PcCasing[z], 0, 100);
  v.CasingSize = Spin(r.SizeCasing[z], 0, 1);
  v.TransparencyItem = TransparencyItem(r.TypeTransparent[z]);
  v.Pattern = DashBytes(r.PatternUint64[z]);
  v.WidthDot = Spin(r.DotWidthSize[z], 1, 30);
  if (kind.FixedBrush) {
    // A locked brush is shown as the first item whatever the record holds; StoreLine skips the
    // brush for such rules, so the stored one is not touched.
    v.BrushItem = 0;
  } else {
    const auto brush = r.BrushDot[z];
    v.BrushItem = brush == Enum_Brush::tsquare ? 0 : brush == Enum_Brush::tround ? 1 : -1;
  }
  v.MinZoomRef = Spin(r.MinZoomLabel, kZoomLow, kZoomHigh);
  v.RefStyleItem = LabelStyleItem(r.LabelStyle[z]);
  v.RefSize = Spin(r.LabelSize[z], 3, 20);
  v.MinZoomName = Spin(r.MinZoomLabel2, kZoomLow, kZoomHigh);
  v.NameStyleItem = LabelStyleItem(r.Label2Style[z]);
  v.NameSize = Spin(r.Label2Size[z], 3, 20);
  v.NameHalo = Spin(LabelHaloSize(r.Label2Style[z]), 0, 2);
  v.TunnelCasing = r.TunnelCasing[z];
  v.TunnelTransparencyItem = TransparencyItem(r.TunnelTypeTransparent[z]);
  v.TunnelPattern = DashBytes(r.TunnelCasingPatternUint64[z]);
  v.TunnelCasingTransparent = r.TunnelCasingTransparent[z];
  v.BridgePercent = Spin(r.BridgePCCasing[z], 0, 100);
  v.BridgeSize = Spin(r.BridgeSizeCasing[z], 0, 5);
  v.BridgeCenterLine = r.BridgeCenterLine[z];
  v.BridgeCenterWidth = Spin(r.BridgeWidthCenterLine[z], 1, 30);
  return v;
}

void StoreLine(const TLineValues& v, Type_RuleLineNew& r, std::int32_t zoom, const TLineRuleKind& kind) {
  const std::size_t z = ZoomSlot(zoom);
  // The item is read with the same boundary flag that LoadLine used; another flag would turn the
  // same number into a different style.
  if (const auto style = LineStyleOfItem(v.StyleItem, kind.Boundary)) r.GraphStyle[z] = *style;
  r.WidthSize[z] = Byte(Spin(v.WidthSolid, 1, 30));
  r.FillColor[z] = v.Fill;
  r.DotWidthSize[z] = Byte(Spin(v.WidthDot, 1, 30));
  r.DotFillColor[z] = v.Dot;
  r.SizeCasing[z] = Byte(Spin(v.CasingSize, 0, 1));
  if (v.TransparencyItem >= 0 && v.TransparencyItem < 3) {
    r.TypeTransparent[z] = static_cast<Enum_PcTransparent>(v.TransparencyItem);
  }
  if (!kind.FixedBrush && (v.BrushItem == 0 || v.BrushItem == 1)) {
    r.BrushDot[z] = v.BrushItem == 0 ? Enum_Brush::tsquare : Enum_Brush::tround;
  }
  r.Label2Color[z] = v.Name;
  r.HaloColor[z] = v.Halo;
  r.LabelColor[z] = v.Ref;
  r.FontRefColor[z] = v.FontRef;
  r.MinZoom = Byte(Spin(v.MinZoom, kZoomLow, kZoomHigh));
  r.PcCasing[z] = Byte(Spin(v.CasingPercent, 0, 100));
  r.PatternUint64[z] = PackLinePattern(v.Pattern);
  // The bits are derived from the pattern, so they must be renewed after it is written; the tunnel
  // pattern below follows the same rule.
  r.PatternBits[z] = GetPatternBits(r.PatternUint64[z]);
  r.MinZoomLabel2 = Byte(Spin(v.MinZoomName, kZoomLow, kZoomHigh));
  r.Label2Style[z] = LabelStyleByte(v.NameStyleItem, Spin(v.NameHalo, 0, 2), r.Label2Style[z]);
  r.Label2Size[z] = Byte(Spin(v.NameSize, 3, 20));
  r.MinZoomLabel = Byte(Spin(v.MinZoomRef, kZoomLow, kZoomHigh));
  // The reference has no halo control, so its tens digit is always written as 0: item 3 over a
  // stored 24 gives 4.
  r.LabelStyle[z] = LabelStyleByte(v.RefStyleItem, 0, r.LabelStyle[z]);
  r.LabelSize[z] = Byte(Spin(v.RefSize, 3, 20));
  r.TunnelCasing[z] = v.TunnelCasing;
  if (v.TunnelTransparencyItem >= 0 && v.TunnelTransparencyItem < 3) {
    r.TunnelTypeTransparent[z] = static_cast<Enum_PcTransparent>(v.TunnelTransparencyItem);
  }
  r.TunnelCasingPatternUint64[z] = PackLinePattern(v.TunnelPattern);
  r.TunnelCasingPatternBits[z] = GetPatternBits(r.TunnelCasingPatternUint64[z]);
  r.TunnelCasingColor[z] = v.TunnelCasingColor;
  r.TunnelCasingTransparent[z] = v.TunnelCasingTransparent;
  // Replaces the whole 64-bit word, leaving its upper seven bytes at 0.
  r.Uint64Usablesur8Bytes[z] = static_cast<std::uint64_t>(Spin(v.MaxWidth, 1, 40));
  r.BridgeColor[z] = v.Bridge;
  r.BridgePCCasing[z] = Byte(Spin(v.BridgePercent, 0, 100));
  r.BridgeSizeCasing[z] = Byte(Spin(v.BridgeSize, 0, 5));
  r.BridgeCenterLine[z] = v.BridgeCenterLine;
  r.BridgeColorCenterLine[z] = v.BridgeCenter;
  r.BridgeWidthCenterLine[z] = Byte(Spin(v.BridgeCenterWidth, 1, 30));
}

void KeepLineRanges(TLineValues& v) noexcept {
  v.WidthSolid = Spin(v.WidthSolid, 1, 30);
  v.CasingPercent = Spin(v.CasingPercent, 0, 100);
  const auto allZero = [](const std::array<std::int32_t, 4>& p) {
    return std::all_of(p.begin(), p.end(), [](std::int32_t x) { return x == 0; });
  };
  // A pattern of four zeros has no length at all, so the last dash is raised to 1. The pattern
  // then packs to 1 instead of 0.
  if (allZero(v.TunnelPattern)) v.TunnelPattern[3] = 1;
  if (allZero(v.Pattern)) v.Pattern[3] = 1;
}

TLineEnabling LineEnabling(const TLineValues& v, const TLineRuleKind& kind) noexcept {
  constexpr TEnable on = TEnable::Enabled, off = TEnable::Disabled;
  static constexpr const char* kCasing = "   Casing   ";
  static constexpr const char* kTransparent = "Transparent";
  TLineEnabling e;
  const auto style = LineStyleOfItem(v.StyleItem, kind.Boundary);
  // With no style selected the default-built set is returned, as it is for ENone further down.
  if (!style) return e;
  switch (*style) {
    case Enum_LineGraphStyle::ESolid:
      // Waterways lose the casing control here, in line with ApplyWaterwayRule, which keeps their
      // casing at 0.
      e = {on, off, off, off, kind.Waterway ? off : on, true, kCasing};
      break;
    case Enum_LineGraphStyle::EDot:
      e = {off, on, off, off, off, true, kCasing};
      break;
    case Enum_LineGraphStyle::ESolidDot:
      e = {on, on, off, off, on, true, kCasing};
      break;
    case Enum_LineGraphStyle::ETransparent:
      e = {on, off, off, off, on, false, kTransparent};
      break;
    case Enum_LineGraphStyle::ETransparentDot:
      e = {on, on, off, off, on, false, kTransparent};
      break;
    default:
      return e;
  }
  // Brush and FirstDashes depend on Pattern, so they are set after the switch, whatever it gave
  // them.
  e.FirstDashes = e.Pattern;
  // The brush shape can be chosen only for a pattern line at least kMinShapedBrushWidth wide, so
  // this must be worked out again when WidthDot changes.
  e.Brush = e.Pattern == on && v.WidthDot >= kMinShapedBrushWidth ? on : off;
  // Comes last because it overrides both results above for rules with a locked brush.
  if (kind.FixedBrush) e.Brush = e.FirstDashes = off;
  return e;
}

bool CapLineWidths(TLineValues& v, Enum_LineGraphStyle recordStyle, std::int32_t limit,
                   const TLineRuleKind& kind) noexcept {
  bool lowered = false;
  // The solid width is capped first because the pattern's limit may be taken from it. With limit
  // 8, solid 12 and pattern 10 on an ESolidDot line, both end at 8.
  if (v.WidthSolid > limit) {
    v.WidthSolid = limit;
    lowered = true;
  }
  if (kind.FixedBrush) return lowered;
  const bool solidAndPattern =
      recordStyle == Enum_LineGraphStyle::ESolidDot || recordStyle == Enum_LineGraphStyle::ETransparentDot;
  // On a line with both parts the pattern may not be wider than the solid part: limit 8, solid 5
  // and pattern 7 gives a pattern of 5. An EDot line would keep its 7.
  const std::int32_t dotLimit = solidAndPattern ? v.WidthSolid : limit;
  if (v.WidthDot > dotLimit) {
    v.WidthDot = dotLimit;
    lowered = true;
  }
  return lowered;
}

bool HasNeighbourWidthLimit(std::uint16_t idx, std::uint16_t ordre) noexcept {
  // Both tests must hold. An idx of 106 lies just outside the first range and is not listed, so it
  // has no limit whatever its ordre.
  const bool listed = (idx >= 95 && idx <= 105) || idx == 107 || idx == 188;
  return listed && ordre >= 140 && ordre <= 151;
}

std::string NeighbourWidthMessage(std::string_view neighbourKV) {
  return "Width greater than width of " + std::string(neighbourKV);
}

// --- Nodes and places ------------------------------------------------------------

TNodeValues LoadNode(const Type_RuleNodeNew& r, std::int32_t zoom) {
  const std::size_t z = ZoomSlot(zoom);
  TNodeValues v;
  // The symbol may start one zoom above kZoomHigh, a level EditorZoom never returns; the label may
  // not.
  v.MinZoomSymbol = Spin(r.MinZoomSymbol, kZoomLow, kZoomHigh + 1);
  v.ImageIndex = r.ImageIndex[z];
  v.MinZoomLabel = Spin(r.MinZoomLabel, kZoomLow, kZoomHigh);
  // Taken over without a range, and limited only to a byte when stored.
  v.MaxZoomLabel = r.MaxZoomLabel;
  v.StyleItem = LabelStyleItem(r.FontStyle[z]);
  v.FontSize = Spin(r.FontSize[z], 3, 20);
  v.Halo = Spin(LabelHaloSize(r.FontStyle[z]), 0, 3);
  v.Label = r.LabelColor[z];
  v.HaloColor = r.HaloColor[z];
  return v;
}

void StoreNode(const TNodeValues& v, Type_RuleNodeNew& r, std::int32_t zoom) {
  const std::size_t z = ZoomSlot(zoom);
  r.MinZoomSymbol = Byte(Spin(v.MinZoomSymbol, kZoomLow, kZoomHigh + 1));
  r.MinZoomLabel = Byte(Spin(v.MinZoomLabel, kZoomLow, kZoomHigh));
  r.MaxZoomLabel = Byte(v.MaxZoomLabel);
  r.FontStyle[z] = LabelStyleByte(v.StyleItem, Spin(v.Halo, 0, 3), r.FontStyle[z]);
  r.FontSize[z] = Byte(Spin(v.FontSize, 3, 20));
  r.LabelColor[z] = v.Label;
  r.HaloColor[z] = v.HaloColor;
}

TNodeValues LoadPlace(const Type_RuleNodePlaceNew& r, std::int32_t zoom, const TPlacePage& page) {
  // Fills the common fields first; the population class then replaces only the style, halo and
  // colours.
  TNodeValues v = LoadNode(r, zoom);
  // The row is clamped to the four classes, so a selection of -1 reads the first one.
  const auto& cls = r.Pop[ZoomSlot(zoom)][static_cast<std::size_t>(std::clamp(page.Row, 0, 3))];
  v.ClassSize = Spin(cls.Size, 3, 25);
  if (!page.Shown || !page.UsePopulation) return v;
  // A class keeps its halo in a separate field, so its style byte is the plain number from 1,
  // without the tens digit that LabelStyleItem strips.
  v.StyleItem = cls.FontStyle >= 1 && cls.FontStyle <= kFontStyleCount ? cls.FontStyle - 1 : -1;
  v.Halo = Spin(cls.HaloSize, 0, 3);
  v.Label = cls.FontColor;
  v.HaloColor = cls.HaloColor;
  return v;
}

void StorePlace(const TNodeValues& v, Type_RuleNodePlaceNew& r, std::int32_t zoom, const TPlacePage& page) {
  // Must be the same condition as in LoadPlace, or values loaded from a class would be written to
  // the node fields, or the reverse.
  if (!page.Shown || !page.UsePopulation) {
    StoreNode(v, r, zoom);
    return;
  }
  // The three zoom limits belong to the whole place rule, even while a single class is edited. The
  // node's own font fields are left alone in this mode.
  r.MinZoomSymbol = Byte(Spin(v.MinZoomSymbol, kZoomLow, kZoomHigh + 1));
  r.MinZoomLabel = Byte(Spin(v.MinZoomLabel, kZoomLow, kZoomHigh));
  r.MaxZoomLabel = Byte(v.MaxZoomLabel);
  auto& cls = r.Pop[ZoomSlot(zoom)][static_cast<std::size_t>(std::clamp(page.Row, 0, 3))];
  cls.FontColor = v.Label;
  cls.HaloColor = v.HaloColor;
  cls.HaloSize = Byte(Spin(v.Halo, 0, 3));
  // With no style selected the class keeps its stored one.
  if (v.StyleItem >= 0 && v.StyleItem < kFontStyleCount) cls.FontStyle = Byte(v.StyleItem + 1);
  cls.Size = Byte(Spin(v.ClassSize, 3, 25));
}

std::string FormatThreshold(std::uint64_t value) {
  // The dot is the separator that ParseThreshold skips, so a formatted threshold can be read back.
  return FormatThousands(value, ".");
}

std::optional<std::uint64_t> ParseThreshold(std::string_view text) noexcept {
  std::uint64_t value = 0;
  for (const char c : text) {
    // Dots are skipped wherever they stand, so "1.500" is 1500, and an empty text or one of dots
    // alone is 0.
    if (c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because an unsigned overflow would wrap unnoticed. After
    // 1844674407370955161 a last digit of 5 still fits, and 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool StorePopulationThreshold(Type_RuleNodePlaceNew& r, std::int32_t zoom, std::int32_t row, std::string_view text) {
  // Only the first three classes have a threshold of their own to edit; the fourth copies the
  // third.
  if (row < 0 || row > 2) return false;
  const auto value = ParseThreshold(text);
  if (!value) return false;
  auto& classes = r.Pop[ZoomSlot(zoom)];
  // The change is tried on a copy, so a refused value leaves the record as it was.
  std::array<std::uint64_t, 3> pop{classes[0].Pop, classes[1].Pop, classes[2].Pop};
  pop[static_cast<std::size_t>(row)] = *value;
  // Thresholds may be equal but must not fall: with 1000, 10000 and 100000, setting row 1 to 500
  // is refused. The first needs no test against kMaxThreshold, since it cannot exceed the second.
  if (pop[1] < pop[0] || pop[2] < pop[1] || pop[1] > kMaxThreshold || pop[2] > kMaxThreshold) return false;
  classes[static_cast<std::size_t>(row)].Pop = *value;
  // Keeps the last class in step with the third, whose threshold it shares.
  if (row == 2) classes[3].Pop = *value;
  return true;
}

}  // namespace tavra::viewer::styleeditor
