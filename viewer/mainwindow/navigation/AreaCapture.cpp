/*
 * Turns mouse events into a box or polygon outline and tells the window, through the returned
 * effects, when to repaint and whether the dialog becomes active. A press stores the state that
 * later moves and the release rely on.
 */
#include "viewer/mainwindow/navigation/AreaCapture.h"

namespace tavra::viewer {

namespace {
// A polygon may start an extraction from this many vertices.
constexpr std::size_t kPolygonMinVertices = 3;
}  // namespace

CaptureEffects AreaCapture::LeftPress(bool ctrl, bool alt, std::optional<TCoordLL> point) {
  CaptureEffects e;
  if (ctrl) {
    if (point) {
      boxStart_ = *point;
      capturing_ = true;
    }
    outline_.clear();
  }
  if (alt) {
    if (point) {
      if (!capturing_) {
        vertices_.clear();
        outline_.clear();
        capturing_ = true;
      }
      vertices_.push_back(*point);
      outline_.clear();
      // Two vertices a and b already give the closed line a, b, a; a single one shows nothing.
      if (vertices_.size() >= 2) {
        outline_ = vertices_;
        outline_.push_back(vertices_.front());
      }
      e.Repaint = true;
    }
    // A click off the globe leaves the polygon and deactivates the dialog.
    e.DialogActive = point && vertices_.size() >= kPolygonMinVertices;
  }
  return e;
}

std::optional<CaptureEffects> AreaCapture::Move(bool ctrl, std::optional<TCoordLL> point) {
  if (!capturing_ || !ctrl) return std::nullopt;
  // Cleared first, so a drag off the globe repaints without the box while boxEnd_ keeps its last
  // corner.
  outline_.clear();
  if (point) {
    boxEnd_ = *point;
    outline_ = {boxStart_, TCoordLL{boxStart_.XLo, boxEnd_.YLa}, boxEnd_, TCoordLL{boxEnd_.XLo, boxStart_.YLa},
                boxStart_};
  }
  return CaptureEffects{true, std::nullopt};
}

CaptureEffects AreaCapture::LeftRelease(bool ctrl) {
  if (!capturing_ || !ctrl) return {};
  capturing_ = false;
  return CaptureEffects{false, true};
}

}  // namespace tavra::viewer
