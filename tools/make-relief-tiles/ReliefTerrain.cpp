#include "tools/make-relief-tiles/ReliefTerrain.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform/Numeric.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "platform/TavraError.h"
#include "tools/make-start-data/relief/HeightField.h"
#include "tools/make-start-data/relief/ReliefBaseSet.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/relief/ReliefFallback.h"
#include "viewer/layers/relief/ReliefTileFiles.h"
#include "viewer/layers/relief/TJpegLs16.h"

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

std::int32_t WholeMetres(double height) noexcept {
  // Far outside any tile's range, yet within 32 bits: the tile writer refuses it.
  return platform::RoundEven32(std::clamp(height, -1e9, 1e9));
}

// Relief finer than the base set's lattice (12 km) on its land: octaves of
// noise in metres of ground, those shorter than four samples of the tile
// left out, so that every level holds the same relief as far as its samples
// can show it (the 72" level and the coarser ones the base set's alone).
// Nothing at and below the sea, little near the coast.
struct DetailOctave {
  double wavelength;  // metres
  double amplitude;   // metres
};
constexpr DetailOctave kDetailOctaves[] = {{6'000, 150}, {1'500, 60}, {400, 20}, {100, 6}};
constexpr double kDetailFullHeight = 100;  // metres of base height from which the detail is whole
constexpr std::uint32_t kDetailSeed = 0x5EED7A;
constexpr double kMetresPerDegree = 111'320;

double TerrainDetail(double base, double eastMetres, double northMetres, double sampleMetres) {
  if (base <= 0) return 0;
  const double weight = std::min(1.0, base / kDetailFullHeight);
  double detail = 0;
  std::uint32_t seed = kDetailSeed;
  for (const DetailOctave& o : kDetailOctaves) {
    ++seed;
    if (o.wavelength < 4 * sampleMetres) continue;
    detail += o.amplitude * startdata::LatticeNoise(eastMetres / o.wavelength, northMetres / o.wavelength, seed, true);
  }
  return weight * detail;
}

}  // namespace

double GeographicTerrainDetail(double base, double lonDegrees, double latDegrees, double spacingArcSeconds) {
  // The noise's east is metres along the equator's scale, so that a sample
  // spans as much of it at every latitude as at the equator (the noise
  // stretches a little towards the poles, which nobody sees): the octaves
  // kept hang on the spacing alone. Narrowed by the cosine of the latitude,
  // the sample let octaves that it cannot show into the coarse levels near
  // the poles.
  return TerrainDetail(base, lonDegrees * kMetresPerDegree, latDegrees * kMetresPerDegree,
                       spacingArcSeconds / 3600.0 * kMetresPerDegree);
}

HeightAt BaseSetTerrain(const std::filesystem::path& root) {
  // Every tile of the base files, decoded once, by family, column and row.
  struct BaseTiles {
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::int16_t>> lola, north, south;
  };
  auto tiles = std::make_shared<BaseTiles>();
  const auto load = [&root](const char* relative, viewer::TTypeProj family, std::int32_t scale, auto& into) {
    const std::filesystem::path file = platform::ResolveNoCase(root, relative);
    std::vector<std::uint8_t> bytes;
    try {
      bytes = platform::ReadRegularFile(file, "base relief file");
    } catch (const std::exception& e) {
      throw TavraError("terrain \"base\": " + std::string(e.what()));
    }
    if (bytes.size() < viewer::kBaseReliefHeaderSize)
      throw TavraError("terrain \"base\": " + file.string() + " is too short for a base relief file");
    std::int32_t rows = 0, columns = 0;
    std::memcpy(&rows, bytes.data(), 4);
    std::memcpy(&columns, bytes.data() + 4, 4);
    if (rows <= 0 || columns <= 0 || rows > 1000 || columns > 1000)
      throw TavraError("terrain \"base\": " + file.string() + " names " + std::to_string(rows) + " x " +
                       std::to_string(columns) + " tiles");
    for (std::int32_t row = -rows / 2; row < rows - rows / 2; ++row)
      for (std::int32_t column = -columns / 2; column < columns - columns / 2; ++column) {
        const std::vector<std::uint8_t> content = viewer::BaseReliefTileContent(bytes, column, row, file.string());
        if (content.empty()) continue;
        std::size_t offset =
            viewer::BinJlsElevationOffset(content, viewer::LeadingBlocks(family, scale), file.string());
        std::vector<std::int16_t> grid(viewer::kReliefGridCells);
        viewer::TJpegLs16().SpeedDecodeStreamNew(content, offset, grid);
        into[{column, row}] = std::move(grid);
      }
  };
  const std::int32_t lolaScale = startdata::kLoLaBaseArcSeconds * viewer::kUnitsPerArcSecond;
  load(startdata::kLoLaBaseFile, Family::LoLa, lolaScale, tiles->lola);
  for (const startdata::PolarFamily& f : startdata::kPolarFamilies)
    load(f.baseFile, f.south ? Family::PolarS : Family::PolarN, startdata::kPolarBaseMetres,
         f.south ? tiles->south : tiles->north);
  const auto lolaAt = [tiles, lolaScale](double lonUnits, double latUnits) -> double {
    const viewer::TReliefGridPoint g = viewer::ReliefGridPointOf(Family::LoLa, lolaScale, lonUnits, latUnits);
    const auto it = tiles->lola.find({g.Column, g.Row});
    return it == tiles->lola.end() ? 0 : viewer::GridHeightAt(it->second, g.Gx, g.Gy);
  };
  return [tiles, lolaAt](const TerrainPoint& p) {
    double h;
    if (p.family == Family::LoLa) {
      h = lolaAt(p.lon * static_cast<double>(kUnitsPerDegree), p.lat * static_cast<double>(kUnitsPerDegree));
      h += GeographicTerrainDetail(h, p.lon, p.lat, p.spacing);
    } else {
      const bool south = p.family == Family::PolarS;
      const viewer::TReliefGridPoint g = viewer::ReliefGridPointOf(p.family, startdata::kPolarBaseMetres, p.x, p.y);
      const auto& family = south ? tiles->south : tiles->north;
      const auto it = family.find({g.Column, g.Row});
      if (it != family.end()) {
        h = viewer::GridHeightAt(it->second, g.Gx, g.Gy);
      } else {  // beyond the polar base tiles: the geographic heights there
        const viewer::TCoordLL ll = viewer::PolarStereoInverseLL(false, true, south, p.x, p.y);
        h = lolaAt(ll.XLo, ll.YLa);
      }
      h += TerrainDetail(h, p.x, p.y, p.spacing);
    }
    return WholeMetres(std::clamp<double>(h, -kHeightCorrection, viewer::kJlsSampleMax - kHeightCorrection));
  };
}

HeightAt ParseTerrain(std::string_view description) {
  const std::size_t colon = description.find(':');
  const std::string_view kind = description.substr(0, colon);
  if (kind == "base" && colon != std::string_view::npos && colon + 1 < description.size())
    return BaseSetTerrain(std::filesystem::path(std::string(description.substr(colon + 1))));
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
        viewer::PolarStereoForward(lon0 * startdata::kRadiansPerDegree, lat0 * startdata::kRadiansPerDegree);
    return [=](const TerrainPoint& p) {
      const double distance = p.family == Family::LoLa ? std::hypot(p.lon - lon0, p.lat - lat0)
                                                       : std::hypot(p.x - centre.X, p.y - centre.Y) / kPolarTerrainUnit;
      return WholeMetres(std::max(floor, peak - drop * distance));
    };
  }
  throw TavraError("terrain \"" + std::string(description) +
                   "\" is neither plane:H,DX,DY, cone:LON,LAT,PEAK,DROP[,FLOOR] nor base:ROOT");
}

}  // namespace tavra::relieftiles
