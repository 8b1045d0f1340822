/*
 * Turns the per-zoom fields of an area rule into what a painter needs: a colour with a clear tag
 * byte, an array index and the outline's colour and width.
 */
#include "viewer/render/raster/RuleColour.h"

#include <algorithm>

#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

std::uint32_t RuleColourToPaint(const TRgbQuad& colour) noexcept {
  return static_cast<std::uint32_t>(colour.rgbBlue) | (static_cast<std::uint32_t>(colour.rgbGreen) << 8) |
         (static_cast<std::uint32_t>(colour.rgbRed) << 16);
}

std::size_t RuleZoomIndex(std::int32_t zoom) noexcept {
  // A zoom of 25 is clamped to 20 and gives index 17, so the arrays are not overrun.
  return static_cast<std::size_t>(std::clamp(zoom, kRuleMinZoom, kRuleMaxZoom) - kRuleMinZoom);
}

bool RuleAreaOutline(const TRasterSettings& settings, const Type_RuleAreaNew& area, std::int32_t zoom,
                     std::uint32_t& coul, std::int32_t& width) noexcept {
  const std::size_t z = RuleZoomIndex(zoom);
  if (settings.Only99 && !RuleColourMarked99(area.FillColor[z])) return false;
  const std::uint32_t colour = RuleColourToPaint(area.FillColor[z]);
  const std::int32_t darkLight = area.DarkLight[z];
  // Set before the style is known, so width can change even when the result is false; coul is
  // written only on the paths that return true.
  width = area.WidthContour[z];
  if (settings.AreaOutlineOnly) {
    coul = DarkenColor(colour, 0);
    return true;
  }
  switch (static_cast<Enum_AreaGraphStyle>(static_cast<std::uint8_t>(area.GraphStyle[z]) & 0x7F)) {
    case Enum_AreaGraphStyle::EContour:
      coul = DarkenColor(colour, darkLight);
      return true;
    case Enum_AreaGraphStyle::EFillContour:
      coul = DarkenColor(colour, darkLight);
      // A filled area has an outline only when its shade differs from the fill, that is when
      // DarkLight is not 0.
      return darkLight != 0;
    case Enum_AreaGraphStyle::EHash:
      coul = colour;
      width = 1;
      return true;
    case Enum_AreaGraphStyle::EcontourBlend:
      // Drawn as the nature pass draws such areas: the outline in the fill colour.
      coul = colour;
      return true;
    default:
      return false;
  }
}

}  // namespace tavra::viewer
