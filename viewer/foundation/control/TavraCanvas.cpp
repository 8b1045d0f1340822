/*
 * Holds the pixels of the map canvas, resizes them together with the projection and paints a
 * palette texture into them. A resize rescales the view by the canvas diagonal and puts the old
 * centre position back in the middle before the layers are reallocated. The texture's longitude
 * and latitude rectangle is quartered recursively into small cells, each drawn as two triangles,
 * and each triangle as horizontal spans of texels. Map rows lie bottom row first in memory, so
 * painting and viewing both turn the row index round. A mutex guards the deferred filling of the
 * two text layers.
 */
#include "viewer/foundation/control/TavraCanvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/Numeric.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/foundation/base/TavraUtilsBase.h"
#include "viewer/foundation/control/TextureData.h"

namespace tavra::viewer {

using platform::RoundEven32;

namespace {

// origin * to / from, to nearest with halves away from zero (the origin stays
// where it was on the canvas, in proportion).
std::int64_t ScaleOrigin(std::int64_t origin, std::int32_t to, std::int32_t from) noexcept {
  // std::round settles the halves, so RoundEven64 only converts a whole number: origin 75 going
  // from 150 to 201 pixels gives 100.5 and then 101, where RoundEven64 alone would give 100.
  return platform::RoundEven64(std::round(static_cast<long double>(origin) * to / from));
}

// A vertex of a texture triangle: its pixel and its texture column and row.
struct TexVertex {
  long double x, y, u, v;
};

// Linear position along the edge from a to b at row y (a.y < b.y).
TexVertex AlongEdge(const TexVertex& a, const TexVertex& b, long double y) noexcept {
  const long double t = (y - a.y) / (b.y - a.y);
  return TexVertex{a.x + (b.x - a.x) * t, y, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

}  // namespace

TTavraCanvas::TTavraCanvas(TtavraBase& parentGlobe) : FGlobe(&parentGlobe) {}

TTavraProjection& TTavraCanvas::Projection() const {
  return FGlobe->Projection();
}

// A width or height of 0 or less leaves the projection and all layers as they were. Otherwise the
// map is cleared to 0, while the text layers are only sized: their pixels hold no defined value
// until FillUnfilledText runs or the caller of TakeTextLayersToFill writes them.
void TTavraCanvas::SizeBMP(std::int32_t iWidth, std::int32_t iHeight, bool withDCText) {
  if (!ResizeProjection(iWidth, iHeight)) return;
  const std::size_t count = static_cast<std::size_t>(iWidth) * static_cast<std::size_t>(iHeight);
  FMap.assign(count, 0u);
  FRGBLineWidth = iWidth * kCanvasBytesPerPixel;
  const std::lock_guard<std::mutex> lock(FTextFill);
  if (withDCText) {
    FTextHalo.resize_unfilled(count);
    FTextSeul.resize_unfilled(count);
    FTextUnfilled.store(true, std::memory_order_release);
  } else {
    FTextHalo = {};
    FTextSeul = {};
    FTextUnfilled.store(false, std::memory_order_release);
  }
}

void TTavraCanvas::FillUnfilledText() noexcept {
  const std::lock_guard<std::mutex> lock(FTextFill);
  // Checked under the lock because another thread may have filled or taken the layers meanwhile;
  // filling again would wipe text drawn since.
  if (!FTextUnfilled.load(std::memory_order_relaxed)) return;
  std::fill(FTextHalo.begin(), FTextHalo.end(), kEmptyTextPixel);
  std::fill(FTextSeul.begin(), FTextSeul.end(), kEmptyTextPixel);
  FTextUnfilled.store(false, std::memory_order_release);
}

// Clears the flag before anything is written, so the caller takes over the duty of filling both
// layers. A pointer is null when its layer is empty, and the pointers hold only until the next
// SizeBMP.
std::pair<std::uint32_t*, std::uint32_t*> TTavraCanvas::TakeTextLayersToFill() noexcept {
  const std::lock_guard<std::mutex> lock(FTextFill);
  FTextUnfilled.store(false, std::memory_order_release);
  return {FTextHalo.empty() ? nullptr : FTextHalo.data(), FTextSeul.empty() ? nullptr : FTextSeul.data()};
}

bool TTavraCanvas::ResizeProjection(std::int32_t iWidth, std::int32_t iHeight) {
  if (iWidth <= 0 || iHeight <= 0) return false;
  TTavraProjection& proj = Projection();
  const std::int32_t w = FiCanvasWidth;
  const std::int32_t h = FiCanvasHeight;
  TCoordLL centre;
  const bool haveCentre = proj.DeviceXYToLL(w / 2, h / 2, centre);

  const long double sf = proj.ScaleFactor();
  // The scale follows the diagonal: from 300 x 400 (500) to 600 x 800 (1000) it doubles. The two
  // limits below then cap it and, after that, raise it if the longer side would span more than
  // kMaxUnitsSpan units.
  long double f = sf * HypotExt(iWidth, iHeight) / HypotExt(w, h);
  f = std::min(f, kMaxScaleFactor);
  const long double larger = std::max(iWidth, iHeight);
  if (larger / f > kMaxUnitsSpan) f = larger / kMaxUnitsSpan;

  // Taken from the old origins, before they are overwritten below; these values stand when the old
  // centre had no position on the map.
  std::int64_t x0 = ScaleOrigin(proj.XOrigin(), iWidth, w);
  std::int64_t y0 = ScaleOrigin(proj.YOrigin(), iHeight, h);
  // Real halves: an odd-sized canvas has its centre between two pixels.
  FGlobe->SetXOrigin(platform::RoundEven64(iWidth / 2.0L + f * (proj.XOrigin() - w / 2.0L) / sf));
  // Scales the origin's distance from the centre: with f twice sf, an origin 10 pixels off the old
  // centre ends 20 pixels off the new one.
  FGlobe->SetYOrigin(platform::RoundEven64(iHeight / 2.0L + f * (proj.YOrigin() - h / 2.0L) / sf));
  proj.FiAltitude = RoundEven32(1.0L / (f * kTan50Degrees));
  FGlobe->SetViewRectField(TRect{0, 0, RoundEven32(iWidth / f), RoundEven32(iHeight / f)});
  proj.FScaleFactor = f;
  // The scale was written straight to the field, so the model is told here, before CoordLL2XY
  // projects the centre with it.
  proj.ProjectionModel().ChangeProperty(TProjectionProperty::ppScaleFactor);
  if (haveCentre) {
    TPointXY p;
    proj.CoordLL2XY(centre, p);
    // Shifts the origin by what the centre misses: at width 301, a centre projected to 148 moves
    // the origin by 150 - 148 = 2.
    x0 = proj.XOrigin() + iWidth / 2 - p.X;
    y0 = proj.YOrigin() + iHeight / 2 - p.Y;
  }
  FGlobe->SetXOrigin(x0);
  FGlobe->SetYOrigin(y0);
  FiCanvasWidth = iWidth;
  FiCanvasHeight = iHeight;
  return true;
}

std::uint32_t TTavraCanvas::MapPixel(std::int32_t x, std::int32_t y) const noexcept {
  return FMap[Index(x, y)];
}

void TTavraCanvas::SetMapPixel(std::int32_t x, std::int32_t y, std::uint32_t value) noexcept {
  FMap[Index(x, y)] = value;
}

void TTavraCanvas::FillMap(std::uint32_t value) noexcept {
  std::fill(FMap.begin(), FMap.end(), value);
}

// Starts at the last stored row and steps backwards, so a reader gets the top row first. The view
// points into FMap and does not outlive a SizeBMP.
platform::PixelBlockView TTavraCanvas::MapView() const noexcept {
  if (FMap.empty()) return {};
  const auto* start = reinterpret_cast<const std::uint8_t*>(FMap.data());
  return platform::PixelBlockView{start + static_cast<std::ptrdiff_t>(FiCanvasHeight - 1) * FRGBLineWidth,
                                  -static_cast<std::ptrdiff_t>(FRGBLineWidth), FiCanvasWidth, FiCanvasHeight};
}

void TTavraCanvas::RenderTextureMap(const TTextureData& textureMap) {
  if (!textureMap.IsValid() || FMap.empty()) return;
  const TCoordLL nw = textureMap.TextureXYToLL(TPointXY{0, 0});
  const TCoordLL se = textureMap.TextureXYToLL(TPointXY{textureMap.Width() - 1, textureMap.Height() - 1});
  SubdivideTextureMap(nw, se, textureMap);
}

void TTavraCanvas::SubdivideTextureMap(const TCoordLL& nw, const TCoordLL& se, const TTextureData& texture) {
  std::int64_t span = static_cast<std::int64_t>(se.XLo) - nw.XLo;
  // An east edge at or west of the west edge means the rectangle crosses 180 degrees: 170 to -170
  // gives -340 + 360 = 20. Equal edges count as the full circle.
  if (se.XLo <= nw.XLo) span += kUnits360Degrees;
  const std::int32_t a = static_cast<std::int32_t>(span / 2);
  const std::int32_t b = static_cast<std::int32_t>(std::abs(static_cast<std::int64_t>(se.YLa) - nw.YLa) / 2);
  if (a <= 0 || b <= 0) return;
  if (a < kTextureCellUnits || b < kTextureCellUnits) {
    RenderTextureTriangle(TTriangleLL{nw, TCoordLL{se.XLo, nw.YLa}, se}, texture);
    RenderTextureTriangle(TTriangleLL{nw, TCoordLL{nw.XLo, se.YLa}, se}, texture);
    return;
  }
  // Quarters do not share columns: with nw.XLo 0 and a = 100, the west ones run 0 to 99 and the
  // east ones 100 to 199. Longitudes past 180 degrees are passed on unwrapped, which keeps east
  // greater than west in the recursion.
  const std::int32_t cx = nw.XLo + a;
  const std::int32_t cy = nw.YLa - b - 1;
  const std::int32_t east = nw.XLo + 2 * a - 1;
  const std::int32_t south = nw.YLa - 2 * b - 1;
  SubdivideTextureMap(nw, TCoordLL{cx - 1, cy}, texture);
  SubdivideTextureMap(TCoordLL{cx, nw.YLa}, TCoordLL{east, cy}, texture);
  SubdivideTextureMap(TCoordLL{cx, cy}, TCoordLL{east, south}, texture);
  SubdivideTextureMap(TCoordLL{nw.XLo, nw.YLa - b}, TCoordLL{cx - 1, south}, texture);
}

void TTavraCanvas::RenderTextureTriangle(const TTriangleLL& worldTri, const TTextureData& textureMap) {
  if (!textureMap.IsValid() || FMap.empty()) return;
  std::array<TexVertex, 3> v;
  for (std::size_t i = 0; i < 3; ++i) {
    const TPointXY t = textureMap.LLToTextureXY(worldTri[i]);
    TPointXY s;
    // One corner without a screen position drops the whole triangle.
    if (!Projection().CoordLL2XY(worldTri[i], s)) return;
    v[i] = TexVertex{static_cast<long double>(s.X), static_cast<long double>(s.Y), static_cast<long double>(t.X),
                     static_cast<long double>(t.Y)};
  }
  const auto [minX, maxX] = std::minmax({v[0].x, v[1].x, v[2].x});
  const auto [minY, maxY] = std::minmax({v[0].y, v[1].y, v[2].y});
  if (maxX < 0 || maxY < 0 || minX > FiCanvasWidth || minY > FiCanvasHeight) return;

  std::sort(v.begin(), v.end(), [](const TexVertex& p, const TexVertex& q) { return p.y < q.y; });
  const TexVertex& top = v[0];
  const TexVertex& mid = v[1];
  const TexVertex& bottom = v[2];
  // A flat triangle covers no row, and its long edge would divide by zero in AlongEdge.
  if (bottom.y == top.y) return;
  const auto firstRow = static_cast<std::int32_t>(std::max<long double>(top.y, 0));
  const auto endRow = static_cast<std::int32_t>(std::min<long double>(bottom.y, FiCanvasHeight));
  for (std::int32_t y = firstRow; y < endRow; ++y) {
    const TexVertex longEdge = AlongEdge(top, bottom, y);
    // With rows 0, 5 and 10 for the corners, row 4 uses the upper edge and row 5 the lower. The
    // chosen edge thus has a height above 0, even when two corners share a row.
    const TexVertex shortEdge = y < mid.y ? AlongEdge(top, mid, y) : AlongEdge(mid, bottom, y);
    const TexVertex& l = longEdge.x <= shortEdge.x ? longEdge : shortEdge;
    const TexVertex& r = longEdge.x <= shortEdge.x ? shortEdge : longEdge;
    PaintSpan(y, l.x, r.x, l.u, l.v, r.u, r.v, textureMap);
  }
}

void TTavraCanvas::PaintSpan(std::int32_t y, long double x0f, long double x1f, long double u0, long double v0,
                             long double u1, long double v1, const TTextureData& texture) {
  const std::int32_t x0 = RoundEven32(x0f);
  const std::int32_t x1 = RoundEven32(x1f);
  // Vertices far off the canvas may lie at both 32-bit limits: the span's
  // length needs 64 bits.
  const std::int64_t length = static_cast<std::int64_t>(x1) - x0;
  if (length <= 0 || x1 < 0 || x0 > FiCanvasWidth) return;
  const long double du = (u1 - u0) / length;
  const long double dv = (v1 - v0) / length;
  const std::int32_t start = std::max(x0, 0);
  const std::int32_t end = std::min(x1, FiCanvasWidth);
  // Advances the texture position past the clipped columns: x0 = -10 and du = 0.5 start column 0
  // at u0 + 5. The subtraction is done in long double because x0 may be at the 32-bit limit.
  long double u = u0 + du * (static_cast<long double>(start) - x0);
  long double v = v0 + dv * (static_cast<long double>(start) - x0);
  auto* row = reinterpret_cast<std::uint8_t*>(FMap.data()) +
              static_cast<std::ptrdiff_t>(FiCanvasHeight - 1 - y) * FRGBLineWidth;
  for (std::int32_t x = start; x < end; ++x, u += du, v += dv) {
    const std::uint8_t index = texture.Texel(RoundEven32(u), std::max(RoundEven32(v), 0));
    // Transparent texels leave the map pixel as it was.
    if (index == texture.TransparentIndex) continue;
    const auto& e = texture.PaletteEntry(index);
    std::uint8_t* px = row + static_cast<std::ptrdiff_t>(x) * kCanvasBytesPerPixel;
    // Copies three bytes in palette order, so the palette must hold them in the canvas's byte
    // order; the rest of the pixel is untouched.
    px[0] = e[0];
    px[1] = e[1];
    px[2] = e[2];
  }
}

}  // namespace tavra::viewer
