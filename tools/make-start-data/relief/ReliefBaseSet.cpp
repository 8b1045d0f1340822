#include "tools/make-start-data/relief/ReliefBaseSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "builder/clip/E1ClipMultiPoly.h"
#include "platform/LittleEndian.h"
#include "platform/Numeric.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"

namespace tavra::startdata {

namespace {

constexpr double kGlobalUnitsPerGeoUnit = 3600.0 * kGlobalUnitsPerArcSecond / 1e7;

struct ClipPoint {
  std::int64_t x, y;
};

// Twice the signed area of a closed ring (last point not repeated).
double DoubleArea(const std::vector<ClipPoint>& ring) {
  double area2 = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const ClipPoint& p = ring[i];
    const ClipPoint& q = ring[(i + 1) % ring.size()];
    area2 += static_cast<double>(p.x) * static_cast<double>(q.y) - static_cast<double>(q.x) * static_cast<double>(p.y);
  }
  return area2;
}

}  // namespace

viewer::JlsHeader BaseTileHeader() {
  viewer::JlsHeader h;
  h.columns = h.rows = kReliefGridSize;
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
  std::vector<std::int16_t> grid(static_cast<std::size_t>(kReliefGridSize * kReliefGridSize));
  for (std::int32_t r = 0; r < kReliefGridSize; ++r)
    for (std::int32_t c = 0; c < kReliefGridSize; ++c)
      grid[static_cast<std::size_t>(r * kReliefGridSize + c)] =
          field.At(static_cast<std::int64_t>(column) * kReliefTileSamples - kReliefGridMargin + c,
                   static_cast<std::int64_t>(row + 1) * kReliefTileSamples + kReliefGridMargin - r);
  return grid;
}

namespace {

struct Box {
  std::int64_t west, south, east, north;
};

// Takes out of a closed ring (last point not repeated) every point where it
// turns straight back along its own line, a spike of no width. A ring with a
// point on the box's edge (a coast cut at the antimeridian, which is the
// polar tiles' edge x = 0) came out of the box clip with such a spike along
// the edge to the box's corner and back: a line of land across the sea.
void RemoveSpikes(std::vector<ClipPoint>& ring) {
  bool removed = true;
  while (removed && ring.size() >= 3) {
    removed = false;
    for (std::size_t i = 0; i < ring.size() && ring.size() >= 3; ++i) {
      const std::size_t n = ring.size();
      const ClipPoint& p = ring[(i + n - 1) % n];
      const ClipPoint& q = ring[i];
      const ClipPoint& r = ring[(i + 1) % n];
      const double ux = static_cast<double>(q.x - p.x), uy = static_cast<double>(q.y - p.y);
      const double vx = static_cast<double>(r.x - q.x), vy = static_cast<double>(r.y - q.y);
      const bool repeated = ux == 0 && uy == 0;
      if (repeated || (ux * vy - uy * vx == 0 && ux * vx + uy * vy < 0)) {
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        --i;
      }
    }
  }
}

// The parts of a closed ring (last point not repeated) inside the box, one
// ring each (last point not repeated); slivers along the box's edge are left
// out. The builder's box clip joins the pieces of each part into a ring of its
// own: a one-pass clip would tie the parts together along the box's edge, and
// those zero-width ties fill as land lines across the sea.
std::vector<std::vector<ClipPoint>> ClipRingToBoxParts(const std::vector<ClipPoint>& ring, const Box& box) {
  std::vector<std::vector<ClipPoint>> parts;
  if (ring.size() < 3) return parts;
  builder::TBox extent;
  extent.MinLo = extent.MinLa = std::numeric_limits<std::int32_t>::max();
  extent.MaxLo = extent.MaxLa = std::numeric_limits<std::int32_t>::min();
  builder::Path path;
  for (const ClipPoint& point : ring) {
    builder::CPoint p;
    p.X = static_cast<std::int32_t>(point.x);
    p.Y = static_cast<std::int32_t>(point.y);
    extent.MinLo = std::min(extent.MinLo, p.X), extent.MinLa = std::min(extent.MinLa, p.Y);
    extent.MaxLo = std::max(extent.MaxLo, p.X), extent.MaxLa = std::max(extent.MaxLa, p.Y);
    path.push_back(p);
  }
  path.push_back(path.front());
  if (extent.MaxLo < box.west || extent.MinLo > box.east || extent.MaxLa < box.south || extent.MinLa > box.north)
    return parts;
  const builder::ClipBox clip{static_cast<std::int32_t>(box.west), static_cast<std::int32_t>(box.south),
                              static_cast<std::int32_t>(box.east), static_cast<std::int32_t>(box.north)};
  builder::Paths pieces;
  builder::ClipRingToBox(extent, path, pieces, clip);
  for (const builder::Path& piece : pieces) {
    std::vector<ClipPoint> points;
    for (const builder::CPoint& p : piece)
      if (points.empty() || points.back().x != p.X || points.back().y != p.Y) points.push_back({p.X, p.Y});
    while (points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y)
      points.pop_back();
    RemoveSpikes(points);
    if (points.size() >= 3 && std::fabs(DoubleArea(points)) >= 1.0) parts.push_back(std::move(points));
  }
  return parts;
}

}  // namespace

std::vector<viewer::CoastPolyline> ClipLandToBox(const LandRings& land, std::int64_t west, std::int64_t south,
                                                 std::int64_t east, std::int64_t north) {
  std::vector<viewer::CoastPolyline> out;
  for (const auto& ring : land) {
    std::vector<ClipPoint> points;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)  // the last point repeats the first
      points.push_back({platform::RoundEven64(ring[i].lon * kGlobalUnitsPerGeoUnit),
                        platform::RoundEven64(ring[i].lat * kGlobalUnitsPerGeoUnit)});
    for (const std::vector<ClipPoint>& part : ClipRingToBoxParts(points, {west, south, east, north})) {
      viewer::CoastPolyline line;
      for (const ClipPoint& p : part) line.push_back({static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)});
      line.push_back(line.front());
      out.push_back(std::move(line));
    }
  }
  return out;
}

std::vector<std::vector<viewer::TPolarXY>> ProjectPolarLand(const LandRings& land, bool south) {
  std::vector<std::vector<viewer::TPolarXY>> out;
  for (const auto& ring : land) {
    bool near = false;
    for (const GeoPoint& p : ring)
      near = near || (south ? p.lat < -kPolarLandLatitude * 1e7 : p.lat > kPolarLandLatitude * 1e7);
    if (!near) continue;
    std::vector<viewer::TPolarXY> points;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
      double lat = ring[i].lat * 1e-7;
      // The hemisphere's own side: points across the equator stay on it.
      lat = south ? std::min(lat, -0.0001) : std::max(lat, 0.0001);
      points.push_back(viewer::PolarStereoForward(ring[i].lon * 1e-7 * kRadiansPerDegree, lat * kRadiansPerDegree));
    }
    out.push_back(std::move(points));
  }
  return out;
}

std::vector<std::pair<std::int32_t, std::int32_t>> PolarBaseTiles() {
  const double capRadius = viewer::PolarStereoForward(0.0, kPolarCapLatitude * kRadiansPerDegree).Y;
  const double tile = static_cast<double>(kReliefTileSamples) * kPolarBaseMetres;
  std::vector<std::pair<std::int32_t, std::int32_t>> tiles;
  for (std::int32_t y = -kPolarBaseSide / 2; y < kPolarBaseSide / 2; ++y)
    for (std::int32_t x = -kPolarBaseSide / 2; x < kPolarBaseSide / 2; ++x) {
      // The tile's point nearest the pole.
      const double nx = std::clamp(0.0, x * tile, (x + 1) * tile), ny = std::clamp(0.0, y * tile, (y + 1) * tile);
      if (std::hypot(nx, ny) <= std::fabs(capRadius)) tiles.emplace_back(x, y);
    }
  return tiles;
}

std::vector<std::int16_t> PolarTileHeights(const HeightField& field, std::int32_t x, std::int32_t y, bool south) {
  std::vector<std::int16_t> grid(static_cast<std::size_t>(kReliefGridSize * kReliefGridSize));
  for (std::int32_t r = 0; r < kReliefGridSize; ++r)
    for (std::int32_t c = 0; c < kReliefGridSize; ++c) {
      const double mx =
          static_cast<double>(std::int64_t{x} * kReliefTileSamples - kReliefGridMargin + c) * kPolarBaseMetres;
      const double my =
          static_cast<double>(std::int64_t{y + 1} * kReliefTileSamples + kReliefGridMargin - r) * kPolarBaseMetres;
      const viewer::TPolarLatLon ll = viewer::PolarStereoInverseSec(false, south, mx, my);
      grid[static_cast<std::size_t>(r * kReliefGridSize + c)] = field.Smooth(ll.Lon / 3600.0, ll.Lat / 3600.0);
    }
  return grid;
}

namespace {

void WriteCoastFile(const std::filesystem::path& folder, std::int32_t column, std::int32_t row,
                    const std::vector<viewer::CoastPolyline>& coast, ReliefBaseResult& result) {
  if (coast.empty()) return;  // open sea: no coast file
  const std::filesystem::path file = folder / viewer::CoastFileRelative(column, row);
  std::filesystem::create_directories(file.parent_path());
  const auto bytes = viewer::EncodeCoastFile(coast);
  platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "coast file");
  ++result.coastFiles;
}

void WriteBaseFile(const std::filesystem::path& root, const char* relative, std::int32_t rows, std::int32_t columns,
                   const std::vector<viewer::BaseReliefTile>& tiles) {
  const auto file = viewer::EncodeBaseReliefFile(rows, columns, tiles);
  const std::filesystem::path target = platform::ResolveNoCase(root, relative);
  std::filesystem::create_directories(target.parent_path());
  platform::WriteFileReplacing(target, file.data(), file.size(), "base relief file");
}

viewer::BaseReliefTile EncodeBaseTile(std::int32_t column, std::int32_t row, const std::vector<std::int16_t>& heights,
                                      const std::string& name) {
  const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
  std::vector<std::uint8_t> leading;
  platform::AppendLE<std::int32_t>(leading, *low);
  platform::AppendLE<std::int32_t>(leading, *high);
  const auto block = viewer::EncodeJlsBlock(heights, BaseTileHeader(), name);
  return {column, row, viewer::MakeBinJlsContent({leading}, block)};
}

// The polar family's land projected to metres, rounded.
std::vector<std::vector<ClipPoint>> ProjectLand(const LandRings& land, bool south) {
  std::vector<std::vector<ClipPoint>> out;
  for (const std::vector<viewer::TPolarXY>& ring : ProjectPolarLand(land, south)) {
    std::vector<ClipPoint> points;
    points.reserve(ring.size());
    for (const viewer::TPolarXY& xy : ring)
      points.push_back({platform::RoundEven64(xy.X), platform::RoundEven64(xy.Y)});
    out.push_back(std::move(points));
  }
  return out;
}

constexpr double kArcStepRadians = 0.5 * kRadiansPerDegree;

double AngleOf(double x, double y) noexcept {
  return std::atan2(y, x);
}
// The turn from angle a to angle b, in (-pi, pi].
double Turn(double a, double b) noexcept {
  constexpr double kPi = 3.14159265358979323846;
  double d = b - a;
  while (d > kPi) d -= 2 * kPi;
  while (d <= -kPi) d += 2 * kPi;
  return d;
}

// The part of a closed ring (last point not repeated) within the circle of
// `radius` round the pole. Where the ring leaves the circle, the part outside
// is replaced by points on the circle (every half degree) turning round the
// pole as that part did, so the land keeps its shape; crossings and those
// points lie on the circle to the metre.
// Parameters t0 <= t1 where the line through a -> b meets the circle of
// squared radius r2 about the pole; false when it does not meet it.
bool CircleCrossings(const ClipPoint& a, const ClipPoint& b, double r2, double& t0, double& t1) {
  const double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
  const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
  const double qa = dx * dx + dy * dy, qb = 2 * (ax * dx + ay * dy), qc = ax * ax + ay * ay - r2;
  const double disc = qb * qb - 4 * qa * qc;
  if (qa == 0 || disc < 0) return false;
  t0 = (-qb - std::sqrt(disc)) / (2 * qa);
  t1 = (-qb + std::sqrt(disc)) / (2 * qa);
  return true;
}

std::vector<ClipPoint> ClipRingToCircle(const std::vector<ClipPoint>& ring, double radius) {
  const double r2 = radius * radius;
  const auto inside = [r2](const ClipPoint& p) {
    return static_cast<double>(p.x) * static_cast<double>(p.x) + static_cast<double>(p.y) * static_cast<double>(p.y) <=
           r2;
  };
  const auto onCircle = [radius](double angle) {
    return ClipPoint{platform::RoundEven64(radius * std::cos(angle)), platform::RoundEven64(radius * std::sin(angle))};
  };
  // Parameters t in [0, 1] where the edge a -> b meets the circle: the lower and the higher root.
  const auto meet = [r2](const ClipPoint& a, const ClipPoint& b, double& t0, double& t1) {
    return CircleCrossings(a, b, r2, t0, t1);
  };
  const auto along = [](const ClipPoint& a, const ClipPoint& b, double t) {
    return std::pair{static_cast<double>(a.x) + t * static_cast<double>(b.x - a.x),
                     static_cast<double>(a.y) + t * static_cast<double>(b.y - a.y)};
  };

  const std::size_t n = ring.size();
  std::size_t start = n;
  for (std::size_t i = 0; i < n && start == n; ++i)
    if (inside(ring[i])) start = i;
  std::vector<ClipPoint> out;
  if (start == n) return out;  // land wholly outside (no ring of ours encloses the cap from outside it)

  double exitAngle = 0, sweep = 0, lastAngle = 0;
  const auto leave = [&](double x, double y) {
    exitAngle = lastAngle = AngleOf(x, y);
    sweep = 0;
    out.push_back(onCircle(exitAngle));
  };
  const auto pass = [&](double x, double y) {
    const double angle = AngleOf(x, y);
    sweep += Turn(lastAngle, angle);
    lastAngle = angle;
  };
  const auto enter = [&](double x, double y) {
    pass(x, y);
    const int steps = static_cast<int>(std::ceil(std::fabs(sweep) / kArcStepRadians));
    for (int k = 1; k < steps; ++k) out.push_back(onCircle(exitAngle + sweep * k / steps));
    out.push_back(onCircle(lastAngle));
  };
  for (std::size_t k = 1; k <= n; ++k) {
    const ClipPoint& a = ring[(start + k - 1) % n];
    const ClipPoint& b = ring[(start + k) % n];
    const bool aIn = inside(a), bIn = inside(b);
    double t0 = 0, t1 = 0;
    if (aIn && bIn) {
      out.push_back(b);
    } else if (aIn) {
      meet(a, b, t0, t1);
      const auto [x, y] = along(a, b, std::clamp(t1, 0.0, 1.0));
      leave(x, y);
      pass(static_cast<double>(b.x), static_cast<double>(b.y));
    } else if (bIn) {
      meet(a, b, t0, t1);
      const auto [x, y] = along(a, b, std::clamp(t0, 0.0, 1.0));
      enter(x, y);
      out.push_back(b);
    } else if (meet(a, b, t0, t1) && t0 > 0 && t1 < 1 && t0 < t1) {
      // Both ends outside, the edge cuts through the circle.
      const auto [x0, y0] = along(a, b, t0);
      enter(x0, y0);
      const auto [x1, y1] = along(a, b, t1);
      leave(x1, y1);
      pass(static_cast<double>(b.x), static_cast<double>(b.y));
    } else {
      pass(static_cast<double>(b.x), static_cast<double>(b.y));
    }
  }
  std::vector<ClipPoint> distinct;
  for (const ClipPoint& p : out)
    if (distinct.empty() || distinct.back().x != p.x || distinct.back().y != p.y) distinct.push_back(p);
  while (distinct.size() > 1 && distinct.front().x == distinct.back().x && distinct.front().y == distinct.back().y)
    distinct.pop_back();
  if (distinct.size() < 3) distinct.clear();
  return distinct;
}

// The parts of a closed ring (last point not repeated) within the circle of
// `radius` round the pole, each a ring of its own: the pieces inside run from
// where the ring enters the circle to where it leaves, and each is joined to
// the next piece along the circle (every half degree) in the ring's own turn,
// as a clip to any convex region does. Replacing each part outside by an arc
// instead tied the pieces of a ring together along the circle: across Hudson
// Bay the arc of the bay's southern shore and that of the continent ran both
// ways along the 60th parallel, a tie of no width that filled as a line of
// land across the sea. A ring round the pole, which has no such pieces, is
// cut as before.
std::vector<std::vector<ClipPoint>> ClipRingToCircleParts(const std::vector<ClipPoint>& ring, double radius) {
  const std::size_t n = ring.size();
  if (n < 3) return {};
  // Turns round the pole: a ring round it keeps the old cut.
  double sweep = 0;
  for (std::size_t i = 0; i < n; ++i)
    sweep += Turn(AngleOf(static_cast<double>(ring[i].x), static_cast<double>(ring[i].y)),
                  AngleOf(static_cast<double>(ring[(i + 1) % n].x), static_cast<double>(ring[(i + 1) % n].y)));
  if (std::fabs(sweep) > 3.14159265358979323846) {
    std::vector<ClipPoint> capped = ClipRingToCircle(ring, radius);
    if (capped.empty()) return {};
    return {std::move(capped)};
  }
  const double r2 = radius * radius;
  const auto inside = [r2](const ClipPoint& p) {
    return static_cast<double>(p.x) * static_cast<double>(p.x) + static_cast<double>(p.y) * static_cast<double>(p.y) <=
           r2;
  };
  const auto meet = [r2](const ClipPoint& a, const ClipPoint& b, double& t0, double& t1) {
    return CircleCrossings(a, b, r2, t0, t1);
  };
  // The point of the circle at the edge's parameter t (placed on the circle).
  const auto onCircleAt = [radius](const ClipPoint& a, const ClipPoint& b, double t, double& angle) {
    const double x = static_cast<double>(a.x) + t * static_cast<double>(b.x - a.x);
    const double y = static_cast<double>(a.y) + t * static_cast<double>(b.y - a.y);
    angle = AngleOf(x, y);
    return ClipPoint{platform::RoundEven64(radius * std::cos(angle)), platform::RoundEven64(radius * std::sin(angle))};
  };
  struct Piece {
    std::vector<ClipPoint> points;  // from its entry to its exit
    double entry = 0, exit = 0;     // angles on the circle
  };
  std::vector<Piece> pieces;
  bool all = true, open = false;
  Piece current;
  // From a point inside, so that the piece under way at the end is the first one's start.
  std::size_t start = n;
  for (std::size_t i = 0; i < n && start == n; ++i)
    if (inside(ring[i])) start = i;
  if (start == n) return {};  // wholly outside, and not round the pole
  std::vector<ClipPoint> head{ring[start]};
  bool inHead = true;
  for (std::size_t k = 1; k <= n; ++k) {
    const ClipPoint& a = ring[(start + k - 1) % n];
    const ClipPoint& b = ring[(start + k) % n];
    const bool aIn = inside(a), bIn = inside(b);
    double t0 = 0, t1 = 0, angle = 0;
    if (aIn && bIn) {
      if (k < n) (inHead ? head : current.points).push_back(b);
    } else if (aIn) {
      all = false;
      meet(a, b, t0, t1);
      const ClipPoint x = onCircleAt(a, b, std::clamp(t1, 0.0, 1.0), angle);
      if (inHead) {
        head.push_back(x);
        inHead = false;
        current.exit = angle;  // the head's exit, kept for the last piece
        pieces.push_back({});  // a place for the piece that ends in the head
        pieces.back().exit = angle;
      } else {
        current.points.push_back(x);
        current.exit = angle;
        pieces.push_back(std::move(current));
        current = Piece{};
      }
      open = false;
    } else if (bIn) {
      all = false;
      meet(a, b, t0, t1);
      current = Piece{};
      current.points.push_back(onCircleAt(a, b, std::clamp(t0, 0.0, 1.0), current.entry));
      if (k < n) current.points.push_back(b);
      open = true;
    } else if (meet(a, b, t0, t1) && t0 > 0 && t1 < 1 && t0 < t1) {
      all = false;
      Piece through;
      through.points.push_back(onCircleAt(a, b, t0, through.entry));
      through.points.push_back(onCircleAt(a, b, t1, through.exit));
      pieces.push_back(std::move(through));
    }
  }
  if (all) return {ring};
  // The piece under way at the end goes on into the head.
  if (open) {
    Piece& first = pieces.front();
    first.entry = current.entry;
    first.points = std::move(current.points);
    first.points.insert(first.points.end(), head.begin(), head.end());
  } else {
    // The head began at the entry point itself (a point on the circle).
    Piece& first = pieces.front();
    first.entry = AngleOf(static_cast<double>(head.front().x), static_cast<double>(head.front().y));
    first.points = std::move(head);
  }
  // Joined in the ring's own turn: counter-clockwise for a ring that turns so.
  double area = 0;
  for (std::size_t i = 0; i < n; ++i)
    area += static_cast<double>(ring[i].x) * static_cast<double>(ring[(i + 1) % n].y) -
            static_cast<double>(ring[(i + 1) % n].x) * static_cast<double>(ring[i].y);
  const double turn = area >= 0 ? 1.0 : -1.0;
  constexpr double kTurn = 2 * 3.14159265358979323846;
  const auto ahead = [&](double from, double to) {  // in (0, 2 pi], the ring's way round
    double d = turn * (to - from);
    while (d <= 0) d += kTurn;
    while (d > kTurn) d -= kTurn;
    return d;
  };
  std::vector<bool> used(pieces.size(), false);
  std::vector<std::vector<ClipPoint>> parts;
  for (std::size_t first = 0; first < pieces.size(); ++first) {
    if (used[first]) continue;
    std::vector<ClipPoint> part;
    std::size_t at = first;
    while (!used[at]) {
      used[at] = true;
      part.insert(part.end(), pieces[at].points.begin(), pieces[at].points.end());
      std::size_t next = at;
      double best = kTurn * 2;
      for (std::size_t j = 0; j < pieces.size(); ++j) {
        const double d = ahead(pieces[at].exit, pieces[j].entry);
        if (d < best) best = d, next = j;
      }
      const int steps = static_cast<int>(std::ceil(best / kArcStepRadians));
      for (int s = 1; s < steps; ++s) {
        const double angle = pieces[at].exit + turn * best * s / steps;
        part.push_back(
            {platform::RoundEven64(radius * std::cos(angle)), platform::RoundEven64(radius * std::sin(angle))});
      }
      at = next;
    }
    std::vector<ClipPoint> distinct;
    for (const ClipPoint& p : part)
      if (distinct.empty() || distinct.back().x != p.x || distinct.back().y != p.y) distinct.push_back(p);
    while (distinct.size() > 1 && distinct.front().x == distinct.back().x && distinct.front().y == distinct.back().y)
      distinct.pop_back();
    if (distinct.size() >= 3) parts.push_back(std::move(distinct));
  }
  return parts;
}

}  // namespace

ReliefBaseResult MakePolarBaseSet(const HeightField& field, const LandRings& land, const std::filesystem::path& root,
                                  const PolarFamily& family) {
  ReliefBaseResult result;
  const std::int64_t tileMetres = std::int64_t{kReliefTileSamples} * kPolarBaseMetres;
  const std::filesystem::path coastFolder = platform::ResolveNoCase(root, family.coastFolder);
  // The polar tiles hold the land of the cap: the rings are cut at the 60th parallel.
  const double capRadius = std::hypot(viewer::PolarStereoForward(0.0, kPolarCoastLatitude * kRadiansPerDegree).X,
                                      viewer::PolarStereoForward(0.0, kPolarCoastLatitude * kRadiansPerDegree).Y);
  std::vector<std::vector<ClipPoint>> projected;
  for (const auto& ring : ProjectLand(land, family.south))
    for (std::vector<ClipPoint>& part : ClipRingToCircleParts(ring, capRadius)) projected.push_back(std::move(part));
  std::vector<viewer::BaseReliefTile> tiles;
  for (const auto& [x, y] : PolarBaseTiles()) {
    const std::string name = std::string(family.name) + " tile " + std::to_string(x) + "_" + std::to_string(y);
    tiles.push_back(EncodeBaseTile(x, y, PolarTileHeights(field, x, y, family.south), name));
    ++result.tiles;
    const Box box{x * tileMetres, y * tileMetres, (x + 1) * tileMetres, (y + 1) * tileMetres};
    std::vector<viewer::CoastPolyline> coast;
    for (const auto& ring : projected) {
      for (const std::vector<ClipPoint>& clipped : ClipRingToBoxParts(ring, box)) {
        viewer::CoastPolyline line;
        for (const ClipPoint& p : clipped) {
          const viewer::TCoordLL ll = viewer::PolarStereoInverseLL(false, true, family.south, static_cast<double>(p.x),
                                                                   static_cast<double>(p.y));
          line.push_back({ll.XLo, ll.YLa});
        }
        line.push_back(line.front());
        coast.push_back(std::move(line));
      }
    }
    WriteCoastFile(coastFolder, x, y, coast, result);
  }
  WriteBaseFile(root, family.baseFile, kPolarBaseSide, kPolarBaseSide, tiles);
  return result;
}

ReliefBaseResult MakeLoLaBaseSet(const HeightField& field, const LandRings& land, const std::filesystem::path& root) {
  ReliefBaseResult result;
  const std::int64_t tileUnits = std::int64_t{kReliefTileSamples} * kLoLaBaseArcSeconds * kGlobalUnitsPerArcSecond;
  const std::filesystem::path coastFolder = platform::ResolveNoCase(root, kLoLaBaseCoastFolder);
  std::vector<viewer::BaseReliefTile> tiles;
  for (std::int32_t row = -kLoLaBaseRows / 2; row < kLoLaBaseRows / 2; ++row)
    for (std::int32_t column = -kLoLaBaseColumns / 2; column < kLoLaBaseColumns / 2; ++column) {
      const std::string name = "LoLa432s tile " + std::to_string(column) + "_" + std::to_string(row);
      tiles.push_back(EncodeBaseTile(column, row, LoLaTileHeights(field, column, row), name));
      ++result.tiles;
      WriteCoastFile(
          coastFolder, column, row,
          ClipLandToBox(land, column * tileUnits, row * tileUnits, (column + 1) * tileUnits, (row + 1) * tileUnits),
          result);
    }
  WriteBaseFile(root, kLoLaBaseFile, kLoLaBaseRows, kLoLaBaseColumns, tiles);
  return result;
}

}  // namespace tavra::startdata
