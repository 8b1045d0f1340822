#include "viewer/mapview/ReliefShading.h"

#include <algorithm>

namespace tavra::viewer {

namespace {

using V4 = std::int32_t __attribute__((vector_size(16)));

constexpr std::uint32_t kTagMask = 0xFF000000u;

std::int32_t Clamped(const TShadeRowInputs& in, std::int32_t d) noexcept {
  const std::int32_t p = (d * in.Mult) >> in.Shift;
  return std::clamp(p, in.Low, in.High);
}

std::uint32_t WithTagByte(std::uint32_t pixel, std::uint32_t tag) noexcept {
  return (pixel & ~kTagMask) | (tag << 24);
}

// What one pixel becomes, from its shade index, elevations and mask value.
void Finish(TRelief kind, const TShadeRowInputs& in, std::int32_t index, std::int32_t e, std::int32_t eMer,
            std::uint8_t mask, std::uint32_t& px) noexcept {
  if (mask == kMaskOutside) return;
  const bool land = mask == kMaskLand;
  const std::uint32_t tag = px >> 24;
  switch (kind) {
    case TRelief::ReliefCouleur:
      if (land)
        px = WithTagByte(AddShade(in.Ramps->LandColour(e), in.Land[index]), 0);
      else if (in.SeaShading)
        px = WithTagByte(AddShade(in.Ramps->SeaColour(e), in.Sea[index]), kSeaTag);
      else
        px = in.Ramps->SeaColour(e);
      return;
    case TRelief::ReliefGris:
      if (tag == kSeaTag || (!land && tag == 0xFFu)) return;
      if (land)
        px = WithTagByte(AddShade(px, in.Land[index]), 0);
      else if (in.SeaShading)
        px = WithTagByte(AddShade(in.Ramps->SeaColour(e), in.Sea[index]), 0);
      else
        px = in.Ramps->SeaColour(e);
      return;
    case TRelief::OnlyTerre:
      if (land && tag != kSeaTag) px = WithTagByte(AddShade(px, in.Land[index]), 0);
      return;
    case TRelief::OnlyMer:
      if (!land) px = in.Ramps->SeaColour(eMer);
      return;
    case TRelief::NotRelief:
      return;
  }
}

}  // namespace

std::int32_t ShadeFirstRow(const TShadeRowInputs& in) noexcept {
  return in.Grid + 1;
}
std::int32_t ShadeLastRow(const TShadeRowInputs& in) noexcept {
  return in.Height - in.Grid - 2;
}

std::int32_t ShadePixelCount(const TShadeRowInputs& in, TRelief kind) noexcept {
  const bool single = kind == TRelief::OnlyTerre || kind == TRelief::OnlyMer;
  const std::int32_t n = in.Width - 2 * in.Grid - (single ? 0 : 1);
  return n <= 0 ? 0 : n / 4 * 4;
}

std::int32_t ShadeIndex(const TShadeRowInputs& in, std::int32_t dx, std::int32_t dy) noexcept {
  const std::int32_t j = std::clamp(Clamped(in, dx) - in.Low, 0, 255);
  const std::int32_t i = std::clamp(Clamped(in, dy) - in.Low, 0, 255);
  return j + 256 * i;
}

std::uint32_t AddShade(std::uint32_t pixel, std::int32_t shade) noexcept {
  std::uint32_t out = pixel & kTagMask;
  for (int b = 0; b < 3; ++b) {
    const std::int32_t v = static_cast<std::int32_t>((pixel >> (8 * b)) & 0xFFu) + shade;
    out |= static_cast<std::uint32_t>(std::clamp(v, 0, 255)) << (8 * b);
  }
  return out;
}

void ShadeRowReference(TRelief kind, const TShadeRowInputs& in, std::int32_t y, const std::uint8_t* mask,
                       std::uint32_t* pixels) noexcept {
  if (kind == TRelief::NotRelief) return;
  const std::int32_t g = in.Grid;
  const std::int32_t w = in.Width;
  const std::int16_t* row = in.Elev + static_cast<std::ptrdiff_t>(y) * w;
  const std::int16_t* up = in.Elev + static_cast<std::ptrdiff_t>(y - g) * w;
  const std::int16_t* down = in.Elev + static_cast<std::ptrdiff_t>(y + g) * w;
  const std::int16_t* mer = in.ElevMer + static_cast<std::ptrdiff_t>(y) * w;
  const std::int32_t n = ShadePixelCount(in, kind);
  for (std::int32_t c = g; c < g + n; ++c) {
    const std::int32_t dy = std::int32_t{up[c]} - down[c];
    const std::int32_t dx =
        kind == TRelief::OnlyTerre ? std::int32_t{row[c - g]} - row[c] : std::int32_t{row[c - g]} - row[c + g];
    Finish(kind, in, ShadeIndex(in, dx, dy), row[c], mer[c], mask[c], pixels[c]);
  }
}

void ShadeRow(TRelief kind, const TShadeRowInputs& in, std::int32_t y, const std::uint8_t* mask,
              std::uint32_t* pixels) noexcept {
  if (kind == TRelief::NotRelief) return;
  const std::int32_t g = in.Grid;
  const std::int32_t w = in.Width;
  const std::int16_t* row = in.Elev + static_cast<std::ptrdiff_t>(y) * w;
  const std::int16_t* up = in.Elev + static_cast<std::ptrdiff_t>(y - g) * w;
  const std::int16_t* down = in.Elev + static_cast<std::ptrdiff_t>(y + g) * w;
  const std::int16_t* mer = in.ElevMer + static_cast<std::ptrdiff_t>(y) * w;
  const std::int32_t n = ShadePixelCount(in, kind);
  const std::int32_t eastOffset = kind == TRelief::OnlyTerre ? 0 : g;
  const V4 mult = {in.Mult, in.Mult, in.Mult, in.Mult};
  const V4 low = {in.Low, in.Low, in.Low, in.Low};
  const V4 high = {in.High, in.High, in.High, in.High};
  const V4 zero = {0, 0, 0, 0};
  const V4 top = {255, 255, 255, 255};
  const V4 rowStride = {256, 256, 256, 256};
  auto load = [](const std::int16_t* p) { return V4{p[0], p[1], p[2], p[3]}; };
  auto clampV = [](V4 v, V4 lo, V4 hi) {
    v = v < lo ? lo : v;
    return v > hi ? hi : v;
  };
  for (std::int32_t c = g; c < g + n; c += 4) {
    const V4 dy = load(up + c) - load(down + c);
    const V4 dx = load(row + c - g) - load(row + c + eastOffset);
    const V4 sy = clampV((dy * mult) >> in.Shift, low, high);
    const V4 sx = clampV((dx * mult) >> in.Shift, low, high);
    const V4 index = clampV(sx - low, zero, top) + rowStride * clampV(sy - low, zero, top);
    for (int k = 0; k < 4; ++k) Finish(kind, in, index[k], row[c + k], mer[c + k], mask[c + k], pixels[c + k]);
  }
}

}  // namespace tavra::viewer
