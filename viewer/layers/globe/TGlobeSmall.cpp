/*
 * Runs a small round globe that shares its centre with a main view. Init must come first: it
 * stores the main view, copies its centre and sets the scale and the radius that InRegion tests
 * against. Pressing and moving turn this globe alone; its centre reaches the main view on release,
 * and centres come the other way through the link built at the end. Until Init has run, a release
 * or a window move leaves no trace outside the globe.
 */
#include "viewer/layers/globe/TGlobeSmall.h"

#include <utility>

namespace tavra::viewer {

// With a 110 x 110 window in an 800 x 600 parent, Left 700 would end at 810, so it becomes 800 -
// 110 - 1 = 689; Top 450 would end at 560, past the limit of 530, so it becomes 420.
TGlobePlace ClampGlobePlace(TGlobePlace place, std::int32_t width, std::int32_t height, std::int32_t parentWidth,
                            std::int32_t parentHeight) noexcept {
  if (place.Top < 0) place.Top = 0;
  if (place.Left < 0) place.Left = 0;
  if (place.Left + width > parentWidth) place.Left = parentWidth - width - 1;
  if (place.Top + height > parentHeight - kSmallGlobeBottomMargin)
    place.Top = parentHeight - height - kSmallGlobeBottomMargin;
  return place;
}

TGlobeSmall::TGlobeSmall(const std::filesystem::path& texture) {
  Resize(kSmallGlobeSize, kSmallGlobeSize);
  if (!texture.empty()) SetSurfaceTextureName(texture);
  OnTop = true;
}

void TGlobeSmall::Init(TtavraBase& big) {
  big_ = &big;
  SetGlobeOptions(TTavraOptionsSet{TTavraOptions::aoSmall, TTavraOptions::aoBuffered});
  SetTypeProjection(TTypeProjection::TypeSpherical);
  Resize(kSmallGlobeSize, kSmallGlobeSize);
  TTavraProjection& p = Projection();
  p.RenderBackFace = false;
  // At a client width of 110 this gives 53, the radius the scale is computed from.
  rayon_ = (ClientWidth() - 4) / 2;
  SetScaleFactor(static_cast<long double>(rayon_) / kSmallGlobeRadian);
  SetCenterXY(TPointXY64{ClientWidth() / 2, ClientHeight() / 2});
  SetCenterLatitude(big.Projection().CenterLatitude());
  SetCenterLongitude(big.Projection().CenterLongitude());
  // Shrinks only after the scale is set: the Earth is still drawn with 53 pixels while the region
  // gets 51, so the disc cuts just inside the Earth's edge.
  rayon_ -= 2;
  OnTop = true;
  RedrawTavra();
}

TPointXY TGlobeSmall::RegionCentre() const noexcept {
  const TPointXY64 c = Projection().CenterXY();
  return {static_cast<std::int32_t>(c.X), static_cast<std::int32_t>(c.Y)};
}

bool TGlobeSmall::InRegion(std::int32_t x, std::int32_t y) const noexcept {
  const TPointXY c = RegionCentre();
  // Distances are doubled so that the half-pixel offset of a pixel's centre stays a whole number.
  // With a radius of 51, the pixel 50 to the right gives 101 and is inside, 51 to the right gives
  // 103 and is outside, and 51 to the left gives -101 and is inside. With the radius still 0, no
  // pixel passes.
  const std::int64_t dx = 2 * (static_cast<std::int64_t>(x) - c.X) + 1;
  const std::int64_t dy = 2 * (static_cast<std::int64_t>(y) - c.Y) + 1;
  // Pixel centres inside the circle of radius Rayon.
  return dx * dx + dy * dy <= 4 * static_cast<std::int64_t>(rayon_) * rayon_;
}

void TGlobeSmall::PaintWindowBackground() {
  TtavraBase::PaintWindowBackground();
  TTavraCanvas& canvas = GlobeCanvas();
  const std::int32_t w = canvas.CanvasWidth();
  const std::int32_t h = canvas.CanvasHeight();
  const TPointXY c = RegionCentre();
  // Lines as a pen draws them: from the first point up to, not including, the last.
  auto vertical = [&](std::int32_t x, std::int32_t from, std::int32_t to) {
    for (std::int32_t y = from; y != to; y += from < to ? 1 : -1) {
      if (x >= 0 && x < w && y >= 0 && y < h) canvas.SetMapPixel(x, y, kCrossHairColour);
    }
  };
  auto horizontal = [&](std::int32_t y, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x != to; x += from < to ? 1 : -1) {
      if (x >= 0 && x < w && y >= 0 && y < h) canvas.SetMapPixel(x, y, kCrossHairColour);
    }
  };
  // On a 110 x 110 canvas centred at 55, the upper arm covers rows 5 to 49 and the lower one runs
  // backwards from 103 to 61.
  vertical(w / 2, kCrossHairNearEdge, c.Y - kCrossHairGap);
  vertical(w / 2, h - kCrossHairFarEdge, c.Y + kCrossHairGap);
  horizontal(h / 2, kCrossHairNearEdge, c.X - kCrossHairGap);
  horizontal(h / 2, w - kCrossHairFarEdge, c.X + kCrossHairGap);
}

void TGlobeSmall::SmallMouseDown(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button != TTavraMouseButton::mzbLeft || shift.Ctrl) return;
  PaintAbort = false;
  MouseDown(button, shift, x, y);
}

void TGlobeSmall::SmallMouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  PaintAbort = false;
  MouseMove(shift, x, y);
}

void TGlobeSmall::MouseUp(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  // The base class handles the release first, so the centre read below is the one it leaves.
  TtavraBase::MouseUp(button, shift, x, y);
  if (big_ == nullptr) return;
  const long double lat = Projection().CenterLatitude();
  const long double lon = Projection().CenterLongitude();
  // A release that did not change the centre costs the main view no repaint.
  if (lat != big_->Projection().CenterLatitude() || lon != big_->Projection().CenterLongitude()) {
    big_->SetCenterLatitude(lat);
    big_->SetCenterLongitude(lon);
    big_->RedrawTavra();
  }
}

void TGlobeSmall::WindowMoved() {
  if (big_ != nullptr) big_->RedrawTavra();
}

namespace {

class TGlobeSmallLink final : public TSmallGlobeLink {
 public:
  // Keeps a reference, so the globe must outlive the link.
  TGlobeSmallLink(TGlobeSmall& globe, std::function<void()> bringToTop)
      : globe_(globe), bringToTop_(std::move(bringToTop)) {}
  bool OnTop() const override { return globe_.OnTop; }
  void BringToTop() override {
    // The callback may be empty; then only the flag changes.
    if (bringToTop_) bringToTop_();
    globe_.OnTop = true;
  }
  long double CenterLatitude() const override { return globe_.Projection().CenterLatitude(); }
  long double CenterLongitude() const override { return globe_.Projection().CenterLongitude(); }
  void CenterOn(long double latitude, long double longitude) override {
    // Both coordinates are set before the single redraw, so no picture shows a half-changed
    // centre.
    globe_.SetCenterLatitude(latitude);
    globe_.SetCenterLongitude(longitude);
    globe_.RedrawTavra();
  }

 private:
  TGlobeSmall& globe_;
  std::function<void()> bringToTop_;
};

}  // namespace

std::unique_ptr<TSmallGlobeLink> SmallGlobeLink(TGlobeSmall& globe, std::function<void()> bringToTop) {
  return std::make_unique<TGlobeSmallLink>(globe, std::move(bringToTop));
}

}  // namespace tavra::viewer
