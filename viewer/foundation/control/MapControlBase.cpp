/*
 * Turns window sizes, mouse drags and view requests into scale, origin and rotation changes, and
 * paints the result. Repaints are requested through RedrawTavra, which only marks the layers stale
 * and invalidates the host; Paint later redraws stale layers and copies the canvas to the window.
 * A zoom drag runs from MouseDown to MouseUp and ends in SetViewRect, while a rotation drag turns
 * the projection as the mouse moves. bPainting keeps paints from nesting and doubles as the lock
 * of LOCKGlobe. The host is optional: without one the state still changes but nothing is shown.
 */
#include "viewer/foundation/control/MapControlBase.h"

#include <algorithm>
#include <cmath>

#include "platform/Numeric.h"

namespace tavra::viewer {

using platform::RoundEven32;
using platform::RoundEven64;

namespace {

// An origin offset plus half the canvas; an offset at the 64-bit limit stays there.
std::int64_t OriginFrom(std::int64_t offset, std::int32_t half) noexcept {
  // Compares against the limit minus half, because adding first could overflow; this relies on
  // half not being negative. With half 400, an offset of INT64_MAX - 100 gives INT64_MAX.
  return offset > INT64_MAX - half ? INT64_MAX : offset + half;
}

// An empty name for any other kind makes SetTypeProjection keep the current projection class.
std::string_view ModelNameOf(TTypeProjection type) {
  switch (type) {
    case TTypeProjection::TypeSpherical:
      return kProjSphericName;
    case TTypeProjection::TypeMercator:
      return kProjMercaName;
    case TTypeProjection::TypeCartesian:
      return kProjCartesianName;
  }
  return {};
}

}  // namespace

TtavraBase::TtavraBase() {
  FGlobeCanvas = std::make_unique<TTavraCanvas>(*this);
  FProjection = std::make_unique<TTavraProjection>(*this);
}

TtavraBase::~TtavraBase() = default;

// The host's live size wins; the size stored by Resize counts only without a host.
std::int32_t TtavraBase::ClientWidth() const {
  return FHost != nullptr ? FHost->ClientSize().Width : FClientWidth;
}

std::int32_t TtavraBase::ClientHeight() const {
  return FHost != nullptr ? FHost->ClientSize().Height : FClientHeight;
}

void TtavraBase::RedrawTavra() {
  FbRedrawLayers = true;
  if (FHost != nullptr) FHost->Invalidate();
}

void TtavraBase::Apply(const TProjectionChange& change) {
  // Goes to the field setter, since SetViewRect would compute a scale and origin again.
  if (change.ViewRect) SetViewRectField(*change.ViewRect);
  if (change.KeptCentre) {
    // The kept coordinate is restored last: the view is fitted first, then the centre is put in
    // the middle of the client area, then the map is turned to that longitude and latitude.
    SetViewRect(ViewRect());
    SetCenterXY(TPointXY64{ClientWidth() / 2, ClientHeight() / 2});
    LocateToLL(change.KeptCentre->XLo, change.KeptCentre->YLa);
  }
  if (change.ViewChanged) RedrawTavra();
}

bool TtavraBase::HasBackgroundTexture() const noexcept {
  return FBackgroundTextureMap != nullptr && FBackgroundTextureMap->IsValid();
}

void TtavraBase::PaintBackgroundTexture() {
  // Paints the texture onto the canvas over the whole map or one triangle at a time.
  class CanvasTexturePainter final : public TTexturePainter {
   public:
    CanvasTexturePainter(TTavraCanvas& canvas, const TTextureData& texture) : FCanvas(canvas), FTexture(texture) {}
    void PaintWholeMap() override { FCanvas.RenderTextureMap(FTexture); }
    void PaintTriangle(const TTriangleLL& worldTri) override { FCanvas.RenderTextureTriangle(worldTri, FTexture); }

   private:
    TTavraCanvas& FCanvas;
    const TTextureData& FTexture;
  };
  if (!HasBackgroundTexture()) return;
  CanvasTexturePainter painter(*FGlobeCanvas, *FBackgroundTextureMap);
  // The projection model decides between the whole map and single triangles and calls the painter
  // back. The painter only borrows canvas and texture, so both must stay in place until this
  // returns.
  FProjection->ProjectionModel().PaintTavra(painter);
}

void TtavraBase::ShowCanvas(const platform::HostRect& rect) {
  if (FHost == nullptr || !FGlobeCanvas->HasLayers() || rect.Width() <= 0 || rect.Height() <= 0) return;
  FHost->CopyToWindow(FGlobeCanvas->MapView(), rect, rect.Left, rect.Top);
}

void TtavraBase::Paint() {
  // Also true while LOCKGlobe holds the control. FbRedrawLayers is left as it is, so a redraw
  // asked for meanwhile is done by the next paint that gets through.
  if (bPainting) return;
  bPainting = true;
  PaintAbort = false;
  const std::int32_t w = FGlobeCanvas->CanvasWidth();
  const std::int32_t h = FGlobeCanvas->CanvasHeight();

  // The small map is shown without margins, zoom frame or paint and render events. PaintAbort
  // stays true afterwards until the next Paint clears it.
  if (FGlobeOptions.Contains(TTavraOptions::aoSmall)) {
    const auto finish = [&] {
      ShowCanvas(platform::HostRect{0, 0, w, h});
      bPainting = false;
      PaintAbort = true;
      FbRedrawLayers = false;
    };
    try {
      if (FbRedrawLayers) PaintWindowBackground();
    } catch (...) {
      finish();
      throw;
    }
    finish();
    return;
  }

  // Ends the paint: the next one may run, and an aborted one is asked for again.
  const auto endPaint = [&] {
    // Both flags are cleared before RedrawTavra, which sets FbRedrawLayers again; clearing it
    // afterwards would lose the repeat of an aborted paint.
    FbRedrawLayers = false;
    bPainting = false;
    if (PaintAbort) RedrawTavra();
    PaintAbort = false;
  };
  // Shows what the canvas holds, whether or not the layers were painted (also
  // after drawing raised). The paint event runs while the paint still counts
  // as running and before the layers are marked fresh.
  const auto finish = [&] {
    ShowCanvas(platform::HostRect{kCanvasMarginX, kCanvasMarginY, w - kCanvasMarginX, h - kCanvasMarginY});
    if (FbZooming && FHost != nullptr)
      FHost->ShowFocusRect(platform::HostRect{FZoomRect.Left, FZoomRect.Top, FZoomRect.Right, FZoomRect.Bottom});
    // An exception from the paint event must still end the paint, or bPainting would stay true and
    // later calls of Paint would return at once.
    try {
      if (!PaintAbort) DoOnPaint();
    } catch (...) {
      endPaint();
      throw;
    }
    endPaint();
  };
  try {
    // When the layers are fresh, nothing is drawn again and finish just copies the canvas to the
    // window.
    if (FbRedrawLayers) {
      PaintWindowBackground();
      if (!PaintAbort) DoOnRender();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TtavraBase::PaintWindowBackground() {
  if (FGlobeOptions.Contains(TTavraOptions::aoSmall)) PaintBackgroundTexture();
}

void TtavraBase::DoOnRender() {
  if (OnRender) OnRender(*this);
}

void TtavraBase::DoOnPaint() {
  if (OnPaint) OnPaint(*this);
}

void TtavraBase::Resize(std::int32_t clientWidth, std::int32_t clientHeight) {
  FClientWidth = clientWidth;
  FClientHeight = clientHeight;
  FGlobeCanvas->SizeBMP(clientWidth, clientHeight, !FGlobeOptions.Contains(TTavraOptions::aoSmall));
  RedrawTavra();
}

// FZoomRect is left untouched, because MouseUp reads it after this call.
void TtavraBase::EndZoomDrag() {
  FbZooming = false;
  if (FHost != nullptr) {
    FHost->SetMouseCapture(false);
    FHost->HideFocusRect();
  }
}

void TtavraBase::MouseDown(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  Zooming = false;
  ZoomRect = false;
  if (FbZooming) {
    // Any press during a zoom drag cancels it, and is not reported.
    EndZoomDrag();
    if (FHost != nullptr) FHost->Invalidate();
    return;
  }
  // The event comes before the control's own handling and is sent whatever keys are held; a drag
  // starts only without them.
  if (OnMouseDown) OnMouseDown(*this, button, shift, x, y);
  if (shift.Any() || button == TTavraMouseButton::mzbNone) return;
  if (button == MouseZoomButton) {
    FZoomRect = TRect{x, y, x + 1, y + 1};
    FbZooming = true;
    if (FHost != nullptr) FHost->SetMouseCapture(true);
  } else if (button == MouseRotateButton && FProjection->DeviceXYToLL(x, y, ptRotate)) {
    FbRotating = true;
    if (FHost != nullptr) FHost->SetMouseCapture(true);
  }
}

void TtavraBase::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  const bool interruptible = FGlobeOptions.Contains(TTavraOptions::aoInterrup);
  if (FbZooming) {
    FZoomRect.Right = x;
    FZoomRect.Bottom = y;
    if (FHost != nullptr) {
      FHost->ShowFocusRect(platform::HostRect{FZoomRect.Left, FZoomRect.Top, FZoomRect.Right, FZoomRect.Bottom});
    }
    if (interruptible) PaintAbort = true;
    // Both differences are signed, so only a drag to the right and down counts. Once set, Zooming
    // stays true until the next press or release, even if the frame shrinks again.
    if (FZoomRect.Right - FZoomRect.Left > kZoomingThreshold && FZoomRect.Bottom - FZoomRect.Top > kZoomingThreshold) {
      Zooming = true;
    }
  }
  TCoordLL p;
  if (FbRotating && FProjection->DeviceXYToLL(x, y, p)) {
    const TTavraProjection& proj = *FProjection;
    const long double old = proj.XRotation();
    // ptRotate keeps the pressed coordinate for the whole drag, so each move turns by what still
    // separates it from the one under the pointer: pressed at latitude 45 and now over 43 adds 2
    // degrees. The subtraction is done in 64 bits to avoid overflow.
    SetXRotation(old + static_cast<long double>(ptRotate.YLa - static_cast<std::int64_t>(p.YLa)) / kUnitsPerDegree);
    // The new rotation has to be in force before the corners can be tested, so it is applied first
    // and undone if the top or bottom edge passes the limit. The longitude turn below goes ahead
    // either way.
    if (FTypeProjection == TTypeProjection::TypeMercator) {
      // The Mercator view never shows latitudes beyond 84 degrees.
      const TProjBase& model = proj.ProjectionModel();
      TCoordLL corner;
      const bool tooNorth =
          model.CoordXY2LL(kCanvasMarginX, kCanvasMarginY, corner) && corner.YLa > kMercatorLatitudeLimit;
      const bool tooSouth = !tooNorth &&
                            model.CoordXY2LL(kCanvasMarginX, FGlobeCanvas->CanvasHeight() - kCanvasMarginY, corner) &&
                            corner.YLa < -kMercatorLatitudeLimit;
      if (tooNorth || tooSouth) SetXRotation(old);
    }
    SetYRotation(proj.YRotation() +
                 static_cast<long double>(ptRotate.XLo - static_cast<std::int64_t>(p.XLo)) / kUnitsPerDegree);
    if (interruptible) PaintAbort = true;
  }
  if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void TtavraBase::MouseUp(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  Zooming = false;
  if (FHost != nullptr) FHost->SetMouseCapture(false);
  ZoomRect = false;
  if (FbZooming) {
    EndZoomDrag();
    const TRect r = FZoomRect;
    if (r.Right - r.Left > kZoomApplyThreshold && r.Bottom - r.Top > kZoomApplyThreshold) {
      const long double sf = FProjection->ScaleFactor();
      // Client pixels become map units through division by the scale, and the rectangle passed on
      // holds width and height in Right and Bottom. At scale 0.5, a frame from x 100 to 300 gives
      // left 200 and width 400.
      const std::int32_t left = RoundEven32(r.Left / sf);
      const std::int32_t top = RoundEven32(r.Top / sf);
      ZoomRect = true;
      SetViewRect(TRect{left, top, RoundEven32(r.Right / sf) - left, RoundEven32(r.Bottom / sf) - top});
      RedrawTavra();
    } else if (FHost != nullptr) {
      FHost->Invalidate();
    }
  }
  FbRotating = false;
  if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

void TtavraBase::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(*this);
}

void TtavraBase::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(*this);
}

void TtavraBase::SetViewRect(const TRect& value) {
  // The scale change records its own view rectangle (Apply); a write while
  // one is being applied is ignored rather than recursing.
  if (FbApplyingViewRect) return;
  const std::int32_t width = value.Right;
  const std::int32_t height = value.Bottom;
  if (width == 0 || height == 0) {
    SetScaleFactor(0);
    return;
  }
  if (width < 0 || height < 0) return;
  const std::int32_t w = FGlobeCanvas->CanvasWidth();
  const std::int32_t h = FGlobeCanvas->CanvasHeight();
  // The smaller ratio makes the whole rectangle fit: 400 by 200 units on an 800 by 600 canvas
  // allow 2 and 3, so the scale is 2.
  long double f = std::min(static_cast<long double>(h) / height, static_cast<long double>(w) / width);
  f = std::min(f, kMaxScaleFactor);
  const long double sf = FProjection->ScaleFactor();
  // Offset of the map origin from the rectangle's centre, at the new scale. It is computed now
  // because the old origin and scale are needed. With origin 400, old scale 1, left 100, width 400
  // and new scale 2 it is 2 * (400 - 300) = 200; half of an 800 canvas then makes the new origin
  // 600.
  const std::int64_t cx =
      RoundEven64(f * (FProjection->XOrigin() / sf - (static_cast<long double>(value.Left) + width / 2)));
  const std::int64_t cy =
      RoundEven64(f * (FProjection->YOrigin() / sf - (static_cast<long double>(value.Top) + height / 2)));
  const long double larger = std::max(w, h);
  // Raises a scale at which the longer canvas side would span more than kMaxUnitsSpan units.
  if (larger / f > kMaxUnitsSpan) f = larger / kMaxUnitsSpan;
  // An unchanged scale ends here before the origins are set, so this method does not pan on its
  // own.
  if (f == sf) return;
  FbApplyingViewRect = true;
  try {
    FViewRect = TRect{0, 0, RoundEven32(w / f), RoundEven32(h / f)};
    SetScaleFactor(f);
    SetXOrigin(OriginFrom(cx, w / 2));
    SetYOrigin(OriginFrom(cy, h / 2));
  } catch (...) {
    // A failed zoom keeps what was already applied.
  }
  // Reached after a failure too, since the handler swallows it; a flag left set would block later
  // view changes.
  FbApplyingViewRect = false;
}

void TtavraBase::LocateToLL(std::int32_t iLong, std::int32_t iLat) {
  SetCenterLongitude(static_cast<long double>(iLong) / kUnitsPerDegree);
  SetCenterLatitude(static_cast<long double>(iLat) / kUnitsPerDegree);
}

void TtavraBase::LOCKGlobe() {
  if (FbZooming) EndZoomDrag();
  FbRotating = false;
  // Makes Paint return at once. The lock is not counted: one UnLOCKGlobe ends several LOCKGlobe
  // calls.
  bPainting = true;
}

void TtavraBase::UnLOCKGlobe() {
  if (FbZooming) EndZoomDrag();
  FbRotating = false;
  bPainting = false;
}

void TtavraBase::GetPOZ(TTavraPOZ& poz) const {
  const TTavraProjection& p = *FProjection;
  poz.eSF = p.ScaleFactor();
  // Rotations are stored as whole coordinate units, so SetPOZ restores them to the nearest unit.
  poz.iRotX = RoundEven32(p.XRotation() * kUnitsPerDegree);
  poz.iRotY = RoundEven32(p.YRotation() * kUnitsPerDegree);
  poz.iRotZ = RoundEven32(p.ZRotation() * kUnitsPerDegree);
  poz.CenterXY = p.CenterXY();
}

void TtavraBase::SetPOZ(const TTavraPOZ& poz) {
  SetScaleFactor(poz.eSF);
  SetXRotation(static_cast<long double>(poz.iRotX) / kUnitsPerDegree);
  SetYRotation(static_cast<long double>(poz.iRotY) / kUnitsPerDegree);
  SetZRotation(static_cast<long double>(poz.iRotZ) / kUnitsPerDegree);
  // Set last, so the stored centre overrides whatever the scale and rotation setters did to it.
  SetCenterXY(poz.CenterXY);
}

void TtavraBase::SetGlobeOptions(TTavraOptionsSet options) {
  FGlobeOptions = options;
  RedrawTavra();
}

void TtavraBase::SetTypeProjection(TTypeProjection value) {
  FTypeProjection = value;
  const std::string_view name = ModelNameOf(value);
  if (!name.empty()) SetProjectionClass(name);
  RedrawTavra();
}

void TtavraBase::SetSurfaceTextureName(const std::filesystem::path& name) {
  if (!FBackgroundTextureMap) FBackgroundTextureMap = std::make_unique<TTextureData>();
  try {
    FBackgroundTextureMap->LoadFromFile(name);
  } catch (...) {
    // The name is recorded only for a valid texture, so it is cleared here, and a redraw is
    // requested before the error goes on to the caller.
    FSurfaceTextureName.clear();
    RedrawTavra();
    throw;
  }
  if (FBackgroundTextureMap->IsValid()) {
    FSurfaceTextureName = name;
  } else {
    FSurfaceTextureName.clear();
  }
  RedrawTavra();
}

}  // namespace tavra::viewer
