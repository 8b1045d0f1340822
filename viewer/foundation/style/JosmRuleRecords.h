// The style-rule records: how the features of one feature number are drawn
// and labelled at each zoom level 3 to 20. The style file stores each record
// as a fixed-size byte image (little-endian, see the Read/Write functions);
// in memory the records are plain structs whose pattern slots point to the
// shared dash patterns, rebuilt after every read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "viewer/foundation/style/UnitTBits.h"

namespace tavra::viewer {

inline constexpr int kRuleMinZoom = 3;
inline constexpr int kRuleMaxZoom = 20;
inline constexpr std::size_t kRuleZoomCount = kRuleMaxZoom - kRuleMinZoom + 1;  // 18
// Population classes of a place rule per zoom.
inline constexpr std::size_t kPlacePopClasses = 4;
// A short string of a record: a length byte and room for this many bytes.
inline constexpr std::size_t kStr255Capacity = 255;

// Element i of a zoom array is zoom kRuleMinZoom + i.
template <typename T>
using TZoomArray = std::array<T, kRuleZoomCount>;

struct TRgbQuad {
  std::uint8_t rgbBlue = 0;
  std::uint8_t rgbGreen = 0;
  std::uint8_t rgbRed = 0;
  std::uint8_t rgbReserved = 0;
  friend bool operator==(const TRgbQuad&, const TRgbQuad&) = default;
};

enum class Enum_LineGraphStyle : std::uint8_t {
  ESolid,
  EDot,
  ESolidDot,
  ETransparent,
  ETransparentDot,
  ENone,
  ETestLine
};
enum class Enum_AreaGraphStyle : std::uint8_t {
  EFill,
  EContour,
  EHash,
  ESymbol,
  EFillContour,
  EFillSymbol,
  ENothing,
  EcontourBlend
};
enum class Enum_PcTransparent : std::uint8_t { tLight, tMedium, theavy, tcustom };
enum class Enum_Brush : std::uint8_t { tsquare, tround, tsquareline, tCliff, tRidge };

// The number of members of each enumeration; a stored byte at or above it is refused.
inline constexpr std::uint8_t kLineGraphStyleCount = 7;
inline constexpr std::uint8_t kAreaGraphStyleCount = 8;
inline constexpr std::uint8_t kPcTransparentCount = 4;
inline constexpr std::uint8_t kBrushCount = 5;

using TZoomByte = TZoomArray<std::uint8_t>;
using TZoomBoolean = TZoomArray<bool>;
using TZoomShortInt = TZoomArray<std::int8_t>;
using TZoomImageIndex = TZoomArray<std::uint16_t>;
using TZoomUint32 = TZoomArray<std::uint32_t>;
using TZoomUint64 = TZoomArray<std::uint64_t>;
using TZoomTRgbQuad = TZoomArray<TRgbQuad>;
// The shared pattern of each zoom (not owned); the file holds empty slots.
using TZoomPattern = TZoomArray<TPatternBits*>;
using TZoomGraphStyleLine = TZoomArray<Enum_LineGraphStyle>;
using TZoomGraphStyleArea = TZoomArray<Enum_AreaGraphStyle>;
using TZoomPcTransparent = TZoomArray<Enum_PcTransparent>;
using TZoomBrushDot = TZoomArray<Enum_Brush>;

struct TUnePop1New {
  std::uint64_t Pop = 0;  // population threshold of the class
  std::uint8_t Size = 0;
  std::uint8_t HaloSize = 0;
  TRgbQuad FontColor;
  TRgbQuad HaloColor;
  std::uint8_t FontStyle = 0;
  friend bool operator==(const TUnePop1New&, const TUnePop1New&) = default;
};
using TZoomPoPPlace = TZoomArray<std::array<TUnePop1New, kPlacePopClasses>>;

struct Type_RuleLineNew {
  std::uint16_t Ordre = 0;
  std::string Filter;  // bytes, at most kStr255Capacity
  std::uint8_t MinZoom = 0;
  std::uint8_t MinZoomExtract = 0;
  std::uint8_t MinZoomTunnelBridge = 0;
  std::uint8_t MinZoomLabel = 0;
  std::uint8_t MinZoomLabel2 = 0;
  TZoomGraphStyleLine GraphStyle{};
  TZoomPcTransparent TypeTransparent{};
  TZoomByte SizeCasing{};
  TZoomByte PcCasing{};
  TZoomByte WidthSize{};
  TZoomByte DotWidthSize{};
  TZoomBrushDot BrushDot{};
  TZoomByte LabelSize{};
  TZoomByte LabelStyle{};
  TZoomByte Label2Size{};
  TZoomByte Label2Style{};
  TZoomUint64 PatternUint64{};
  TZoomPattern PatternBits{};
  TZoomTRgbQuad FillColor{};
  TZoomTRgbQuad DotFillColor{};
  TZoomTRgbQuad LabelColor{};
  TZoomTRgbQuad Label2Color{};
  TZoomPcTransparent TunnelTypeTransparent{};
  TZoomBoolean TunnelCasing{};
  TZoomUint64 TunnelCasingPatternUint64{};
  TZoomPattern TunnelCasingPatternBits{};
  TZoomTRgbQuad TunnelCasingColor{};
  TZoomBoolean TunnelCasingTransparent{};
  TZoomBoolean BridgeCenterLine{};
  TZoomTRgbQuad BridgeColorCenterLine{};
  TZoomByte BridgeWidthCenterLine{};
  TZoomUint64 Uint64Usablesur8Bytes{};  // spare codes, stored and not interpreted
  TZoomPattern BridgeCenterLinePatternBits{};
  TZoomTRgbQuad BridgeColor{};
  TZoomByte BridgePCCasing{};
  TZoomByte BridgeSizeCasing{};
  TZoomTRgbQuad FontRefColor{};
  TZoomTRgbQuad HaloColor{};
  friend bool operator==(const Type_RuleLineNew&, const Type_RuleLineNew&) = default;
};

struct Type_RuleAreaNew {
  std::uint16_t Ordre = 0;
  std::string Filter;
  std::uint8_t MinZoomFill = 0;
  std::uint8_t MinZoomExtract = 0;
  std::uint8_t MinZoomLabel = 0;
  std::uint8_t Relief = 0;
  TZoomGraphStyleArea GraphStyle{};
  TZoomByte LabelSize{};
  TZoomByte LabelStyle{};
  TZoomTRgbQuad LabelColor{};
  TZoomTRgbQuad FillColor{};
  TZoomUint32 PatternUint32{};
  TZoomShortInt DarkLight{};
  TZoomByte WidthContour{};
  TZoomImageIndex ImageIndex{};
  TZoomTRgbQuad HaloColor{};
  friend bool operator==(const Type_RuleAreaNew&, const Type_RuleAreaNew&) = default;
};

struct Type_RuleNodeNew {
  std::uint16_t Ordre = 0;
  std::string Filter;
  std::uint8_t MinZoomSymbol = 0;
  std::uint8_t MinZoomExtract = 0;
  std::uint8_t MinZoomLabel = 0;
  std::uint8_t MaxZoomLabel = 0;
  TZoomByte FontSize{};
  TZoomByte FontStyle{};
  TZoomImageIndex ImageIndex{};
  TZoomTRgbQuad LabelColor{};
  TZoomTRgbQuad HaloColor{};
  friend bool operator==(const Type_RuleNodeNew&, const Type_RuleNodeNew&) = default;
};

struct Type_RuleNodePlaceNew : Type_RuleNodeNew {
  TZoomPoPPlace Pop{};
  friend bool operator==(const Type_RuleNodePlaceNew&, const Type_RuleNodePlaceNew&) = default;
};

using PtType_RuleLineNew = Type_RuleLineNew*;
using PtType_RuleAreaNew = Type_RuleAreaNew*;
using PtType_RuleNodeNew = Type_RuleNodeNew*;
using PtType_RuleNodePlaceNew = Type_RuleNodePlaceNew*;

// Sizes of the stored images.
inline constexpr std::size_t kRuleLineBytes = 1896;
inline constexpr std::size_t kRuleAreaBytes = 676;
inline constexpr std::size_t kRuleNodeBytes = 478;
inline constexpr std::size_t kRuleNodePlaceBytes = 2208;
inline constexpr std::size_t kUnePop1Bytes = 24;

using TRuleLineImage = std::array<std::uint8_t, kRuleLineBytes>;
using TRuleAreaImage = std::array<std::uint8_t, kRuleAreaBytes>;
using TRuleNodeImage = std::array<std::uint8_t, kRuleNodeBytes>;
using TRuleNodePlaceImage = std::array<std::uint8_t, kRuleNodePlaceBytes>;

// Byte images. Pad bytes and pattern slots are written as zeros. A filter
// longer than kStr255Capacity raises ETavraException.
TRuleLineImage WriteRuleLine(const Type_RuleLineNew& r);
TRuleAreaImage WriteRuleArea(const Type_RuleAreaNew& r);
TRuleNodeImage WriteRuleNode(const Type_RuleNodeNew& r);
TRuleNodePlaceImage WriteRuleNodePlace(const Type_RuleNodePlaceNew& r);

// Records from byte images. An image of the wrong size or an enumeration byte
// out of range raises ETavraException naming `where`, the field and its offset.
// The pattern slots of a line record come back empty: BuildLineRulePatterns
// fills them.
Type_RuleLineNew ReadRuleLine(std::span<const std::uint8_t> image, std::string_view where);
Type_RuleAreaNew ReadRuleArea(std::span<const std::uint8_t> image, std::string_view where);
Type_RuleNodeNew ReadRuleNode(std::span<const std::uint8_t> image, std::string_view where);
Type_RuleNodePlaceNew ReadRuleNodePlace(std::span<const std::uint8_t> image, std::string_view where);

// For every zoom: PatternBits from PatternUint64 and TunnelCasingPatternBits
// from TunnelCasingPatternUint64 through the shared patterns (GetPatternBits),
// BridgeCenterLinePatternBits cleared.
void BuildLineRulePatterns(Type_RuleLineNew& r);

}  // namespace tavra::viewer
