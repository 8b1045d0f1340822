/*
 * Projects longitudes and latitudes to pixels and back, for a globe and flat maps. The globe
 * multiplies points of a sphere by a matrix made from the rotations and the scale; the flat maps
 * scale the longitude offset from the central meridian and leave the latitude's row to Mercator or
 * plate carree. View settings stay in the owning projection, while matrices, extents and the
 * Mercator row table are caches that ChangeProperty renews, so it must run after a setting
 * changes, before points are placed. Ways are written to a pixel buffer from index deb and the new
 * end returned.
 */
#include "viewer/foundation/projection/ProjModels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/Numeric.h"
#include "viewer/foundation/projection/FlatPixels.h"
#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {

using platform::RoundEven32;
using platform::RoundEven64;

namespace {

// The last kept point of a flat projection starts far from any pixel.
constexpr std::int32_t kFarPixel = 1'944'000'000;
// The globe's texture octahedron has its vertices just inside the unit sphere.
constexpr long double kOctahedronVertex = 0.99999999L;
// Each level cuts a triangle into four, so before hidden ones are dropped the eight faces give 512
// triangles at depth 3, 2,048 at 4 and 8,192 at 5; a larger scale takes the finer mesh.
constexpr int kTextureDepthBase = 3;
constexpr long double kTextureDepthScale1 = 2e-7L;
constexpr long double kTextureDepthScale2 = 2e-6L;
// Room for the corners of a tile and the centre-meridian points the globe adds.
constexpr std::int32_t kTileWorkPoints = 14;
constexpr std::int32_t kTileWorkPointsPerCut = 8;
// Rows of the canvas kept out of a flat map's inner view extents.
constexpr std::int32_t kInnerMarginX = 100;
constexpr std::int32_t kInnerMarginY = 60;
// The Mercator row table reaches this many view heights beyond the view.
constexpr std::int64_t kRowTableReach = 8;
// The clip rectangle of the drawing passes lies this far inside the canvas.
constexpr std::int32_t kClpMargin = 15;

// The pixel at `offset` from an origin; a pixel beyond 32 bits (far off the
// canvas) stays at the limit instead of wrapping.
std::int32_t PixelFrom(std::int64_t origin, long double offset) noexcept {
  // The offset is rounded on its own before the whole origin is added, so moving the origin by n
  // pixels moves a point by exactly n and shapes keep their form, short of the 32-bit limits.
  return RoundEven32(static_cast<long double>(origin) + RoundEven64(offset));
}

// A model's correction of a value it has just been told of (a rotation brought
// back into range, an origin or meridian moved with a turn). The write that
// told the model reports the view changed itself, so what the correction
// returns adds nothing to it.
void Corrected(const TProjectionChange& change) noexcept {
  (void)change;
}

// Both coordinates of b within `tol` of a's.
bool WithinTolerance(const TPointXY& a, const TPointXY& b, std::int32_t tol) noexcept {
  // Widened to 64 bits first: pixels held at opposite 32-bit limits differ by more than a 32-bit
  // integer can hold.
  return std::abs(static_cast<std::int64_t>(a.X) - b.X) <= tol && std::abs(static_cast<std::int64_t>(a.Y) - b.Y) <= tol;
}

bool RectEmpty(const TRect& r) noexcept {
  return r.Right <= r.Left || r.Bottom <= r.Top;
}

TRect VisibleRectOf(const TTavraProjection& p) {
  if (!RectEmpty(p.View.VisibleRect)) return p.View.VisibleRect;
  return TRect{0, 0, p.Host().HostCanvasWidth(), p.Host().HostCanvasHeight()};
}

TRect ClpRectOf(const TTavraProjection& p) {
  if (!RectEmpty(p.View.ClpRect)) return p.View.ClpRect;
  return TRect{kClpMargin, kClpMargin, p.Host().HostCanvasWidth() - kClpMargin,
               p.Host().HostCanvasHeight() - kClpMargin};
}

// Takes the short way round when the view crosses 180 degrees: a point at -170 with the meridian
// at 170 gives -340, which becomes +20. One turn at most is added or taken, enough for the
// difference of two longitudes within half a turn of zero.
std::int64_t WrapLongitude(bool cross180, std::int64_t lon) noexcept {
  if (!cross180) return lon;
  if (lon > kUnits180Degrees) return lon - kUnits360Degrees;
  if (lon < -kUnits180Degrees - 1) return lon + kUnits360Degrees;
  return lon;
}

// Whether more than two points of the closed ring are left inside the rectangle.
bool RingShowsIn(std::vector<TPointXY> ring, const TRect& rect) {
  return ClipPolygonRect(ring, static_cast<std::int32_t>(ring.size()), rect) > 2;
}

// The two-point result of a line whose points fell on one pixel is no line.
std::int32_t DropDegenerate(const TPointBuffer& buffer, std::int32_t deb, std::int32_t out) noexcept {
  if (out - deb == 2 && buffer[static_cast<std::size_t>(deb)] == buffer[static_cast<std::size_t>(deb) + 1]) return deb;
  return out;
}

// A cached 3-D form of a way's points, let go of at the end of the scope.
class Points3D {
 public:
  explicit Points3D(TStoreWay& way) : array_(way.Point3DArray(true)) {}
  ~Points3D() { TabCoordFree(array_); }
  Points3D(const Points3D&) = delete;
  Points3D& operator=(const Points3D&) = delete;
  const TPoint3D& operator[](std::int32_t i) const noexcept {
    return *static_cast<const TPoint3D*>(TabCoordItem(static_cast<const TTabCoordRecord*>(array_), i));
  }

 private:
  TabCoord array_;
};

// The unit taken off keeps a vertex at 180 degrees just inside the map's edge, and west picks
// which edge: the vertex on the negative Z axis comes out one unit short of +180 for an eastern
// face and of -180 for a western one. Without this a western triangle could stretch across the
// whole texture.
TCoordLL VertexPosition(const TVector3& v, bool west) noexcept {
  std::int32_t lon = RoundEven32(ArcTan2Ext(v.X, v.Z) * kUnitsPerRadian) - 1;
  if (west) lon = -std::abs(lon);
  return TCoordLL{lon, RoundEven32(ArcSinExt(v.Y) * kUnitsPerRadian)};
}

TVector3 UnitSum(const TVector3& a, const TVector3& b) noexcept {
  TVector3 v{a.X + b.X, a.Y + b.Y, a.Z + b.Z};
  NormalizeVector3(v);
  return v;
}

}  // namespace

// --- TProjSpheric ----------------------------------------------------------------

void TProjSpheric::Create(TTavraProjection& parent) {
  TProjBase::Create(parent);
  parent.Flags = TProjectionFlagSet{TProjectionFlags::pfContinuous, TProjectionFlags::pfTextureMap};
}

void TProjSpheric::Assign(const TTavraRoot& source) {
  if (const auto* globe = dynamic_cast<const TProjSpheric*>(&source)) {
    FTransform = globe->FTransform;
    FInvTransform = globe->FInvTransform;
    FGlobeRadius = globe->FGlobeRadius;
    FGlobeRadiusSquared = globe->FGlobeRadiusSquared;
    return;
  }
  TProjBase::Assign(source);
}

TRect TProjSpheric::ExtentsLL() const {
  return TRect{-kSphereRadius, -kSphereRadius, kSphereRadius, kSphereRadius};
}

void TProjSpheric::ChangeProperty(TProjectionProperty property) {
  TTavraProjection& p = Projection();
  switch (property) {
    case TProjectionProperty::ppXRotation: {
      // The turn about X stops at 90 degrees either way, while the other two wrap round. The
      // setter is called just on a difference, so an angle already in range is not written a
      // second time.
      const long double limited = std::clamp(p.XRotation(), -90.0L, 90.0L);
      if (limited != p.XRotation()) Corrected(p.SetXRotation(limited));
      break;
    }
    case TProjectionProperty::ppYRotation: {
      const long double v = NormalizeDegrees(p.YRotation());
      if (v != p.YRotation()) Corrected(p.SetYRotation(v));
      break;
    }
    case TProjectionProperty::ppZRotation: {
      const long double v = NormalizeDegrees(p.ZRotation());
      if (v != p.ZRotation()) Corrected(p.SetZRotation(v));
      break;
    }
    // The globe's radius in pixels. CoordXY2LL and the rim of filled areas depend on it, so it
    // must follow the scale.
    case TProjectionProperty::ppScaleFactor:
      FGlobeRadius = p.ScaleFactor() * kSphereRadius;
      FGlobeRadiusSquared = FGlobeRadius * FGlobeRadius;
      break;
    default:
      return;
  }
  RebuildMatrices();
}

void TProjSpheric::RebuildMatrices() {
  const TTavraProjection& p = Projection();
  const TMatrix m = QuaternionToMatrix(QuaternionFromEuler(p.XRotation(), p.YRotation(), p.ZRotation()));
  // The inverse of a pure rotation is its transpose, so it is taken from the unscaled m and then
  // scaled by the reciprocal. A scale of zero gives a zero matrix instead of a division by zero.
  TransposeMatrix(m, FInvTransform);
  FTransform = m;
  ScaleMatrix(FTransform, p.ScaleFactor());
  ScaleMatrix(FInvTransform, p.ScaleFactor() != 0 ? 1.0L / p.ScaleFactor() : 0.0L);
}

TProjSpheric::Projected TProjSpheric::Project(const TPoint3D& q) const noexcept {
  // The matrix is stored row by row. sx and sy are pixel offsets from the origin, still unrounded;
  // depth grows away from the viewer and is at or below zero on the near half.
  const auto& t = FTransform;
  return Projected{t[0] * q.X + t[1] * q.Y + t[2] * q.Z, t[3] * q.X + t[4] * q.Y + t[5] * q.Z,
                   t[6] * q.X + t[7] * q.Y + t[8] * q.Z};
}

bool TProjSpheric::Visible(long double depth) const noexcept {
  // The rim, at depth 0, belongs to the near half; with RenderBackFace the test turns round and
  // the far half is the visible one.
  return (depth <= 0) != Projection().RenderBackFace;
}

bool TProjSpheric::CoordLL2XY(const TCoordLL& ptLL, TPointXY& ptXY) const {
  const Projected s = Project(CoordLLToPoint3D(ptLL, 0));
  const TTavraProjection& p = Projection();
  // The pixel is stored even for a hidden point, because TileLLVisible puts it into its ring.
  ptXY = TPointXY{PixelFrom(p.XOrigin(), s.sx), PixelFrom(p.YOrigin(), s.sy)};
  return Visible(s.depth);
}

bool TProjSpheric::CoordXY2LL(std::int32_t iX, std::int32_t iY, TCoordLL& ptLL) const {
  const TTavraProjection& p = Projection();
  const long double dx = static_cast<long double>(iX) - p.XOrigin();
  const long double dy = static_cast<long double>(iY) - p.YOrigin();
  // Solves the sphere equation for the depth under the pixel: with radius 100, dx = 60 and dy = 0
  // the rest is 6,400 and dz is -80, on the near side. A negative rest lies off the disc, and ptLL
  // stays untouched.
  const long double a = FGlobeRadiusSquared - dx * dx - dy * dy;
  if (a < 0) return false;
  const long double dz = -std::sqrt(a);
  const auto& m = FInvTransform;
  const long double u = m[0] * dx + m[1] * dy + m[2] * dz;
  const long double v = m[3] * dx + m[4] * dy + m[5] * dz;
  const long double w = m[6] * dx + m[7] * dy + m[8] * dz;
  ptLL = TCoordLL{RoundEven32(ArcTan2Ext(u, w) * kUnitsPerRadian),
                  RoundEven32(ArcSinExt(v / kSphereRadius) * kUnitsPerRadian)};
  return true;
}

bool TProjSpheric::TileLLVisible(const TCoordLL& ptLL0, const TCoordLL& ptLL1, const TCoordLL& ptLL2,
                                 const TCoordLL& ptLL3, bool polar) const {
  const TTavraProjection& p = Projection();
  const TRect vis = VisibleRectOf(p);
  const std::int32_t c = RoundEven32(p.CenterLongitude() * kUnitsPerDegree);
  std::vector<TPointXY> ring;
  ring.reserve(static_cast<std::size_t>(kTileWorkPoints + kTileWorkPointsPerCut * std::max(0, NbDecoupTileSpherical)));
  bool anyVisible = false;
  const auto project = [&](const TCoordLL& ll) {
    TPointXY xy;
    const bool visible = CoordLL2XY(ll, xy);
    ring.push_back(xy);
    anyVisible = anyVisible || visible;
    return visible && xy.X >= vis.Left && xy.X < vis.Right && xy.Y >= vis.Top && xy.Y < vis.Bottom;
  };
  if (project(ptLL0)) return true;
  // An edge along a parallel bows away from the straight line between its corners, so a tile
  // spanning the central longitude gets extra points there: from 10 to 30 degrees with the centre
  // at 20, one at 20 on both edges.
  if (!polar && ptLL0.XLo < c && c < ptLL1.XLo && project(TCoordLL{c, ptLL0.YLa})) return true;
  if (project(ptLL1)) return true;
  if (project(ptLL2)) return true;
  if (!polar && ptLL3.XLo < c && c < ptLL2.XLo && project(TCoordLL{c, ptLL2.YLa})) return true;
  if (project(ptLL3)) return true;
  // Hidden corners project onto the same disc as near ones, so the ring alone would also accept
  // tiles on the far side. With a visible corner the ring is still needed, for a rectangle lying
  // wholly inside the tile.
  if (!anyVisible) return false;
  ring.push_back(ring.front());
  return RingShowsIn(std::move(ring), vis);
}

std::int32_t TProjSpheric::PointStoreToGaPointsBaseLine(TStoreWay& points, const TWayProjectKind& kind,
                                                        std::int32_t deb, TPointBuffer& buffer) const {
  const bool plainLine = kind.SHP || (kind.WayLine && !kind.WayBoundary && !kind.CoastLine);
  const bool clipped = !plainLine && kind.HasClip() && kind.NotAffichClip;
  return ProjectLine(points, clipped ? &kind : nullptr, deb, buffer);
}

std::int32_t TProjSpheric::ProjectLine(TStoreWay& points, const TWayProjectKind* clipped, std::int32_t deb,
                                       TPointBuffer& buffer) const {
  const std::int32_t n = points.Count();
  if (n < 2) return deb;
  const TTavraProjection& p = Projection();
  const std::int32_t tol = p.View.PixelTolerance;
  const Points3D pts(points);
  std::int32_t out = deb;
  bool hidden = false;
  bool haveLast = false;
  TPointXY last{};
  bool prevBit = false;
  for (std::int32_t j = 0; j < n; ++j) {
    const bool bit = clipped != nullptr && clipped->ClipBit(j);
    if (clipped != nullptr && prevBit && bit) {
      // The segment between two points made by the cut is a cut edge.
      if (!PutPoint(buffer, out, BreakMarker)) return out;
      ++out;
    }
    const Projected s = Project(pts[j]);
    if (!Visible(s.depth)) {
      // A run of hidden points leaves a single break. Forgetting the last pixel makes the first
      // point after the run be written even when it lies within tolerance; otherwise the new piece
      // would lose its start.
      if (!hidden) {
        if (!PutPoint(buffer, out, BreakMarker)) return out;
        ++out;
      }
      hidden = true;
      haveLast = false;
      continue;
    }
    hidden = false;
    const TPointXY pt{PixelFrom(p.XOrigin(), s.sx), PixelFrom(p.YOrigin(), s.sy)};
    if (clipped != nullptr) prevBit = bit;
    // Thinning compares with the last point written, not the last one read, so small steps add up
    // until they pass the tolerance: at tolerance 1, columns 0, 1, 2 keep 0 and 2. Both ends of
    // the way and its cut points are exempt.
    const bool inner = j != 0 && j != n - 1;
    if (inner && haveLast && !bit && WithinTolerance(pt, last, tol)) continue;
    if (!PutPoint(buffer, out, pt)) return out;
    ++out;
    last = pt;
    haveLast = true;
  }
  return clipped != nullptr ? out : DropDegenerate(buffer, deb, out);
}

std::int32_t TProjSpheric::PointStoreToGaPointsBasePoly(TStoreWay& points, const TWayProjectKind& kind,
                                                        std::int32_t deb, TPointBuffer& buffer) const {
  (void)kind;
  const std::int32_t n = points.Count();
  if (n < 2) return deb;
  const TTavraProjection& p = Projection();
  const std::int32_t tol = p.View.PixelTolerance;
  const Points3D pts(points);
  std::int32_t out = deb;
  TPointXY last{};
  for (std::int32_t j = 0; j < n; ++j) {
    const Projected s = Project(pts[j]);
    long double sx = s.sx;
    long double sy = s.sy;
    if (!Visible(s.depth)) {
      // A hidden point goes onto the rim of the globe.
      if (sx == 0 && sy == 0) continue;
      // Stretches the offset to the radius and keeps its direction: with radius 100, (30, 40) has
      // length 50 and becomes (60, 80). The filled outline thus follows the rim instead of
      // breaking; a point at the exact centre has no direction and is left out.
      const long double f = FGlobeRadius / std::sqrt(sx * sx + sy * sy);
      sx *= f;
      sy *= f;
    }
    const TPointXY pt{PixelFrom(p.XOrigin(), sx), PixelFrom(p.YOrigin(), sy)};
    if (j != 0 && WithinTolerance(pt, last, tol)) continue;
    if (!PutPoint(buffer, out, pt)) break;
    ++out;
    last = pt;
  }
  return out;
}

void TProjSpheric::PaintTavra(TTexturePainter& painter) {
  const TTavraProjection& p = Projection();
  if (!p.Flags.Contains(TProjectionFlags::pfTextureMap)) return;
  int depth = kTextureDepthBase;
  if (p.ScaleFactor() > kTextureDepthScale1) ++depth;
  if (p.ScaleFactor() > kTextureDepthScale2) ++depth;
  const long double o = kOctahedronVertex;
  const TVector3 xp{o, 0, 0}, xn{-o, 0, 0}, yp{0, o, 0}, yn{0, -o, 0}, zp{0, 0, o}, zn{0, 0, -o};
  struct Face {
    TVector3 a, b, c;
    bool west;
  };
  // The faces touching xn form the western half and carry the flag VertexPosition needs at the 180
  // degree meridian.
  const Face faces[] = {{xp, zp, yp, false}, {xp, yp, zn, false}, {yn, zp, xp, false}, {yn, xp, zn, false},
                        {yp, xn, zn, true},  {yp, zp, xn, true},  {xn, yn, zn, true},  {xn, zp, yn, true}};
  for (const Face& f : faces) Subdivide(f.a, f.b, f.c, depth, f.west, painter);
}

void TProjSpheric::Subdivide(const TVector3& a, const TVector3& b, const TVector3& c, int depth, bool west,
                             TTexturePainter& painter) {
  const TTriangleLL tri{VertexPosition(a, west), VertexPosition(b, west), VertexPosition(c, west)};
  if (depth == 0) {
    painter.PaintTriangle(tri);
    return;
  }
  TPointXY xy;
  // A triangle with three corners on the hidden half lies there wholly, so its whole branch is
  // dropped. Triangles at depth 0 are painted without this test.
  if (!CoordLL2XY(tri[0], xy) && !CoordLL2XY(tri[1], xy) && !CoordLL2XY(tri[2], xy)) return;
  const TVector3 ab = UnitSum(a, b), ac = UnitSum(a, c), bc = UnitSum(b, c);
  Subdivide(a, ac, ab, depth - 1, west, painter);
  Subdivide(b, ab, bc, depth - 1, west, painter);
  Subdivide(c, bc, ac, depth - 1, west, painter);
  Subdivide(ab, ac, bc, depth - 1, west, painter);
}

// --- Flat maps -----------------------------------------------------------------------

void TProjFlat::Create(TTavraProjection& parent) {
  TProjBase::Create(parent);
  parent.Flags = TProjectionFlagSet{TProjectionFlags::pfTextureMap};
}

// The extents hold the southern latitude in Top and the northern one in Bottom, the other way up
// from a pixel rectangle, so that Top stays the smaller number.
bool TProjFlat::InWorld(const TCoordLL& q) const noexcept {
  const TRect e = ExtentsLL();
  return q.XLo >= e.Left && q.XLo <= e.Right && q.YLa >= e.Top && q.YLa <= e.Bottom;
}

TPointXY64 TProjFlat::Pixel64(const TCoordLL& ptLL) const noexcept {
  const TTavraProjection& p = Projection();
  const long double meridian = p.CentralMeridian();
  const std::int64_t cm = meridian == FMeridianDegrees ? FMeridianUnits : RoundEven32(meridian * kUnitsPerDegree);
  const std::int64_t dl = WrapLongitude(p.Cross180(), static_cast<std::int64_t>(ptLL.XLo) - cm);
  // The Mercator ordinate has no finite value at a pole, so the latitude stops just short of it.
  const std::int32_t lat = std::clamp(ptLL.YLa, -kFlatLatitudeLimit, kFlatLatitudeLimit);
  return TPointXY64{FlatPixel(dl, p.XOrigin(), p.ScaleFactor()), Row(lat)};
}

TPointXY TProjFlat::Pixel(const TCoordLL& ptLL) const noexcept {
  // Far pixels stop at the 32-bit limits; wrapped, they would come back on the other side of the
  // canvas.
  const TPointXY64 q = Pixel64(ptLL);
  return TPointXY{static_cast<std::int32_t>(std::clamp<std::int64_t>(q.X, INT32_MIN, INT32_MAX)),
                  static_cast<std::int32_t>(std::clamp<std::int64_t>(q.Y, INT32_MIN, INT32_MAX))};
}

bool TProjFlat::CoordLL2XY(const TCoordLL& ptLL, TPointXY& ptXY) const {
  ptXY = Pixel(ptLL);
  return PositionVisible(ptLL);
}

void TProjFlat::PixelToLL(std::int32_t iX, std::int32_t iY, std::int64_t& lon, std::int64_t& lat) const noexcept {
  const TTavraProjection& p = Projection();
  const long double cm = RoundEven32(p.CentralMeridian() * kUnitsPerDegree);
  // Undoes Pixel64; rows grow downwards, hence the minus before the ordinate below. The scale
  // divides, so it must not be zero. With the meridian at 170, a pixel 20 degrees to the right
  // gives 190, brought back to -170.
  lon = RoundEven64((static_cast<long double>(iX) - p.XOrigin()) / p.ScaleFactor() + cm);
  if (lon >= kUnits180Degrees + 2) lon -= kUnits360Degrees;
  if (lon < -kUnits180Degrees - 1) lon += kUnits360Degrees;
  lat = RoundEven64(LatitudeOfOrdinate(-(static_cast<long double>(iY) - p.YOrigin()) / p.ScaleFactor()));
}

TCoordLL TProjFlat::PixelToLLClamped(std::int32_t iX, std::int32_t iY) const noexcept {
  std::int64_t lon = 0, lat = 0;
  PixelToLL(iX, iY, lon, lat);
  return TCoordLL{static_cast<std::int32_t>(std::clamp<std::int64_t>(lon, INT32_MIN, INT32_MAX)),
                  static_cast<std::int32_t>(std::clamp<std::int64_t>(lat, -kUnits90Degrees, kUnits90Degrees))};
}

bool TProjFlat::CoordXY2LL(std::int32_t iX, std::int32_t iY, TCoordLL& ptLL) const {
  std::int64_t lon = 0, lat = 0;
  PixelToLL(iX, iY, lon, lat);
  if (lon < -kUnits180Degrees || lon > kUnits180Degrees || lat < -kUnits90Degrees || lat > kUnits90Degrees)
    return false;
  ptLL = TCoordLL{static_cast<std::int32_t>(lon), static_cast<std::int32_t>(lat)};
  return true;
}

void TProjFlat::UpdateViewExtents() {
  TTavraProjection& p = Projection();
  const std::int32_t w = p.View.MapCanvasWidth > 0 ? p.View.MapCanvasWidth : p.Host().HostCanvasWidth();
  const std::int32_t h = p.View.MapCanvasHeight > 0 ? p.View.MapCanvasHeight : p.Host().HostCanvasHeight();
  const TCoordLL nw = PixelToLLClamped(0, 0);
  const TCoordLL se = PixelToLLClamped(w, h);
  // Top takes the southern and Bottom the northern latitude. When the view crosses 180 degrees
  // Left exceeds Right, say 170 and -170, and TileLLVisible and InAntimeridianGap recognise the
  // crossing by that order.
  TRect full{nw.XLo, se.YLa, se.XLo, nw.YLa};
  if (IsMercator()) {
    full.Bottom = std::min(full.Bottom, kUnits84Degrees);
    full.Top = std::max(full.Top, -kUnits84Degrees);
  }
  p.View.ViewExtentsFull = full;
  const TCoordLL inw = PixelToLLClamped(kInnerMarginX, kInnerMarginY);
  const TCoordLL ise = PixelToLLClamped(w - kInnerMarginX, h - kInnerMarginY);
  p.View.ViewExtentsInner = TRect{inw.XLo, ise.YLa, ise.XLo, inw.YLa};
}

void TProjFlat::ChangeProperty(TProjectionProperty property) {
  UpdateViewExtents();
  TTavraProjection& p = Projection();
  FMeridianDegrees = p.CentralMeridian();
  FMeridianUnits = RoundEven32(FMeridianDegrees * kUnitsPerDegree);
  if (property == TProjectionProperty::ppXRotation) {
    switch (p.XAxisChanges()) {
      case TXAxisChanges::xaYOrigin: {
        // The turn since the last call moves the origin to the row where the opposite latitude now
        // lies: from 10 to 15 degrees, the new origin is the present row of -5 degrees. Pixel64 is
        // used so that a far origin is not cut to 32 bits.
        const std::int32_t h = RoundEven32((p.XRotation() - LastXrotation) * kUnitsPerDegree);
        const std::int32_t l = RoundEven32(p.YRotation() * kUnitsPerDegree);
        Corrected(p.SetYOrigin(Pixel64(TCoordLL{l, -h}).Y));
        break;
      }
      case TXAxisChanges::xaCentralParallel:
        if (p.CentralParallel() > -kUnits90Degrees && p.CentralParallel() < kUnits90Degrees) {
          Corrected(p.SetCentralParallel(NormalizeDegrees(p.XRotation() - LastXrotation + p.CentralParallel())));
        }
        break;
      case TXAxisChanges::xaNoAction:
        break;
    }
    // Kept up even for xaNoAction, so that a later change of mode does not apply turns made before
    // it.
    LastXrotation = p.XRotation();
  } else if (property == TProjectionProperty::ppYRotation) {
    switch (p.YAxisChanges()) {
      case TYAxisChanges::yaXOrigin: {
        const std::int32_t h = RoundEven32(p.XRotation() * kUnitsPerDegree);
        const std::int32_t l = RoundEven32((p.YRotation() - LastYrotation) * kUnitsPerDegree);
        Corrected(p.SetXOrigin(Pixel64(TCoordLL{-l, -h}).X));
        break;
      }
      case TYAxisChanges::yaCentralMeridian:
        Corrected(p.SetCentralMeridian(NormalizeDegrees(p.YRotation() - LastYrotation + p.CentralMeridian())));
        break;
      case TYAxisChanges::yaNoAction:
        break;
    }
    LastYrotation = p.YRotation();
  }
}

bool TProjFlat::TileLLVisible(const TCoordLL& ptLL0, const TCoordLL& ptLL1, const TCoordLL& ptLL2,
                              const TCoordLL& ptLL3, bool polar) const {
  const TTavraProjection& p = Projection();
  if (polar) {
    std::vector<TPointXY> ring;
    for (const TCoordLL* c : {&ptLL0, &ptLL1, &ptLL2, &ptLL3}) {
      TPointXY xy;
      if (CoordLL2XY(*c, xy)) return true;
      ring.push_back(xy);
    }
    // No corner shows, yet the tile may still cover the view, so its outline is clipped against
    // the rectangle.
    ring.push_back(ring.front());
    return RingShowsIn(std::move(ring), IsMercator() ? VisibleRectOf(p) : ClpRectOf(p));
  }
  const std::int32_t west = std::min(ptLL0.XLo, ptLL2.XLo), east = std::max(ptLL0.XLo, ptLL2.XLo);
  const std::int32_t south = std::min(ptLL0.YLa, ptLL2.YLa), north = std::max(ptLL0.YLa, ptLL2.YLa);
  const TRect& e = p.View.ViewExtentsInner;
  if (e.Left < e.Right) return RectsOverlap(west, south, east, north, e.Left, e.Top, e.Right, e.Bottom);
  // Left beyond Right means the view crosses 180 degrees: 170 to -170 is tested as 170 to 180 and
  // as -180 to -170.
  return RectsOverlap(west, south, east, north, e.Left, e.Top, kUnits180Degrees, e.Bottom) ||
         RectsOverlap(west, south, east, north, -kUnits180Degrees, e.Top, e.Right, e.Bottom);
}

bool TProjFlat::InAntimeridianGap(std::int32_t lon) const noexcept {
  const TRect& e = Projection().View.ViewExtentsInner;
  // Both conditions can hold just when Left exceeds Right: with 170 and -170, longitude 0 is in
  // the gap, while 175 and -175 are not.
  return lon < e.Left && lon > e.Right;
}

// Off the view across 180 degrees, pixel columns grow with the longitude and
// pixel rows move one way with the latitude, so the pixels of the way's
// bounding box corners bound the pixels of all its points.
bool TProjFlat::ShapeMissesRect(const TStoreWay& points, const TRect& rect) const {
  // False also stands for undecided: with wrapped longitudes the box corners no longer bound the
  // columns, and the points themselves have to be projected.
  if (Projection().Cross180()) return false;
  TCoordLL low, high;
  if (!points.PointExtent(low, high)) return false;
  const TPointXY a = Pixel(low), b = Pixel(high);
  return std::max(a.X, b.X) < rect.Left || std::min(a.X, b.X) > rect.Right || std::max(a.Y, b.Y) < rect.Top ||
         std::min(a.Y, b.Y) > rect.Bottom;
}

bool TProjFlat::RowLatitudes(std::int32_t top, std::int32_t bottom, std::int64_t& low, std::int64_t& high) const {
  if (Projection().Cross180()) return false;
  // A pixel's row is Row of its latitude kept inside the poles, which does not
  // grow from south to north: find the ends of [top, bottom] by halving.
  const auto row = [&](std::int64_t lat) {
    return Row(std::clamp(static_cast<std::int32_t>(lat), -kFlatLatitudeLimit, kFlatLatitudeLimit));
  };
  // low: the southernmost latitude whose row is at most `bottom` (one past the north end when none).
  std::int64_t lo = INT32_MIN, hi = std::int64_t{INT32_MAX} + 1;
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (row(mid) <= bottom)
      hi = mid;
    else
      lo = mid + 1;
  }
  low = lo;
  // high: the northernmost latitude whose row is at least `top` (one before the south end when none).
  lo = std::int64_t{INT32_MIN} - 1, hi = INT32_MAX;
  while (lo < hi) {
    // The extra 1 rounds mid upwards: with lo = 4 and hi = 5, mid is 5, whereas 4 could set lo to
    // itself and never finish.
    const std::int64_t mid = lo + (hi - lo + 1) / 2;
    if (row(mid) >= top)
      lo = mid;
    else
      hi = mid - 1;
  }
  high = lo;
  return true;
}

std::int32_t TProjFlat::PointStoreToGaPointsBaseLine(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                                     TPointBuffer& buffer) const {
  const bool plainLine = kind.WayLine && !kind.WayBoundary && !kind.CoastLine;
  if (kind.HasClip() && !plainLine && !(IsMercator() && kind.SHP)) return ProjectLineClipped(points, kind, deb, buffer);
  return ProjectLine(points, deb, buffer);
}

std::int32_t TProjFlat::ProjectLine(TStoreWay& points, std::int32_t deb, TPointBuffer& buffer) const {
  const std::int32_t n = points.Count();
  const std::int32_t tol = Projection().View.PixelTolerance;
  std::int32_t out = deb;
  TPointXY last{kFarPixel, kFarPixel};
  for (std::int32_t i = 0; i < n; ++i) {
    const TCoordLL ll = points.GetCoordLL(i);
    // Points in the gap turn into breaks, so the line does not run across the canvas between the
    // two sides of the view.
    if (InAntimeridianGap(ll.XLo)) {
      if (!PutPoint(buffer, out, BreakMarker)) return out;
      ++out;
      continue;
    }
    const TPointXY pt = Pixel(ll);
    const bool inner = i != 0 && i != n - 1;
    if (inner && std::abs(static_cast<std::int64_t>(pt.X) - last.X) <= tol &&
        std::abs(static_cast<std::int64_t>(pt.Y) - last.Y) <= tol) {
      continue;
    }
    if (!PutPoint(buffer, out, pt)) return out;
    ++out;
    last = pt;
  }
  return DropDegenerate(buffer, deb, out);
}

std::int32_t TProjFlat::ProjectLineClipped(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                           TPointBuffer& buffer) const {
  const std::int32_t n = points.Count();
  const std::int32_t tol = Projection().View.PixelTolerance;
  std::int32_t out = deb;
  TPointXY last{kFarPixel, kFarPixel};
  bool prevBit = false;
  for (std::int32_t i = 0; i < n; ++i) {
    const bool bit = kind.ClipBit(i);
    if (prevBit && bit) {
      if (!PutPoint(buffer, out, BreakMarker)) return out;
      ++out;
    }
    const TCoordLL ll = points.GetCoordLL(i);
    if (InAntimeridianGap(ll.XLo)) {
      if (!PutPoint(buffer, out, BreakMarker)) return out;
      ++out;
      continue;
    }
    const TPointXY pt = Pixel(ll);
    // The ends are not exempt from thinning here; the first point normally passes because last
    // starts at kFarPixel.
    if (std::abs(static_cast<std::int64_t>(pt.X) - last.X) > tol ||
        std::abs(static_cast<std::int64_t>(pt.Y) - last.Y) > tol) {
      if (!PutPoint(buffer, out, pt)) return out;
      ++out;
      last = pt;
    }
    // Taken from points dropped by the tolerance too, so a cut edge that starts at one still gets
    // its break.
    prevBit = bit;
  }
  return out;
}

std::int32_t TProjFlat::PointStoreToGaPointsBasePoly(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                                     TPointBuffer& buffer) const {
  (void)kind;
  const std::int32_t n = points.Count();
  const std::int32_t tol = Projection().View.PixelTolerance;
  std::int32_t out = deb;
  TPointXY last{kFarPixel, kFarPixel};
  for (std::int32_t i = 0; i < n; ++i) {
    const TPointXY pt = Pixel(points.GetCoordLL(i));
    if (std::abs(static_cast<std::int64_t>(pt.X) - last.X) > tol ||
        std::abs(static_cast<std::int64_t>(pt.Y) - last.Y) > tol) {
      if (!PutPoint(buffer, out, pt)) break;
      ++out;
      last = pt;
    }
  }
  return out;
}

void TProjFlat::PaintTavra(TTexturePainter& painter) {
  if (!Projection().Flags.Contains(TProjectionFlags::pfTextureMap)) return;
  painter.PaintWholeMap();
}

// --- Mercator -----------------------------------------------------------------------

void TProjMerca::ChangeProperty(TProjectionProperty property) {
  // The base class has to run first, because the table's band is measured from the extents it
  // renews.
  TProjFlat::ChangeProperty(property);
  if (property != TProjectionProperty::ppYOrigin && property != TProjectionProperty::ppScaleFactor) return;
  // The view's latitudes and as much again several times over on either side:
  // the ways of the tiles drawn reach well beyond the window.
  const TTavraProjection& p = Projection();
  const TRect& view = p.View.ViewExtentsFull;
  // A view from 40 to 42 degrees has a span of 2, so the table covers 24 to 58; towards the poles
  // it stops at 90. The minimum of 1 keeps a view without height from giving an empty band.
  const std::int64_t span = std::max<std::int64_t>(static_cast<std::int64_t>(view.Bottom) - view.Top, 1);
  const std::int64_t south = std::max<std::int64_t>(view.Top - kRowTableReach * span, -kUnits90Degrees);
  const std::int64_t north = std::min<std::int64_t>(view.Bottom + kRowTableReach * span, kUnits90Degrees);
  FRows.Build(p.YOrigin(), p.ScaleFactor(), static_cast<std::int32_t>(south), static_cast<std::int32_t>(north));
}

std::int64_t TProjMerca::Row(std::int32_t lat) const noexcept {
  const TTavraProjection& p = Projection();
  // Origin and scale go along so that the table can tell it was built for another view, as when a
  // point is placed between a change of origin and the next Build.
  return FRows.Row(lat, p.YOrigin(), p.ScaleFactor());
}

std::int64_t TProjCartesian::Row(std::int32_t lat) const noexcept {
  const TTavraProjection& p = Projection();
  return FlatPixel(-static_cast<std::int64_t>(lat), p.YOrigin(), p.ScaleFactor());
}

long double TProjMerca::LatitudeOfOrdinate(long double y) const noexcept {
  // The ordinate is scaled so that kUnits180Degrees stands for pi. Zero gives 2 * 45 - 90 = 0
  // degrees, and however large y grows the result approaches 90 degrees without passing it.
  return (2 * std::atan(std::exp(y * kPi / kUnits180Degrees)) - kPi / 2) * kUnitsPerRadian;
}

bool TProjMerca::PositionVisible(const TCoordLL& q) const noexcept {
  const TTavraProjection& p = Projection();
  const TRect& r = p.View.ZoomActif >= 5 ? p.View.ViewExtentsFull : p.View.ViewExtentsInner;
  if (q.YLa > r.Bottom) return false;
  if (q.YLa < r.Top) return false;
  if (p.Cross180()) {
    // Across 180 degrees the view is two ranges joined at the map's edge: with Left 170 and Right
    // -170, longitudes 175 and -175 pass and 0 does not.
    return (r.Left <= q.XLo && q.XLo <= kUnits180Degrees) || (-kUnits180Degrees <= q.XLo && q.XLo <= r.Right);
  }
  return r.Left <= q.XLo && q.XLo <= r.Right;
}

}  // namespace tavra::viewer
