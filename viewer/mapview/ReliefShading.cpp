#include "viewer/mapview/ReliefShading.h"

#include <algorithm>
#include <cstring>

namespace tavra::viewer {

namespace {

using V4 = std::int32_t __attribute__((vector_size(16)));

constexpr std::uint32_t kTagMask = 0xFF000000u;

std::int32_t Clamped(const TShadeRowInputs& in, std::int32_t d) noexcept {
  const std::int32_t p = (d * in.Mult) >> in.Shift;
  return std::clamp(p, in.Low, in.High);
}

// The elevation rows a shaded row reads: its own, `Grid` rows above and
// below, and its row of the sea's elevations.
struct TShadeRows {
  const std::int16_t* Row;
  const std::int16_t* Up;
  const std::int16_t* Down;
  const std::int16_t* Mer;
};

TShadeRows ShadeRows(const TShadeRowInputs& in, std::int32_t y) noexcept {
  const auto at = [&](const std::int16_t* grid, std::int32_t r) {
    return grid + static_cast<std::ptrdiff_t>(r) * in.Width;
  };
  return {at(in.Elev, y), at(in.Elev, y - in.Grid), at(in.Elev, y + in.Grid), at(in.ElevMer, y)};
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
  const auto [row, up, down, mer] = ShadeRows(in, y);
  const std::int32_t n = ShadePixelCount(in, kind);
  for (std::int32_t c = g; c < g + n; ++c) {
    const std::int32_t dy = std::int32_t{up[c]} - down[c];
    const std::int32_t dx =
        kind == TRelief::OnlyTerre ? std::int32_t{row[c - g]} - row[c] : std::int32_t{row[c - g]} - row[c + g];
    Finish(kind, in, ShadeIndex(in, dx, dy), row[c], mer[c], mask[c], pixels[c]);
  }
}

namespace {

// The colour a pixel starts from, the shade added to it and its new tag, or
// false when the variant leaves the pixel alone (the decisions of Finish).
template <TRelief K>
bool Decide(const TShadeRowInputs& in, std::int32_t index, std::int32_t e, std::int32_t eMer, std::uint8_t mask,
            std::uint32_t px, std::uint32_t& from, std::int32_t& shade, std::uint32_t& tag) noexcept {
  if (mask == kMaskOutside) return false;
  const bool land = mask == kMaskLand;
  const std::uint32_t old = px >> 24;
  if constexpr (K == TRelief::ReliefCouleur) {
    if (land) {
      from = in.Ramps->LandColour(e);
      shade = in.Land[index];
      tag = 0;
    } else {
      from = in.Ramps->SeaColour(e);
      shade = in.SeaShading ? in.Sea[index] : 0;
      tag = kSeaTag;
    }
    return true;
  } else if constexpr (K == TRelief::ReliefGris) {
    if (old == kSeaTag || (!land && old == 0xFFu)) return false;
    if (land) {
      from = px;
      shade = in.Land[index];
      tag = 0;
    } else {
      from = in.Ramps->SeaColour(e);
      shade = in.SeaShading ? in.Sea[index] : 0;
      tag = in.SeaShading ? 0 : kSeaTag;
    }
    return true;
  } else if constexpr (K == TRelief::OnlyTerre) {
    if (!land || old == kSeaTag) return false;
    from = px;
    shade = in.Land[index];
    tag = 0;
    return true;
  } else {
    if (land) return false;
    from = in.Ramps->SeaColour(eMer);
    shade = 0;
    tag = kSeaTag;
    return true;
  }
}

template <TRelief K>
void ShadeRowOf(const TShadeRowInputs& in, std::int32_t y, const std::uint8_t* mask, std::uint32_t* pixels) noexcept {
  const std::int32_t g = in.Grid;
  const auto [row, up, down, mer] = ShadeRows(in, y);
  const std::int32_t n = ShadePixelCount(in, K);
  const std::int32_t eastOffset = K == TRelief::OnlyTerre ? 0 : g;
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
  using U16 = std::uint8_t __attribute__((vector_size(16)));
  for (std::int32_t c = g; c < g + n; c += 4) {
    const V4 dy = load(up + c) - load(down + c);
    const V4 dx = load(row + c - g) - load(row + c + eastOffset);
    const V4 sy = clampV((dy * mult) >> in.Shift, low, high);
    const V4 sx = clampV((dx * mult) >> in.Shift, low, high);
    const V4 index = clampV(sx - low, zero, top) + rowStride * clampV(sy - low, zero, top);
    alignas(16) std::int32_t from[4], plus[4], minus[4], tags[4], keep[4], idx[4];
    std::memcpy(idx, &index, sizeof idx);
    for (int k = 0; k < 4; ++k) {
      std::uint32_t f = 0, t = 0;
      std::int32_t sh = 0;
      const bool write = Decide<K>(in, idx[k], row[c + k], mer[c + k], mask[c + k], pixels[c + k], f, sh, t);
      from[k] = static_cast<std::int32_t>(write ? f : pixels[c + k]);
      plus[k] = write && sh > 0 ? sh * 0x010101 : 0;
      minus[k] = write && sh < 0 ? -sh * 0x010101 : 0;
      tags[k] = static_cast<std::int32_t>(t << 24);
      keep[k] = write ? 0 : -1;
    }
    // Saturating byte additions and subtractions on the blue, green and red bytes of four pixels.
    U16 bytes, up8, down8;
    std::memcpy(&bytes, from, sizeof bytes);
    std::memcpy(&up8, plus, sizeof up8);
    std::memcpy(&down8, minus, sizeof down8);
    bytes = bytes > static_cast<U16>(255 - up8) ? static_cast<U16>(U16{} + 255) : static_cast<U16>(bytes + up8);
    bytes = bytes < down8 ? static_cast<U16>(U16{}) : static_cast<U16>(bytes - down8);
    V4 shaded, original, tagv, keepv;
    std::memcpy(&shaded, &bytes, sizeof shaded);
    std::memcpy(&original, from, sizeof original);
    std::memcpy(&tagv, tags, sizeof tagv);
    std::memcpy(&keepv, keep, sizeof keepv);
    shaded = (shaded & 0x00FFFFFF) | tagv;
    const V4 result = (original & keepv) | (shaded & ~keepv);
    std::memcpy(pixels + c, &result, sizeof result);
  }
}

}  // namespace

void ShadeRow(TRelief kind, const TShadeRowInputs& in, std::int32_t y, const std::uint8_t* mask,
              std::uint32_t* pixels) noexcept {
  switch (kind) {
    case TRelief::ReliefCouleur:
      return ShadeRowOf<TRelief::ReliefCouleur>(in, y, mask, pixels);
    case TRelief::ReliefGris:
      return ShadeRowOf<TRelief::ReliefGris>(in, y, mask, pixels);
    case TRelief::OnlyTerre:
      return ShadeRowOf<TRelief::OnlyTerre>(in, y, mask, pixels);
    case TRelief::OnlyMer:
      return ShadeRowOf<TRelief::OnlyMer>(in, y, mask, pixels);
    case TRelief::NotRelief:
      return;
  }
}

}  // namespace tavra::viewer
