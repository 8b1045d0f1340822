/*
 * Turns the selected boundary or the drawn ring into the area, texts and tile list of a request,
 * and into the box for the map view. CalcTileOSMSatExtract works in 1e-7 degree and widens only a
 * boundary's box, while ZoneViewBox gives global units without a margin. In both, a selected
 * boundary wins over a drawn zone, and one missing from the table gives no result rather than
 * falling back to the ring.
 */
#include "viewer/tools/extract/ExtractionGeometry.h"

#include <algorithm>
#include <limits>

#include "UnitCommune/ImageSat.h"
#include "platform/Numeric.h"
#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {

namespace {

constexpr long double kE7PerDegree = 10000000.0L;
// A drawn ring holds at least three points and the first one again.
constexpr std::size_t kMinDrawnRingPoints = 4;

std::int32_t Clamp32(std::int64_t v) noexcept {
  // Takes 64-bit input so that adding the margin cannot wrap before the value is limited.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

pbf::TRequestPoint GlobalToE7(const TCoordLL& point) noexcept {
  return {platform::RoundEven32(static_cast<long double>(point.XLo) / static_cast<long double>(kUnitsPerDegree) *
                                kE7PerDegree),
          platform::RoundEven32(static_cast<long double>(point.YLa) / static_cast<long double>(kUnitsPerDegree) *
                                kE7PerDegree)};
}

std::string BoundaryDisplayName(const std::string& name, std::int64_t id) {
  std::string out = name;
  for (char& c : out) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and being
    // blanked. Each control byte becomes one space, so the length stays the same.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  }
  if (out == pbf::kPolygonWord) out.append(1, ' ').append(std::to_string(id));
  return out;
}

std::optional<TExtractGeometry> CalcTileOSMSatExtract(const TExtractZone& zone, const OSMZoom& band,
                                                      const TTabBoxID& boxes) {
  TExtractGeometry g;
  std::int64_t margin = 0;
  if (zone.Boundary) {
    std::size_t k = 0;
    if (!SearchBoxID(boxes, k, zone.BoundaryId)) return std::nullopt;
    g.Box = boxes[k];
    g.ZoneLabel = std::to_string(zone.BoundaryId);
    g.DisplayName = BoundaryDisplayName(zone.BoundaryName, zone.BoundaryId);
    g.BoundaryId = zone.BoundaryId;
    // The sides are computed in 64 bits: a box from -180 to 180 degrees is 3,600,000,000 wide,
    // more than 32 bits can hold.
    margin = pbf::BoundaryBoxMargin(static_cast<std::int64_t>(g.Box.MaxLo) - g.Box.MinLo,
                                    static_cast<std::int64_t>(g.Box.MaxLa) - g.Box.MinLa);
  } else if (zone.Drawn.size() >= kMinDrawnRingPoints) {
    g.Drawn = true;
    g.Polygon.reserve(zone.Drawn.size());
    for (const TCoordLL& p : zone.Drawn) g.Polygon.push_back(GlobalToE7(p));
    // Starts from the first point, not from zero; otherwise the box would always take in the point
    // 0, 0.
    g.Box = TboxID{0, g.Polygon[0].X, g.Polygon[0].Y, g.Polygon[0].X, g.Polygon[0].Y};
    for (const pbf::TRequestPoint& p : g.Polygon) {
      g.Box.MinLo = std::min(g.Box.MinLo, p.X);
      g.Box.MaxLo = std::max(g.Box.MaxLo, p.X);
      g.Box.MinLa = std::min(g.Box.MinLa, p.Y);
      g.Box.MaxLa = std::max(g.Box.MaxLa, p.Y);
    }
    g.ZoneLabel = std::string(pbf::kDrawnZoneLabel);
    g.DisplayName = std::string(pbf::kDrawnZoneName);
    g.BoundaryId = 0;  // a drawn zone is no boundary, whatever was selected before
  } else {
    return std::nullopt;
  }
  // The margin is still 0 for a drawn zone, so its box passes through unchanged.
  g.Box.MinLo = Clamp32(g.Box.MinLo - margin);
  g.Box.MinLa = Clamp32(g.Box.MinLa - margin);
  g.Box.MaxLo = Clamp32(g.Box.MaxLo + margin);
  g.Box.MaxLa = Clamp32(g.Box.MaxLa + margin);

  for (std::size_t i = 0; i < band.ListPbf.size(); ++i) {
    const pbf::ImageSat::LoLaBox t = pbf::ImageSat::QRSTToBBox(band.ListPbf[i]);
    if (!RectsOverlap(t.West, t.South, t.East, t.North, g.Box.MinLo, g.Box.MinLa, g.Box.MaxLo, g.Box.MaxLa)) continue;
    // Pos and DataSize run parallel to ListPbf by index; a shorter list gives 0 for the tiles it
    // lacks. Tiles keep the band's order, and a zone that meets none still returns a geometry with
    // an empty list.
    g.Tiles.push_back({band.ListPbf[i], band.FileUNPbf, i < band.Pos.size() ? band.Pos[i] : 0,
                       i < band.DataSize.size() ? band.DataSize[i] : 0});
  }
  return g;
}

std::optional<TGlobalBox> ZoneViewBox(const TExtractZone& zone, const TTabBoxID& boxes) {
  if (zone.Boundary) {
    std::size_t k = 0;
    if (!SearchBoxID(boxes, k, zone.BoundaryId)) return std::nullopt;
    // 1e-7 degree to global units: x 0.54.
    const auto gu = [](std::int32_t e7) {
      return platform::RoundEven32(static_cast<long double>(e7) * static_cast<long double>(kUnitsPerDegree) /
                                   kE7PerDegree);
    };
    return TGlobalBox{gu(boxes[k].MinLo), gu(boxes[k].MinLa), gu(boxes[k].MaxLo), gu(boxes[k].MaxLa)};
  }
  // One point is enough for a view box, while an extraction needs a ring of four entries.
  if (zone.Drawn.empty()) return std::nullopt;
  TGlobalBox box{zone.Drawn[0].XLo, zone.Drawn[0].YLa, zone.Drawn[0].XLo, zone.Drawn[0].YLa};
  for (const TCoordLL& p : zone.Drawn) {
    box.MinLon = std::min(box.MinLon, p.XLo);
    box.MaxLon = std::max(box.MaxLon, p.XLo);
    box.MinLat = std::min(box.MinLat, p.YLa);
    box.MaxLat = std::max(box.MaxLat, p.YLa);
  }
  return box;
}

}  // namespace tavra::viewer
