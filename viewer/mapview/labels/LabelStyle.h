// The label style of a rule at a zoom: the few conversions between the
// style-rule records and the label placer. A style byte holds ten times the
// halo size plus a style code; colours are stored as RGB quads and handed to
// the placer with red in the low byte.
#pragma once

#include <array>
#include <cstdint>

#include "viewer/foundation/style/JosmRuleRecords.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/render/text/TypeText.h"

namespace tavra::viewer {

// A style whose size is below this writes no text.
inline constexpr std::uint8_t kMinLabelSize = 4;
// Largest size a population class hands back.
inline constexpr std::int32_t kMaxClassSize = 127;

// The glyph style of a style code (the byte's last decimal digit).
TStyle GlyphStyleOfByte(std::uint8_t v) noexcept;
// The quad as a colour with red in the low byte; the halo keeps its fourth byte (alpha) on top.
std::uint32_t QuadTextColour(const TRgbQuad& q) noexcept;
std::uint32_t QuadHaloColour(const TRgbQuad& q) noexcept;

// The setters, zoom 3 .. 20 (clamped).
TLabelStyle LineNameStyle(const Type_RuleLineNew& rule, std::int32_t zoom) noexcept;
TLabelStyle RefStyle(const Type_RuleLineNew& rule, std::int32_t zoom) noexcept;
TLabelStyle NodeStyle(const Type_RuleNodeNew& rule, std::int32_t zoom) noexcept;
TLabelStyle AreaStyle(const Type_RuleAreaNew& rule, std::int32_t zoom) noexcept;
// The fill colour of a road reference's shield (blue in the low byte, as the placer takes it).
std::uint32_t ShieldColour(const Type_RuleLineNew& rule, std::int32_t zoom) noexcept;

// The population class (0 .. 3) of a place of population P: the first class
// whose threshold is greater than P, compared as unsigned 64-bit numbers;
// class 3 when none is; class 0 for a negative P.
std::int32_t PopulationClass(const std::array<TUnePop1New, kPlacePopClasses>& classes,
                             std::int32_t population) noexcept;
// The style of the place's class into `style`; returns the class's size (at most 127).
std::int32_t PlaceClassStyle(const Type_RuleNodePlaceNew& rule, std::int32_t zoom, std::int32_t population,
                             TLabelStyle& style) noexcept;

// The candidate's copy of a style and back.
TTypeWriteText ToWriteText(const TLabelStyle& s) noexcept;
TLabelStyle FromWriteText(const TTypeWriteText& w) noexcept;

}  // namespace tavra::viewer
