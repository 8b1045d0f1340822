// The small overview globe: a round 110-pixel control that shows the Earth
// from the main view's centre with a cross-hair there. Turning it with the
// left button moves the main view to its new centre on release; the window
// that hosts it moves it with Ctrl held (MoveClamped keeps it inside its
// parent, 70 pixels above the bottom at the lowest). The map control holds it
// through TSmallGlobeLink (SmallGlobeLink) and keeps the two centres together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/layers/globe/SmallGlobeLink.h"
#include "viewer/render/raster/RasterSettings.h"

namespace tavra::viewer {

inline constexpr std::int32_t kSmallGlobeSize = 110;
// The globe's scale is its radius in pixels over this (one radian in global units, as the globe rounds it).
inline constexpr long double kSmallGlobeRadian = 309'397'230.0L;
inline constexpr std::uint32_t kCrossHairColour = MakeColour(0x26, 0x00, 0x4D);
// The cross-hair leaves this many pixels free round the centre, and its arms
// start 5 pixels in from the top and left and 7 from the bottom and right.
inline constexpr std::int32_t kCrossHairGap = 5;
inline constexpr std::int32_t kCrossHairNearEdge = 5;
inline constexpr std::int32_t kCrossHairFarEdge = 7;
// The lowest place of the globe: this far above its parent's bottom.
inline constexpr std::int32_t kSmallGlobeBottomMargin = 70;
// Where Init places the globe relative to the main view.
inline constexpr std::int32_t kSmallGlobeFromRight = 320;
inline constexpr std::int32_t kSmallGlobeFromTop = 100;

// A window position and size in its parent.
struct TGlobePlace {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  friend bool operator==(const TGlobePlace&, const TGlobePlace&) = default;
};

// Brings a window of `width` x `height` back inside a parent of the given
// size: top and left at least 0, right edge inside (else 1 pixel in), bottom
// edge at least 70 pixels above the parent's bottom.
TGlobePlace ClampGlobePlace(TGlobePlace place, std::int32_t width, std::int32_t height, std::int32_t parentWidth,
                            std::int32_t parentHeight) noexcept;

class TGlobeSmall : public TtavraBase {
 public:
  // Size 110 x 110; the texture (the start data's world picture) when the file is valid.
  explicit TGlobeSmall(const std::filesystem::path& texture = {});

  // Follows `big`: near hemisphere only, big's centre, the Earth drawn with a
  // radius of (client width - 4) div 2 pixels, a disc of 2 pixels less as the
  // window's round region.
  void Init(TtavraBase& big);
  // Where Init puts the window: 320 pixels left of big's right edge, 100 below its top.
  static TGlobePlace FirstPlace(std::int32_t bigWidth, std::int32_t bigTop) noexcept {
    return {bigWidth - kSmallGlobeFromRight, bigTop + kSmallGlobeFromTop};
  }

  // The mouse on the globe: a left press without Ctrl starts turning it (a
  // press with Ctrl belongs to the hosting window's move; other buttons do
  // nothing); moves turn it; the release hands a changed centre to BigGlobe.
  void SmallMouseDown(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
  void SmallMouseMove(TShiftState shift, std::int32_t x, std::int32_t y);
  void MouseUp(TTavraMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  // The hosting window's Ctrl-drag ended: the main view paints again.
  void WindowMoved();

  // The window region: the disc of radius Rayon round the projection's origin.
  bool InRegion(std::int32_t x, std::int32_t y) const noexcept;
  std::int32_t Rayon() const noexcept { return rayon_; }
  TPointXY RegionCentre() const noexcept;
  TtavraBase* BigGlobe() const noexcept { return big_; }

  bool OldVisible = false;
  bool OnTop = true;

 protected:
  void PaintWindowBackground() override;

 private:
  TtavraBase* big_ = nullptr;
  std::int32_t rayon_ = 0;
};

// The map control's view of the globe: `bringToTop` raises the hosting window.
std::unique_ptr<TSmallGlobeLink> SmallGlobeLink(TGlobeSmall& globe, std::function<void()> bringToTop);

}  // namespace tavra::viewer
