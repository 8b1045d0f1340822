/*
 * Makes a relief tile out of coarser ones by resampling their heights and clipping their land.
 * DeriveReliefTile drives the work: CoarserReliefLevels gives the spacings to try,
 * CoveringReliefTiles names the tiles each one needs, and the first level whose tiles the caller's
 * source all returns is used. Each height sample goes from its grid position to a point of the
 * family's plane, then back to a position in a coarse grid, where it is interpolated. Land is
 * clipped in that same plane, so tile boxes have straight sides in both families, polar ones
 * included.
 */
#include "viewer/layers/relief/ReliefFallback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "viewer/foundation/projection/PolarStereo.h"

namespace tavra::viewer {

namespace {

// A half turn is 648,000 arc seconds, so one arc second is 972,000,000 / 648,000 = 1500 units.
constexpr double kFallbackHalfTurn = 972'000'000.0;     // 180 degrees in global units
constexpr double kFallbackQuarterTurn = 486'000'000.0;  // 90 degrees
// Points added along each cut edge of a tile's land, so that the edge bends
// with the projection as the tile's outline does.
constexpr int kCutEdgeSteps = 10;
// The grid is searched for its covering tiles every few samples (and on its last ones).
constexpr int kCoverStride = 8;

struct TPlanePoint {
  double x = 0, y = 0;
};
using TPlaneRing = std::vector<TPlanePoint>;

double FallbackRadians(std::int32_t units) {
  return static_cast<double>(units) * std::numbers::pi / (180.0 * kUnitsPerDegree);
}

// The grid sample (row r, column c) of a tile in its family's plane.
TPlanePoint SamplePoint(const MapTileReliefTerre& tile, int r, int c) {
  // The margin comes first, so c = 3 is the tile's west edge and r = 3 its north edge, and y falls
  // as r grows. With LoX = 0 at 216 arc seconds, c = 0 lies 648 arc seconds west of the edge,
  // inside the neighbouring tile.
  const double s = tile.Scale;
  return {(static_cast<double>(tile.LoX) * kReliefTileSamples - kReliefGridMargin + c) * s,
          ((static_cast<double>(tile.LaY) + 1) * kReliefTileSamples + kReliefGridMargin - r) * s};
}

double CatmullRom(double p0, double p1, double p2, double p3, double t) {
  // Gives p1 at t = 0 and p2 at t = 1, so samples are kept exactly. Between them it can overshoot:
  // 0, 100, 100, 0 at t = 0.5 gives 112.5, which is why GridHeightAt saturates its result.
  return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

// One stage of the polygon clipper: keeps the side of x (or y) = bound where
// `inside` holds, points on the bound exactly on it.
template <typename Inside>
TPlaneRing ClipStage(const TPlaneRing& in, bool alongX, double bound, Inside inside) {
  TPlaneRing out;
  if (in.empty()) return out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const TPlanePoint& a = in[i];
    const TPlanePoint& b = in[(i + 1) % in.size()];
    const bool ina = inside(a), inb = inside(b);
    if (ina) out.push_back(a);
    // The two ends are on different sides of the bound, so their coordinates differ and the
    // divisions below cannot be by zero.
    if (ina != inb) {
      if (alongX) {
        const double t = (bound - a.x) / (b.x - a.x);
        // The bound is stored as it is instead of being computed from t, because OnSameEdge later
        // compares with ==.
        out.push_back({bound, a.y + t * (b.y - a.y)});
      } else {
        const double t = (bound - a.y) / (b.y - a.y);
        out.push_back({a.x + t * (b.x - a.x), bound});
      }
    }
  }
  return out;
}

// The ring (open: its last point not repeated) clipped to the box.
TPlaneRing ClipRingToBox(TPlaneRing ring, double x0, double y0, double x1, double y1) {
  // The order of the stages does not matter to the edge test: a segment lying on x0 or x1 keeps
  // that exact x when the y stages cut it. A ring wholly outside comes back empty.
  ring = ClipStage(ring, true, x0, [x0](const TPlanePoint& p) { return p.x >= x0; });
  ring = ClipStage(ring, true, x1, [x1](const TPlanePoint& p) { return p.x <= x1; });
  ring = ClipStage(ring, false, y0, [y0](const TPlanePoint& p) { return p.y >= y0; });
  ring = ClipStage(ring, false, y1, [y1](const TPlanePoint& p) { return p.y <= y1; });
  return ring;
}

bool OnSameEdge(const TPlanePoint& a, const TPlanePoint& b, double x0, double y0, double x1, double y1) {
  return (a.x == x0 && b.x == x0) || (a.x == x1 && b.x == x1) || (a.y == y0 && b.y == y0) || (a.y == y1 && b.y == y1);
}

}  // namespace

TReliefGridPoint ReliefGridPointOf(TTypeProj family, std::int32_t scale, double x, double y) noexcept {
  if (family == TTypeProj::LoLa) {
    // Brings x into [-180, 180) degrees. fmod keeps the sign of its argument, hence the correction
    // for negatives; exactly 180 degrees becomes -180, the first column and not one past the last.
    x = std::fmod(x + kFallbackHalfTurn, 2 * kFallbackHalfTurn);
    if (x < 0) x += 2 * kFallbackHalfTurn;
    x -= kFallbackHalfTurn;
    // The north pole itself would floor to a row above the last one (row 3 at 432 arc seconds,
    // where rows run from -3 to 2), so y stops one unit short of it.
    y = std::clamp(y, -kFallbackQuarterTurn, kFallbackQuarterTurn - 1);
  }
  const double s = std::max(scale, 1);
  const double side = s * kReliefTileSamples;
  TReliefGridPoint g;
  g.Column = static_cast<std::int32_t>(std::floor(x / side));
  g.Row = static_cast<std::int32_t>(std::floor(y / side));
  // Inverse of SamplePoint. Gx falls in [3, 253) and Gy in (3, 253], so the four samples the cubic
  // needs on each axis, one before and two after, are all inside the 256-sample grid thanks to the
  // margin.
  g.Gx = x / s - (static_cast<double>(g.Column) * kReliefTileSamples - kReliefGridMargin);
  g.Gy = (static_cast<double>(g.Row) + 1) * kReliefTileSamples + kReliefGridMargin - y / s;
  return g;
}

std::int16_t GridHeightAt(std::span<const std::int16_t> grid, double gx, double gy) noexcept {
  // A grid of the wrong size or a position that is not finite reads as height 0.
  if (grid.size() != kReliefGridCells || !std::isfinite(gx) || !std::isfinite(gy)) return 0;
  gx = std::clamp(gx, 0.0, kReliefGridSize - 1.0);
  gy = std::clamp(gy, 0.0, kReliefGridSize - 1.0);
  const auto ix = static_cast<int>(std::floor(gx));
  const auto iy = static_cast<int>(std::floor(gy));
  const double tx = gx - ix, ty = gy - iy;
  // Repeats the border samples for positions close to the grid's rim, where the cubic would reach
  // outside the array.
  const auto at = [&](int r, int c) -> double {
    r = std::clamp(r, 0, kReliefGridSize - 1);
    c = std::clamp(c, 0, kReliefGridSize - 1);
    return grid[static_cast<std::size_t>(r) * kReliefGridSize + static_cast<std::size_t>(c)];
  };
  double rows[4];
  // Four rows are interpolated along x first, then their results along y.
  for (int j = 0; j < 4; ++j) {
    const int r = iy - 1 + j;
    rows[j] = CatmullRom(at(r, ix - 1), at(r, ix), at(r, ix + 1), at(r, ix + 2), tx);
  }
  const double v = CatmullRom(rows[0], rows[1], rows[2], rows[3], ty);
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

std::vector<EnumBases> CoarserReliefLevels(EnumBases level, TTypeProj family) {
  const TReliefLevelSlots slots = ReliefLevelSlots();
  const std::int32_t own = LevelScale(level, family);
  std::vector<EnumBases> out;
  for (int k = 0; k < kReliefLevelCount; ++k) {
    const auto candidate = static_cast<EnumBases>(k);
    // Levels without slots are not kept in the cache, so no tile of theirs could be supplied.
    if (slots.Slots[static_cast<std::size_t>(k)] <= 0) continue;
    const std::int32_t scale = LevelScale(candidate, family);
    if (scale <= own) continue;
    // Several levels can share a spacing in one family and would ask for the same tiles; the first
    // in level order stands for them. From 1600 m polar, the result is one level at 3200 m, then
    // one at 6400 m.
    const bool known = std::any_of(out.begin(), out.end(), [&](EnumBases e) { return LevelScale(e, family) == scale; });
    if (!known) out.push_back(candidate);
  }
  std::stable_sort(out.begin(), out.end(),
                   [family](EnumBases a, EnumBases b) { return LevelScale(a, family) < LevelScale(b, family); });
  return out;
}

std::vector<PaveCoord> CoveringReliefTiles(const MapTileReliefTerre& tile, EnumBases level) {
  const std::int32_t scale = LevelScale(level, tile.TypeProj);
  std::vector<PaveCoord> out;
  const auto visit = [&](int r, int c) {
    const TPlanePoint p = SamplePoint(tile, r, c);
    const TReliefGridPoint g = ReliefGridPointOf(tile.TypeProj, scale, p.x, p.y);
    // Wrapping and the pole limit are already applied to g, so a tile reached from both sides of
    // the antimeridian is listed once.
    for (const PaveCoord& known : out)
      if (known.ii == g.Column && known.jj == g.Row) return;
    PaveCoord pave;
    pave.ii = g.Column;
    pave.jj = g.Row;
    pave.TProj = tile.TypeProj;
    pave.SizeTile = kReliefTileSamples;
    pave.Scale = scale;
    pave.Rep = LevelRep(level, tile.TypeProj);
    out.push_back(pave);
  };
  // Visits 0, 8, ... 248, then 255. Coarser spacings are at least 1.5 times the tile's, so a
  // coarse tile spans at least 375 of its samples and the grid meets at most two columns and two
  // rows. The loops end by break so that the last sample is visited too.
  for (int r = 0;; r = std::min(r + kCoverStride, kReliefGridSize - 1)) {
    for (int c = 0;; c = std::min(c + kCoverStride, kReliefGridSize - 1)) {
      visit(r, c);
      if (c == kReliefGridSize - 1) break;
    }
    if (r == kReliefGridSize - 1) break;
  }
  return out;
}

// Goes from finest to coarsest and writes nothing to the slot until a level has all its tiles. The
// pointers from `source` are used until the land is done, so those tiles must stay loaded and
// unchanged during the call. Derived and the filtered grids are not set here directly.
std::optional<EnumBases> DeriveReliefTile(MapTileReliefTerre& slot, const TCoarseReliefSource& source) {
  const bool polar = slot.TypeProj != TTypeProj::LoLa;
  const bool south = slot.TypeProj == TTypeProj::PolarS;
  for (const EnumBases level : CoarserReliefLevels(slot.Level, slot.TypeProj)) {
    const std::vector<PaveCoord> covering = CoveringReliefTiles(slot, level);
    std::vector<const MapTileReliefTerre*> tiles;
    // Stops at the first tile that is missing or has no full grid; the shorter list then sends the
    // loop to the next level. When complete, tiles[k] is the tile of covering[k].
    for (const PaveCoord& pave : covering) {
      const MapTileReliefTerre* t = source(level, pave);
      if (t == nullptr || t->Ptr.size() != kReliefGridCells) break;
      tiles.push_back(t);
    }
    if (tiles.size() != covering.size()) continue;

    // Heights: each sample from the coarse tile that holds it.
    const std::int32_t scale = LevelScale(level, slot.TypeProj);
    if (slot.Ptr.size() != kReliefGridCells) slot.Ptr.assign(kReliefGridCells, 0);
    std::size_t last = 0;
    for (int r = 0; r < kReliefGridSize; ++r)
      for (int c = 0; c < kReliefGridSize; ++c) {
        const TPlanePoint p = SamplePoint(slot, r, c);
        const TReliefGridPoint g = ReliefGridPointOf(slot.TypeProj, scale, p.x, p.y);
        // Neighbouring samples mostly share a tile, so the last match is tried before searching.
        // At 216 arc seconds, column 0 needs coarse columns -1 and 0 of the 432 level, the first
        // just for its western margin.
        if (covering[last].ii != g.Column || covering[last].jj != g.Row)
          for (std::size_t k = 0; k < covering.size(); ++k)
            if (covering[k].ii == g.Column && covering[k].jj == g.Row) last = k;
        // With the same tiles, fine column 4 is half a coarse sample past the edge and reads at Gx
        // = 3.5; fine column 5 falls on coarse sample 4 and copies it.
        slot.Ptr[static_cast<std::size_t>(r) * kReliefGridSize + static_cast<std::size_t>(c)] =
            GridHeightAt(tiles[last]->Heights(), g.Gx, g.Gy);
      }

    // Land: each coarse tile's land clipped to the tile, in the family's plane.
    const double x0 = slot.DepX, y0 = slot.DepY, x1 = slot.FinX, y1 = slot.FinY;
    // Coast points are stored as longitude and latitude in both families; polar ones are projected
    // to metres to match DepX to FinY.
    const auto toPlane = [&](const TCoordLL& ll) -> TPlanePoint {
      if (!polar) return {static_cast<double>(ll.XLo), static_cast<double>(ll.YLa)};
      const TPolarXY xy = PolarStereoForward(FallbackRadians(ll.XLo), FallbackRadians(ll.YLa));
      return {xy.X, xy.Y};
    };
    const auto toPoint = [&](const TPlanePoint& p) -> CoastPoint {
      if (!polar)
        return {static_cast<std::int32_t>(std::nearbyint(p.x)), static_cast<std::int32_t>(std::nearbyint(p.y))};
      const TCoordLL ll = PolarStereoInverseLL(false, true, south, p.x, p.y);
      return {ll.XLo, ll.YLa};
    };
    std::vector<CoastPolyline> land;
    std::vector<std::array<double, 4>> cuts;
    for (const MapTileReliefTerre* t : tiles) {
      // No coast store: open sea; an empty one: the whole tile is land.
      if (t->PolyTerre == nullptr) continue;
      // A coarse tile's border can cross the middle of the slot: 10-degree tiles at 144 arc
      // seconds meet at 20 degrees, inside the 15 to 30 degree tile at 216. Passing the boxes to
      // SetCoast keeps such seams from counting as coast.
      cuts.push_back({static_cast<double>(t->DepX), static_cast<double>(t->DepY), static_cast<double>(t->FinX),
                      static_cast<double>(t->FinY)});
      std::vector<TPlaneRing> rings;
      if (t->PolyTerre->Count() == 0) {
        const auto& b = cuts.back();
        rings.push_back({{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}});
      } else {
        for (std::int32_t k = 0; k < t->PolyTerre->Count(); ++k) {
          const TPointStoreBis* way = t->PolyTerre->At(k);
          if (way == nullptr || way->Count() < 3) continue;
          TPlaneRing ring;
          for (std::int32_t i = 0; i < way->Count(); ++i) ring.push_back(toPlane(way->GetCoordLL(i)));
          // The clipper joins the last point to the first by itself, so a repeated closing point
          // would add an edge of no length.
          if (ring.front().x == ring.back().x && ring.front().y == ring.back().y) ring.pop_back();
          rings.push_back(std::move(ring));
        }
      }
      for (TPlaneRing& ring : rings) {
        const TPlaneRing clipped = ClipRingToBox(std::move(ring), x0, y0, x1, y1);
        if (clipped.size() < 3) continue;
        CoastPolyline line;
        // Drops repeats, which appear when a crossing falls on a point already on the bound or
        // when two points round to the same unit.
        const auto add = [&](const TPlanePoint& p) {
          const CoastPoint q = toPoint(p);
          if (line.empty() || line.back() != q) line.push_back(q);
        };
        for (std::size_t i = 0; i < clipped.size(); ++i) {
          const TPlanePoint& a = clipped[i];
          const TPlanePoint& b = clipped[(i + 1) % clipped.size()];
          add(a);
          // Adds nine points at tenths of the edge; b itself is added on its own turn. Other edges
          // keep just their ends.
          if (OnSameEdge(a, b, x0, y0, x1, y1))
            for (int s = 1; s < kCutEdgeSteps; ++s) {
              const double f = static_cast<double>(s) / kCutEdgeSteps;
              add({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
            }
        }
        if (line.size() < 3) continue;
        // Repeats the first point, as the ring was opened for clipping.
        line.push_back(line.front());
        land.push_back(std::move(line));
      }
    }
    // A null store means open sea, the same convention read above from the coarse tiles; an empty
    // store would mean the opposite, all land.
    if (land.empty()) {
      slot.PolyTerre.reset();
      slot.Terre = slot.FullTerre = false;
    } else {
      slot.SetCoast(land, cuts);
    }
    return level;
  }
  return std::nullopt;
}

}  // namespace tavra::viewer
