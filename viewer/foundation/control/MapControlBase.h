// TtavraBase: the map control's logic, free of any GUI library. It owns the
// view projection, the three-layer canvas and the background texture, and
// fixes the paint sequence (paint the layers when stale, fire the render
// event, show the canvas, fire the paint event, paint again when the paint was
// aborted), the zoom-rectangle and rotation drags of the mouse and the view
// rectangle. Whoever changes the view does it through the control's setters:
// each writes the projection and acts on what the write changed. The window
// around it is a platform::MapHost; the map control and the overview globe
// derive from it and draw in PaintWindowBackground.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/MapHost.h"
#include "viewer/foundation/base/MapViewTypes.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/projection/ProjectionHost.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/foundation/control/TextureData.h"

namespace tavra::viewer {

// The canvas is larger than the part the user sees by these margins.
inline constexpr std::int32_t kCanvasMarginX = 100;
inline constexpr std::int32_t kCanvasMarginY = 60;
// A zoom drag counts as a zoom while it is wider and taller than this (in pixels).
inline constexpr std::int32_t kZoomingThreshold = 10;
// A released zoom rectangle is applied when it is wider and taller than this.
inline constexpr std::int32_t kZoomApplyThreshold = 9;
// The Mercator view never shows latitudes beyond 84 degrees.
inline constexpr std::int32_t kMercatorLatitudeLimit = 453'600'000;
inline constexpr std::int32_t kInitialControlSize = 150;

class TtavraBase : public TProjectionHost {
 public:
  using TNotifyEvent = std::function<void(TtavraBase& sender)>;
  using TMouseEvent = std::function<void(TtavraBase& sender, TTavraMouseButton button, TShiftState shift,
                                         std::int32_t x, std::int32_t y)>;
  using TMouseMoveEvent = std::function<void(TtavraBase& sender, TShiftState shift, std::int32_t x, std::int32_t y)>;

  TtavraBase();
  ~TtavraBase() override;
  TtavraBase(const TtavraBase&) = delete;
  TtavraBase& operator=(const TtavraBase&) = delete;

  // The window; null while the control is not shown (then nothing is shown
  // and no repaint is asked for).
  void SetHost(platform::MapHost* host) noexcept { FHost = host; }
  platform::MapHost* Host() const noexcept { return FHost; }

  // The paint sequence; the host runs it for every repaint it was asked for.
  void Paint();
  // The host's client area changed size.
  void Resize(std::int32_t clientWidth, std::int32_t clientHeight);
  void MouseDown(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y);
  // The map control extends the release (small globe); the base applies the zoom rectangle.
  virtual void MouseUp(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
  void MouseEnter();
  void MouseLeave();

  // Layers stale, and a paint asked for.
  void RedrawTavra();
  // Layers stale, without asking for a paint.
  void RedrawLayersOnly() noexcept { FbRedrawLayers = true; }
  void GlobePropertyChanged() { RedrawTavra(); }
  // Moves the position (global units) to the canvas centre.
  void LocateToLL(std::int32_t iLong, std::int32_t iLat);
  // End any drag and lock (unlock) painting.
  void LOCKGlobe();
  void UnLOCKGlobe();

  virtual void GetPOZ(TTavraPOZ& poz) const;
  virtual void SetPOZ(const TTavraPOZ& poz);

  TTavraProjection& Projection() const noexcept { return *FProjection; }

  // The view's setters: each writes the projection (TTavraProjection's setter
  // of the same name) and acts on what changed through Apply.
  void SetXRotation(long double v) { Apply(FProjection->SetXRotation(v)); }
  void SetYRotation(long double v) { Apply(FProjection->SetYRotation(v)); }
  void SetZRotation(long double v) { Apply(FProjection->SetZRotation(v)); }
  void SetCentralMeridian(long double v) { Apply(FProjection->SetCentralMeridian(v)); }
  void SetCentralParallel(long double v) { Apply(FProjection->SetCentralParallel(v)); }
  void SetFirstParallel(long double v) { Apply(FProjection->SetFirstParallel(v)); }
  void SetSecondParallel(long double v) { Apply(FProjection->SetSecondParallel(v)); }
  void SetXOrigin(std::int64_t v) { Apply(FProjection->SetXOrigin(v)); }
  void SetYOrigin(std::int64_t v) { Apply(FProjection->SetYOrigin(v)); }
  void SetScaleFactor(long double x) { Apply(FProjection->SetScaleFactor(x)); }
  void SetAltitude(std::int32_t value) { Apply(FProjection->SetAltitude(value)); }
  void SetXAxisChanges(TXAxisChanges value) { Apply(FProjection->SetXAxisChanges(value)); }
  void SetYAxisChanges(TYAxisChanges value) { Apply(FProjection->SetYAxisChanges(value)); }
  void SetCenterLatitude(long double v) { Apply(FProjection->SetCenterLatitude(v)); }
  void SetCenterLongitude(long double v) { Apply(FProjection->SetCenterLongitude(v)); }
  void SetCenterXY(const TPointXY64& value) { Apply(FProjection->SetCenterXY(value)); }
  // Raises platform::ClassRegistryError for a class no model is registered as.
  void SetProjectionClass(std::string_view name) { Apply(FProjection->SetProjectionClass(name)); }
  void SetProjectionModel(std::unique_ptr<TProjBase> model) {
    Apply(FProjection->SetProjectionModel(std::move(model)));
  }
  // Acts on what a write to the projection changed: records the view
  // rectangle, applies the view rectangle again in a new model and brings the
  // kept position back under the window centre, then marks the layers stale
  // and asks for a paint.
  void Apply(const TProjectionChange& change);

  TTavraCanvas& GlobeCanvas() const noexcept { return *FGlobeCanvas; }
  TTextureData* BackgroundTextureMap() const noexcept { return FBackgroundTextureMap.get(); }

  TTavraOptionsSet GlobeOptions() const noexcept { return FGlobeOptions; }
  void SetGlobeOptions(TTavraOptionsSet options);
  TTypeProjection TypeProjection() const noexcept { return FTypeProjection; }
  void SetTypeProjection(TTypeProjection value);
  const std::filesystem::path& SurfaceTextureName() const noexcept { return FSurfaceTextureName; }
  // Loads the texture file; keeps the name when the texture is valid, else clears it.
  void SetSurfaceTextureName(const std::filesystem::path& name);

  // The view rectangle: (0, 0, canvas width / ScaleFactor, canvas height /
  // ScaleFactor). Written as (left, top, width, height) in the same scale, it
  // zooms so that rectangle fills the canvas; a width or height of 0 fits the
  // whole map.
  const TRect& ViewRect() const noexcept { return FViewRect; }
  void SetViewRect(const TRect& value);
  // Records the view rectangle a scale change computed, without zooming.
  void SetViewRectField(const TRect& value) noexcept { FViewRect = value; }

  bool MercatorCross180 = false;
  std::int32_t AltitudeMax = 0;
  std::int32_t AltitudeMin = 0;
  TTavraMouseButton MouseZoomButton = TTavraMouseButton::mzbRight;
  TTavraMouseButton MouseSelectButton = TTavraMouseButton::mzbLeft;
  TTavraMouseButton MouseRotateButton = TTavraMouseButton::mzbLeft;

  TNotifyEvent OnPaint;
  TNotifyEvent OnRender;
  TNotifyEvent OnZoomed;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  // The last mouse release applied a zoom rectangle.
  bool ZoomRect = false;
  // The zoom rectangle being dragged is larger than 10 pixels both ways.
  bool Zooming = false;
  // The map is in extraction mode.
  bool ModeExtract = false;

  // The window's client size (the host's, or the last size given to Resize).
  std::int32_t ClientWidth() const;
  std::int32_t ClientHeight() const;

  bool IsRotating() const noexcept { return FbRotating; }
  bool IsZoomDragging() const noexcept { return FbZooming; }
  bool LayersStale() const noexcept { return FbRedrawLayers; }
  const TRect& ZoomDragRect() const noexcept { return FZoomRect; }

  // Whether a valid background texture is loaded.
  bool HasBackgroundTexture() const noexcept;
  // Paints the background texture where the projection's model shows it.
  void PaintBackgroundTexture();

  // What the projection and the tile grids read from the control.
  const TTavraProjection& HostProjection() const noexcept override { return *FProjection; }
  std::int32_t HostCanvasWidth() const noexcept override { return FGlobeCanvas->CanvasWidth(); }
  std::int32_t HostCanvasHeight() const noexcept override { return FGlobeCanvas->CanvasHeight(); }
  std::int32_t HostClientWidth() const override { return ClientWidth(); }
  std::int32_t HostClientHeight() const override { return ClientHeight(); }
  const bool& HostCross180() const noexcept override { return MercatorCross180; }
  TTypeProjection HostTypeProjection() const noexcept override { return FTypeProjection; }

 protected:
  // Paints the layers; the base paints the model's texture in the small-globe mode.
  virtual void PaintWindowBackground();
  void DoOnRender();
  void DoOnPaint();

  TCoordLL ptRotate{};
  bool bPainting = false;
  std::unique_ptr<TTextureData> FBackgroundTextureMap;
  bool PaintAbort = false;

 private:
  void ShowCanvas(const platform::HostRect& rect);
  void EndZoomDrag();

  platform::MapHost* FHost = nullptr;
  std::unique_ptr<TTavraCanvas> FGlobeCanvas;
  std::unique_ptr<TTavraProjection> FProjection;
  TTavraOptionsSet FGlobeOptions{TTavraOptions::aoCache, TTavraOptions::aoBuffered};
  TRect FViewRect{};
  TTypeProjection FTypeProjection = TTypeProjection::TypeSpherical;
  bool FbRedrawLayers = false;
  bool FbRotating = false;
  bool FbZooming = false;
  bool FbApplyingViewRect = false;
  TRect FZoomRect{};
  std::filesystem::path FSurfaceTextureName;
  std::int32_t FClientWidth = kInitialControlSize;
  std::int32_t FClientHeight = kInitialControlSize;
};

}  // namespace tavra::viewer
