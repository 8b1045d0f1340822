#include "tools/make-relief-tiles/CoastFromGshhg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/Numeric.h"
#include "platform/OutputFile.h"
#include "platform/PosixFile.h"

namespace tavra::relieftiles {

namespace {

using startdata::GeoPoint;

constexpr double kFixedPerDegree = 1e7;
constexpr double kMetresPerArcSecond = 30.87;        // along the equator
constexpr double kLowDetailMetres = 5'000;           // GSHHG's low resolution keeps detail down to about 5 km,
constexpr double kIntermediateDetailMetres = 1'000;  // the intermediate one down to about 1 km,
constexpr double kHighDetailMetres = 250;            // the high one down to about 200 m
constexpr const char* kNoDownload = "--GMT_AUTO_DOWNLOAD=off";
constexpr int kCornerCells = 1000;  // the corner's land mask: one cell of a thousandth of a degree

// Degrees with the seven decimals of 1e-7 degree, as gmt reads them.
std::string DegreesText(std::int64_t fixed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7f", static_cast<double>(fixed) / kFixedPerDegree);
  return text;
}

std::string RegionArgument(const FixedBox& box) {
  return "-R" + DegreesText(box.west) + "/" + DegreesText(box.east) + "/" + DegreesText(box.south) + "/" +
         DegreesText(box.north);
}

std::string AreaArgument(double km2) {
  char text[32];
  std::snprintf(text, sizeof text, "-A%.3f", km2);
  return text;
}

std::string_view NextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view TrimmedGshhg(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads one number off the front of `s`, skipping blanks before it.
bool TakeNumber(std::string_view& s, double& value) {
  s = TrimmedGshhg(s);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || !std::isfinite(value)) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

// Whether the land mask gmt wrote as an ESRI ASCII grid (two by two nodes
// at the corners of one cell) is land at its south-west node: the first
// value of its last row.
bool SouthWestIsLand(std::string_view text, const std::string& where) {
  std::string_view lastRow;
  int rows = 0;
  while (!text.empty()) {
    const std::string_view line = TrimmedGshhg(NextLine(text));
    if (line.empty()) continue;
    const char first = line.front();
    if ((first >= '0' && first <= '9') || first == '-') {
      lastRow = line;
      ++rows;
    }
  }
  double value = 0;
  if (rows == 0 || !TakeNumber(lastRow, value) || (value != 0 && value != 1))
    throw CoastError(where + ": no land mask value of 0 or 1");
  return value == 1;
}

}  // namespace

GshhgDetail GshhgDetailOf(const ReliefLevel& level) {
  const double spacing = level.arcSeconds * kMetresPerArcSecond;
  GshhgDetail detail;
  detail.resolution = spacing >= kLowDetailMetres            ? 'l'
                      : spacing >= kIntermediateDetailMetres ? 'i'
                      : spacing >= kHighDetailMetres         ? 'h'
                                                             : 'f';
  // Islands and lakes of less than one sample; none dropped at the finest levels.
  detail.minAreaKm2 = spacing >= 500 ? (spacing / 1000) * (spacing / 1000) : 0;
  return detail;
}

std::vector<std::vector<GeoPoint>> ShorelinesOfGmtText(std::string_view text, const std::string& where) {
  std::vector<std::vector<GeoPoint>> segments;
  bool open = false;
  for (std::int64_t number = 1; !text.empty(); ++number) {
    const std::string_view line = TrimmedGshhg(NextLine(text));
    if (line.empty()) continue;
    if (line.front() == '>') {
      segments.emplace_back();
      open = true;
      continue;
    }
    std::string_view rest = line;
    double lon = 0, lat = 0;
    const bool read = TakeNumber(rest, lon) && TakeNumber(rest, lat) && TrimmedGshhg(rest).empty();
    if (!read || !open)
      throw CoastError(where + ", line " + std::to_string(number) + ": \"" +
                       std::string(line.substr(0, std::min<std::size_t>(line.size(), 80))) +
                       "\" is no shoreline point");
    if (!(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90))
      throw CoastError(where + ", line " + std::to_string(number) + ": a shoreline point lies off the globe");
    const GeoPoint p{platform::RoundEven32(lon * kFixedPerDegree), platform::RoundEven32(lat * kFixedPerDegree)};
    if (segments.back().empty() || !(segments.back().back() == p)) segments.back().push_back(p);
  }
  std::erase_if(segments, [](const std::vector<GeoPoint>& s) { return s.size() < 2; });
  return segments;
}

startdata::LandRings LandOfShorelines(const std::vector<std::vector<GeoPoint>>& segments, const FixedBox& box,
                                      const std::function<bool()>& cornerIsLand) {
  const auto key = [](const GeoPoint& p) { return std::pair{p.lon, p.lat}; };
  // Segments by their first point; a segment that another one ends at
  // continues a chain and starts none.
  std::multimap<std::pair<std::int32_t, std::int32_t>, std::size_t> byStart;
  for (std::size_t s = 0; s < segments.size(); ++s) byStart.emplace(key(segments[s].front()), s);
  std::vector<bool> continues(segments.size(), false), used(segments.size(), false);
  for (const auto& segment : segments) {
    const auto [first, last] = byStart.equal_range(key(segment.back()));
    for (auto it = first; it != last; ++it)
      if (&segments[it->second] != &segment) continues[it->second] = true;
  }
  const auto chainFrom = [&](std::size_t s) {
    std::vector<GeoPoint> chain;
    for (;;) {
      used[s] = true;
      const auto& points = segments[s];
      chain.insert(chain.end(), chain.empty() ? points.begin() : points.begin() + 1, points.end());
      if (chain.back() == chain.front()) break;
      const auto [first, last] = byStart.equal_range(key(chain.back()));
      auto next = std::find_if(first, last, [&](const auto& entry) { return !used[entry.second]; });
      if (next == last) break;
      s = next->second;
    }
    return chain;
  };
  std::vector<std::vector<GeoPoint>> openChains;
  startdata::LandRings rings;
  const auto keep = [&](std::vector<GeoPoint> chain) {
    if (chain.front() == chain.back()) {
      if (chain.size() >= 4) rings.push_back(std::move(chain));
    } else {
      openChains.push_back(std::move(chain));
    }
  };
  // Chains that start where no segment ends first, then the loops left.
  for (std::size_t s = 0; s < segments.size(); ++s)
    if (!used[s] && !continues[s]) keep(chainFrom(s));
  for (std::size_t s = 0; s < segments.size(); ++s)
    if (!used[s]) keep(chainFrom(s));

  const BoxPerimeter round{box};
  if (openChains.empty()) {
    if (cornerIsLand()) {
      const auto w = static_cast<std::int32_t>(box.west), e = static_cast<std::int32_t>(box.east);
      const auto s = static_cast<std::int32_t>(box.south), n = static_cast<std::int32_t>(box.north);
      rings.push_back({{w, s}, {e, s}, {e, n}, {w, n}, {w, s}});
    }
    return rings;
  }
  // Every open chain leaves the box at its end and enters it at its start;
  // from each exit the land runs counter-clockwise along the edge to the
  // nearest entry ahead.
  const double length = round.Length();
  std::vector<double> entryAt, exitAt;
  for (const auto& chain : openChains) {
    entryAt.push_back(round.Along(round.Project(chain.front())));
    exitAt.push_back(round.Along(round.Project(chain.back())));
  }
  std::vector<bool> closed(openChains.size(), false);
  for (std::size_t first = 0; first < openChains.size(); ++first) {
    if (closed[first]) continue;
    std::vector<GeoPoint> ring;
    const auto add = [&ring](const GeoPoint& p) {
      if (ring.empty() || !(ring.back() == p)) ring.push_back(p);
    };
    for (std::size_t c = first;;) {
      closed[c] = true;
      if (c != first) add(round.Project(openChains[c].front()));
      for (const GeoPoint& p : openChains[c]) add(p);
      add(round.Project(openChains[c].back()));
      std::size_t next = openChains.size();
      double nextAhead = 0;
      for (std::size_t k = 0; k < openChains.size(); ++k) {
        if (closed[k] && k != first) continue;
        const double ahead = std::fmod(entryAt[k] - exitAt[c] + length, length);
        if (next == openChains.size() || ahead < nextAhead) next = k, nextAhead = ahead;
      }
      for (const GeoPoint& corner : round.CornersBetween(exitAt[c], entryAt[next])) add(corner);
      if (next == first) {
        add(round.Project(openChains[first].front()));
        break;
      }
      c = next;
    }
    if (ring.front() != ring.back()) ring.push_back(ring.front());
    if (ring.size() >= 4) rings.push_back(std::move(ring));
  }
  return rings;
}

FixedBox TileCoverOfBox(const ReliefLevel& level, const GeoBox& box) {
  const TileRange range = LoLaTilesOfBox(level, box);
  const double tile = static_cast<double>(kTileSamples) * level.arcSeconds / 3600.0;  // degrees
  const double pad = tile / 100;
  const auto fixed = [](double degrees, double low, double high) {
    return static_cast<std::int64_t>(std::llround(std::clamp(degrees, low, high) * kFixedPerDegree));
  };
  return {fixed(range.firstColumn * tile - pad, -180, 180), fixed(range.firstRow * tile - pad, -90, 90),
          fixed((range.lastColumn + 1) * tile + pad, -180, 180), fixed((range.lastRow + 1) * tile + pad, -90, 90)};
}

namespace {

startdata::LandRings GshhgLandAt(const std::filesystem::path& gmt, const FixedBox& box, const GshhgDetail& detail,
                                 std::chrono::milliseconds timeout) {
  const platform::TemporaryFolder work(std::filesystem::temp_directory_path() / "make-relief-tiles", "GSHHG work");
  const std::string resolution = std::string("-D") + detail.resolution;
  const std::string area = AreaArgument(detail.minAreaKm2);
  // gmt's user folder (its settings and what it caches) is one of the work
  // folder, removed with it: left to itself gmt makes ~/.gmt and leaves it.
  const std::filesystem::path user = work.Path() / "gmt-user";
  std::error_code made;
  std::filesystem::create_directory(user, made);
  if (made) throw CoastError("cannot make gmt's user folder " + user.string() + ": " + made.message());
  const std::vector<std::string> environment{"GMT_USERDIR=" + user.string()};
  // -Ve: only errors on the error output, so that the log holds the data
  // alone; gmt never fetches missing data from the network.
  RunChecked(gmt, {"coast", RegionArgument(box), resolution, area, "-M", "-W", "-Ve", kNoDownload}, work.Path(),
             "shorelines.txt", timeout, 0, environment);
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(work.Path() / "shorelines.txt", "GSHHG shorelines");
  const std::string where = "gmt coast's shorelines of " + RegionArgument(box).substr(2);
  const auto segments =
      ShorelinesOfGmtText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), where);
  const auto cornerIsLand = [&]() {
    const FixedBox cell{box.west, box.south, box.west + static_cast<std::int64_t>(kFixedPerDegree) / kCornerCells,
                        box.south + static_cast<std::int64_t>(kFixedPerDegree) / kCornerCells};
    const std::filesystem::path mask = work.Path() / "corner.asc";
    RunChecked(gmt,
               {"grdlandmask", RegionArgument(cell), "-I" + DegreesText(cell.east - cell.west), resolution, area,
                "-G" + mask.string() + "=ef", "-Ve", kNoDownload},
               work.Path(), "corner.log", timeout, 0, environment);
    const std::vector<std::uint8_t> grid = platform::ReadRegularFile(mask, "GSHHG land mask");
    return SouthWestIsLand(std::string_view(reinterpret_cast<const char*>(grid.data()), grid.size()),
                           "gmt grdlandmask's corner of " + RegionArgument(box).substr(2));
  };
  return LandOfShorelines(segments, box, cornerIsLand);
}

}  // namespace

GshhgLand GshhgLandOfBox(const FixedBox& box, const GshhgDetail& detail, const GshhgTools& tools) {
  if (box.west < -1'800'000'000 || box.east > 1'800'000'000 || box.south < -900'000'000 || box.north > 900'000'000 ||
      box.west >= box.east || box.south >= box.north)
    throw CoastError("no GSHHG land for the box " + RegionArgument(box).substr(2) + ": not a box on the globe");
  if (detail.resolution != 'l' && detail.resolution != 'i' && detail.resolution != 'h' && detail.resolution != 'f')
    throw CoastError(std::string("no GSHHG resolution '") + detail.resolution + "'");
  const std::filesystem::path gmt = FindProgram(tools.gmt, "gmt");
  std::string fullFailed;
  try {
    return {GshhgLandAt(gmt, box, detail, tools.timeout), detail.resolution, {}};
  } catch (const CoastError& e) {
    if (detail.resolution != 'f') throw;
    fullFailed = e.what();
  }
  // The full resolution is not everywhere installed (gmt-gshhg-high ships the
  // high one), and takes longest: whatever stopped it, the high one is asked
  // for, and the land says why.
  GshhgDetail high = detail;
  high.resolution = 'h';
  return {GshhgLandAt(gmt, box, high, tools.timeout), 'h',
          "the full resolution failed (" + fullFailed + "); the high one is taken instead"};
}

}  // namespace tavra::relieftiles
