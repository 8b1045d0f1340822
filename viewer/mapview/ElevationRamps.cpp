/*
 * Fills the land and sea tables with one finished pixel per metre, so that colouring an elevation
 * is a plain array lookup. SetColor_ELEV expands each list of bands through FillBands and then
 * overwrites the lowest sea entry.
 */
#include "viewer/mapview/ElevationRamps.h"

#include <cstddef>
#include <utility>

#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

namespace {

// One colour, valid from Start metres up to a metre below the next band's Start.
struct TBand {
  std::uint32_t Rgb;  // 0xRRGGBB
  std::int32_t Start;
};

constexpr TBand kSeaBands[] = {
    {0x7DB2D3, -12000}, {0x87B7D5, -10000}, {0x8AB8D6, -9000}, {0x8DBAD7, -8000}, {0x91BCD8, -7000},
    {0x94BED9, -6000},  {0x95BED8, -5000},  {0x9BC2DB, -4000}, {0x9FC5DC, -3000}, {0xA5C9DE, -2000},
    {0xABCDE0, -1000},  {0xB3D2E3, -750},   {0xBAD6E6, -500},  {0xC2DBE9, -200},  {0xC7DEEA, -100},
    {0xCDE1EC, -50},    {0xD2E4ED, -40},    {0xD8E7EF, -30},   {0xDEEBF1, -20},
};

constexpr TBand kLandBands[] = {
    {0x71976A, -1000}, {0x7F9E78, 20},   {0x83A77C, 50},   {0x8DAE84, 100},  {0x9EB58E, 200},  {0xBAC197, 500},
    {0xC8C79D, 750},   {0xE5D8AA, 1000}, {0xDECB98, 1250}, {0xD9C590, 1500}, {0xD5C08A, 1750}, {0xD1BC83, 2000},
    {0xCDB77D, 2250},  {0xCAB175, 2500}, {0xC5AB6D, 2750}, {0xC0A667, 3000}, {0xBC9F60, 3250}, {0xB89A5B, 3500},
    {0xB89A5A, 3750},  {0xBD9F62, 4000}, {0xC0A76C, 4250}, {0xC4AA75, 4500}, {0xC8B07E, 4750}, {0xCCB786, 5000},
    {0xCFBB90, 5250},  {0xD3C098, 5500}, {0xD7C7A2, 5750}, {0xDBCCAA, 6000}, {0xDFD1B2, 6250}, {0xE3D6BC, 6500},
    {0xE7DCC4, 6750},  {0xEAE1CE, 7000}, {0xEFE7D8, 7250}, {0xF2ECE0, 7500}, {0xF6F2E8, 7750},
};

constexpr std::uint32_t Pixel(std::uint32_t rgb, std::uint32_t tag) {
  return MakeColour(rgb >> 16, rgb >> 8, rgb, tag);
}

template <std::size_t N, std::size_t M>
void FillBands(std::array<std::uint32_t, N>& ramp, const TBand (&bands)[M], std::int32_t low, std::int32_t high,
               std::uint32_t tag) {
  for (std::size_t b = 0; b < M; ++b) {
    // Bands must ascend and the first must start at `low`, or entries stay zero or the index falls
    // outside the table. The land band from 20 ends at 49 and fills indexes 1020 to 1049; the last
    // band runs to `high`.
    const std::int32_t end = b + 1 < M ? bands[b + 1].Start - 1 : high;
    for (std::int32_t e = bands[b].Start; e <= end; ++e)
      ramp[static_cast<std::size_t>(e - low)] = Pixel(bands[b].Rgb, tag);
  }
}

}  // namespace

TElevationRamps SetColor_ELEV(std::uint32_t seaNoData) {
  TElevationRamps r;
  FillBands(r.Sea, kSeaBands, kSeaRampLow, kSeaRampHigh, kSeaTag);
  FillBands(r.Land, kLandBands, kLandRampLow, kLandRampHigh, 0);
  // Comes after FillBands, whose first sea band also writes this entry. SeaColour clamps deeper
  // values to it too.
  r.Sea[0] = Pixel(seaNoData, kSeaTag);
  return r;
}

}  // namespace tavra::viewer
