/*
 * Turns the per-zoom columns of the style rules into the sizes, glyph style and colours the label
 * placer takes. The line, reference, node and area setters each pick their own columns at
 * ZoomIndex and share FromByte, which splits the style byte and converts the colours. Places go
 * another way: PopulationClass picks one of the zoom's classes, and PlaceClassStyle copies that
 * class's fields.
 */
#include "viewer/mapview/labels/LabelStyle.h"

#include <algorithm>

#include "viewer/foundation/style/ColorsImages.h"

namespace tavra::viewer {

namespace {

constexpr std::uint8_t kHaloStep = 10;

// The clamp keeps an out-of-range zoom inside the rule arrays: it takes the values of the nearest
// end.
std::size_t ZoomIndex(std::int32_t zoom) noexcept {
  return static_cast<std::size_t>(std::clamp(zoom, kRuleMinZoom, kRuleMaxZoom) - kRuleMinZoom);
}

// Packs blue into the low byte and the fourth byte on top; callers swap red and blue where the
// placer wants red low.
std::uint32_t QuadWord(const TRgbQuad& q) noexcept {
  return static_cast<std::uint32_t>(q.rgbBlue) | static_cast<std::uint32_t>(q.rgbGreen) << 8 |
         static_cast<std::uint32_t>(q.rgbRed) << 16 | static_cast<std::uint32_t>(q.rgbReserved) << 24;
}

TLabelStyle FromByte(std::uint8_t size, std::uint8_t styleByte, const TRgbQuad& text, const TRgbQuad& halo) noexcept {
  TLabelStyle s;
  s.Size0 = size;
  // A style byte of 25 gives halo size 2 here and, from its last digit 5, GSemiBold below.
  s.SizeHalo0 = static_cast<std::uint8_t>(styleByte / kHaloStep);
  s.StyleGlyph = GlyphStyleOfByte(styleByte);
  s.Color0 = QuadTextColour(text);
  s.HaloColor0 = QuadHaloColour(halo);
  return s;
}

}  // namespace

TStyle GlyphStyleOfByte(std::uint8_t v) noexcept {
  // Only the last digit counts, so 12 and 2 are both bold; digits 0, 1 and 7 to 9 fall to normal.
  switch (v % kHaloStep) {
    case 2:
      return TStyle::GBold;
    case 3:
      return TStyle::GNormalitalic;
    case 4:
      return TStyle::GBoldItalic;
    case 5:
      return TStyle::GSemiBold;
    case 6:
      return TStyle::GSemiBoldItalic;
    default:
      return TStyle::GNormal;
  }
}

std::uint32_t QuadTextColour(const TRgbQuad& q) noexcept {
  return SwapRB(QuadWord(q));
}

std::uint32_t QuadHaloColour(const TRgbQuad& q) noexcept {
  return SwapRBKeepTop(QuadWord(q));
}

TLabelStyle LineNameStyle(const Type_RuleLineNew& rule, std::int32_t zoom) noexcept {
  const std::size_t z = ZoomIndex(zoom);
  // Names read the Label2 columns and references the Label ones, but both use the same HaloColor.
  return FromByte(rule.Label2Size[z], rule.Label2Style[z], rule.Label2Color[z], rule.HaloColor[z]);
}

TLabelStyle RefStyle(const Type_RuleLineNew& rule, std::int32_t zoom) noexcept {
  const std::size_t z = ZoomIndex(zoom);
  return FromByte(rule.LabelSize[z], rule.LabelStyle[z], rule.FontRefColor[z], rule.HaloColor[z]);
}

TLabelStyle NodeStyle(const Type_RuleNodeNew& rule, std::int32_t zoom) noexcept {
  const std::size_t z = ZoomIndex(zoom);
  return FromByte(rule.FontSize[z], rule.FontStyle[z], rule.LabelColor[z], rule.HaloColor[z]);
}

TLabelStyle AreaStyle(const Type_RuleAreaNew& rule, std::int32_t zoom) noexcept {
  const std::size_t z = ZoomIndex(zoom);
  return FromByte(rule.LabelSize[z], rule.LabelStyle[z], rule.LabelColor[z], rule.HaloColor[z]);
}

std::uint32_t ShieldColour(const Type_RuleLineNew& rule, std::int32_t zoom) noexcept {
  // No red-blue swap here, unlike the text colours; the mask clears the fourth byte.
  return QuadWord(rule.LabelColor[ZoomIndex(zoom)]) & 0x00FFFFFFu;
}

std::int32_t PopulationClass(const std::array<TUnePop1New, kPlacePopClasses>& classes,
                             std::int32_t population) noexcept {
  // Tested before the cast, since a negative number would wrap to a huge one and land in the last
  // class.
  if (population < 0) return 0;
  const auto p = static_cast<std::uint64_t>(population);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    // A population equal to a threshold moves on: with thresholds 1000 and 5000, 1000 gives class
    // 1. The last class's own threshold never changes the result.
    if (classes[i].Pop > p) return static_cast<std::int32_t>(i);
  }
  return static_cast<std::int32_t>(kPlacePopClasses) - 1;
}

std::int32_t PlaceClassStyle(const Type_RuleNodePlaceNew& rule, std::int32_t zoom, std::int32_t population,
                             TLabelStyle& style) noexcept {
  const auto& classes = rule.Pop[ZoomIndex(zoom)];
  const TUnePop1New& c = classes[static_cast<std::size_t>(PopulationClass(classes, population))];
  style.Size0 = c.Size;
  // The halo size has its own field here, so the tens of FontStyle are ignored.
  style.SizeHalo0 = c.HaloSize;
  style.StyleGlyph = GlyphStyleOfByte(c.FontStyle);
  style.Color0 = QuadTextColour(c.FontColor);
  style.HaloColor0 = QuadHaloColour(c.HaloColor);
  // Only the returned size is capped: a class size of 200 stays 200 in the style and returns 127.
  return std::min<std::int32_t>(c.Size, kMaxClassSize);
}

TTypeWriteText ToWriteText(const TLabelStyle& s) noexcept {
  // Filled by position, and the two structs order their fields differently, so a reordering in
  // either must be followed here and in FromWriteText.
  return TTypeWriteText{s.Size0, s.SizeHalo0, s.Color0, s.HaloColor0, s.StyleGlyph};
}

TLabelStyle FromWriteText(const TTypeWriteText& w) noexcept {
  return TLabelStyle{w.Color0, w.Size0, w.SizeHalo0, w.HaloColor0, w.StyleGlyph};
}

}  // namespace tavra::viewer
