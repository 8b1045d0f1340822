#include "viewer/mapview/ReliefPasses.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/Numeric.h"
#include "viewer/foundation/control/ResampleKernels.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/contours/ContourLines.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/tiledraw/ChainLoaders.h"
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/PolygonClip.h"

namespace tavra::viewer {

namespace {

constexpr std::int32_t kHalfTurn = 972'000'000;  // 180 degrees in global units
constexpr int kPlainLoopTiles = 2;
// The relief outlines: polar extents get a point every 200 km of the plane.
constexpr std::int64_t kPolarOutlineStep = 200'000;
constexpr std::uint32_t kReliefPieceBlue = MakeColour(0, 0, 0xFF);
constexpr std::uint32_t kReliefExtentRed = MakeColour(0xFF, 0, 0);
// Pixels a coast stroke may reach beyond half the widest stroke (joins, anti-aliasing).
constexpr std::int32_t kCoastReachSlack = 4;

double UnitsToRadians(long double units) {
  return static_cast<double>(units * std::numbers::pi_v<long double> / (180.0L * kUnitsPerDegree));
}

std::int16_t Saturate16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// The cubic B-spline sum of a grid at 16.16 position (X, Y), indexes clamped
// to the grid: the height in metres times 65,536.
std::int64_t CubicSum(const std::int16_t* grid, std::int64_t X, std::int64_t Y) {
  const std::int64_t ix = X >> 16;
  const std::int64_t iy = Y >> 16;
  const std::int16_t* w =
      CubicBSplineWeightsAt(static_cast<std::uint16_t>(X & 0xFFFF), static_cast<std::uint16_t>(Y & 0xFFFF));
  std::int64_t sum = 0;
  for (int j = 0; j < kKernelTaps; ++j) {
    const auto r = static_cast<std::size_t>(std::clamp<std::int64_t>(iy - 1 + j, 0, kReliefGridSize - 1));
    const std::int16_t* row = grid + r * kReliefGridSize;
    for (int i = 0; i < kKernelTaps; ++i) {
      const auto c = static_cast<std::size_t>(std::clamp<std::int64_t>(ix - 1 + i, 0, kReliefGridSize - 1));
      sum += std::int64_t{w[j * kKernelTaps + i]} * row[c];
    }
  }
  return sum;
}

// The same sum with the weights of the exact fractions of (X, Y), rather
// than of the table's 128ths: the table's steps, a few per pixel at close
// zooms, beat with the pixels and showed as faint lines in the shading of
// the fractions below.
std::int64_t CubicSumExact(const std::int16_t* grid, std::int64_t X, std::int64_t Y) {
  const auto weights = [](std::int64_t position, double(&w)[kKernelTaps]) {
    const double t = static_cast<double>(position & 0xFFFF) / 65536.0;
    const double u = 1.0 - t;
    w[0] = u * u * u / 6.0;
    w[1] = (3.0 * t * t * t - 6.0 * t * t + 4.0) / 6.0;
    w[2] = (-3.0 * t * t * t + 3.0 * t * t + 3.0 * t + 1.0) / 6.0;
    w[3] = t * t * t / 6.0;
  };
  double wx[kKernelTaps], wy[kKernelTaps];
  weights(X, wx);
  weights(Y, wy);
  const std::int64_t ix = X >> 16;
  const std::int64_t iy = Y >> 16;
  double sum = 0;
  for (int j = 0; j < kKernelTaps; ++j) {
    const auto r = static_cast<std::size_t>(std::clamp<std::int64_t>(iy - 1 + j, 0, kReliefGridSize - 1));
    const std::int16_t* row = grid + r * kReliefGridSize;
    double across = 0;
    for (int i = 0; i < kKernelTaps; ++i) {
      const auto c = static_cast<std::size_t>(std::clamp<std::int64_t>(ix - 1 + i, 0, kReliefGridSize - 1));
      across += wx[i] * row[c];
    }
    sum += wy[j] * across;
  }
  return static_cast<std::int64_t>(std::floor(sum * 65536.0));
}

// The whole metres and the fraction (in 256ths) of a cubic sum.
void SplitHeight(std::int64_t sum, std::int16_t& metres, std::uint8_t& fraction) {
  metres = Saturate16(sum >> 16);
  fraction = metres == (sum >> 16) ? static_cast<std::uint8_t>((sum >> 8) & 0xFF) : std::uint8_t{0};
}

// Pt60 when no north polar tile fades into the geographic ones: below every row.
constexpr TPointXY kNoSeamBand{0, std::numeric_limits<std::int32_t>::max() / 2};

// num / den (den > 0) rounded to the nearest integer, halves to even.
std::int64_t DivideRoundEven(std::int64_t num, std::int64_t den) {
  std::int64_t q = num / den;
  std::int64_t r = num % den;
  if (r < 0) {
    --q;
    r += den;
  }
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) ++q;
  return q;
}

// Cuts the span x1 .. x2 of row y to the pixels whose ends lie on the map:
// on the globe an outline's span may end a pixel beyond the limb. False when
// no pixel of it does; else a and b are the points of the new ends.
bool VisibleEnds(const TTavraProjection& p, std::int32_t y, std::int32_t& x1, std::int32_t& x2, TCoordLL& a,
                 TCoordLL& b) {
  while (x1 <= x2 && !p.DeviceXYToLL(x1, y, a)) ++x1;
  while (x2 > x1 && !p.DeviceXYToLL(x2, y, b)) --x2;
  if (x1 > x2) return false;
  if (x2 == x1) b = a;
  return true;
}

TRelief kRampIgnored = TRelief::NotRelief;

// Walks the pixels x1 .. x2 of a screen row in steps of `step` pixels, each
// step a straight run between the tile positions of its ends. `at` gives the
// tile position of a pixel (false ends the walk); `write` takes a run's first
// pixel, position, step per pixel and pixel count. (X, Y) is x1's position.
template <typename At, typename Write>
void WalkSpan(std::int32_t x1, std::int32_t x2, std::int32_t step, std::int64_t X, std::int64_t Y, const At& at,
              const Write& write) {
  for (std::int32_t start = x1; start <= x2;) {
    const std::int32_t end = std::min(start + step, x2);
    std::int64_t endX = X, endY = Y;
    if (end > start && !at(end, endX, endY)) return;
    const std::int32_t n = end - start;
    // A one-pixel span takes its start.
    const std::int64_t sx = n > 0 ? (endX - X) / n : 0;
    const std::int64_t sy = n > 0 ? (endY - Y) / n : 0;
    // The step's last pixel is the next step's first.
    write(start, X, Y, sx, sy, end == x2 ? n + 1 : n);
    if (end == x2) break;
    start = end;
    X = endX;
    Y = endY;
  }
}

}  // namespace

TReliefPasses::TReliefPasses(TReliefLayerSettings settings) : settings_(std::move(settings)), ramps_(SetColor_ELEV()) {
  coeffs_ = std::move(settings_.Coefficients);
  if (!coeffs_) {
    coeffs_ = std::make_unique<TCoeffReliefSet>();
    coeffs_->Spheric = coeffs_->Mercator = MakeDefaultCoeffRelief();
    coeffs_->StrengthSharpen = DefaultStrengthSharpen();
  }
  cache_ = std::make_unique<TMapTileReliefTerre>(settings_.Cache);
  InitResampleKernels();
  param_.InittmpRelief();
  param_.ParamInitRelief();
  (void)kRampIgnored;
}

TReliefPasses::~TReliefPasses() = default;

void TReliefPasses::InitRelief(Ttavra& map) {
  const TCoeffReliefTable& table =
      map.TypeProjection() == TTypeProjection::TypeSpherical ? coeffs_->Spheric : coeffs_->Mercator;
  const int zoom = std::clamp<int>(map.ZoomActif, kCoeffReliefFirstZoom, kCoeffReliefFirstZoom + kCoeffReliefZooms - 1);
  param_.ApplyCoeffRecord(table[static_cast<std::size_t>(zoom - kCoeffReliefFirstZoom)], map.Projection().ScaleFactor(),
                          map.DemiZoom, coeffs_->StrengthSharpen);
  sharpen_ = param_.Sharpen3S;
  averaging_ = param_.Strength1S;
  map.ReliefFilterActive = sharpen_ || averaging_;
}

void TReliefPasses::CalcInitRelief(Ttavra&) {
  param_.ParamInitRelief();
}

void TReliefPasses::ProjectionChanged() {
  cache_->Clear();
}

// --- tile choice --------------------------------------------------------------------------

void TReliefPasses::AppendSearch(const TTileCoord& search, bool sea) {
  TMapTileReliefTerre& c = *cache_;
  for (std::int32_t i = 0; i < search.ComptPave; ++i) {
    if (static_cast<std::size_t>(c.ComptPaveNew) >= c.PaveNew.size()) return;
    PaveCoord p = search.Pave[static_cast<std::size_t>(i)];
    p.TileMer = sea;
    c.PaveNew[static_cast<std::size_t>(c.ComptPaveNew++)] = p;
  }
}

void TReliefPasses::AddTiles(Ttavra& map, EnumBases level, bool seaLoLa, bool seaPolar) {
  const TReliefLevel& pair = LevelPair(level);
  TTavraProjection& p = map.Projection();
  const TTavraCanvas& canvas = map.GlobeCanvas();
  const std::int32_t polarScale = PolarRes(pair.Polar).Metres;
  // Geographic tiles.
  paveLoLa_->InitNew(static_cast<std::uint32_t>(pair.LoLa), LoLaSearchGrid(pair.LoLa), param_.GrilleRelief);
  paveLoLa_->CherchePave();
  paveLoLa_->LimitLoLa60();
  AppendSearch(*paveLoLa_, seaLoLa);
  const long double lat = p.CenterLatitude();
  const long double lon = p.CenterLongitude();
  const TReliefBaseGrid polarGrid = PolarSearchGrid(pair.Polar);
  const auto lonUnits = platform::RoundEven32(lon * kUnitsPerDegree);
  // North.
  // The north search looks from the configured seam for polar tiles of 200 m
  // or finer; their band begins from the seam only while the seam option is on.
  const long double north = polarScale <= 200 ? param_.SeamLatitude : 60.0L;
  const long double seam = polarScale <= 200 && param_.SeamOption ? param_.SeamLatitude : 60.0L;
  // Where the seam's point lies on the screen: on the globe only while it is
  // on the visible side; a flat map places it, on the canvas or beyond (the
  // polar tiles of a view wholly north of the seam were never searched).
  const bool flat = map.TypeProjection() != TTypeProjection::TypeSpherical;
  const auto placed = [&](long double latitude, TPointXY& at) {
    return p.CoordLL2XY(TCoordLL{lonUnits, platform::RoundEven32(latitude * kUnitsPerDegree)}, at) || flat;
  };
  TPointXY pt{};
  const bool northSeen = placed(north, pt) && pt.Y > 0;
  if (lat >= 90.0L || northSeen) {
    const long double searchLat = northSeen && pt.Y < canvas.CanvasHeight() ? north : lat;
    pavePolar_->InitNew(static_cast<std::uint32_t>(pair.Polar), polarGrid, TTypeProj::PolarN, searchLat, lon);
    pavePolar_->CherchePave();
    if (pavePolar_->ComptPave > 0 && polarScale <= 200) {
      // The band where the polar heights fade into the geographic ones
      // begins Ecart60 + 1 rows south of the seam.
      const long double bandLat =
          seam * kUnitsPerDegree - static_cast<long double>(map.TaillePixel_GUVert) * (map.Ecart60 + 1);
      TPointXY band{};
      map.Pt60 = p.CoordLL2XY(TCoordLL{lonUnits, platform::RoundEven32(bandLat)}, band) ? band : kNoSeamBand;
    }
    AppendSearch(*pavePolar_, seaPolar);
  }
  // South.
  const bool southSeen = placed(-60.0L, pt) && pt.Y < canvas.CanvasHeight();
  if (lat <= -90.0L || southSeen) {
    const long double searchLat = southSeen && pt.Y > 0 ? -60.0L : lat;
    pavePolar_->InitNew(static_cast<std::uint32_t>(pair.Polar), polarGrid, TTypeProj::PolarS, searchLat, lon);
    pavePolar_->CherchePave();
    AppendSearch(*pavePolar_, seaPolar);
  }
}

bool TReliefPasses::ChooseTiles(Ttavra& map) {
  if (searchHost_ != &map) {
    paveLoLa_ = std::make_unique<TTileCoordLoLa>(kReliefSearchCapacity, map);
    pavePolar_ = std::make_unique<TTileCoordReliefPolar>(kReliefSearchCapacity, map);
    searchHost_ = &map;
  }
  if (projectionKnown_ && map.TypeProjection() != projection_) ProjectionChanged();
  projection_ = map.TypeProjection();
  projectionKnown_ = true;
  TMapTileReliefTerre& c = *cache_;
  c.FOnDoneFileStat = [&map](const std::string& text, int panel) {
    if (map.FOnDoneFileStat) map.FOnDoneFileStat(map, text, panel);
  };
  const int half = std::clamp<int>(map.DemiZoom, kFirstHalfZoom, kLastHalfZoom);
  level_ = ReliefZoomRow(half).Level;
  c.BaseActive = level_;
  c.ComptPaveNew = 0;
  map.Pt60 = kNoSeamBand;
  c.TotalLoadHTTP = 0;  // the downloads in flight during this paint
  AddTiles(map, level_, false, false);
  const TReliefLevel& pair = LevelPair(level_);
  const bool fineLoLa = pair.LoLa == EnumReliefLoLa::R1S;
  const bool finePolar = pair.Polar == EnumPOlar::M50 || pair.Polar == EnumPOlar::M25;
  if (fineLoLa || finePolar) {
    // The finest levels hold land tiles only: their wanted tiles are kept
    // when they exist, and coarser tiles fill the sea between them.
    int kept = 0;
    for (int i = 0; i < c.ComptPaveNew; ++i) {
      const PaveCoord& pv = c.PaveNew[static_cast<std::size_t>(i)];
      if (!IsJlsTile(pv.TProj, pv.Scale) || c.TileExists(pv) != TMapTileReliefTerre::TExistence::Absent)
        c.PaveNew[static_cast<std::size_t>(kept++)] = pv;
    }
    c.ComptPaveNew = kept;
    AddTiles(map, EnumBases::B3_100, fineLoLa, finePolar);
  }
  const std::int32_t polarScale = PolarRes(LevelPair(level_).Polar).Metres;
  seamLatitude_ = polarScale <= 200 && param_.SeamOption ? param_.SeamLatitude : 60.0L;
  c.BuildSharpen = sharpen_;
  if (c.ComptPaveNew == 0) {
    c.CountTileReady = c.CountTileNotReady = 0;
    return true;
  }
  c.GlobeZoomActif = static_cast<std::uint8_t>(half);
  if (map.ZoomActif < 5)
    c.InitTabNewBig(true);
  else
    c.InitTabNewSmall(true);
  return c.LayerComplete();
}

// --- land mask ----------------------------------------------------------------------------

void TReliefPasses::LandMask(Ttavra& map) {
  TMapTileReliefTerre& c = *cache_;
  Bitmap8& bm = map.BmElev();
  for (int i = 0; i < c.CountTileReady; ++i) {
    MapTileReliefTerre* tile = c.TileListReady[static_cast<std::size_t>(i)];
    if (tile == nullptr || tile->PolyTerre == nullptr || tile->PolyTerre->Count() == 0) continue;
    const TPooledTracePoly t(map.Raster());
    AffichPolygonBmElev(*t, bm, *tile->PolyTerre, 0, kMaskLand);
  }
}

// --- resampling ---------------------------------------------------------------------------

void TReliefPasses::Resample(Ttavra& map) {
  TMapTileReliefTerre& c = *cache_;
  if (c.CountTileReady <= 0) return;
  // Geographic tiles first: the polar tiles come after them.
  for (TTypeProj pass : {TTypeProj::LoLa, TTypeProj::PolarS}) {
    std::vector<const MapTileReliefTerre*> tiles;
    for (int i = 0; i < c.CountTileReady; ++i) {
      const MapTileReliefTerre* t = c.TileListReady[static_cast<std::size_t>(i)];
      if (t == nullptr) continue;
      if ((pass == TTypeProj::LoLa) == (t->TypeProj == TTypeProj::LoLa)) tiles.push_back(t);
    }
    // Tiles of one family meet on their borders: one tile at a time writes a pixel.
    for (const MapTileReliefTerre* t : tiles) ResampleTile(map, *t);
  }
}

void TReliefPasses::ResampleTile(Ttavra& map, const MapTileReliefTerre& tile) {
  if (tile.DecoupeTile == nullptr || tile.Ptr.size() != kReliefGridCells) return;
  TTavraProjection& p = map.Projection();
  const std::int32_t w = map.GlobeCanvas().CanvasWidth();
  const std::int32_t h = map.GlobeCanvas().CanvasHeight();
  const std::int32_t g = std::min<std::int32_t>(param_.GrilleRelief, kMaxShadeGrid);
  // The visible window plus the shading's reach, and at least as far as the
  // contour tracer samples beyond it: heights it found there were left from
  // an older paint (or none), and the lines traced the window's edges.
  const std::int32_t reach = std::max(g, kContourSampleMargin + 2);
  const std::int32_t colLo = std::max(0, kCanvasMarginX + 2 - reach);
  const std::int32_t colHi = std::min(w - 1, w + reach - kCanvasMarginX - 2);
  const std::int32_t rowLo = std::max(0, kCanvasMarginY + 2 - reach);
  const std::int32_t rowHi = std::min(h - 1, h + reach - kCanvasMarginY - 2);
  const TRect wide{0, 0, w - 1, h - 1};
  TPointBuffer points;
  std::vector<std::uint32_t> crossings;
  TWayProjectKind kind;
  for (std::int32_t k = 0; k < tile.DecoupeTile->Count(); ++k) {
    TStoreWayBase* piece = tile.DecoupeTile->At(k);
    if (piece == nullptr) continue;
    points.clear();
    const std::int32_t n = p.ProjectionModel().PointStoreToGaPointsBasePoly(*piece, kind, 0, points);
    if (n <= 2) continue;
    crossings.clear();
    if (!PolygonScanCrossings(points.data(), n, wide, crossings)) continue;
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const auto y = static_cast<std::int32_t>(crossings[i] / 32768);
      if (static_cast<std::int32_t>(crossings[i + 1] / 32768) != y) {
        --i;  // an odd crossing on a row: resynchronise on the next one
        continue;
      }
      if (y <= rowLo || y >= rowHi) continue;
      const std::int32_t x1 = std::clamp(static_cast<std::int32_t>(crossings[i] % 32768), colLo, colHi);
      const std::int32_t x2 = std::clamp(static_cast<std::int32_t>(crossings[i + 1] % 32768), colLo, colHi);
      if (x2 < x1) continue;
      if (tile.TypeProj == TTypeProj::LoLa)
        GeoSpan(map, tile, x1, x2, y);
      else
        PolarSpan(map, tile, x1, x2, y);
    }
  }
}

void TReliefPasses::GeoSpan(Ttavra& map, const MapTileReliefTerre& tile, std::int32_t x1, std::int32_t x2,
                            std::int32_t y) {
  TTavraProjection& p = map.Projection();
  TCoordLL a, b;
  if (!VisibleEnds(p, y, x1, x2, a, b)) return;
  auto toTile = [&](TCoordLL ll, std::int64_t& X, std::int64_t& Y) {
    if (tile.Cross180Moins && ll.XLo < 0) ll.XLo = kHalfTurn;
    if (tile.Cross180Plus && ll.XLo > 0) ll.XLo = -kHalfTurn;
    const std::int64_t lon = std::clamp(ll.XLo, tile.DepX, tile.FinX);
    const std::int64_t lat = std::clamp(ll.YLa, tile.DepY, tile.FinY);
    X = (lon - tile.OrigX) * 65536 / tile.Scale;
    Y = (tile.OrigY - lat) * 65536 / tile.Scale;
    if (tile.Scale == kUnitsPerArcSecond) {
      X -= 32768;
      Y += 32768;
    }
  };
  std::int64_t X1, Y1;
  toTile(a, X1, Y1);
  const auto at = [&](std::int32_t x, std::int64_t& X, std::int64_t& Y) {
    TCoordLL e = b;
    if (x != x2 && !p.DeviceXYToLL(x, y, e)) return false;
    toTile(e, X, Y);
    return true;
  };
  // On the globe longitude and latitude bend along a screen row: the span is
  // walked in short steps, each converted, as the polar step does. Elsewhere
  // the span is one straight run.
  const std::int32_t step = map.TypeProjection() == TTypeProjection::TypeSpherical ? kGlobeSpanStep : x2 - x1;
  WalkSpan(x1, x2, step, X1, Y1, at,
           [&](std::int32_t x, std::int64_t X, std::int64_t Y, std::int64_t sx, std::int64_t sy, std::int32_t count) {
             WriteSpan(map, tile, x, y, X, Y, sx, sy, count);
           });
}

void TReliefPasses::PolarSpan(Ttavra& map, const MapTileReliefTerre& tile, std::int32_t x1, std::int32_t x2,
                              std::int32_t y) {
  TCoordLL a, b;
  if (!VisibleEnds(map.Projection(), y, x1, x2, a, b)) return;
  TTavraProjection& p = map.Projection();
  const bool clampExtent = map.ZoomActif <= 6;
  auto toTile = [&](std::int32_t x, std::int64_t& X, std::int64_t& Y) {
    TCoordLL ll;
    if (!p.DeviceXYToLL(x, y, ll)) return false;
    const TPolarXY xy = PolarStereoForward(UnitsToRadians(ll.XLo), UnitsToRadians(ll.YLa));
    std::int64_t px = platform::RoundEven64(xy.X);
    std::int64_t py = platform::RoundEven64(xy.Y);
    if (clampExtent) {
      px = std::clamp<std::int64_t>(px, tile.DepX, tile.FinX);
      py = std::clamp<std::int64_t>(py, tile.DepY, tile.FinY);
    }
    X = (px - tile.OrigX) * 65536 / tile.Scale;
    Y = (tile.OrigY - py) * 65536 / tile.Scale;
    return true;
  };
  // A north polar tile of 200 m or finer stops Ecart60 rows south of Pt60;
  // over those rows it fades into the geographic heights already there.
  std::int32_t fade = 0;
  std::vector<std::int16_t> geographic;
  std::vector<std::uint8_t> geographicFraction;
  const std::size_t rowStart = static_cast<std::size_t>(y) * map.GlobeCanvas().CanvasWidth();
  std::int16_t* relief = map.ElevRelief().data() + rowStart;
  std::uint8_t* fraction = map.ElevReliefFraction().data() + rowStart;
  if (tile.CorrectionPolarN) {
    const std::int64_t below = std::int64_t{y} - map.Pt60.Y;
    if (below > map.Ecart60) return;
    if (below > 0) {
      fade = static_cast<std::int32_t>(below);
      geographic.assign(relief + x1, relief + x2 + 1);
      geographicFraction.assign(fraction + x1, fraction + x2 + 1);
    }
  }
  std::int64_t X1, Y1;
  if (!toTile(x1, X1, Y1)) return;
  const std::int32_t step =
      map.TypeProjection() == TTypeProjection::TypeSpherical ? kPolarSpanStep : kFlatPolarSpanStep;
  WalkSpan(x1, x2, step, X1, Y1, toTile,
           [&](std::int32_t x, std::int64_t X, std::int64_t Y, std::int64_t sx, std::int64_t sy, std::int32_t count) {
             WriteSpan(map, tile, x, y, X, Y, sx, sy, count);
           });
  if (fade == 0) return;
  const std::int64_t band = map.Ecart60;
  for (std::int32_t x = x1; x <= x2; ++x) {
    const auto k = static_cast<std::size_t>(x - x1);
    const std::int64_t saved = geographic[k];
    const std::int64_t savedFine = saved * 256 + geographicFraction[k];
    const std::int64_t currentFine = std::int64_t{relief[x]} * 256 + fraction[x];
    // One blend of the heights in 256ths of a metre, split into whole metres
    // and fraction as the resampling splits its sums.
    const std::int64_t fine = DivideRoundEven(fade * savedFine + currentFine * (band - fade), band);
    SplitHeight(fine * 256, relief[x], fraction[x]);
  }
}

void TReliefPasses::WriteSpan(Ttavra& map, const MapTileReliefTerre& tile, std::int32_t x1, std::int32_t y,
                              std::int64_t X, std::int64_t Y, std::int64_t stepX, std::int64_t stepY,
                              std::int32_t count) {
  const std::int32_t w = map.GlobeCanvas().CanvasWidth();
  const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
  std::int16_t* relief = map.ElevRelief().data() + base;
  std::int16_t* brut = map.ElevBrut().data() + base;
  std::int16_t* mer = map.ElevMer().data() + base;
  std::uint8_t* fraction = map.ElevReliefFraction().data() + base;
  const bool finest = tile.Scale == 25 || tile.Scale == 50 || tile.Scale == kUnitsPerArcSecond;
  const std::int16_t* ptr = tile.Ptr.data();
  const std::int16_t* filtered = nullptr;
  if (sharpen_ && tile.Mean.size() == kReliefGridCells) filtered = tile.Mean.data();
  if (averaging_ && tile.MeanX.size() == kReliefGridCells) filtered = tile.MeanX.data();
  const bool filtering = sharpen_ || averaging_;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t x = x1 + i;
    if (x < 0 || x >= w) continue;
    const std::int64_t px = X + stepX * i;
    const std::int64_t py = Y + stepY * i;
    // The whole metres of the raw grid go to ElevMer and ElevBrut; they are
    // summed only for a pixel that writes one of them.
    if (tile.TileMer) {
      mer[x] = Saturate16(CubicSum(ptr, px, py) >> 16);
      continue;
    }
    if (!finest || filtering) {
      const std::int16_t v = Saturate16(CubicSum(ptr, px, py) >> 16);
      if (!finest) mer[x] = v;
      if (filtering) brut[x] = v;
    }
    // While a filter is active the raw heights go to ElevBrut; a tile without
    // the filtered grid shades from its raw heights.
    SplitHeight(CubicSumExact(filtered != nullptr ? filtered : ptr, px, py), relief[x], fraction[x]);
  }
}

// --- shading ------------------------------------------------------------------------------

void TReliefPasses::TestLandSea(Ttavra&, bool& land, bool& sea) {
  land = sea = false;
  const TMapTileReliefTerre& c = *cache_;
  for (int i = 0; i < c.CountTileReady; ++i) {
    const MapTileReliefTerre* t = c.TileListReady[static_cast<std::size_t>(i)];
    if (t == nullptr) continue;
    land = land || t->Terre;
    sea = sea || !t->FullTerre;
  }
}

void TReliefPasses::Shade(Ttavra& map, TRelief kind) {
  if (!map.ReliefTileON) return;
  TMapTileReliefTerre& c = *cache_;
  TTavraCanvas& canvas = map.GlobeCanvas();
  const std::int32_t w = canvas.CanvasWidth();
  const std::int32_t h = canvas.CanvasHeight();
  if (c.CountTileReady > 0 && kind != TRelief::NotRelief && canvas.RGBStart() != nullptr) {
    TShadeRowInputs in;
    in.Elev = map.ElevRelief().data();
    in.ElevMer = map.ElevMer().data();
    in.Fraction = map.ElevReliefFraction().data();
    in.Width = w;
    in.Height = h;
    in.Grid = std::clamp<std::int32_t>(param_.GrilleRelief, 1, kMaxShadeGrid);
    in.Mult = param_.CoeffMult;
    in.Shift = std::clamp(param_.Shift, 0, kCoeffReliefMaxShift);
    in.Low = param_.GradientLow;
    in.High = param_.GradientHigh;
    in.Land = param_.TabOmbreTerre();
    in.Sea = param_.TabOmbreMer();
    in.Ramps = &ramps_;
    in.SeaShading = param_.SeaShading;
    const std::int32_t first = ShadeFirstRow(in);
    const std::int32_t rows = ShadeLastRow(in) - first + 1;
    Bitmap8& bm = map.BmElev();
    std::uint8_t* start = canvas.RGBStart();
    if (rows > 0) {
      map.Passes().RunRange(rows, settings_.Parallel, [&](std::int32_t k) {
        const std::int32_t y = first + k;
        auto* px = reinterpret_cast<std::uint32_t*>(start + static_cast<std::ptrdiff_t>(h - 1 - y) * w * 4);
        ShadeRow(kind, in, y, bm.Scanline[static_cast<std::size_t>(y)], px);
      });
    }
  }
  // Tiles still loading show as the waiting colour.
  for (int i = 0; i < c.CountTileNotReady; ++i) {
    MapTileReliefTerre* t = c.TileListNotReady[static_cast<std::size_t>(i)];
    if (t == nullptr || t->DecoupeTile == nullptr) continue;
    const TPooledTracePoly tp(map.Raster());
    DrawPolygonWait(*tp, *t->DecoupeTile, MakeColour(0xF1, 0xEE, 0xE8));
  }
}

void TReliefPasses::CoastPass(Ttavra& map) {
  TMapTileReliefTerre& c = *cache_;
  if (c.CountTileReady <= 0 || (map.Affich_Maps && !map.CoastOverImagery)) return;
  const TJosm* rule = CoastLineEntry(map.Style().LineRules);
  if (rule == nullptr || !rule->visible || rule->RuleLine == nullptr) return;
  std::vector<TChainStoreBis*> coasts;
  std::vector<TRect> reach;
  const std::int32_t width = map.Drawer().WidestStroke(map.Style(), map.ZoomActif) / 2 + kCoastReachSlack;
  for (int i = 0; i < c.CountTileReady; ++i) {
    MapTileReliefTerre* t = c.TileListReady[static_cast<std::size_t>(i)];
    if (t == nullptr || !t->Terre || t->PolyTerre == nullptr || t->PolyTerre->Count() == 0) continue;
    // The box of the tile's coast lines, in global units.
    std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (std::int32_t k = 0; k < t->PolyTerre->Count(); ++k) {
      const TPointStoreBis* way = t->PolyTerre->At(k);
      if (way == nullptr) continue;
      x0 = std::min<std::int64_t>(x0, way->BoxWH.XLo);
      y0 = std::min<std::int64_t>(y0, way->BoxWH.YLa);
      x1 = std::max<std::int64_t>(x1, std::int64_t{way->BoxWH.XLo} + way->BoxWH.iLarg);
      y1 = std::max<std::int64_t>(y1, std::int64_t{way->BoxWH.YLa} + way->BoxWH.iHaut);
    }
    if (x0 > x1) continue;
    coasts.push_back(t->PolyTerre.get());
    reach.push_back(map.GeoBoxReach(x0, y0, x1, y1, width));
  }
  if (coasts.empty()) return;
  // The line rule's entry as the line painter takes it: a feature of rule 106.
  TCarOsmFeature feature;
  feature.Idxline = kCoastLineFeature;
  feature.Tag = const_cast<PTJosm>(rule);
  const std::int32_t zoom = map.ZoomActif;
  // Coast lines of neighbouring tiles meet on the tiles' edges: tiles whose
  // strokes can reach the same pixel are drawn one after the other.
  const bool parallel = settings_.Parallel && coasts.size() > static_cast<std::size_t>(kPlainLoopTiles);
  map.Passes().RunClasses(ColourTiles(reach), parallel, [&](std::int32_t k) {
    const TPooledTracePoly t(map.Raster());
    DrawCoastLineTileTerre(*t, feature, *coasts[static_cast<std::size_t>(k)], zoom);
  });
}

void TReliefPasses::DrawOutlines(Ttavra& map) {
  const TMapTileReliefTerre& c = *cache_;
  const auto seam = platform::RoundEven32(seamLatitude_ * kUnitsPerDegree);
  const auto band = [seam](TTypeProj family) {
    constexpr std::int32_t kSixty = 60 * kUnitsPerDegree, kPole = 90 * kUnitsPerDegree;
    switch (family) {
      case TTypeProj::PolarS:
        return TRect{-kHalfTurn, -kPole, kHalfTurn, -kSixty};
      case TTypeProj::PolarN:
        return TRect{-kHalfTurn, seam, kHalfTurn, kPole};
      case TTypeProj::LoLa:
        break;
    }
    return TRect{-kHalfTurn, -kSixty, kHalfTurn, seam};
  };
  // Adds the ring cut to the band when more than 2 points remain.
  const auto add = [](TChainStoreBase& chain, std::unique_ptr<TStoreWayBase> way, const TRect& rect) {
    if (ClipWayToRect(way, rect) <= 2) return;
    way->Pris = true;
    chain.Add(std::move(way));
  };
  TChainStoreBase pieces, extents;
  for (int i = 0; i < c.CountTileReady; ++i) {
    const MapTileReliefTerre* t = c.TileListReady[static_cast<std::size_t>(i)];
    if (t == nullptr) continue;
    const TRect rect = band(t->TypeProj);
    if (t->DecoupeTile != nullptr) {
      for (std::int32_t k = 0; k < t->DecoupeTile->Count(); ++k) {
        const TStoreWayBase* piece = t->DecoupeTile->At(k);
        if (piece == nullptr) continue;
        auto way = std::make_unique<TStoreWayBase>();
        for (std::int32_t j = 0; j < piece->Count(); ++j) way->Add(piece->GetCoordLL(j));
        add(pieces, std::move(way), rect);
      }
    }
    if (t->TileMer) continue;
    auto way = std::make_unique<TStoreWayBase>();
    const bool polar = t->TypeProj != TTypeProj::LoLa;
    const std::int64_t step = polar ? kPolarOutlineStep : 5 * kUnitsPerDegree;
    const bool south = t->TypeProj == TTypeProj::PolarS;
    const auto point = [&](std::int64_t x, std::int64_t y) {
      way->Add(polar ? PolarStereoInverseLL(false, false, south, static_cast<double>(x), static_cast<double>(y))
                     : TCoordLL{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    };
    // From the north-west corner clockwise, a point every step along each edge.
    const std::int64_t corners[5][2] = {
        {t->DepX, t->FinY}, {t->FinX, t->FinY}, {t->FinX, t->DepY}, {t->DepX, t->DepY}, {t->DepX, t->FinY}};
    for (int e = 0; e < 4; ++e) {
      const std::int64_t x0 = corners[e][0], y0 = corners[e][1], x1 = corners[e + 1][0], y1 = corners[e + 1][1];
      const std::int64_t length = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
      for (std::int64_t d = 0; d < length; d += step) point(x0 + (x1 - x0) * d / length, y0 + (y1 - y0) * d / length);
    }
    point(corners[4][0], corners[4][1]);
    add(extents, std::move(way), rect);
  }
  TTracePoly& t = map.GuiTracePoly();
  if (pieces.Count() > 0) map.Drawer().DrawChainRange(t, pieces, 0, pieces.Count() - 1, kReliefPieceBlue, 1);
  if (extents.Count() > 0) map.Drawer().DrawChainRange(t, extents, 0, extents.Count() - 1, kReliefExtentRed, 1);
}

std::vector<TReliefTileOutline> TReliefPasses::TileOutlines() const {
  std::vector<TReliefTileOutline> out;
  const TMapTileReliefTerre& c = *cache_;
  for (int i = 0; i < c.CountTileReady; ++i) {
    const MapTileReliefTerre* t = c.TileListReady[static_cast<std::size_t>(i)];
    if (t == nullptr || t->DecoupeTile == nullptr) continue;
    TReliefTileOutline o{t->TypeProj, t->Scale, t->LoX, t->LaY, t->TileMer, {}};
    for (std::int32_t k = 0; k < t->DecoupeTile->Count(); ++k) {
      const TStoreWayBase* piece = t->DecoupeTile->At(k);
      if (piece == nullptr) continue;
      std::vector<TCoordLL> ring;
      for (std::int32_t j = 0; j < piece->Count(); ++j) ring.push_back(piece->GetCoordLL(j));
      o.Pieces.push_back(std::move(ring));
    }
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace tavra::viewer
