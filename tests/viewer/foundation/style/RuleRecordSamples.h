// Rule records filled from a seed, every enumeration in range: samples for
// the tests of the rule records and of the files that store them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>

#include "viewer/foundation/style/JosmRuleRecords.h"

namespace tavra::viewer::test {

// Fills every field with values drawn from one seed, enumerations in range.
template <typename A>
void Fill(A& a, std::mt19937_64& rng) {
  using T = std::remove_cvref_t<decltype(a[0])>;
  // Values are drawn in element order, so the same seed and the same calls give the same contents.
  // Each enumeration is reduced by its count, which keeps it between 0 and count - 1, the range
  // the record readers accept. A bool takes the lowest bit, because casting the whole draw would
  // give true almost every time. Other types keep the low bits: 0x1234 becomes 0x34 in a byte.
  for (auto& v : a) {
    if constexpr (std::is_same_v<T, TRgbQuad>)
      v = TRgbQuad{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                   static_cast<std::uint8_t>(rng())};
    else if constexpr (std::is_same_v<T, bool>)
      v = rng() & 1;
    else if constexpr (std::is_same_v<T, Enum_LineGraphStyle>)
      v = static_cast<T>(rng() % kLineGraphStyleCount);
    else if constexpr (std::is_same_v<T, Enum_AreaGraphStyle>)
      v = static_cast<T>(rng() % kAreaGraphStyleCount);
    else if constexpr (std::is_same_v<T, Enum_PcTransparent>)
      v = static_cast<T>(rng() % kPcTransparentCount);
    else if constexpr (std::is_same_v<T, Enum_Brush>)
      v = static_cast<T>(rng() % kBrushCount);
    else
      v = static_cast<T>(rng());
  }
}

// Builds a line record that is the same for the same seed. The arrays share one generator, so
// moving or adding a Fill call changes the values of those after it. The pattern pointers are not
// filled; they come from BuildLineRulePatterns.
inline Type_RuleLineNew SampleLine(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Type_RuleLineNew r;
  r.Ordre = 0xBEEF;
  r.Filter = std::string("highway=primary \xC3\xA9", 18);
  // Five different values, so two zoom fields exchanged in the image would be noticed.
  r.MinZoom = 7, r.MinZoomExtract = 8, r.MinZoomTunnelBridge = 9, r.MinZoomLabel = 10, r.MinZoomLabel2 = 11;
  Fill(r.GraphStyle, rng), Fill(r.TypeTransparent, rng), Fill(r.SizeCasing, rng), Fill(r.PcCasing, rng);
  Fill(r.WidthSize, rng), Fill(r.DotWidthSize, rng), Fill(r.BrushDot, rng), Fill(r.LabelSize, rng);
  Fill(r.LabelStyle, rng), Fill(r.Label2Size, rng), Fill(r.Label2Style, rng), Fill(r.PatternUint64, rng);
  Fill(r.FillColor, rng), Fill(r.DotFillColor, rng), Fill(r.LabelColor, rng), Fill(r.Label2Color, rng);
  Fill(r.TunnelTypeTransparent, rng), Fill(r.TunnelCasing, rng), Fill(r.TunnelCasingPatternUint64, rng);
  Fill(r.TunnelCasingColor, rng), Fill(r.TunnelCasingTransparent, rng), Fill(r.BridgeCenterLine, rng);
  Fill(r.BridgeColorCenterLine, rng), Fill(r.BridgeWidthCenterLine, rng), Fill(r.Uint64Usablesur8Bytes, rng);
  Fill(r.BridgeColor, rng), Fill(r.BridgePCCasing, rng), Fill(r.BridgeSizeCasing, rng);
  Fill(r.FontRefColor, rng), Fill(r.HaloColor, rng);
  return r;
}

// Builds an area record whose filter has the greatest length the image can store, 255 bytes. Ordre
// is 513, or 0x0201, so its two bytes differ and a wrong byte order would show.
inline Type_RuleAreaNew SampleArea(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Type_RuleAreaNew r;
  r.Ordre = 513;
  r.Filter = std::string(255, 'f');
  r.MinZoomFill = 3, r.MinZoomExtract = 4, r.MinZoomLabel = 5, r.Relief = 6;
  Fill(r.GraphStyle, rng), Fill(r.LabelSize, rng), Fill(r.LabelStyle, rng), Fill(r.LabelColor, rng);
  Fill(r.FillColor, rng), Fill(r.PatternUint32, rng), Fill(r.DarkLight, rng), Fill(r.WidthContour, rng);
  Fill(r.ImageIndex, rng), Fill(r.HaloColor, rng);
  return r;
}

// Builds a place record: the node fields first, then the population classes of each zoom.
inline Type_RuleNodePlaceNew SamplePlace(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Type_RuleNodePlaceNew r;
  r.Ordre = 2, r.Filter = "place=city", r.MinZoomSymbol = 4, r.MinZoomExtract = 5, r.MinZoomLabel = 6;
  r.MaxZoomLabel = 20;
  Fill(r.FontSize, rng), Fill(r.FontStyle, rng), Fill(r.ImageIndex, rng), Fill(r.LabelColor, rng);
  Fill(r.HaloColor, rng);
  for (auto& zoom : r.Pop)
    for (auto& c : zoom) {
      // The numbers are random, but the colours below are fixed, so a test can look for 1 and 5 at
      // their offsets without knowing the seed.
      c.Pop = rng(), c.Size = static_cast<std::uint8_t>(rng()), c.HaloSize = static_cast<std::uint8_t>(rng());
      c.FontColor = {1, 2, 3, 4}, c.HaloColor = {5, 6, 7, 8}, c.FontStyle = static_cast<std::uint8_t>(rng());
    }
  return r;
}

}  // namespace tavra::viewer::test
