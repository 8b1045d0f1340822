// Values shared by the map control, its projection and its projection models:
// the shift state of a mouse press, the pen-lift marker, what the projection of
// a way needs to know about it, and the view values the drawing passes read.
#pragma once

#include <cstdint>
#include <span>

#include "viewer/foundation/base/TavraBase.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// Keyboard and button state that comes with a mouse press.
struct TShiftState {
  bool Shift = false;
  bool Alt = false;
  bool Ctrl = false;
  bool Double = false;
  bool Any() const noexcept { return Shift || Alt || Ctrl || Double; }
};

inline constexpr int kProjectionPropertyCount = 13;

// Passes over tiles run as plain loops up to this many items.
inline constexpr std::int32_t kPlainLoopItems = 2;

// The point that tells the rasteriser to lift the pen.
inline constexpr TPointXY BreakMarker{2'147'483'647, 2'147'483'647};

// What the projection of a way needs to know about the way: its kind and, for
// a way cut by tile clipping, one bit per point that marks the points the cut
// made (bit j of byte j / 8, lowest bit first).
struct TWayProjectKind {
  bool SHP = false;
  bool WayLine = false;
  bool WayBoundary = false;
  bool CoastLine = false;
  bool NotAffichClip = false;
  std::span<const std::uint8_t> Clip;  // empty: the way has no clip bits

  bool HasClip() const noexcept { return Clip.data() != nullptr; }
  bool ClipBit(std::int32_t j) const noexcept {
    const std::size_t byte = static_cast<std::size_t>(j) / 8;
    return byte < Clip.size() && ((Clip[byte] >> (j % 8)) & 1u);
  }
};

// View values shared by a projection's models and the passes that draw with
// them; the map control and the main window keep them up to date.
struct TViewShared {
  // Points closer than this in both x and y to the last kept one are dropped.
  std::int32_t PixelTolerance = 1;
  // The Web-Mercator tile zoom of the current view.
  std::int32_t ZoomActif = 0;
  // The part of the canvas shown in the window, in canvas pixels; empty means
  // the whole canvas.
  TRect VisibleRect{};
  // The canvas less 15 pixels on each side; empty means the whole canvas.
  TRect ClpRect{};
  // The canvas size the map control recorded; 0 means the canvas's own size.
  std::int32_t MapCanvasWidth = 0;
  std::int32_t MapCanvasHeight = 0;
  // Written by the flat models: Left = west, Top = south, Right = east, Bottom = north.
  TRect ViewExtentsFull{};
  TRect ViewExtentsInner{};
};

}  // namespace tavra::viewer
