/*
 * Finds the tiles that cover the view by a flood fill over a tile grid, and for an OSM band trades
 * the grid tiles for the tiles its key index holds. A set-up (Init or InitNew) must run first: it
 * fills ClipRect, the grid size, the centre tile and the constant fields of every Pave entry.
 * CherchePave then spreads from the centre through the virtual WrapTile and TileCorner, which
 * carry the differences between the grids. Results are the first ComptPave entries of Pave;
 * entries past that count are leftovers. The band lookups read the grid result from Pave and write
 * their own over it.
 */
#include "viewer/foundation/tiles/UnitTileCoord.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "UnitCommune/ImageSat.h"
#include "UnitCommune/QrstKey.h"
#include "platform/Numeric.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {

namespace {

// Holds for widths below 64, since a shift by the full width is undefined. Mask(5) is 31.
constexpr std::uint64_t Mask(int bits) {
  return (std::uint64_t{1} << bits) - 1;
}
// Each field starts where the one below it ends: column at bit 0, row at 24, band at 48, zoom at
// 59.
constexpr int kIdxRowShift = kIdxColumnBits;
constexpr int kIdxBandShift = kIdxRowShift + kIdxRowBits;
constexpr int kIdxZoomShift = kIdxBandShift + kIdxBandBits;

// The Web-Mercator grid's latitude limit, and what the view search uses for a centre south of it.
constexpr long double kMercatorMaxLatitude = 85.05112878L;
constexpr long double kMercatorSouthCentre = -84.0L;
constexpr long double kLoLaMaxCentreLatitude = 89.9L;
constexpr long double kPolarMaxCentreLatitude = 89.999999L;
constexpr std::int32_t kUnitsPerArcSecond = 1500;
constexpr long double kArcSecondsPerDegree = 3600.0L;
// 60 degrees in global units: relief tiles beyond are the polar families'.
constexpr std::int32_t kUnits60Degrees = 324'000'000;
constexpr std::int32_t kReliefExtraMargin = 3;

// The keys at `zoom` of the first `count` tiles of a grid search, which the
// index lookups then replace by the stored tiles they lead to.
std::vector<std::string> GridKeys(const TPave& pave, std::int32_t count, int zoom) {
  // The keys are copied out as text because the lookups then reset ComptPave and overwrite the
  // very entries these were read from.
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const PaveCoord& e = pave[static_cast<std::size_t>(i)];
    keys.push_back(pbf::TileToQRST(e.ii, e.jj, zoom));
  }
  return keys;
}

TCoordLL CornerLL(const pbf::ImageSat::GlobalPoint& p) {
  return TCoordLL{p.Lon, p.Lat};
}

// Both halves pass through 32-bit unsigned values: a negative row widened directly would set all
// the upper bits and wipe out the column. Column 0, row -1 gives 0x00000000FFFFFFFF.
std::uint64_t CellKey(std::int32_t c, std::int32_t r) noexcept {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) << 32) | static_cast<std::uint32_t>(r);
}

long double DegToRad(long double d) {
  return d * kPi / 180.0L;
}

// A relief base whose tiles have no size would put every position into the
// tile of an infinite column; such a base is refused before any search.
void CheckReliefBase(std::uint32_t IndBase, const TReliefBaseGrid& base) {
  // Written as the condition to pass, so that a NaN spacing, which fails every comparison, is
  // refused too.
  if (base.SizeTile > 0 && base.Spacing > 0 && std::isfinite(base.Spacing)) return;
  throw ETavraException("relief base " + std::to_string(IndBase) + " (\"" + base.Rep + "\") has a sample spacing of " +
                        std::to_string(static_cast<double>(base.Spacing)) + " and " + std::to_string(base.SizeTile) +
                        " samples per tile side: both must be above 0");
}

}  // namespace

// Each field is cut to its width before it is shifted, so an oversized or negative value cannot
// spill into its neighbour. Column -1 is stored as 16777215, and TileIdxColumn gives back that
// number, not -1; code that needs the signed column reads PaveCoord::ii.
std::uint64_t MakeTileIdx(std::int64_t column, std::int64_t row, std::uint32_t band, std::uint32_t zoom) noexcept {
  return (static_cast<std::uint64_t>(column) & Mask(kIdxColumnBits)) |
         ((static_cast<std::uint64_t>(row) & Mask(kIdxRowBits)) << kIdxRowShift) |
         ((static_cast<std::uint64_t>(band) & Mask(kIdxBandBits)) << kIdxBandShift) |
         ((static_cast<std::uint64_t>(zoom) & Mask(kIdxZoomBits)) << kIdxZoomShift);
}
std::uint32_t TileIdxColumn(std::uint64_t idx) noexcept {
  return static_cast<std::uint32_t>(idx & Mask(kIdxColumnBits));
}
std::uint32_t TileIdxRow(std::uint64_t idx) noexcept {
  return static_cast<std::uint32_t>((idx >> kIdxRowShift) & Mask(kIdxRowBits));
}
std::uint32_t TileIdxBand(std::uint64_t idx) noexcept {
  return static_cast<std::uint32_t>((idx >> kIdxBandShift) & Mask(kIdxBandBits));
}
std::uint32_t TileIdxZoom(std::uint64_t idx) noexcept {
  return static_cast<std::uint32_t>((idx >> kIdxZoomShift) & Mask(kIdxZoomBits));
}

// --- TTileCoord ------------------------------------------------------------------

TTileCoord::TTileCoord(std::int32_t NbPave, TProjectionHost& ParentGlobe)
    : MaxNbPave(std::max(NbPave, 1)), Pave(static_cast<std::size_t>(std::max(NbPave, 1))), FGlobe(&ParentGlobe) {}

TTileCoord::~TTileCoord() = default;

TRect TTileCoord::ViewTileRect() const {
  const TTavraProjection& p = FGlobe->HostProjection();
  const TRect& v = p.View.VisibleRect;
  // A rectangle of no width or height counts as not set.
  if (v.Right > v.Left && v.Bottom > v.Top) return v;
  return TRect{0, 0, FGlobe->HostCanvasWidth(), FGlobe->HostCanvasHeight()};
}

bool TTileCoord::PointInView(const TCoordLL& point) const {
  TPointXY xy;
  // A position the projection cannot place has no usable xy, so it is out of view before ClipRect
  // is consulted.
  if (!FGlobe->HostProjection().CoordLL2XY(point, xy)) return false;
  return xy.X >= ClipRect.Left && xy.X < ClipRect.Right && xy.Y >= ClipRect.Top && xy.Y < ClipRect.Bottom;
}

// Columns and rows run from -DIV2 to DIV2 - 1. With ColDIV2 = 180, column 180 becomes -180 and
// -181 becomes 179. Anything further out lands on the same edge values, as this is no modulo; that
// suffices for the flood fill, which steps one tile at a time.
void TTileCoord::WrapTile(std::int32_t& col, std::int32_t& row) const {
  if (col >= ColDIV2) col = -ColDIV2;
  if (row >= RowDIV2) row = -RowDIV2;
  if (col < -ColDIV2) col = ColDIV2 - 1;
  if (row < -RowDIV2) row = RowDIV2 - 1;
}

bool TTileCoord::FlatPolarTileVisible(const TCoordLL& c0, const TCoordLL& c1, const TCoordLL& c2,
                                      const TCoordLL& c3) const {
  // A polar tile is a square on the polar plane; on a flat map it is tested by
  // its box in longitude and latitude, which its corners give exactly: the
  // corner nearest the pole and the farthest one bound its latitudes, and the
  // corners span its longitudes (less than half a turn, as no tile holds the
  // pole; a corner on the pole has no longitude and takes no part).
  std::int32_t south = c0.YLa, north = c0.YLa;
  bool haveLon = false;
  std::int64_t reference = 0, west = 0, east = 0;
  for (const TCoordLL& c : {c0, c1, c2, c3}) {
    south = std::min(south, c.YLa);
    north = std::max(north, c.YLa);
    // The latitude of a corner on the pole has already been counted above; only its longitude is
    // left out.
    if (std::abs(c.YLa) >= kUnits90Degrees) continue;
    if (!haveLon) {
      reference = c.XLo;
      haveLon = true;
      continue;
    }
    // Longitudes are measured as the shorter way round from the first usable corner, so a tile
    // across the 180 degree meridian stays narrow. With the reference at 179 and a corner at -179
    // degrees, the step is -358, which becomes +2.
    std::int64_t step = (static_cast<std::int64_t>(c.XLo) - reference) % kUnits360Degrees;
    if (step > kUnits180Degrees) step -= kUnits360Degrees;
    if (step < -kUnits180Degrees) step += kUnits360Degrees;
    west = std::min(west, step);
    east = std::max(east, step);
  }
  // With every corner at a pole there is no longitude span to test.
  if (!haveLon) return false;
  // Longitudes as offsets from the central meridian. The map shows the offsets
  // from `edge` - 360 to `edge` degrees: a box across its edge is tested as
  // its two parts, one at each side of the map.
  const TTavraProjection& p = FGlobe->HostProjection();
  const std::int64_t cm = platform::RoundEven32(p.CentralMeridian() * kUnitsPerDegree);
  // Without HostCross180 the map ends at longitude 180 itself, so the edge's offset shrinks by the
  // central meridian: at a meridian of 30 degrees the offsets run from -210 to 150.
  const std::int64_t edge = FGlobe->HostCross180() ? kUnits180Degrees : kUnits180Degrees - cm;
  const std::int64_t start = edge - kUnits360Degrees;
  // Brings the west side into the range from `start` up to but not including `edge`. The remainder
  // takes the sign of its operand, hence the correction for negative values.
  std::int64_t first = (reference + west - cm - start) % kUnits360Degrees;
  if (first < 0) first += kUnits360Degrees;
  first += start;
  const std::int64_t last = first + (east - west);
  // Tests one stretch of offsets by projecting its north-west and south-east corners. An empty
  // stretch is never visible.
  const auto part = [&](std::int64_t from, std::int64_t to) {
    if (to <= from) return false;
    TPointXY nw, se;
    p.CoordLL2XY(TCoordLL{static_cast<std::int32_t>(cm + from), north}, nw);
    p.CoordLL2XY(TCoordLL{static_cast<std::int32_t>(cm + to), south}, se);
    // ClipRect's right and bottom are exclusive, as in PointInView, so its last pixel column and
    // row are passed here.
    return RectsOverlap(nw.X, nw.Y, se.X, se.Y, ClipRect.Left, ClipRect.Top, ClipRect.Right - 1, ClipRect.Bottom - 1);
  };
  // With the edge at 180, a box from 170 to 190 is tested as 170 to 180 and as -180 to -170.
  if (last <= edge) return part(first, last);
  return part(first, edge) || part(start, last - kUnits360Degrees);
}

// Geographic and imagery tiles, and polar tiles on the sphere, are judged by the projection from
// their four corners; polar tiles on a flat map go through FlatPolarTileVisible. A polar tile must
// then also reach the latitude limit.
bool TTileCoord::TileVisible(std::int32_t col, std::int32_t row) const {
  // Corners in ring order: (c, r), (c + 1, r), (c + 1, r + 1), (c, r + 1).
  const TCoordLL c0 = TileCorner(col, row), c1 = TileCorner(col + 1, row), c2 = TileCorner(col + 1, row + 1),
                 c3 = TileCorner(col, row + 1);
  const bool polar = ProjTile != TTypeProj::LoLa;
  if (polar && FGlobe->HostTypeProjection() != TTypeProjection::TypeSpherical) {
    if (!FlatPolarTileVisible(c0, c1, c2, c3)) return false;
  } else if (!FGlobe->HostProjection().TileLLVisible(c0, c1, c2, c3, polar)) {
    return false;
  }
  if (!polar) return true;
  // In global units: 60 degrees are 324,000,000. One corner at or beyond the limit, in either
  // hemisphere, keeps the tile.
  const long double limit = PolarLimitDegrees * kUnitsPerDegree;
  for (const TCoordLL& c : {c0, c1, c2, c3})
    if (std::abs(static_cast<long double>(c.YLa)) >= limit) return true;
  return false;
}

// Takes the zoom as an argument rather than from the object, so the index descent can test tiles
// deeper than the grid search. Such a tile is a box in longitude and latitude, so two opposite
// corners give the other two; rows count southwards.
bool TTileCoord::TileVisibleZoomNew(std::int64_t col, std::int64_t row, int zoom) const {
  const TCoordLL nw = CornerLL(pbf::ImageSat::TileToCoordLL(col, row, zoom));
  const TCoordLL se = CornerLL(pbf::ImageSat::TileToCoordLL(col + 1, row + 1, zoom));
  const TCoordLL ne{se.XLo, nw.YLa}, sw{nw.XLo, se.YLa};
  return FGlobe->HostProjection().TileLLVisible(nw, ne, se, sw, false);
}

// Stores the centre tile without a visibility test, so the result has at least one tile; every
// other tile must be visible and is reached through a stored neighbour. The constructor's minimum
// capacity of 1 makes room for the centre.
bool TTileCoord::CherchePave() {
  ComptPave = 0;
  // Holds stored tiles only. It ends the fill on a grid that wraps round; a tile found invisible
  // may be tested again from another neighbour.
  std::unordered_set<std::uint64_t> taken;
  bool full = false;
  // Pending visits, the last pushed visited first: the depth-first order of
  // the recursive fill without its depth on the thread's stack.
  std::vector<std::pair<std::int32_t, std::int32_t>> pending{{CentreX, CentreY}};
  while (!pending.empty()) {
    auto [c, r] = pending.back();
    pending.pop_back();
    // Wrapping comes before the lookup in `taken`, so that one tile reached from both sides of the
    // grid has one key.
    WrapTile(c, r);
    if (taken.contains(CellKey(c, r))) continue;
    if (ComptPave > 0) {
      // Once the centre is in, the fill stops one short of the capacity: with MaxNbPave = 100 it
      // keeps 99 tiles. The test comes before the visibility test, so any new tile still pending
      // at that point makes the result false.
      if (ComptPave >= MaxNbPave - 1) {
        full = true;
        continue;
      }
      if (!TileVisible(c, r)) continue;
    }
    PaveCoord& e = Pave[static_cast<std::size_t>(ComptPave++)];
    e.ii = c;
    e.jj = r;
    // Carries over the band bits, where the relief set-ups have put the base number.
    e.Idx = MakeTileIdx(c, r, TileIdxBand(e.Idx), 0);
    e.Ready = false;
    taken.insert(CellKey(c, r));
    pending.emplace_back(c, r + 1);
    pending.emplace_back(c + 1, r);
    pending.emplace_back(c - 1, r);
    pending.emplace_back(c, r - 1);
  }
  return !full;
}

// Does not check the capacity: the caller must make sure that ComptPave is below Pave's size.
void TTileCoord::AppendBandTile(std::size_t Idxj, const std::string& key, std::size_t position) {
  const pbf::TileXYZ t = pbf::QRSTToTile(key);
  PaveCoord& e = Pave[static_cast<std::size_t>(ComptPave++)];
  e.ii = static_cast<std::int32_t>(t.Column);
  e.jj = static_cast<std::int32_t>(t.Row);
  e.Scale = t.Zoom;
  e.Idx = MakeTileIdx(t.Column, t.Row, static_cast<std::uint32_t>(Idxj), static_cast<std::uint32_t>(t.Zoom));
  e.Ready = false;
  e.IndexPbf = static_cast<std::uint32_t>(position);
  e.IndexpbfCoast = kBandTileNoCoast;
}

// Expects Pave to hold a grid search at band.MaxZoomCarre and ListPbf to be sorted. Each grid key
// adds one tile at most, so the result fits where the grid tiles were. Keys without a stored tile
// or ancestor vanish.
bool TTileCoord::CherchePaveOSMNew(const OSMZoom& band, std::size_t Idxj) {
  const std::vector<std::string>& list = band.ListPbf;
  const std::vector<std::string> keys = GridKeys(Pave, ComptPave, band.MaxZoomCarre);
  ComptPave = 0;
  std::vector<bool> done(keys.size(), false);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (done[k]) continue;
    const std::string& key = keys[k];
    // A key extends its ancestor's key, so the ancestor sorts before it. For key Kqr with K stored
    // and nothing between them, the search lands just after K, and the entry before that position
    // is the covering tile.
    const auto it = std::lower_bound(list.begin(), list.end(), key);
    const auto p = static_cast<std::size_t>(it - list.begin());
    done[k] = true;
    if (it != list.end() && *it == key) {
      AppendBandTile(Idxj, key, p);
    } else if (p > 0 && key.starts_with(list[p - 1])) {
      const std::string& coarser = list[p - 1];
      AppendBandTile(Idxj, coarser, p - 1);
      // The other grid tiles under this coarser tile are settled with it, so it is appended once.
      for (std::size_t later = k + 1; later < keys.size(); ++later)
        if (keys[later].starts_with(coarser)) done[later] = true;
    }
  }
  return true;
}

// Expects Pave to hold a grid search at BandStartZoom and ListPbf to be sorted. From each grid
// tile it goes down until it meets a stored tile, which is taken in place of everything beneath
// it. Reaching the limit gives false, even when the tile that reached it was the last one needed.
bool TTileCoord::CherchePaveOSMNewNew(const OSMZoom& band, std::size_t Idxj) {
  const std::vector<std::string>& list = band.ListPbf;
  const std::vector<std::string> keys = GridKeys(Pave, ComptPave, BandStartZoom(band, Idxj));
  ComptPave = 0;
  bool stopped = false;
  const auto limitReached = [&] { return ComptPave >= kMaxBandTilesPerView || ComptPave >= MaxNbPave; };
  for (const std::string& top : keys) {
    if (stopped) break;
    // Depth-first descent with an explicit stack, children in q, r, s, t order.
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
      if (limitReached()) {
        stopped = true;
        break;
      }
      const std::string key = std::move(pending.back());
      pending.pop_back();
      // A key has one leading character and one more per zoom level, so its length less 1 is its
      // zoom.
      if (key.size() - 1 > band.MaxZoomCarre) continue;
      // Keys as long as `top` are the grid tiles themselves, which the flood fill has already
      // accepted.
      if (key.size() != top.size()) {
        const pbf::TileXYZ t = pbf::QRSTToTile(key);
        if (!TileVisibleZoomNew(t.Column, t.Row, t.Zoom)) continue;
      }
      // One search answers two questions: the position holds the key itself if it is stored,
      // otherwise the first stored descendant if there is one. If neither is there, the branch
      // ends.
      const auto it = std::lower_bound(list.begin(), list.end(), key);
      if (it != list.end() && *it == key) {
        AppendBandTile(Idxj, key, static_cast<std::size_t>(it - list.begin()));
        if (limitReached()) {
          stopped = true;
          break;
        }
      } else if (it != list.end() && it->starts_with(key)) {
        // Pushed in reverse, since the last one pushed is taken first.
        for (const char child : {'t', 's', 'r', 'q'}) pending.push_back(key + child);
      }
    }
  }
  return !stopped;
}

// --- TTileCoordSat ------------------------------------------------------------------

void TTileCoordSat::Init(std::int32_t ZoomActif) {
  ClipRect = ViewTileRect();
  // Set on all entries here because CherchePave leaves Scale as it finds it.
  for (PaveCoord& e : Pave) e.Scale = ZoomActif;
  Zoom = ZoomActif;
  // The grid has as many rows as columns: 8 by 8 at zoom 3.
  MaxNbColPave = std::int64_t{1} << ZoomActif;
  const TTavraProjection& p = Globe().HostProjection();
  long double lon = p.CenterLongitude(), lat = p.CenterLatitude();
  if (lon == kNoCenter || lat == kNoCenter) lon = 0, lat = 0;  // the centre shows space: start at 0, 0
  if (lat >= kMercatorMaxLatitude)
    lat = kMercatorMaxLatitude;
  else if (lat <= -kMercatorMaxLatitude)
    lat = kMercatorSouthCentre;
  const auto tile = pbf::ImageSat::CoordLLToTile(platform::RoundEven32(lon * kUnitsPerDegree),
                                                 platform::RoundEven32(lat * kUnitsPerDegree), ZoomActif);
  CentreX = static_cast<std::int32_t>(tile.Column);
  CentreY = static_cast<std::int32_t>(tile.Row);
  // WrapTile reads MaxNbColPave, so that must be set before this call.
  WrapTile(CentreX, CentreY);
}

bool TTileCoordSat::PaveQRST(const OSMZoom& band, std::size_t Idxj) {
  Init(BandStartZoom(band, Idxj));
  // A band without tiles has none in any view (its start zoom is then the
  // ceiling, whose tiles would count as too many).
  if (band.ListPbf.empty()) {
    ComptPave = 0;
    return true;
  }
  // The tiles left here are plain grid tiles not matched with the index: the fill does not set
  // IndexPbf, and the zoom is in Scale, not in Idx.
  if (!CherchePave()) return true;
  return CherchePaveOSMNewNew(band, Idxj);
}

// A true modulo, for rows as well as columns: at 8 columns, -1 becomes 7 and 8 becomes 0. The
// fallback to 1 avoids a division by zero before Init has run.
void TTileCoordSat::WrapTile(std::int32_t& col, std::int32_t& row) const {
  const std::int64_t n = MaxNbColPave > 0 ? MaxNbColPave : 1;
  col = static_cast<std::int32_t>(((col % n) + n) % n);
  row = static_cast<std::int32_t>(((row % n) + n) % n);
}

TCoordLL TTileCoordSat::TileCorner(std::int32_t col, std::int32_t row) const {
  return CornerLL(pbf::ImageSat::TileToCoordLL(col, row, Zoom));
}

// --- TTileCoordLoLa -------------------------------------------------------------------

void TTileCoordLoLa::InitNew(std::uint32_t IndBase, const TReliefBaseGrid& base, std::int32_t margin) {
  // Must come first, as the centre is divided by TaillePave below.
  CheckReliefBase(IndBase, base);
  // 1200 samples 3 arc-seconds apart make a tile of 3600, which is one degree.
  TaillePave = base.SizeTile * base.Spacing;
  MaxNbCol = base.NbCol, MaxNbRow = base.NbRow;
  ColDIV2 = MaxNbCol / 2, RowDIV2 = MaxNbRow / 2;
  ProjTile = TTypeProj::LoLa;
  const TRect v = ViewTileRect();
  const std::int32_t m = margin + kReliefExtraMargin;
  ClipRect = TRect{v.Left - m, v.Top - m, v.Right + m, v.Bottom + m};
  for (PaveCoord& e : Pave) {
    e.TProj = TTypeProj::LoLa;
    // In global units, so 3 arc-seconds give 4500; LimitLoLa60 relies on this unit.
    e.Scale = platform::RoundEven32(base.Spacing * kUnitsPerArcSecond);
    e.Idx = MakeTileIdx(0, 0, IndBase, 0);
    e.Rep = base.Rep;
    e.SizeTile = base.SizeTile;
  }
  const TTavraProjection& p = Globe().HostProjection();
  long double lon = p.CenterLongitude(), lat = p.CenterLatitude();
  if (lon == kNoCenter || lat == kNoCenter) lon = 0, lat = 0;
  // At exactly 90 degrees the row would be one past the grid: with one-degree tiles, row 90 of -90
  // to 89, which WrapTile would turn into the southernmost. 89.9 gives row 89.
  lat = std::min(lat, kLoLaMaxCentreLatitude);
  // Rounds down, not towards zero, so that -0.5 degrees falls in column -1 of one-degree tiles.
  CentreX = static_cast<std::int32_t>(std::floor(lon * kArcSecondsPerDegree / TaillePave));
  CentreY = static_cast<std::int32_t>(std::floor(lat * kArcSecondsPerDegree / TaillePave));
}

// Run after CherchePave: it moves the kept entries to the front of Pave and lowers ComptPave.
void TTileCoordLoLa::LimitLoLa60() {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < ComptPave; ++i) {
    const PaveCoord& e = Pave[static_cast<std::size_t>(i)];
    const std::int64_t south = std::int64_t{e.jj} * e.SizeTile * e.Scale;
    const std::int64_t north = (std::int64_t{e.jj} + 1) * e.SizeTile * e.Scale;
    // With one-degree tiles of 5,400,000 units, row 59 is kept and row 60, whose south side lies
    // on the limit, is dropped; in the south row -60 is kept and row -61 dropped.
    if (south < kUnits60Degrees && north >= -(kUnits60Degrees - 1)) {
      if (kept != i) Pave[static_cast<std::size_t>(kept)] = Pave[static_cast<std::size_t>(i)];
      ++kept;
    }
  }
  ComptPave = kept;
}

// Rows count northwards here, so (col, row) is the tile's south-west corner.
TCoordLL TTileCoordLoLa::TileCorner(std::int32_t col, std::int32_t row) const {
  return TCoordLL{platform::RoundEven32(col * TaillePave * kUnitsPerArcSecond),
                  platform::RoundEven32(row * TaillePave * kUnitsPerArcSecond)};
}

// --- TTileCoordReliefPolar ------------------------------------------------------------

void TTileCoordReliefPolar::InitNew(std::uint32_t IndBase, const TReliefBaseGrid& base, TTypeProj Proj1,
                                    long double CenterLa, long double CenterLo) {
  CheckReliefBase(IndBase, base);
  ProjTile = Proj1;
  TaillePave = base.SizeTile * base.Spacing;
  MaxNbCol = base.NbCol, MaxNbRow = base.NbRow;
  ColDIV2 = MaxNbCol / 2, RowDIV2 = MaxNbRow / 2;
  ClipRect = ViewTileRect();
  for (PaveCoord& e : Pave) {
    e.TProj = Proj1;
    // In whole metres, unlike the geographic set-up, which stores global units.
    e.Scale = platform::RoundEven32(base.Spacing);
    e.Idx = MakeTileIdx(0, 0, IndBase, 0);
    e.Rep = base.Rep;
    e.SizeTile = base.SizeTile;
  }
  // Keeps the centre just off the pole, where longitude has no meaning.
  const long double lat = std::clamp(CenterLa, -kPolarMaxCentreLatitude, kPolarMaxCentreLatitude);
  const TPolarXY xy = PolarStereoForward(static_cast<double>(DegToRad(CenterLo)), static_cast<double>(DegToRad(lat)));
  // The plane's coordinates have both signs, so rounding down puts x = -1 in column -1, not 0.
  CentreX = static_cast<std::int32_t>(std::floor(xy.X / TaillePave));
  CentreY = static_cast<std::int32_t>(std::floor(xy.Y / TaillePave));
}

TCoordLL TTileCoordReliefPolar::TileCorner(std::int32_t col, std::int32_t row) const {
  // In whole seconds of arc. The pole comes back at longitude 0: it has no
  // longitude of its own, and the flat maps' test leaves it out.
  const TPolarLatLon corner =
      PolarStereoInverseSec(false, ProjTile == TTypeProj::PolarS, static_cast<double>(col * TaillePave),
                            static_cast<double>(row * TaillePave));
  return TCoordLL{corner.Lon * kUnitsPerArcSecond, corner.Lat * kUnitsPerArcSecond};
}

}  // namespace tavra::viewer
