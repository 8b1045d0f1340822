/*
 * Turns web imagery tiles into pixels of the map layer. Draw settles on a tile zoom, asks the tile
 * set for the tiles in view, notes the outline of each usable one and runs DrawTile over them in
 * parallel. DrawTile projects a grid of cell corners and hands triangles to DrawTexturedTriangle,
 * which clips and fills them. The parallel writes take no lock: they rely on neighbouring tiles
 * computing the same edge points and on TTexEdge finding the same columns along them. DrawOutlines
 * strokes what the preceding Draw noted, so it has to come after it.
 */
#include "viewer/mapview/ImageryPass.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "UnitCommune/ImageSat.h"
#include "platform/Numeric.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/tiles/Store.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/render/raster/PolygonClip.h"

namespace tavra::viewer {

namespace {

constexpr std::int32_t kSatTileSide = 256;
constexpr std::int64_t kTexelFixedOne = 65536;
// The imagery zoom is lowered while this many tiles or more are in view.
constexpr std::int32_t kSatTooManyTiles = 199;

// FixedRoundInt's rule (a half rounds down) on 64-bit fixed point.
std::int64_t RoundFixed64(std::int64_t x) noexcept {
  // Adding one less than a half makes the tie fall downwards: 2.5 is 163840, plus 32767 is 196607,
  // which shifts to 2. Anything above the half goes up to 3.
  return (x + 0x7FFF) >> 16;
}

// An edge walked from its upper end: the position at `row` is the start plus
// (row - start row) steps, each step (end - start) div (row difference), so
// every triangle that holds the edge finds the same columns on it.
struct TTexEdge {
  std::int32_t Y0 = 0, Y1 = 0;
  std::int64_t X = 0, U = 0, V = 0;
  std::int64_t DX = 0, DU = 0, DV = 0;

  TTexEdge(const TTexCorner& from, const TTexCorner& to) : Y0(from.Y), Y1(to.Y) {
    X = std::int64_t{from.X} * kTexelFixedOne;
    U = from.U;
    V = from.V;
    const std::int64_t rows = std::int64_t{to.Y} - from.Y;
    // A level edge keeps zero steps, which avoids a division by zero. DrawTexturedTriangle never
    // walks such an edge, as its half-open row range leaves it no row.
    if (rows > 0) {
      // For an edge from (10, 0) to (13, 4) the step is 3 * 65536 / 4 = 49152, so row 2 lies at
      // 11.5 and rounds to column 11.
      DX = (std::int64_t{to.X} - from.X) * kTexelFixedOne / rows;
      DU = (to.U - from.U) / rows;
      DV = (to.V - from.V) / rows;
    }
  }
  void At(std::int32_t row, std::int64_t& x, std::int64_t& u, std::int64_t& v) const {
    // Multiplying from the start, rather than adding row by row, gives the same column wherever
    // the walk begins, so a triangle clipped at the canvas top still meets its neighbour exactly.
    const std::int64_t k = std::int64_t{row} - Y0;
    x = X + k * DX;
    u = U + k * DU;
    v = V + k * DV;
  }
};

std::int64_t ClampTexel(std::int64_t t) noexcept {
  // Keeps the index inside the tile: position 256, the end of the last cell, would otherwise read
  // one texel too far.
  return std::clamp<std::int64_t>(t >> 16, 0, kSatTileSide - 1);
}

}  // namespace

std::int32_t GlobeCellSubdivision(std::int32_t zoomActif) noexcept {
  // Low zooms show tiles over a wide stretch of the earth, where the curvature within a tile is
  // largest, so they get the most cells. The steps trade accuracy against the number of triangles,
  // which grows with the square of this value.
  if (zoomActif <= 4) return 12;
  if (zoomActif <= 7) return 4;
  if (zoomActif <= 9) return 2;
  return 1;
}

void DrawTexturedTriangle(TTavraCanvas& canvas, const std::uint8_t* texels, const std::array<TTexCorner, 3>& corners) {
  std::array<TTexCorner, 3> c = corners;
  // The top corner first (the first of equal ones), then by row.
  std::stable_sort(c.begin(), c.end(), [](const TTexCorner& a, const TTexCorner& b) { return a.Y < b.Y; });
  if (c[0].Y == c[2].Y) return;  // no row to draw
  const std::int32_t width = canvas.CanvasWidth(), height = canvas.CanvasHeight();
  std::uint8_t* top = canvas.MapTopRow();
  if (top == nullptr || width <= 0 || height <= 0) return;
  const std::int64_t line = canvas.RGBLineWidth();
  // The long edge spans all rows; the other side is the upper edge down to the middle corner and
  // the lower edge from there on.
  const TTexEdge longEdge(c[0], c[2]);
  const TTexEdge upper(c[0], c[1]);
  const TTexEdge lower(c[1], c[2]);
  const std::int32_t first = std::max(c[0].Y, 0);
  const std::int32_t last = std::min(c[2].Y, height);  // exclusive
  for (std::int32_t y = first; y < last; ++y) {
    std::int64_t x1 = 0, u1 = 0, v1 = 0, x2 = 0, u2 = 0, v2 = 0;
    longEdge.At(y, x1, u1, v1);
    (y < c[1].Y ? upper : lower).At(y, x2, u2, v2);
    std::int64_t left = RoundFixed64(x1), right = RoundFixed64(x2);
    // The middle corner may lie on either side of the long edge. The texel positions are swapped
    // with the columns so that they stay with their ends.
    if (left > right) {
      std::swap(left, right);
      std::swap(u1, u2);
      std::swap(v1, v2);
    }
    if (left == right) continue;  // no column to draw
    const std::int64_t du = (u2 - u1) / (right - left);
    const std::int64_t dv = (v2 - v1) / (right - left);
    const std::int64_t from = std::max<std::int64_t>(left, 0);
    const std::int64_t to = std::min<std::int64_t>(right, width);  // exclusive
    // Steps the texel position over the columns cut off at the canvas edge. With left = -60
    // drawing starts 60 steps into the span, so clipping does not shift the picture.
    std::int64_t u = u1 + (from - left) * du;
    std::int64_t v = v1 + (from - left) * dv;
    // Rows lie bottom-up in memory, so a larger y means a lower address.
    std::uint8_t* p = top - y * line + from * kCanvasBytesPerPixel;
    for (std::int64_t x = from; x < to; ++x, u += du, v += dv, p += kCanvasBytesPerPixel) {
      const std::uint8_t* t = texels + (ClampTexel(v) * kSatTileSide + ClampTexel(u)) * 3;
      p[0] = t[0];
      p[1] = t[1];
      p[2] = t[2];
      p[3] = 0;
    }
  }
}

TImageryPass::TImageryPass(TImageryLoadSettings settings) : tiles_(std::make_unique<TMapTile>(std::move(settings))) {}

bool TImageryPass::Draw(Ttavra& map) {
  // With nothing to draw the layer counts as complete, so the paint does not wait for it.
  if (!map.Affich_Maps || map.ZoomActif >= kMaxViewZoom || !IsServedSource(SrcSat)) return true;
  TTavraProjection& projection = map.Projection();
  projection.ProjectionModel().NbDecoupTileSpherical = 0;
  // Mercator maps the tiles' rows linearly; the globe and plate carree do
  // not, and take cells small enough for the affine mapping to stay within a
  // pixel of the true place.
  const bool linear = map.TypeProjection() == TTypeProjection::TypeMercator;
  const std::int32_t cells = linear ? 1 : GlobeCellSubdivision(map.ZoomActif);
  std::int32_t zoom = std::clamp<std::int32_t>(map.ZoomActif, kMinSatZoom, kMaxSatZoom);
  TTileCoordSat& pave = map.PaveMap();
  for (;;) {
    pave.Init(zoom);
    pave.CherchePave();
    // One zoom level less roughly quarters the number of tiles. At the lowest imagery zoom the
    // loop stops whatever the count, and the request below is capped instead.
    if (pave.ComptPave < kSatTooManyTiles || zoom <= kMinSatZoom) break;
    --zoom;
  }
  lastZoom_ = zoom;
  tiles_->InitTab(SrcSat, static_cast<std::uint8_t>(zoom), std::min(pave.ComptPave, kMaxSatRequest), pave.Pave);
  const std::vector<PMapTile*>& list = tiles_->TileList;
  outlines_.clear();
  for (const PMapTile* tile : list)
    if (!tile->BadFile)
      outlines_.push_back(
          {tile->Zoom, tile->ColX, tile->RowY, tile->Fichier, tile->DepX, tile->DepY, tile->FinX, tile->FinY});
  // Always a parallel loop: the iterations' triangles share no pixel.
  map.Passes().RunRange(static_cast<std::int32_t>(list.size()), true, [&](std::int32_t i) {
    const PMapTile& tile = *list[static_cast<std::size_t>(i)];
    if (!tile.BadFile) DrawTile(map, tile, cells);
  });
  return tiles_->LayerComplete();
}

std::vector<TCoordLL> SatOutlineRing(const TSatOutline& tile) {
  std::vector<TCoordLL> ring;
  // From `from` towards `to` along one coordinate, without the end point.
  auto edge = [&ring](TCoordLL from, TCoordLL to) {
    const std::int64_t span =
        std::max(std::abs(std::int64_t{to.XLo} - from.XLo), std::abs(std::int64_t{to.YLa} - from.YLa));
    // Rounds up, so no gap exceeds the step: an edge of 12 degrees gets 3 steps with points at 0,
    // 4 and 8 degrees, and the next edge adds the end. The minimum of 1 keeps the corner of an
    // edge without length.
    const std::int64_t steps = std::max<std::int64_t>(1, (span + kSatOutlineStep - 1) / kSatOutlineStep);
    for (std::int64_t k = 0; k < steps; ++k)
      ring.push_back({static_cast<std::int32_t>(from.XLo + (std::int64_t{to.XLo} - from.XLo) * k / steps),
                      static_cast<std::int32_t>(from.YLa + (std::int64_t{to.YLa} - from.YLa) * k / steps)});
  };
  const TCoordLL sw{tile.DepX, tile.FinY}, se{tile.FinX, tile.FinY}, ne{tile.FinX, tile.DepY}, nw{tile.DepX, tile.DepY};
  edge(sw, se);
  edge(se, ne);
  edge(ne, nw);
  edge(nw, sw);
  ring.push_back(sw);
  return ring;
}

void TImageryPass::DrawOutlines(Ttavra& map) {
  // Also keeps the range below from running from 0 to -1.
  if (outlines_.empty()) return;
  TChainStoreBase chain;
  for (const TSatOutline& tile : outlines_) {
    auto way = std::make_unique<TStoreWayBase>();
    for (const TCoordLL& c : SatOutlineRing(tile)) way->Add(c);
    way->Pris = true;
    chain.Add(std::move(way));
  }
  map.Drawer().DrawChainRange(map.GuiTracePoly(), chain, 0, chain.Count() - 1, kSatOutlineColour, 1);
}

void TImageryPass::DrawTile(Ttavra& map, const PMapTile& tile, std::int32_t n) {
  using pbf::ImageSat::PixelColToLon;
  using pbf::ImageSat::PixelRowToLat;
  // Keeps a cell at least one texel wide and the division below valid.
  n = std::clamp(n, 1, kSatTileSide);
  const std::int32_t c = kSatTileSide / n;
  const std::int32_t zoom = tile.Zoom;
  const TTavraProjection& projection = map.Projection();
  TTavraCanvas& canvas = map.GlobeCanvas();
  // Serves only the globe's test for triangles out of view. An empty clip rectangle is replaced by
  // the whole canvas, as it would otherwise reject everything.
  TRect clip = projection.View.ClpRect;
  if (clip.Right <= clip.Left || clip.Bottom <= clip.Top)
    clip = TRect{0, 0, canvas.CanvasWidth(), canvas.CanvasHeight()};
  // Cell edges: global units and texel positions. The last edge is the
  // tile's own, texel 256 (one past the last texel, as spans are half-open):
  // at a tile zoom's scale each pixel then takes its own texel, where an edge
  // at texel 255 would squeeze 256 texels into 255 and drop one per tile.
  std::vector<std::int32_t> lon(static_cast<std::size_t>(n) + 1), lat(static_cast<std::size_t>(n) + 1);
  std::vector<std::int64_t> tex(static_cast<std::size_t>(n) + 1);
  for (std::int32_t k = 0; k <= n; ++k) {
    // The division may leave a remainder, which the last cell takes: with n = 12 a cell is 21
    // texels, and the last runs from 231 to 256.
    const std::int64_t offset = k < n ? std::int64_t{c} * k : kSatTileSide;
    tex[static_cast<std::size_t>(k)] = offset * kTexelFixedOne;
    // Works on the pixel column of the whole world, so the right edge of one tile and the left
    // edge of the next start from the same number and round to the same unit. Different values
    // would open gaps or overlaps between tiles.
    lon[static_cast<std::size_t>(k)] = platform::RoundEven32(
        PixelColToLon(static_cast<long double>(std::int64_t{tile.ColX} * kSatTileSide + offset), zoom) *
        kUnitsPerDegree);
    lat[static_cast<std::size_t>(k)] = platform::RoundEven32(
        PixelRowToLat(static_cast<long double>(std::int64_t{tile.RowY} * kSatTileSide + offset), zoom) *
        kUnitsPerDegree);
  }
  const std::uint8_t* texels = tile.Raw.data();
  const bool globe = map.TypeProjection() == TTypeProjection::TypeSpherical;
  const bool cross = !globe && map.MercatorCross180;
  const TRect inner = projection.View.ViewExtentsInner;
  const long double scale = projection.ScaleFactor();
  auto draw = [&](const TTexCorner& a, const TTexCorner& b, const TTexCorner& d) {
    DrawTexturedTriangle(canvas, texels, {a, b, d});
  };
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      const auto J = static_cast<std::size_t>(j), I = static_cast<std::size_t>(i);
      // Corners in the order north-west, north-east, south-east, south-west; the texel positions
      // below follow the same order.
      const TCoordLL ll[4] = {{lon[J], lat[I]}, {lon[J + 1], lat[I]}, {lon[J + 1], lat[I + 1]}, {lon[J], lat[I + 1]}};
      std::array<TTexCorner, 4> q{};  // A, B, C, D
      bool visible[4] = {};
      for (int k = 0; k < 4; ++k) {
        TPointXY pt;
        visible[k] = projection.CoordLL2XY(ll[k], pt);
        q[static_cast<std::size_t>(k)].X = pt.X;
        q[static_cast<std::size_t>(k)].Y = pt.Y;
      }
      q[0].U = q[3].U = tex[J];
      q[1].U = q[2].U = tex[J + 1];
      q[0].V = q[1].V = tex[I];
      q[2].V = q[3].V = tex[I + 1];
      const TTexCorner &A = q[0], &B = q[1], &C = q[2], &D = q[3];
      if (globe) {
        auto tri = [&](int a, int b, int d) {
          if (!visible[a] || !visible[b] || !visible[d]) return;
          const TPointXY pts[3] = {{q[static_cast<std::size_t>(a)].X, q[static_cast<std::size_t>(a)].Y},
                                   {q[static_cast<std::size_t>(b)].X, q[static_cast<std::size_t>(b)].Y},
                                   {q[static_cast<std::size_t>(d)].X, q[static_cast<std::size_t>(d)].Y}};
          if (!PolygonBoxTouches(pts, 3, clip)) return;
          draw(q[static_cast<std::size_t>(a)], q[static_cast<std::size_t>(b)], q[static_cast<std::size_t>(d)]);
        };
        // The cell is split along a diagonal whose ends are both visible, if possible. With one
        // corner behind the horizon this still draws the half that avoids it: if only D is hidden,
        // A-C is used and triangle A, C, B remains. With two or more hidden nothing is drawn.
        if (visible[0] && visible[2]) {
          tri(0, 2, 3);
          tri(0, 2, 1);
        } else {
          tri(1, 3, 2);
          tri(1, 3, 0);
        }
        continue;
      }
      // When the view crosses 180 degrees, a cell holding the view's west or east limit has its
      // two sides projected to opposite ends of the canvas. Drawn as it is, it would be stretched
      // across the whole map.
      const bool westInside = cross && inner.Left > ll[0].XLo && inner.Left < ll[1].XLo;
      const bool eastInside = cross && inner.Right > ll[0].XLo && inner.Right < ll[1].XLo;
      if (!westInside && !eastInside) {
        draw(A, B, C);
        draw(A, D, C);
        continue;
      }
      // The cell's true width in pixels, taken from its longitudes because the projected corners
      // cannot give it here.
      const auto w = platform::RoundEven32(static_cast<long double>(ll[1].XLo - ll[0].XLo) * scale);
      if (westInside) {
        TTexCorner a = A, d = D;
        // Keeps the east side and places the west side one width before it. With C.X = 40 and w =
        // 100 it lies at -60, and the triangle fill clips the rest.
        a.X = d.X = C.X - w;
        draw(a, B, C);
        draw(a, d, C);
      }
      // Not an alternative to the west case: when both limits fall in one cell, it is drawn at
      // both ends of the canvas.
      if (eastInside) {
        TTexCorner b = B, cc = C;
        b.X = cc.X = A.X + w;
        draw(A, b, cc);
        draw(A, D, cc);
      }
    }
  }
}

}  // namespace tavra::viewer
