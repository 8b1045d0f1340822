// Rule colours reach the painters through one helper. The fourth byte of a
// rule colour is not a pixel tag: it carries the style-test marker (99), the
// "draw thin" flag of transparent lines (bit value 2) and the percentage of
// custom transparency. Written as a tag it would leave marks with meaning on
// the map (later painters skip such pixels), so painters get a tag of 0.
// Colours whose tags are meant (the selection colour, the sea ramp) are
// passed as they are, not through this helper.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/foundation/style/JosmRuleRecords.h"

namespace tavra::viewer {

inline constexpr std::uint8_t kOnly99Marker = 99;
inline constexpr std::uint8_t kThinTransparentBit = 2;

// The colour as a pixel value (blue, green, red) with tag 0.
std::uint32_t RuleColourToPaint(const TRgbQuad& colour) noexcept;
// The meanings of the fourth byte.
constexpr bool RuleColourMarked99(const TRgbQuad& colour) noexcept {
  return colour.rgbReserved == kOnly99Marker;
}
constexpr bool RuleColourThin(const TRgbQuad& colour) noexcept {
  return (colour.rgbReserved & kThinTransparentBit) != 0;
}
constexpr std::uint32_t RuleColourPercent(const TRgbQuad& colour) noexcept {
  return colour.rgbReserved > 100 ? 100u : colour.rgbReserved;
}
// The outline an area rule draws at the zoom (zoom already in 3..20): its
// colour and width; false when the rule draws no outline (nor any in the
// settings' Only99 mode unless its colour is marked 99).
struct TRasterSettings;
bool RuleAreaOutline(const TRasterSettings& settings, const Type_RuleAreaNew& area, std::int32_t zoom,
                     std::uint32_t& coul, std::int32_t& width) noexcept;
// Rules hold per-zoom fields for zooms 3..20 only: any other zoom draws nothing.
constexpr bool RuleZoomValid(std::int32_t zoom) noexcept {
  return zoom >= kRuleMinZoom && zoom <= kRuleMaxZoom;
}
// Index of a zoom 3..20 into the rule's zoom arrays (clamped).
std::size_t RuleZoomIndex(std::int32_t zoom) noexcept;

}  // namespace tavra::viewer
