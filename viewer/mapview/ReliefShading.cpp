/*
 * Turns the height differences around each pixel of a canvas row into an index of the 256 x 256
 * shade tables, and blends the shade found there with the pixel's colour or a ramp colour. The
 * same rule is written twice: a plain loop over single pixels, and a template that handles four
 * pixels at a time with one instance per variant. Both take their row pointers, shift and pixel
 * count from the same small helpers, so a change to the rule has to be made in both. The canvas
 * row is changed in place, and the tag byte already in a pixel can decide whether it is written at
 * all.
 */
#include "viewer/mapview/ReliefShading.h"

#include <algorithm>
#include <cstring>

namespace tavra::viewer {

namespace {

using V4 = std::int32_t __attribute__((vector_size(16)));

constexpr std::uint32_t kTagMask = 0xFF000000u;

// Bits of a metre that the fractions add to a difference.
constexpr std::int32_t kFractionBits = 8;
// Differences in 256ths are held within this, so that their product with a
// multiplier of at most 255 stays within 32 bits (a metre difference of
// 32,768 or more, which no terrain has, then shades as that one).
constexpr std::int32_t kFineDifferenceLimit = 1 << 23;

// Fractions make a difference 256 times larger, so 8 more bits are shifted out and the gradient
// limits keep their meaning in both units.
std::int32_t FineShift(const TShadeRowInputs& in) noexcept {
  return in.Shift + (in.Fraction != nullptr ? kFractionBits : 0);
}

// With Mult 80 and Shift 4, a difference of 10 m gives 800 >> 4 = 50; with fractions it is 2560 *
// 80 >> 12, again 50. The shift rounds towards minus infinity, so a small negative product ends at
// -1 and not at 0.
std::int32_t Clamped(const TShadeRowInputs& in, std::int32_t d) noexcept {
  d = std::clamp(d, -kFineDifferenceLimit, kFineDifferenceLimit);
  const std::int32_t p = (d * in.Mult) >> FineShift(in);
  return std::clamp(p, in.Low, in.High);
}

// The elevation rows a shaded row reads: its own, `Grid` rows above and
// below, and its row of the sea's elevations.
struct TShadeRows {
  const std::int16_t* Row;
  const std::int16_t* Up;
  const std::int16_t* Down;
  const std::int16_t* Mer;
  // The fractions of Row, Up and Down, or none.
  const std::uint8_t* RowFraction;
  const std::uint8_t* UpFraction;
  const std::uint8_t* DownFraction;
};

// The initialiser follows the declaration order of TShadeRows, and the callers unpack it by
// position, so a new field must be added in all these places. A missing grid stays null instead of
// becoming an offset from null. Row y needs `Grid` rows on either side, which ShadeFirstRow and
// ShadeLastRow ensure.
TShadeRows ShadeRows(const TShadeRowInputs& in, std::int32_t y) noexcept {
  const auto at = [&](const auto* grid, std::int32_t r) {
    return grid == nullptr ? nullptr : grid + static_cast<std::ptrdiff_t>(r) * in.Width;
  };
  return {at(in.Elev, y),     at(in.Elev, y - in.Grid),     at(in.Elev, y + in.Grid),    at(in.ElevMer, y),
          at(in.Fraction, y), at(in.Fraction, y - in.Grid), at(in.Fraction, y + in.Grid)};
}

// The height of cell c of a row in the units the differences are taken in.
std::int32_t FineHeight(const std::int16_t* row, const std::uint8_t* fraction, std::int32_t c) noexcept {
  // The fraction counts upwards from the whole metre, below sea level too: -3 with fraction 64 is
  // -704, which is -2.75 m.
  return fraction == nullptr ? std::int32_t{row[c]} : std::int32_t{row[c]} * 256 + fraction[c];
}

std::uint32_t WithTagByte(std::uint32_t pixel, std::uint32_t tag) noexcept {
  return (pixel & ~kTagMask) | (tag << 24);
}

// What one pixel becomes, from its shade index, elevations and mask value.
void Finish(TRelief kind, const TShadeRowInputs& in, std::int32_t index, std::int32_t e, std::int32_t eMer,
            std::uint8_t mask, std::uint32_t& px) noexcept {
  // Pixels outside the map keep both colour and tag in every variant.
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
      // Grey relief leaves alone what already carries the sea tag, and non-land pixels tagged
      // 0xFF. Land is shaded over the colour already on the canvas, while sea takes its colour
      // from the ramp.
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
      // The sea-only variant takes its colour from the sea's own elevations, not from the relief
      // row, and applies no shade.
      if (!land) px = in.Ramps->SeaColour(eMer);
      return;
    case TRelief::NotRelief:
      return;
  }
}

}  // namespace

// The margin keeps both neighbour rows inside the raster: with Height 600 and Grid 2 the rows are
// 3 to 596, and they read rows 1 to 598.
std::int32_t ShadeFirstRow(const TShadeRowInputs& in) noexcept {
  return in.Grid + 1;
}
std::int32_t ShadeLastRow(const TShadeRowInputs& in) noexcept {
  return in.Height - in.Grid - 2;
}

std::int32_t ShadePixelCount(const TShadeRowInputs& in, TRelief kind) noexcept {
  const bool single = kind == TRelief::OnlyTerre || kind == TRelief::OnlyMer;
  // With Width 1000 and Grid 2 this is 995, cut to 992, or 996 for the single variants. Up to
  // three pixels at the right end are given up so that the vector loop needs no remainder loop.
  const std::int32_t n = in.Width - 2 * in.Grid - (single ? 0 : 1);
  return n <= 0 ? 0 : n / 4 * 4;
}

// Subtracting Low moves a gradient to a table position. With Low -128, gradients of 50 across and
// -20 down give column 178 and row 108, so index 178 + 256 * 108 = 27826. The last clamp keeps the
// index inside the table even if High - Low exceeds 255.
std::int32_t ShadeIndex(const TShadeRowInputs& in, std::int32_t dx, std::int32_t dy) noexcept {
  const std::int32_t j = std::clamp(Clamped(in, dx) - in.Low, 0, 255);
  const std::int32_t i = std::clamp(Clamped(in, dy) - in.Low, 0, 255);
  return j + 256 * i;
}

// Each channel is widened before the addition, so no carry reaches its neighbour: 240 + 32 becomes
// 255, and 16 - 32 becomes 0.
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
  const auto [row, up, down, mer, rowF, upF, downF] = ShadeRows(in, y);
  const std::int32_t n = ShadePixelCount(in, kind);
  for (std::int32_t c = g; c < g + n; ++c) {
    const std::int32_t dy = FineHeight(up, upF, c) - FineHeight(down, downF, c);
    // The differences are west minus east and north minus south. The land-only variant measures
    // from the cell itself, G columns apart, where the others span 2G.
    const std::int32_t dx =
        FineHeight(row, rowF, c - g) - FineHeight(row, rowF, kind == TRelief::OnlyTerre ? c : c + g);
    // Both elevations are read here for every variant, so ElevMer must be set even where the
    // variant ignores it; the vector form reads it for OnlyMer alone.
    Finish(kind, in, ShadeIndex(in, dx, dy), row[c], mer[c], mask[c], pixels[c]);
  }
}

namespace {

template <TRelief K>
void ShadeRowOf(const TShadeRowInputs& in, std::int32_t y, const std::uint8_t* mask, std::uint32_t* pixels) noexcept {
  const std::int32_t g = in.Grid;
  const auto [row, up, down, mer, rowF, upF, downF] = ShadeRows(in, y);
  const std::int32_t n = ShadePixelCount(in, K);
  const std::int32_t shift = FineShift(in);
  const V4 fineLimit = V4{} + kFineDifferenceLimit;
  const std::int32_t eastOffset = K == TRelief::OnlyTerre ? 0 : g;
  const V4 mult = {in.Mult, in.Mult, in.Mult, in.Mult};
  const V4 low = {in.Low, in.Low, in.Low, in.Low};
  const V4 high = {in.High, in.High, in.High, in.High};
  const V4 zero = {0, 0, 0, 0};
  const V4 top = {255, 255, 255, 255};
  const V4 rowStride = {256, 256, 256, 256};
  // All ones or all zeros, so that a plain AND switches the sea shades on or off.
  const V4 seaShading = in.SeaShading ? V4{-1, -1, -1, -1} : zero;
  auto load = [](const std::int16_t* p) { return V4{p[0], p[1], p[2], p[3]}; };
  // Four heights in the units of the differences: metres, or 256ths.
  auto loadFine = [&](const std::int16_t* p, const std::uint8_t* f, std::int32_t c) {
    if (f == nullptr) return load(p + c);
    return load(p + c) * 256 + V4{f[c], f[c + 1], f[c + 2], f[c + 3]};
  };
  auto clampV = [](V4 v, V4 lo, V4 hi) {
    v = v < lo ? lo : v;
    return v > hi ? hi : v;
  };
  // a where the lane's condition is set (all ones), else b.
  auto pick = [](V4 condition, V4 a, V4 b) { return (a & condition) | (b & ~condition); };
  using U16 = std::uint8_t __attribute__((vector_size(16)));
  const std::int16_t* colourOf = K == TRelief::OnlyMer ? mer : row;
  for (std::int32_t c = g; c < g + n; c += 4) {
    const V4 dy = clampV(loadFine(up, upF, c) - loadFine(down, downF, c), -fineLimit, fineLimit);
    const V4 dx = clampV(loadFine(row, rowF, c - g) - loadFine(row, rowF, c + eastOffset), -fineLimit, fineLimit);
    const V4 sy = clampV((dy * mult) >> shift, low, high);
    const V4 sx = clampV((dx * mult) >> shift, low, high);
    const V4 index = clampV(sx - low, zero, top) + rowStride * clampV(sy - low, zero, top);
    // Every lane takes both ramps' colours and both tables' shades; the
    // variant's decisions then pick among them without branches, so that
    // land and sea mixed in a row cost no mispredicted jumps.
    V4 px, landColour{}, seaColour{}, landShade{}, seaShade{};
    std::memcpy(&px, pixels + c, sizeof px);
    const V4 m = {mask[c], mask[c + 1], mask[c + 2], mask[c + 3]};
    // Ramp and table lookups go lane by lane, and the constant conditions leave out those that the
    // variant does not need.
    for (int k = 0; k < 4; ++k) {
      if constexpr (K == TRelief::ReliefCouleur)
        landColour[k] = static_cast<std::int32_t>(in.Ramps->LandColour(row[c + k]));
      if constexpr (K != TRelief::OnlyTerre)
        seaColour[k] = static_cast<std::int32_t>(in.Ramps->SeaColour(colourOf[c + k]));
      if constexpr (K != TRelief::OnlyMer) landShade[k] = in.Land[index[k]];
      if constexpr (K == TRelief::ReliefCouleur || K == TRelief::ReliefGris) seaShade[k] = in.Sea[index[k]];
    }
    const V4 land = m == kMaskLand;
    const V4 outside = m == kMaskOutside;
    // The lanes are signed, so the shift copies the sign bit down; the mask turns a tag of 0xFF
    // from -1 back into 255.
    const V4 oldTag = (px >> 24) & 0xFF;
    const V4 seaShade2 = seaShade & seaShading;
    V4 from, shade, tag, write;
    if constexpr (K == TRelief::ReliefCouleur) {
      write = ~outside;
      from = pick(land, landColour, seaColour);
      shade = pick(land, landShade, seaShade2);
      tag = pick(land, zero, V4{} + kSeaTag);
    } else if constexpr (K == TRelief::ReliefGris) {
      // These conditions restate the early returns of Finish as lane masks; the two must stay in
      // step.
      write = ~(outside | (oldTag == kSeaTag) | (~land & (oldTag == 0xFF)));
      from = pick(land, px, seaColour);
      shade = pick(land, landShade, seaShade2);
      tag = pick(land | seaShading, zero, V4{} + kSeaTag);
    } else if constexpr (K == TRelief::OnlyTerre) {
      write = land & ~(oldTag == kSeaTag);
      from = px;
      shade = landShade;
      tag = zero;
    } else {
      write = ~(land | outside);
      from = seaColour;
      shade = zero;
      tag = V4{} + kSeaTag;
    }
    shade = shade & write;
    // The multiplication copies the shade into the three colour bytes, 5 becoming 0x050505, and
    // leaves the tag byte zero. A shade's size is at most 128, so no byte carries over. In each
    // lane at least one of `plus` and `minus` is zero, so applying both is correct.
    const V4 plus = (shade > 0 ? shade : zero) * 0x010101;
    const V4 minus = (shade < 0 ? -shade : zero) * 0x010101;
    // Saturating byte additions and subtractions on the blue, green and red bytes of four pixels.
    U16 bytes, up8, down8;
    std::memcpy(&bytes, &from, sizeof bytes);
    std::memcpy(&up8, &plus, sizeof up8);
    std::memcpy(&down8, &minus, sizeof down8);
    // The test comes before the addition because bytes wrap: for 240 + 32 the limit is 255 - 32 =
    // 223, and 240 lies above it, so the byte becomes 255.
    bytes = bytes > static_cast<U16>(255 - up8) ? static_cast<U16>(U16{} + 255) : static_cast<U16>(bytes + up8);
    bytes = bytes < down8 ? static_cast<U16>(U16{}) : static_cast<U16>(bytes - down8);
    V4 shaded;
    std::memcpy(&shaded, &bytes, sizeof shaded);
    shaded = (shaded & 0x00FFFFFF) | (tag << 24);
    // Lanes that are not to be written get their old pixel back, tag included.
    const V4 result = pick(write, shaded, px);
    std::memcpy(pixels + c, &result, sizeof result);
  }
}

}  // namespace

void ShadeRow(TRelief kind, const TShadeRowInputs& in, std::int32_t y, const std::uint8_t* mask,
              std::uint32_t* pixels) noexcept {
  // The variant is chosen once per row, which leaves no test of it inside the pixel loop.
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
