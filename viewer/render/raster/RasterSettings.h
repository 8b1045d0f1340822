// Settings and shared records of the rasteriser: the clip rectangles the map
// control sets from its canvas size, the line and selection settings read by
// every drawing routine and the 8-bit bitmap record of the masks.
// Colours are 32-bit values in pixel byte order: blue | green << 8 |
// red << 16 | tag << 24.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/control/TavraCanvas.h"  // kInitialCanvasSize
#include "viewer/foundation/base/UtilSansTG.h"      // TSeg, the segment record

namespace tavra::viewer {

// Colour bytes of a 32-bit pixel or colour value.
constexpr std::uint32_t ColourBlue(std::uint32_t c) noexcept {
  return c & 0xFFu;
}
constexpr std::uint32_t ColourGreen(std::uint32_t c) noexcept {
  return (c >> 8) & 0xFFu;
}
constexpr std::uint32_t ColourRed(std::uint32_t c) noexcept {
  return (c >> 16) & 0xFFu;
}
constexpr std::uint32_t ColourTag(std::uint32_t c) noexcept {
  return c >> 24;
}
constexpr std::uint32_t MakeColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                   std::uint32_t tag = 0) noexcept {
  return (blue & 0xFFu) | ((green & 0xFFu) << 8) | ((red & 0xFFu) << 16) | ((tag & 0xFFu) << 24);
}
constexpr std::uint32_t WithTag(std::uint32_t c, std::uint32_t tag) noexcept {
  return (c & 0x00FFFFFFu) | ((tag & 0xFFu) << 24);
}

// Tag bytes of map pixels (the fourth byte is a mark of the rasteriser).
inline constexpr std::uint32_t kTagPlain = 0;
inline constexpr std::uint32_t kTagFootprint = 1;      // pixel of the transparent thick line being drawn
inline constexpr std::uint32_t kTagBitThinTrans = 2;   // blended by the current thin transparent line
inline constexpr std::uint32_t kTagBitDotted = 4;      // inside a thin dotted line or its gap margin
inline constexpr std::uint32_t kTagMaskLine = 6;       // keeps thin transparent and dotted lines off
inline constexpr std::uint32_t kTagBlendedOnce = 5;    // blended area fill
inline constexpr std::uint32_t kTagBlendedTwice = 10;  // blended area fill, twice
inline constexpr std::uint32_t kTagOpaqueCore = 8;     // opaque core of a disc-brush line with casing

class TTracePolyPool;

// The switches and colours every drawing routine reads and the pool of
// drawing buffers (GRAPHPLOTNew.h). Each map control owns its own and hands
// it to its drawing objects, so two controls in one process draw with their
// own clip rectangles, modes and buffers; a preview or a test sets up one of
// its own.
struct TRasterSettings {
  TRasterSettings();
  ~TRasterSettings();
  TRasterSettings(const TRasterSettings&) = delete;
  TRasterSettings& operator=(const TRasterSettings&) = delete;

  // Clip rectangle of polygons, lines and brushes: (15, 15, width - 16, height - 16) of the canvas.
  TRect ClpRect{15, 15, kInitialCanvasSize - 16, kInitialCanvasSize - 16};
  // Clip rectangle of the rings kept for highlighting: (2, 2, width - 3, height - 3).
  TRect ClpRectWide{2, 2, kInitialCanvasSize - 3, kInitialCanvasSize - 3};
  // 1-pixel lines and casing borders are anti-aliased.
  bool AntiAliasingLine = true;
  // Lines at least this wide are drawn with disc brushes.
  std::uint8_t ZoomRound = 4;
  // Extra gap margin of thin dotted lines, in pixels.
  std::uint8_t EcartCover = 0;
  std::uint32_t SelectionColor = MakeColour(0, 255, 255, kTagBlendedOnce);
  std::uint32_t SelectionLineColor = MakeColour(0, 255, 255, 0);
  bool SelectionMode = false;
  // A way that starts where the previous one ended continues its dash phase.
  bool JoinWays = true;
  bool Only99 = false;
  bool AreaOutlineOnly = false;
  // Areas are shown by the map's element-kind switches (TViewFilters), as
  // the paint began: the map control copies the switch before each paint.
  bool ShowAreas = true;
  // Accent of the rings of DrawCircleDiam.
  std::uint32_t CircleAccentColor = MakeColour(255, 120, 120, 0);
  // Colours of contour lines: main levels and minor levels.
  std::uint32_t ContourColorMain = MakeColour(164, 95, 26);
  std::uint32_t ContourColorMinor = MakeColour(127, 127, 127);
  // Marks of way ends and way points on outlines (DrawPolyLineCoulBaseDebFin)
  // and the globe's outline.
  std::uint32_t WayEndMarkColor = MakeColour(0, 255, 0);
  std::uint32_t WayPointMarkColor = MakeColour(255, 0, 0);
  std::uint32_t GlobeOutlineColor = MakeColour(13, 18, 40);

  // Sets ClpRect and ClpRectWide from a canvas size, as the map control does.
  void SetClipRectsForCanvas(std::int32_t width, std::int32_t height) noexcept {
    ClpRect = {15, 15, width - 16, height - 16};
    ClpRectWide = {2, 2, width - 3, height - 3};
  }
  // The drawing buffers of this owner.
  TTracePolyPool& Pool() const noexcept { return *FPool; }

 private:
  std::unique_ptr<TTracePolyPool> FPool;
};

// An 8-bit bitmap of the canvas size (land mask, collision bitmap). Scanline[row]
// is the first byte of the row, row 0 the top row.
struct Bitmap8 {
  std::uint8_t* Start = nullptr;  // lowest address of the pixel block
  std::vector<std::uint8_t*> Scanline;
  std::int32_t WidthL = 0;  // bytes per row (at least the width)
  std::int32_t Width = 0;   // pixels per row
  std::int32_t Size = 0;    // rows x WidthL
  std::int32_t Height() const noexcept { return static_cast<std::int32_t>(Scanline.size()); }
};
using PBitMap8 = Bitmap8*;

// An owned 8-bit bitmap, rows stored bottom-up like the platform's.
class TOwnedBitmap8 {
 public:
  TOwnedBitmap8(std::int32_t width, std::int32_t height, std::uint8_t value = 0);
  Bitmap8& Bm() noexcept { return bm_; }
  const Bitmap8& Bm() const noexcept { return bm_; }
  std::uint8_t At(std::int32_t x, std::int32_t y) const noexcept {
    return bm_.Scanline[static_cast<std::size_t>(y)][x];
  }

 private:
  std::vector<std::uint8_t> bytes_;
  Bitmap8 bm_;
};

}  // namespace tavra::viewer
