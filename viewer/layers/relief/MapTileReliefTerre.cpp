/*
 * Turns a tile's address into file paths, an extent and an outline, then loads its elevation
 * samples and coast and derives two filtered grids from the samples. Fill has to run first,
 * because reading depends on the projection, scale, indices and paths it sets. ReadTile then goes
 * through ReadContent and LoadCoast to SetCoast, except for tiles that bring samples alone, and
 * ComputeFilters works on the filled grid Ptr. Geographic extents are in global longitude and
 * latitude units and polar ones in projected metres. Polar outlines and coasts share one routine
 * that mends rings at the pole and cuts them at 180 degrees.
 */
#include "viewer/layers/relief/MapTileReliefTerre.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <system_error>

#include "platform/Numeric.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/layers/relief/TJpegLs16.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

constexpr int kOutlineEdgePoints = 10;                // intermediate points per edge of a geographic piece
// A polar coast point is projected from whole longitude and latitude units before it is compared
// with the tile's edges, so it cannot be expected to match them exactly as a geographic point can.
constexpr long double kPolarBorderTol = 2;            // metres
constexpr std::int32_t kFullLongitude = 972'000'000;  // 180 degrees in global units
// Polar tiles' outlines stop at 59.8 degrees north or south (global units).
constexpr std::int32_t kPolarCapUnits = 59 * kUnitsPerDegree + 8 * kUnitsPerDegree / 10;

double UnitsToRadians(std::int32_t units) {
  return static_cast<double>(units) * std::numbers::pi / (180.0 * kUnitsPerDegree);
}

// The size is checked before the content is read, so an oversized file is refused without loading
// it. A file of exactly maxBytes is accepted.
std::vector<std::uint8_t> ReadBounded(const std::string& file, std::size_t maxBytes, const char* what) {
  const std::int64_t size = platform::RegularFileSize(fs::path(file), what);
  if (size < 0 || static_cast<std::uint64_t>(size) > maxBytes)
    throw ReliefCodecError(std::string(what) + " " + file + ": " + std::to_string(size) + " bytes, at most " +
                           std::to_string(maxBytes) + " are read");
  return platform::ReadRegularFile(fs::path(file), what);
}

// Rings of fewer than three points enclose no area and are dropped. The store takes ownership of
// the way, whose box has to be computed after the last point is put.
void AddRing(TChainStoreBase& store, const std::vector<TCoordLL>& ring) {
  if (ring.size() < 3) return;
  auto way = std::make_unique<TStoreWayBase>();
  way->SetCount(static_cast<std::int32_t>(ring.size()));
  for (std::size_t i = 0; i < ring.size(); ++i) way->PutCoordLL(static_cast<std::int32_t>(i), ring[i]);
  way->BoxWH = way->CalcBoxWH();
  store.Add(std::move(way));
}

// Pieces of an extent cut n x n times by halving: north-west, north-east,
// south-west, south-east, recursively.
void SplitExtent(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, int n,
                 std::vector<std::array<std::int64_t, 4>>& out) {
  // Since n is halved by integer division, the cut rounds down to a power of two: 4 gives 16
  // pieces, 3 gives 4, and 1 leaves the extent whole.
  if (n <= 1) {
    out.push_back({x0, y0, x1, y1});
    return;
  }
  // Neighbouring pieces use the same midpoint, so an odd extent leaves neither gap nor overlap: 0
  // to 5 becomes 0 to 2 and 2 to 5.
  const std::int64_t mx = (x0 + x1) / 2;
  const std::int64_t my = (y0 + y1) / 2;
  SplitExtent(x0, my, mx, y1, n / 2, out);
  SplitExtent(mx, my, x1, y1, n / 2, out);
  SplitExtent(x0, y0, mx, my, n / 2, out);
  SplitExtent(mx, y0, x1, my, n / 2, out);
}

// The ring of a piece from its north-west corner clockwise (east, south,
// west, north), `steps` points per edge from its start.
template <typename Emit>
void WalkRing(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Emit emit, int inner) {
  // y1 is the north edge. Each edge emits its start but not its end, which the next edge emits,
  // and the final repeat of the first corner closes the ring. With inner = 10 that makes 4 x 11 +
  // 1 = 45 points.
  const std::array<std::array<std::int64_t, 4>, 4> edges = {
      {{x0, y1, x1, y1}, {x1, y1, x1, y0}, {x1, y0, x0, y0}, {x0, y0, x0, y1}}};
  for (const auto& e : edges) {
    const std::int64_t dx = e[2] - e[0];
    const std::int64_t dy = e[3] - e[1];
    emit(e[0], e[1]);
    for (int k = 1; k <= inner; ++k) {
      const long double t = static_cast<long double>(k) / (inner + 1);
      emit(e[0] + platform::RoundEven64(dx * t), e[1] + platform::RoundEven64(dy * t));
    }
  }
  emit(x0, y1);
}

// The parts of a closed ring of a polar tile (its land or an outline piece) as
// the flat maps fill it, where a ring that jumps a whole turn of longitude at
// the antimeridian filled their whole width in bands, and a point on the pole
// (a corner of the tiles round it), placed at an arbitrary longitude, pulled
// the ring across other tiles' meridians. A pole point takes the longitudes of
// its two neighbours instead, the ring meeting the pole along its parallel;
// the longitudes are made continuous and the ring is cut at 180 degrees into
// its two sides. A ring that needs neither comes back as it is, and so does a
// ring round the pole. Each part is closed.
std::vector<std::vector<TCoordLL>> FlatRingParts(const std::vector<TCoordLL>& ring) {
  constexpr std::int64_t kHalf = kFullLongitude;
  constexpr std::int64_t kTurn = 2 * kHalf;
  constexpr std::int32_t kPole = 90 * kUnitsPerDegree;
  std::vector<TCoordLL> open = ring;
  // The closing point is taken off so that the search for neighbours, which wraps round the ring,
  // does not meet one vertex twice; the closed lambda puts it back on each part.
  if (open.size() > 1 && open.front() == open.back()) open.pop_back();
  if (open.size() < 3) return {ring};
  const std::size_t n = open.size();
  struct Point {
    std::int64_t lon, lat;
  };
  std::vector<Point> points;
  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::abs(std::int64_t{open[i].YLa}) < kPole) {
      points.push_back({open[i].XLo, open[i].YLa});
      continue;
    }
    // The nearest points off the pole before and after it.
    std::size_t before = (i + n - 1) % n, after = (i + 1) % n;
    while (before != i && std::abs(std::int64_t{open[before].YLa}) >= kPole) before = (before + n - 1) % n;
    while (after != i && std::abs(std::int64_t{open[after].YLa}) >= kPole) after = (after + 1) % n;
    if (before == i) return {ring};  // all on the pole
    // A pole corner between neighbours at 30 and 120 degrees becomes two points at the pole's
    // latitude, one at 30 and one at 120, so on a flat map the ring runs along the map's edge
    // between them.
    points.push_back({open[before].XLo, open[i].YLa});
    points.push_back({open[after].XLo, open[i].YLa});
    changed = true;
  }
  // Continuous longitudes: no step along the ring longer than half a turn.
  const auto step = [](std::int64_t from, std::int64_t to) {
    // From 179 to -179 degrees d starts at -358 and becomes 2, so the second point is stored as
    // 181. Unrolled longitudes may therefore lie beyond 180 degrees until the clip below.
    std::int64_t d = to - from;
    while (d > kHalf) d -= kTurn;
    while (d < -kHalf) d += kTurn;
    return d;
  };
  std::int64_t west = points[0].lon, east = points[0].lon;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const std::int64_t lon = points[i - 1].lon + step(points[i - 1].lon, points[i].lon);
    changed = changed || lon != points[i].lon;
    points[i].lon = lon;
    west = std::min(west, lon);
    east = std::max(east, lon);
  }
  // A ring round the pole has gained or lost a whole turn when it comes back to its first point,
  // so the closing step misses the start. It has no closed form with continuous longitudes and is
  // returned unchanged.
  if (points.back().lon + step(points.back().lon, points.front().lon) != points.front().lon) return {ring};
  if (!changed) return {ring};
  const auto closed = [](std::vector<TCoordLL> part) {
    if (part.front() != part.back()) part.push_back(part.front());
    return part;
  };
  // The parts of a ring on one side of the meridian x = bound (x >= bound
  // when `low`), each a ring of its own: the pieces on that side, from where
  // the ring comes onto it to where it leaves, joined along the meridian in
  // the ring's own turn. A one-pass clip tied all pieces together along the
  // meridian, lines of land across the sea at the antimeridian.
  const auto clip = [](const std::vector<Point>& in, std::int64_t bound, bool low) {
    const auto inside = [&](const Point& q) { return low ? q.lon >= bound : q.lon <= bound; };
    const std::size_t count = in.size();
    // The walk starts at a point whose predecessor is outside. The first point visited thus opens
    // a piece, and pieces.back() exists whenever an inside point is appended.
    std::size_t start = count;
    for (std::size_t i = 0; i < count && start == count; ++i)
      if (inside(in[i]) && !inside(in[(i + count - 1) % count])) start = i;
    std::vector<std::vector<Point>> parts;
    if (start == count) {  // no crossing: all on one side
      if (!in.empty() && inside(in[0])) parts.push_back(in);
      return parts;
    }
    struct Piece {
      std::vector<Point> points;  // from its entry to its exit, both on the meridian
    };
    std::vector<Piece> pieces;
    const auto crossing = [&](const Point& a, const Point& b) {
      // One point is inside and the other is not, so their longitudes differ and the divisor is
      // not zero. Between longitude 170, latitude 60 and longitude 190, latitude 64, the meridian
      // 180 gives t = 0.5 and latitude 62.
      const long double t = static_cast<long double>(bound - a.lon) / static_cast<long double>(b.lon - a.lon);
      return Point{bound, a.lat + platform::RoundEven64(t * static_cast<long double>(b.lat - a.lat))};
    };
    for (std::size_t k = 0; k < count; ++k) {
      const Point& a = in[(start + k + count - 1) % count];
      const Point& b = in[(start + k) % count];
      if (inside(b) && !inside(a)) {
        pieces.push_back({});
        if (a.lon != bound) pieces.back().points.push_back(crossing(a, b));
      }
      if (inside(b)) {
        pieces.back().points.push_back(b);
        // A point exactly on the meridian counts as inside and is its own exit, so no crossing is
        // added after it.
        const Point& c = in[(start + k + 1) % count];
        if (!inside(c) && b.lon != bound) pieces.back().points.push_back(crossing(b, c));
      }
    }
    // The ring's turn, and the way along the meridian that keeps its side on the left.
    long double area = 0;
    // This sum is twice the signed area, positive for a counterclockwise ring with longitude to
    // the east and latitude to the north.
    for (std::size_t i = 0; i < count; ++i)
      area += static_cast<long double>(in[i].lon) * static_cast<long double>(in[(i + 1) % count].lat) -
              static_cast<long double>(in[(i + 1) % count].lon) * static_cast<long double>(in[i].lat);
    // For a counterclockwise ring kept east of the meridian (low), the interior is on the left
    // when heading south, so way is -1. A clockwise ring, or keeping the west side, reverses it.
    const std::int64_t way = (area >= 0 ? 1 : -1) * (low ? -1 : 1);
    std::vector<bool> used(pieces.size(), false);
    for (std::size_t first = 0; first < pieces.size(); ++first) {
      if (used[first]) continue;
      std::vector<Point> part;
      for (std::size_t at = first; !used[at];) {
        used[at] = true;
        part.insert(part.end(), pieces[at].points.begin(), pieces[at].points.end());
        // The next entry along the meridian, ahead of this exit (its own
        // entry included: a part may hold one piece).
        const std::int64_t exit = pieces[at].points.back().lat;
        // When no entry lies ahead of the exit, the part goes back to the piece it began with and
        // the used flag ends the loop. An entry at the exit's own latitude counts only if it
        // belongs to another piece.
        std::size_t next = first;
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (std::size_t j = 0; j < pieces.size(); ++j) {
          const std::int64_t ahead = way * (pieces[j].points.front().lat - exit);
          if ((ahead > 0 || (ahead == 0 && j != at)) && ahead < best) best = ahead, next = j;
        }
        at = next;
      }
      if (part.size() >= 3) parts.push_back(std::move(part));
    }
    return parts;
  };
  std::vector<std::vector<TCoordLL>> parts;
  // Copies moved by a whole turn bring back what was unrolled past the map's ends. A ring from 170
  // to 190 degrees yields 170 to 180 unshifted and -180 to -170 with -kTurn, while its +kTurn copy
  // lies wholly outside and is skipped.
  for (const std::int64_t shift : {std::int64_t{0}, kTurn, -kTurn}) {
    if (east + shift <= -kHalf || west + shift >= kHalf) continue;
    std::vector<Point> moved = points;
    for (Point& q : moved) q.lon += shift;
    for (const std::vector<Point>& west180 : clip(moved, -kHalf, true))
      for (const std::vector<Point>& kept : clip(west180, kHalf, false)) {
        std::vector<TCoordLL> part;
        for (const Point& q : kept) {
          // Both clips have run, so longitudes are within 180 degrees of zero and fit 32 bits.
          // Duplicates arise where a vertex lies on the meridian and the crossing computed next to
          // it repeats it.
          const TCoordLL c{static_cast<std::int32_t>(q.lon), static_cast<std::int32_t>(q.lat)};
          if (part.empty() || part.back() != c) part.push_back(c);
        }
        while (part.size() > 1 && part.front() == part.back()) part.pop_back();
        if (part.size() >= 3) parts.push_back(closed(std::move(part)));
      }
  }
  return parts;
}

// A polar tile's land as the flat maps fill it (FlatRingParts).
std::vector<CoastPolyline> SplitAtAntimeridian(const std::vector<CoastPolyline>& lines) {
  std::vector<CoastPolyline> out;
  for (const CoastPolyline& line : lines) {
    std::vector<TCoordLL> ring;
    ring.reserve(line.size());
    for (const CoastPoint& p : line) ring.push_back(TCoordLL{p.lon, p.lat});
    // One line can give several polylines, or none if no part keeps three distinct points, so
    // output positions do not correspond to input positions.
    for (const std::vector<TCoordLL>& part : FlatRingParts(ring)) {
      CoastPolyline kept;
      kept.reserve(part.size());
      for (const TCoordLL& c : part) kept.push_back(CoastPoint{c.XLo, c.YLa});
      out.push_back(std::move(kept));
    }
  }
  return out;
}

}  // namespace

bool FileExists(const std::string& file) {
  // With the error_code overload a failed status query yields false instead of throwing. A
  // directory also yields false.
  std::error_code ec;
  return !file.empty() && fs::is_regular_file(fs::path(file), ec);
}

// Scale, extent and the sample and filter grids are left alone: Fill overwrites the first two, and
// the grids keep their memory for the next tile.
void MapTileReliefTerre::Empty() {
  URL.clear();
  Fichier.clear();
  FichierRelief.clear();
  FichierCoast.clear();
  UrlCoast.clear();
  FichierCoast1.clear();
  ConcatFichierRelief.clear();
  BadFile = false;
  Loaded.store(false, std::memory_order_release);
  LoadedDisk.store(false, std::memory_order_release);
  LoadedHTTP.store(false, std::memory_order_release);
  Idx = kNoReliefKey;
  priority = 150;
  PolyTerre.reset();
  DecoupeTile.reset();
  Terre = FullTerre = Derived = false;
  TileMer = CorrectionPolarN = Cross180Plus = Cross180Moins = false;
}

// Requires LoX, LaY, Scale, SizeTile and TypeProj to be set. Products are formed in 64 bits and
// narrowed only when stored.
void MapTileReliefTerre::ComputeExtent() {
  const std::int64_t side = std::int64_t{SizeTile} * Scale;
  DepX = static_cast<std::int32_t>(LoX * side);
  DepY = static_cast<std::int32_t>(LaY * side);
  FinX = static_cast<std::int32_t>((std::int64_t{LoX} + 1) * side);
  FinY = static_cast<std::int32_t>((std::int64_t{LaY} + 1) * side);
  // The origin is the north-west corner of the sample grid, which extends past the tile by the
  // margin: OrigX lies kReliefGridMargin samples west of DepX and OrigY as many north of FinY.
  OrigX = static_cast<std::int32_t>((std::int64_t{LoX} * SizeTile - kReliefGridMargin) * Scale);
  OrigY = static_cast<std::int32_t>(((std::int64_t{LaY} + 1) * SizeTile + kReliefGridMargin) * Scale);
  Cross180Plus = Cross180Moins = false;
  if (TypeProj == TTypeProj::LoLa && side > 0) {
    // With a side of one degree, half is 180: column -180 starts at the antimeridian and sets
    // Cross180Plus, and column 179 ends there and sets Cross180Moins. The test on side above
    // prevents a division by zero.
    const std::int64_t half = kFullLongitude / side;
    if (LoX == -half)
      Cross180Plus = true;
    else if (LoX + 1 == half)
      Cross180Moins = true;
  }
}

// The order of steps matters: Empty would wipe anything set before it, ComputeExtent reads the
// scale, size, projection and indices, and BuildOutline reads the extent and Decoupe.
void MapTileReliefTerre::Fill(const PaveCoord& pave, int halfZoom, EnumBases level, bool modeTile,
                              const TReliefSources& sources) {
  Empty();
  priority = 1;
  ModeTile = modeTile;
  Level = level;
  TileZoomActif = static_cast<std::uint8_t>(halfZoom);
  const TReliefTilePaths paths = ReliefTilePaths(pave.TProj, pave.Scale, pave.Rep, pave.ii, pave.jj,
                                                 sources.TileDataFolder, sources.StartDataFolder, sources.Server);
  FichierRelief = paths.FichierRelief;
  URL = paths.URL;
  FichierCoast = paths.FichierCoast;
  UrlCoast = paths.UrlCoast;
  FichierCoast1 = paths.FichierCoast1;
  // A failure to create the directory is ignored here and shows only when the tile file itself is
  // used.
  if (ModeTile) {
    std::error_code ec;
    fs::create_directories(fs::path(FichierRelief).parent_path(), ec);
  }
  // The path stays empty when the base file is absent, and ReadTile throws if it then needs that
  // file.
  if (FileExists(paths.BaseRelief + kBaseReliefExtension)) ConcatFichierRelief = paths.BaseRelief;
  Fichier = ModeTile ? FichierRelief : std::string();
  Idx = ReliefTileKey(pave);
  Scale = pave.Scale;
  SizeTile = pave.SizeTile > 0 ? pave.SizeTile : static_cast<std::uint16_t>(kReliefTileSamples);
  TileMer = pave.TileMer;
  TypeProj = pave.TProj;
  LoX = pave.ii;
  LaY = pave.jj;
  ComputeExtent();
  CorrectionPolarN = TypeProj == TTypeProj::PolarN && Scale <= 200 && !TileMer;
  const TReliefZoomRow& row = ReliefZoomRow(halfZoom);
  Decoupe = TypeProj == TTypeProj::LoLa ? row.LoLaCut : row.PolarCut;
  BuildOutline();
}

// Cuts the tile into pieces and stores their rings in longitude and latitude. polarLimitDegrees
// affects only northern tiles with Scale up to 99; the other polar pieces stop at kPolarCapUnits.
void MapTileReliefTerre::BuildOutline(long double polarLimitDegrees) {
  auto store = std::make_unique<TChainStoreBase>();
  std::vector<std::array<std::int64_t, 4>> pieces;
  SplitExtent(DepX, DepY, FinX, FinY, std::max<int>(Decoupe, 1), pieces);
  const bool south = TypeProj == TTypeProj::PolarS;
  for (const auto& pc : pieces) {
    std::vector<TCoordLL> ring;
    if (TypeProj == TTypeProj::LoLa) {
      WalkRing(
          pc[0], pc[1], pc[2], pc[3],
          [&](std::int64_t x, std::int64_t y) {
            ring.push_back(TCoordLL{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
          },
          kOutlineEdgePoints);
      AddRing(*store, ring);
      continue;
    }
    // A polar piece is cut to its polar cap: the square reaches far beyond
    // 60 degrees where the geographic tiles hold the heights.
    const std::int64_t side = pc[2] - pc[0];
    if (Scale <= 99) {
      // Straight edges of the projected square become curves in longitude and latitude, so a point
      // is placed about every ten samples, with at least two inside an edge: a piece 200 samples
      // wide gets 20. The inner max avoids dividing by a zero Scale.
      const int inner = static_cast<int>(std::max<std::int64_t>(side / (10 * std::max(Scale, 1)), 2));
      WalkRing(
          pc[0], pc[1], pc[2], pc[3],
          [&](std::int64_t x, std::int64_t y) {
            ring.push_back(PolarStereoInverseLL(false, false, south, static_cast<double>(x), static_cast<double>(y)));
          },
          inner);
      auto way = std::make_unique<TStoreWayBase>();
      for (const TCoordLL& c : ring) way->Add(c);
      const TRect cap =
          south ? TRect{-kFullLongitude, -90 * kUnitsPerDegree, kFullLongitude, -kPolarCapUnits}
                : TRect{-kFullLongitude, platform::RoundEven32((polarLimitDegrees - 0.01L) * kUnitsPerDegree),
                        kFullLongitude, 90 * kUnitsPerDegree};
      // The clip works on the way itself, so the surviving points are read back from it to replace
      // the ring. A piece with fewer than three points left lies outside the cap and adds nothing.
      if (ClipWayToRect(way, cap) < 3) continue;
      ring.clear();
      for (std::int32_t i = 0; i < way->Count(); ++i) ring.push_back(way->GetCoordLL(i));
    } else {
      // At coarser scales two inner points per edge are enough, making 13 per ring, and a single
      // latitude limit is applied instead of a full rectangle.
      std::vector<TPointXY> points;
      WalkRing(
          pc[0], pc[1], pc[2], pc[3],
          [&](std::int64_t x, std::int64_t y) {
            const TPolarLatLon s = PolarStereoInverseSec(false, south, static_cast<double>(x), static_cast<double>(y));
            points.push_back(TPointXY{s.Lon * kUnitsPerArcSecond, s.Lat * kUnitsPerArcSecond});
          },
          2);
      std::vector<TPointXY> clipped;
      if (south)
        ClipEdgeBottom(points, clipped, -kPolarCapUnits);
      else
        ClipEdgeTop(points, clipped, kPolarCapUnits);
      for (const TPointXY& q : clipped) ring.push_back(TCoordLL{q.X, q.Y});
    }
    if (ring.size() < 3) continue;
    // Clipping may leave the ring open, and FlatRingParts hands some rings back untouched, so it
    // has to be closed before the call.
    if (ring.front() != ring.back()) ring.push_back(ring.front());
    for (const std::vector<TCoordLL>& part : FlatRingParts(ring)) AddRing(*store, part);
  }
  DecoupeTile = std::move(store);
}

// Fills Ptr and, for tiles that carry one, the coast. Failures are reported by exception, and
// cancel reaches only the coast download.
void MapTileReliefTerre::ReadTile(const TReliefSources& sources, const std::atomic<bool>* cancel) {
  if (Ptr.size() != kReliefGridCells) Ptr.assign(kReliefGridCells, 0);
  TJpegLs16 codec;
  // These tiles bring no coast, so any land left from an earlier read is cleared and both land
  // flags are off.
  if (IsJlsTile(TypeProj, Scale)) {
    if (!codec.SpeedDecode(fs::path(Fichier), Ptr))
      throw ReliefCodecError("elevation tile " + Fichier + " does not exist");
    PolyTerre.reset();
    Terre = FullTerre = false;
    return;
  }
  std::vector<std::uint8_t> content;
  std::string where;
  if (ModeTile) {
    where = Fichier;
    content = ReadBounded(Fichier, sources.MaxFileBytes, "elevation tile");
  } else {
    where = ConcatFichierRelief + kBaseReliefExtension;
    if (ConcatFichierRelief.empty()) throw ReliefCodecError("no base relief file for the tile");
    content = ReadBaseReliefTile(fs::path(where), LoX, LaY);
  }
  ReadContent(content, where, sources, cancel);
}

// Decodes a tile already held in memory. The elevation stream starts after the leading blocks,
// whose number depends on projection and scale; where is passed along to identify the source. The
// coast is loaded last, so an exception from it leaves Ptr already decoded.
void MapTileReliefTerre::ReadContent(std::span<const std::uint8_t> content, const std::string& where,
                                     const TReliefSources& sources, const std::atomic<bool>* cancel) {
  if (Ptr.size() != kReliefGridCells) Ptr.assign(kReliefGridCells, 0);
  TJpegLs16 codec;
  std::size_t offset = BinJlsElevationOffset(content, LeadingBlocks(TypeProj, Scale), where);
  codec.SpeedDecodeStreamNew(content, offset, Ptr);
  LoadCoast(sources, cancel);
}

// Finds the coast file for this tile and passes it to SetCoast. A tile with no known coast ends
// with no PolyTerre and both flags false.
void MapTileReliefTerre::LoadCoast(const TReliefSources& sources, const std::atomic<bool>* cancel) {
  Terre = false;
  FullTerre = true;
  PolyTerre.reset();
  const std::string lat = CoastLatitudePart(LaY);
  const std::string full = CoastFullPart(LoX, LaY);
  const EnumBases rowLevel = ReliefZoomRow(TileZoomActif).Level;
  // Tiles of these two levels read their coast from FichierCoast and never download it. The others
  // use FichierCoast1 as a cache and fetch what it lacks. The level comes from the zoom row, not
  // from the Level field.
  const bool fromCache = rowLevel != EnumBases::B432_6400 && rowLevel != EnumBases::B432_3200;
  std::string file;
  if (fromCache) {
    file = FichierCoast1 + "/" + lat + "/" + full + kCoastFileExtension;
    if (!FileExists(file)) {
      if (UrlCoast.empty()) {  // offline: no coast known, the tile shows no land
        FullTerre = false;
        return;
      }
      std::error_code ec;
      fs::create_directories(fs::path(file).parent_path(), ec);
      const std::string url = UrlCoast + "/" + lat + "/" + full + kCoastFileExtension;
      // The options are copied, so the cancel flag and the size limit apply to this request alone.
      platform::HttpRequestOptions options = sources.Http;
      options.Cancel = cancel;
      options.MaxBodyBytes = sources.MaxFileBytes;
      platform::RemoveFromUrlCache(url);
      TileDownloadCount.fetch_add(1, std::memory_order_relaxed);
      const platform::HttpResponse reply = platform::DefaultHttpClient().DownloadToFile(url, fs::path(file), options);
      if (!reply.Ok()) {
        // Only a completed exchange with status 404 means that there is no coast. Any other
        // failure throws, so a network error is not mistaken for sea.
        if (reply.Transferred && reply.Status == 404) {  // the server has no coast here: the tile is sea
          FullTerre = false;
          return;
        }
        const std::string why = "the coast file " + url + " could not be downloaded" +
                                (reply.Error.empty() ? std::string() : ": " + reply.Error);
        // An oversized reply has its own exception type, which lets callers tell it from other
        // download failures.
        if (reply.TooLarge) throw ReliefReplyTooLarge(why);
        throw ReliefCodecError(why);
      }
      const auto size = fs::file_size(fs::path(file), ec);
      if (!ec) TileDownloadBytes.fetch_add(size, std::memory_order_relaxed);
    }
    try {
      SetCoast(DecodeCoastFile(ReadBounded(file, sources.MaxFileBytes, "coast file"), file));
    } catch (...) {
      // This runs for every exception, so a cached file above MaxFileBytes is removed as well as
      // one that fails to decode.
      std::error_code ec;
      fs::remove(fs::path(file), ec);  // a damaged cached coast is downloaded again
      throw;
    }
    return;
  }
  file = FichierCoast + "/" + lat + "/" + full + kCoastFileExtension;
  if (!FileExists(file)) {
    FullTerre = false;
    return;
  }
  // Here a file that cannot be decoded is kept on disk and the tile is shown without land;
  // exceptions of other types still reach the caller.
  try {
    SetCoast(ReadCoastFile(fs::path(file)));
  } catch (const ReliefCodecError&) {
    PolyTerre.reset();
    Terre = FullTerre = false;
  }
}

// Turns coast lines into ways and marks the points that lie on the tile's border or on the edges
// of the rectangles in cuts. FullTerre starts true and survives only if no point lies off those
// borders, so an empty list leaves it true.
void MapTileReliefTerre::SetCoast(const std::vector<CoastPolyline>& polylines,
                                  std::span<const std::array<double, 4>> cuts) {
  auto store = std::make_unique<TChainStoreBis>();
  Terre = true;
  FullTerre = true;
  const bool polar = TypeProj != TTypeProj::LoLa;
  const std::vector<CoastPolyline> split = polar ? SplitAtAntimeridian(polylines) : std::vector<CoastPolyline>{};
  for (const CoastPolyline& line : polar ? split : polylines) {
    std::vector<TCoordLL> coords;
    coords.reserve(line.size());
    for (const CoastPoint& p : line) coords.push_back(TCoordLL{p.lon, p.lat});
    auto way = std::make_unique<TPointStoreBis>();
    way->ChargeCoastLine(coords);
    way->SetWayLine(true);
    way->SetWayPoly(false);
    way->SetWayBoundary(false);
    way->SetCoastLine(true);
    const auto n = static_cast<std::int32_t>(line.size());
    auto bits = std::make_unique<TClipBits>();
    // One bit per point, plus a last bit for the line as a whole.
    bits->SetSize(n + 1);
    bool anyBorder = false;
    bool allBorder = true;
    for (std::int32_t i = 0; i < n; ++i) {
      const CoastPoint& p = line[static_cast<std::size_t>(i)];
      bool border;
      double px = p.lon, py = p.lat;
      double tol = 0;
      if (!polar) {
        // Geographic coast points and the extent share the same integer units, so equality is
        // exact.
        border = p.lon == DepX || p.lon == FinX || p.lat == DepY || p.lat == FinY;
      } else {
        const TPolarXY xy = PolarStereoForward(UnitsToRadians(p.lon), UnitsToRadians(p.lat));
        // The same longitude projected at 60 degrees shows whether the point lies on the polar
        // limit. Points at 180 degrees, where FlatRingParts cuts, also count as border, so a cut
        // through a tile that is all land does not clear FullTerre.
        const TPolarXY y60 =
            PolarStereoForward(UnitsToRadians(p.lon), UnitsToRadians(p.lat < 0 ? -324'000'000 : 324'000'000));
        border = std::abs(xy.X - DepX) <= kPolarBorderTol || std::abs(xy.X - FinX) <= kPolarBorderTol ||
                 std::abs(xy.Y - DepY) <= kPolarBorderTol || std::abs(xy.Y - FinY) <= kPolarBorderTol ||
                 std::abs(xy.Y - y60.Y) < kPolarBorderTol || std::abs(xy.X) < kPolarBorderTol ||
                 std::abs(p.lon) == kFullLongitude;
        px = xy.X;
        py = xy.Y;
        tol = static_cast<double>(kPolarBorderTol);
      }
      // A cut is {min x, min y, max x, max y} in the extent's units. With a polar cut {0, 0, 100,
      // 100} and a tolerance of 2, the point (101, 50) is on its edge, while (50, 50) and (101,
      // 103) are not.
      for (const std::array<double, 4>& b : cuts) {
        if (border) break;
        const bool inX = px >= b[0] - tol && px <= b[2] + tol;
        const bool inY = py >= b[1] - tol && py <= b[3] + tol;
        border = (inY && (std::abs(px - b[0]) <= tol || std::abs(px - b[2]) <= tol)) ||
                 (inX && (std::abs(py - b[1]) <= tol || std::abs(py - b[3]) <= tol));
      }
      if (border) {
        bits->Set(i, true);
        anyBorder = true;
      } else {
        allBorder = false;
        FullTerre = false;
      }
    }
    // The last bit marks a line wholly on the border, and only while no earlier line has had a
    // point off it, so the order of lines matters. A line with no border point gets no Clip at
    // all.
    if (FullTerre && allBorder) bits->Set(n, true);
    if (anyBorder) way->Clip = std::move(bits);
    store->Add(std::move(way));
  }
  PolyTerre = std::move(store);
}

// Does nothing until Ptr holds a full grid. Each filter is computed only for levels that use it,
// and its buffer is reused between calls.
void MapTileReliefTerre::ComputeFilters() {
  if (Ptr.size() != kReliefGridCells) return;
  if (LevelHasMean(Level)) {
    if (Mean.size() != kReliefGridCells) Mean.assign(kReliefGridCells, 0);
    ComputeMean(Ptr, Mean);
  }
  if (LevelHasMeanX(Level)) {
    if (MeanX.size() != kReliefGridCells) MeanX.assign(kReliefGridCells, 0);
    ComputeMeanX(Ptr, MeanX);
  }
}

namespace {

// Clamping comes before the cast because narrowing alone would wrap a large height to a negative
// one.
std::int16_t Saturate16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

}  // namespace

// Writes twice each height plus the mean of its 3 x 3 neighbourhood, about three times the height:
// 100 surrounded by 10s has a mean of 20 and gives 220. Both spans need a full grid, and out must
// not overlap h, whose neighbours are still to be read.
void ComputeMean(std::span<const std::int16_t> h, std::span<std::int16_t> out) {
  const int n = kReliefGridSize;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      std::int64_t sum = 0;
      int count = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr;
          const int cc = c + dc;
          // Neighbours outside the grid are left out and not counted, so a corner averages 4
          // samples and an edge 6.
          if (rr < 0 || cc < 0 || rr >= n || cc >= n) continue;
          sum += h[static_cast<std::size_t>(rr * n + cc)];
          ++count;
        }
      }
      const std::int64_t m = platform::RoundEven64(static_cast<long double>(sum) / count);
      out[static_cast<std::size_t>(r * n + c)] =
          Saturate16(2 * std::int64_t{h[static_cast<std::size_t>(r * n + c)]} + m);
    }
  }
}

// Sharpens relief above zero: the result is 7 times the height minus its four neighbours. Level
// ground at 100 gives 300, and a 100 among 90s gives 340. As in ComputeMean, out must not overlap
// h.
void ComputeMeanX(std::span<const std::int16_t> h, std::span<std::int16_t> out) {
  const int n = kReliefGridSize;
  auto at = [&](int r, int c) -> std::int64_t {
    // Outside the grid the nearest edge sample is repeated, so the four-neighbour sum keeps its
    // weight at the border.
    r = std::clamp(r, 0, n - 1);
    c = std::clamp(c, 0, n - 1);
    return h[static_cast<std::size_t>(r * n + c)];
  };
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const std::int64_t v = at(r, c);
      // Heights at or below zero are copied without the threefold scaling.
      if (v <= 0) {
        out[static_cast<std::size_t>(r * n + c)] = static_cast<std::int16_t>(v);
        continue;
      }
      const std::int64_t lap = at(r - 1, c) + at(r + 1, c) + at(r, c - 1) + at(r, c + 1) - 6 * v;
      // The floor at zero keeps a positive height from turning negative: a 10 among 100s would
      // give 70 - 400 = -330 and is stored as 0.
      out[static_cast<std::size_t>(r * n + c)] = std::max<std::int16_t>(Saturate16(v - lap), 0);
    }
  }
}

}  // namespace tavra::viewer
