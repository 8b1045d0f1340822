// The values the style editor's pages show for one rule record at one zoom
// level, loaded from and stored into the live record, with the rules that
// enable controls by drawing style, the ranges the editor keeps and the limits
// between line widths. Each value struct holds what its page's controls hold:
// every number already brought into its control's range, a combo box item as
// its index (-1: no selection).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/foundation/style/JosmRuleRecords.h"

namespace tavra::viewer::styleeditor {

// The zoom level the editor works at: the active zoom kept within 3 to 20,
// so that no per-zoom index leaves its array.
std::int32_t EditorZoom(std::int32_t activeZoom) noexcept;
// Index of zoom z (3 to 20) in a zoom array.
inline std::size_t ZoomSlot(std::int32_t z) noexcept {
  return static_cast<std::size_t>(EditorZoom(z) - kRuleMinZoom);
}

// A spin edit's range keeping: a value set from code is brought into
// [low, high] when the two differ.
std::int32_t KeepInRange(std::int64_t value, std::int32_t low, std::int32_t high) noexcept;

// --- Label style byte: (font style index + 1) + 10 * halo size --------------

inline constexpr std::int32_t kFontStyleCount = 6;  // "Normal" ... "SemiBoldItalic"
// The font style item of a byte: (byte mod 10) - 1, -1 when that is no item.
std::int32_t LabelStyleItem(std::uint8_t byte) noexcept;
inline std::int32_t LabelHaloSize(std::uint8_t byte) noexcept {
  return byte / 10;
}
// The byte of a font style item and halo size. With no item selected the
// stored style part (`stored` mod 10) is kept.
std::uint8_t LabelStyleByte(std::int32_t item, std::int32_t halo, std::uint8_t stored) noexcept;

// --- Areas ---------------------------------------------------------------------

// Items of the area "Style" list: the eight drawing styles, then an empty item.
inline constexpr std::int32_t kAreaStyleItems = 9;

struct TAreaValues {
  std::int32_t MinZoomFill = kRuleMinZoom;  // 3 to 20
  std::int32_t Relief = 0;                  // 0 or 1
  std::int32_t StyleItem = -1;              // -1 to 8
  TRgbQuad Fill, Label, Halo;
  std::array<std::int32_t, 4> Pattern{};  // bytes from the highest, 0 to 255 each
  std::int32_t ImageIndex = 0;            // shown, never stored here
  std::int32_t WidthContour = 1;          // 1 to 3
  std::int32_t DarkLight = 0;             // 0 to 100
  std::int32_t MinZoomLabel = kRuleMinZoom;
  std::int32_t LabelStyleItem = -1;  // -1 to 5
  std::int32_t LabelSize = 3;        // 3 to 20
  std::int32_t LabelHalo = 0;        // 0 to 5
};

TAreaValues LoadArea(const Type_RuleAreaNew& r, std::int32_t z);
// Writes the values at zoom z. A style item that is no drawing style (the
// empty ninth item, no selection) keeps the stored style; a stored fill colour
// whose fourth byte is 1 keeps 1 there.
void StoreArea(const TAreaValues& v, Type_RuleAreaNew& r, std::int32_t z);
// "Contour % Blend" for "Contour On Top", else "Contour % Dark".
const char* AreaContourCaption(std::int32_t styleItem) noexcept;

// The state an enabling rule gives a group of controls.
enum class TEnable : std::uint8_t { Unchanged, Enabled, Disabled };
struct TAreaEnabling {
  TEnable Pattern = TEnable::Unchanged, Contour = TEnable::Unchanged, Symbol = TEnable::Unchanged;
};
TAreaEnabling AreaEnabling(std::int32_t styleItem) noexcept;

// Pattern cells: 32 cells, cell i showing bit 7 - (i mod 8) of byte i div 8.
bool PatternCellSet(const std::array<std::int32_t, 4>& pattern, std::int32_t cell) noexcept;
void TogglePatternCell(std::array<std::int32_t, 4>& pattern, std::int32_t cell) noexcept;
std::uint32_t PackAreaPattern(const std::array<std::int32_t, 4>& pattern) noexcept;

// --- Lines -----------------------------------------------------------------------

// What the line pages need to know of the rule besides its record.
struct TLineRuleKind {
  bool Boundary = false;    // the entry's special set holds typewayboundary
  bool FixedBrush = false;  // feature index 14 or 15: square brush, dashes fixed
  bool Waterway = false;    // the entry's value is "river" or "stream"
};
TLineRuleKind LineRuleKind(bool boundary, std::uint16_t idx, std::string_view strVal) noexcept;

struct TLineValues {
  std::int32_t MinZoom = kRuleMinZoom;
  std::int32_t MaxWidth = 1;    // 1 to 40, the low byte of Uint64Usablesur8Bytes
  std::int32_t StyleItem = -1;  // item of the list of the rule's kind
  TRgbQuad Fill, Dot, TunnelCasingColor, Name, Halo, Ref, FontRef, BridgeCenter, Bridge;
  std::int32_t WidthSolid = 1;            // 1 to 30
  std::int32_t CasingPercent = 0;         // 0 to 100
  std::int32_t CasingSize = 0;            // 0 to 1
  std::int32_t TransparencyItem = -1;     // 0 to 2 ("Light", "Medium", "Heavy")
  std::array<std::int32_t, 4> Pattern{};  // dot, space, dot, space: 0 to 40 each
  std::int32_t WidthDot = 1;              // 1 to 30
  std::int32_t BrushItem = -1;            // 0 "Square", 1 "Round"
  std::int32_t MinZoomRef = kRuleMinZoom;
  std::int32_t RefStyleItem = -1;
  std::int32_t RefSize = 3;  // 3 to 20
  std::int32_t MinZoomName = kRuleMinZoom;
  std::int32_t NameStyleItem = -1;
  std::int32_t NameSize = 3;  // 3 to 20
  std::int32_t NameHalo = 0;  // 0 to 2
  bool TunnelCasing = false;
  std::int32_t TunnelTransparencyItem = -1;
  std::array<std::int32_t, 4> TunnelPattern{};
  bool TunnelCasingTransparent = false;
  std::int32_t BridgePercent = 0;  // 0 to 100
  std::int32_t BridgeSize = 0;     // 0 to 5
  bool BridgeCenterLine = false;
  std::int32_t BridgeCenterWidth = 1;  // 1 to 30
};

// The list item showing a stored style (-1: the list has none) and the style
// an item stores (nothing: keep the stored style).
std::int32_t LineStyleItem(Enum_LineGraphStyle style, bool boundary) noexcept;
std::optional<Enum_LineGraphStyle> LineStyleOfItem(std::int32_t item, bool boundary) noexcept;

// The waterway rule: a river or stream has no casing; its casing at z is set
// to 0 in the record. Runs before each load.
void ApplyWaterwayRule(Type_RuleLineNew& r, std::int32_t z, const TLineRuleKind& kind) noexcept;
TLineValues LoadLine(const Type_RuleLineNew& r, std::int32_t z, const TLineRuleKind& kind);
void StoreLine(const TLineValues& v, Type_RuleLineNew& r, std::int32_t z, const TLineRuleKind& kind);
std::uint64_t PackLinePattern(const std::array<std::int32_t, 4>& pattern) noexcept;

// The range keeping the common change handler runs before anything is stored.
void KeepLineRanges(TLineValues& v) noexcept;

// The smallest dot width a shaped brush is drawn with.
inline constexpr std::int32_t kMinShapedBrushWidth = 4;
struct TLineEnabling {
  TEnable Solid = TEnable::Unchanged, Pattern = TEnable::Unchanged, Brush = TEnable::Unchanged;
  TEnable FirstDashes = TEnable::Unchanged;  // SpinEditP1 to SpinEditP3
  TEnable Casing = TEnable::Unchanged;       // casing percent, casing width and their label
  // The casing spin edits are shown (true) or the transparency list (false).
  std::optional<bool> ShowCasing;
  const char* CasingCaption = nullptr;  // nullptr: unchanged
};
TLineEnabling LineEnabling(const TLineValues& v, const TLineRuleKind& kind) noexcept;

// Lowers the solid width above `limit` to it, and the dot width to the solid
// width (styles with solid and pattern) or to `limit`; true when one was lowered.
// A fixed-brush rule never has its dot width lowered.
bool CapLineWidths(TLineValues& v, Enum_LineGraphStyle recordStyle, std::int32_t limit,
                   const TLineRuleKind& kind) noexcept;
// Whether a rule is held to the width of its neighbour in the rendering order.
bool HasNeighbourWidthLimit(std::uint16_t idx, std::uint16_t ordre) noexcept;
std::string NeighbourWidthMessage(std::string_view neighbourKV);

// --- Nodes and places ------------------------------------------------------------

struct TNodeValues {
  std::int32_t MinZoomSymbol = kRuleMinZoom;  // 3 to 21
  std::int32_t ImageIndex = 0;                // shown, written only by symbol editing
  std::int32_t MinZoomLabel = kRuleMinZoom;   // 3 to 20
  std::int32_t MaxZoomLabel = 0;              // not limited
  std::int32_t StyleItem = -1;
  std::int32_t FontSize = 3;  // 3 to 20 ("One size" on the place page)
  std::int32_t Halo = 0;      // 0 to 3
  TRgbQuad Label, HaloColor;
  std::int32_t ClassSize = 3;  // the selected class's text size, 3 to 25
};

// The place page with population classes edits class `row` (0 to 3) at z.
struct TPlacePage {
  bool Shown = false;  // the tab group is PopulationPlace
  bool UsePopulation = true;
  std::int32_t Row = 0;
};

TNodeValues LoadNode(const Type_RuleNodeNew& r, std::int32_t z);
void StoreNode(const TNodeValues& v, Type_RuleNodeNew& r, std::int32_t z);
TNodeValues LoadPlace(const Type_RuleNodePlaceNew& r, std::int32_t z, const TPlacePage& page);
void StorePlace(const TNodeValues& v, Type_RuleNodePlaceNew& r, std::int32_t z, const TPlacePage& page);

// Population thresholds, shown with "." between groups of three digits.
std::string FormatThreshold(std::uint64_t value);
// A threshold read back: the dots removed, an empty text 0; nothing when the
// rest is not a number of at most 64 bits.
std::optional<std::uint64_t> ParseThreshold(std::string_view text) noexcept;
inline constexpr std::uint64_t kMaxThreshold = 2'000'000'000;
inline constexpr const char* kThresholdWarning = "Wrong order or > 2 billion !";
// Validates the text typed into threshold edit `row` (0 to 2) against the
// other classes of zoom z and stores it (class 2 also into class 3). False,
// and nothing changed, when the text is no number or the order or the bound
// is broken.
bool StorePopulationThreshold(Type_RuleNodePlaceNew& r, std::int32_t z, std::int32_t row, std::string_view text);

}  // namespace tavra::viewer::styleeditor
