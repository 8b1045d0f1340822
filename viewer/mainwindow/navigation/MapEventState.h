// The little state the map's handlers keep between events: the zoom band of
// the previous zoom event, so the band-change actions run once per crossing,
// the isoline button's image and the step of the multiple-selection
// candidates.
#pragma once

#include <cstdint>

#include "viewer/mainwindow/options/ViewOptions.h"

namespace tavra::viewer {

class BandWatch {
 public:
  // The band of a zoom event; true when it differs from the previous one
  // (the first event always counts as a change).
  bool Changed(std::uint8_t band) noexcept {
    const bool changed = band != previous_;
    previous_ = band;
    return changed;
  }
  std::uint8_t Previous() const noexcept { return previous_; }

 private:
  std::uint8_t previous_ = 0;
};

// The isoline button's image at a tile zoom, as the toolbar shows it.
constexpr int IsolineButtonImage(int zoom) noexcept {
  return IsolineImage(zoom);
}

// The candidate after `shown` among `count`, wrapping to 0; `shown` itself
// when there is one candidate or none.
constexpr int NextCandidate(int count, int shown) noexcept {
  if (count <= 1) return shown;
  return shown + 1 >= count ? 0 : shown + 1;
}

}  // namespace tavra::viewer
