#include "viewer/render/raster/RuleColour.h"

#include <algorithm>

namespace tavra::viewer {

std::uint32_t RuleColourToPaint(const TRgbQuad& colour) noexcept {
  return static_cast<std::uint32_t>(colour.rgbBlue) | (static_cast<std::uint32_t>(colour.rgbGreen) << 8) |
         (static_cast<std::uint32_t>(colour.rgbRed) << 16);
}

std::size_t RuleZoomIndex(std::int32_t zoom) noexcept {
  return static_cast<std::size_t>(std::clamp(zoom, kRuleMinZoom, kRuleMaxZoom) - kRuleMinZoom);
}

}  // namespace tavra::viewer
