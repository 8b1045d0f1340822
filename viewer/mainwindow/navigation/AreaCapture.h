// The drawing of an extraction area on the map while the extract dialog is
// open: Ctrl with the left button drags a box (press sets the first corner,
// moves set the second, release completes it), Alt clicks add the vertices of
// a polygon. Any key release ends a capture, so the next Alt click starts a
// new polygon. Points off the globe come as none: they add no vertex and set
// no corner. The outline is one closed point list in global units, empty
// while there is nothing to show.
#pragma once

#include <optional>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// What a capture event asks of the window.
struct CaptureEffects {
  bool Repaint = false;
  // The dialog's Active flag to set (then its FormUpdate runs), or none.
  std::optional<bool> DialogActive = std::nullopt;
  friend bool operator==(const CaptureEffects&, const CaptureEffects&) = default;
};

class AreaCapture {
 public:
  // A left press (the extract dialog visible).
  CaptureEffects LeftPress(bool ctrl, bool alt, std::optional<TCoordLL> point);
  // A move; returns none when the move is no box drag (the move handler goes
  // on), else the drag's effects (the move handler ends).
  std::optional<CaptureEffects> Move(bool ctrl, std::optional<TCoordLL> point);
  // A left release.
  CaptureEffects LeftRelease(bool ctrl);
  // Any key release.
  void KeyRelease() noexcept { capturing_ = false; }
  // The extract dialog closed: the drawn zone is discarded.
  void Clear() noexcept {
    capturing_ = false;
    vertices_.clear();
    outline_.clear();
  }

  bool Capturing() const noexcept { return capturing_; }
  const std::vector<TCoordLL>& Outline() const noexcept { return outline_; }
  const std::vector<TCoordLL>& Vertices() const noexcept { return vertices_; }
  // The box's corners.
  const TCoordLL& BoxStart() const noexcept { return boxStart_; }
  const TCoordLL& BoxEnd() const noexcept { return boxEnd_; }

 private:
  bool capturing_ = false;
  TCoordLL boxStart_{}, boxEnd_{};
  std::vector<TCoordLL> vertices_;
  std::vector<TCoordLL> outline_;
};

}  // namespace tavra::viewer
