#include "tools/make-start-data/relief/ReliefBaseSet.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "platform/LittleEndian.h"
#include "platform/Numeric.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"

namespace tavra::startdata {

namespace {

constexpr double kGlobalUnitsPerGeoUnit = 3600.0 * kGlobalUnitsPerArcSecond / 1e7;

struct ClipPoint {
  std::int64_t x, y;
};

// One side of Sutherland-Hodgman: keeps the part of the closed ring where
// `inside` holds; a crossing takes the edge's coordinate exactly.
std::vector<ClipPoint> ClipSide(const std::vector<ClipPoint>& ring, const std::function<bool(const ClipPoint&)>& inside,
                                bool vertical, std::int64_t edge) {
  std::vector<ClipPoint> out;
  if (ring.empty()) return out;
  const auto cross = [&](const ClipPoint& a, const ClipPoint& b) {
    if (vertical) {
      const double t = static_cast<double>(edge - a.x) / static_cast<double>(b.x - a.x);
      return ClipPoint{edge, a.y + platform::RoundEven64(t * static_cast<double>(b.y - a.y))};
    }
    const double t = static_cast<double>(edge - a.y) / static_cast<double>(b.y - a.y);
    return ClipPoint{a.x + platform::RoundEven64(t * static_cast<double>(b.x - a.x)), edge};
  };
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const ClipPoint& current = ring[i];
    const ClipPoint& previous = ring[(i + ring.size() - 1) % ring.size()];
    const bool in = inside(current), wasIn = inside(previous);
    if (in != wasIn) out.push_back(cross(previous, current));
    if (in) out.push_back(current);
  }
  return out;
}

}  // namespace

viewer::JlsHeader BaseTileHeader() {
  viewer::JlsHeader h;
  h.columns = h.rows = kReliefGridSide;
  h.T1 = 3;
  h.T2 = 7;
  h.T3 = 21;
  h.MaxPerte = 6;
  h.BasePerte = 2;
  h.PcPerte = 30;
  h.Correction = kHeightCorrection;
  h.PremLigne = kHeightCorrection;
  return h;
}

std::vector<std::int16_t> LoLaTileHeights(const HeightField& field, std::int32_t column, std::int32_t row) {
  std::vector<std::int16_t> grid(static_cast<std::size_t>(kReliefGridSide * kReliefGridSide));
  for (std::int32_t r = 0; r < kReliefGridSide; ++r)
    for (std::int32_t c = 0; c < kReliefGridSide; ++c)
      grid[static_cast<std::size_t>(r * kReliefGridSide + c)] =
          field.At(static_cast<std::int64_t>(column) * kReliefTileSamples - kReliefMargin + c,
                   static_cast<std::int64_t>(row + 1) * kReliefTileSamples + kReliefMargin - r);
  return grid;
}

std::vector<viewer::CoastPolyline> ClipLandToBox(const LandRings& land, std::int64_t west, std::int64_t south,
                                                 std::int64_t east, std::int64_t north) {
  std::vector<viewer::CoastPolyline> out;
  for (const auto& ring : land) {
    std::vector<ClipPoint> points;
    bool touches = false;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {  // the last point repeats the first
      const ClipPoint p{platform::RoundEven64(ring[i].lon * kGlobalUnitsPerGeoUnit),
                        platform::RoundEven64(ring[i].lat * kGlobalUnitsPerGeoUnit)};
      touches = touches || (p.x >= west && p.x <= east && p.y >= south && p.y <= north);
      points.push_back(p);
    }
    // A ring wholly around the box still covers it; only rings clear of it on one side can go.
    std::int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const ClipPoint& p : points) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    if (!touches && (maxX < west || minX > east || maxY < south || minY > north)) continue;
    points = ClipSide(points, [west](const ClipPoint& p) { return p.x >= west; }, true, west);
    points = ClipSide(points, [east](const ClipPoint& p) { return p.x <= east; }, true, east);
    points = ClipSide(points, [south](const ClipPoint& p) { return p.y >= south; }, false, south);
    points = ClipSide(points, [north](const ClipPoint& p) { return p.y <= north; }, false, north);
    viewer::CoastPolyline line;
    for (const ClipPoint& p : points) {
      const viewer::CoastPoint q{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
      if (line.empty() || !(line.back() == q)) line.push_back(q);
    }
    // What is left of a ring that only passes by the box is a sliver along its edge.
    double area2 = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const viewer::CoastPoint& a = line[i];
      const viewer::CoastPoint& b = line[(i + 1) % line.size()];
      area2 += static_cast<double>(a.lon) * b.lat - static_cast<double>(b.lon) * a.lat;
    }
    if (line.size() < 3 || std::fabs(area2) < 1.0) continue;
    line.push_back(line.front());
    out.push_back(std::move(line));
  }
  return out;
}

ReliefBaseResult MakeLoLaBaseSet(const HeightField& field, const LandRings& land, const std::filesystem::path& root) {
  ReliefBaseResult result;
  const viewer::JlsHeader header = BaseTileHeader();
  const std::int64_t tileUnits = static_cast<std::int64_t>(kReliefTileSamples) * kLoLaBaseArcSeconds * kGlobalUnitsPerArcSecond;
  const std::filesystem::path coastFolder = platform::ResolveNoCase(root, kLoLaBaseCoastFolder);
  std::vector<viewer::BaseReliefTile> tiles;
  for (std::int32_t row = -kLoLaBaseRows / 2; row < kLoLaBaseRows / 2; ++row)
    for (std::int32_t column = -kLoLaBaseColumns / 2; column < kLoLaBaseColumns / 2; ++column) {
      const std::string name = "LoLa432s tile " + std::to_string(column) + "_" + std::to_string(row);
      const std::vector<std::int16_t> heights = LoLaTileHeights(field, column, row);
      const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
      std::vector<std::uint8_t> leading;
      platform::AppendLE<std::int32_t>(leading, *low);
      platform::AppendLE<std::int32_t>(leading, *high);
      const auto block = viewer::EncodeJlsBlock(heights, header, name);
      tiles.push_back({column, row, viewer::MakeBinJlsContent({leading}, block)});
      ++result.tiles;

      const auto coast = ClipLandToBox(land, column * tileUnits, row * tileUnits, (column + 1) * tileUnits, (row + 1) * tileUnits);
      if (coast.empty()) continue;  // open sea: no coast file
      const std::filesystem::path file = coastFolder / viewer::CoastFileRelative(column, row);
      std::filesystem::create_directories(file.parent_path());
      const auto bytes = viewer::EncodeCoastFile(coast);
      platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "coast file");
      ++result.coastFiles;
    }
  const auto file = viewer::EncodeBaseReliefFile(kLoLaBaseRows, kLoLaBaseColumns, tiles);
  const std::filesystem::path target = platform::ResolveNoCase(root, kLoLaBaseFile);
  std::filesystem::create_directories(target.parent_path());
  platform::WriteFileReplacing(target, file.data(), file.size(), "base relief file");
  return result;
}

}  // namespace tavra::startdata
