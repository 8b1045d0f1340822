#include "tools/make-relief-tiles/ReliefTerrain.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/Numeric.h"
#include "platform/TavraError.h"
#include "viewer/foundation/projection/PolarStereo.h"

namespace tavra::relieftiles {

namespace {

std::vector<double> TerrainNumbers(std::string_view list, std::string_view description) {
  std::vector<double> values;
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view item = list.substr(at, comma - at);
    double value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (item.empty() || error != std::errc() || end != item.data() + item.size() || !std::isfinite(value))
      throw TavraError("terrain \"" + std::string(description) + "\": \"" + std::string(item) + "\" is not a number");
    values.push_back(value);
    at = comma + 1;
  }
  return values;
}

constexpr double kPolarTerrainUnit = 100'000.0;  // metres
constexpr double kTerrainRadiansPerDegree = 3.14159265358979323846 / 180.0;

std::int32_t WholeMetres(double height) noexcept {
  // Far outside any tile's range, yet within 32 bits: the tile writer refuses it.
  return platform::RoundEven32(std::clamp(height, -1e9, 1e9));
}

}  // namespace

HeightAt ParseTerrain(std::string_view description) {
  const std::size_t colon = description.find(':');
  const std::string_view kind = description.substr(0, colon);
  const std::vector<double> v = colon == std::string_view::npos
                                    ? std::vector<double>{}
                                    : TerrainNumbers(description.substr(colon + 1), description);
  if (kind == "plane" && v.size() == 3) {
    const double h = v[0], dx = v[1], dy = v[2];
    return [h, dx, dy](const TerrainPoint& p) {
      if (p.family == Family::LoLa) return WholeMetres(h + dx * p.lon + dy * p.lat);
      return WholeMetres(h + dx * (p.x / kPolarTerrainUnit) + dy * (p.y / kPolarTerrainUnit));
    };
  }
  if (kind == "cone" && (v.size() == 4 || v.size() == 5)) {
    const double lon0 = v[0], lat0 = v[1], peak = v[2], drop = v[3];
    const double floor = v.size() == 5 ? v[4] : -static_cast<double>(kHeightCorrection);
    const viewer::TPolarXY centre =
        viewer::PolarStereoForward(lon0 * kTerrainRadiansPerDegree, lat0 * kTerrainRadiansPerDegree);
    return [=](const TerrainPoint& p) {
      const double distance = p.family == Family::LoLa ? std::hypot(p.lon - lon0, p.lat - lat0)
                                                       : std::hypot(p.x - centre.X, p.y - centre.Y) / kPolarTerrainUnit;
      return WholeMetres(std::max(floor, peak - drop * distance));
    };
  }
  throw TavraError("terrain \"" + std::string(description) +
                   "\" is neither plane:H,DX,DY nor cone:LON,LAT,PEAK,DROP[,FLOOR]");
}

}  // namespace tavra::relieftiles
