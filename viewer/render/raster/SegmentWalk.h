// The error-term walk shared by the painters and the brush stampers: from
// (x1, y1) one pixel per step along the major axis, a step along the minor
// axis whenever the error reaches the major doubled difference. The weight
// given to f is error x 65,536 / (major doubled difference), taken before the
// error update (internal to the rasteriser).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

// Calls f(x, y, e) for every step of the segment (the end pixel with e = 0 when includeEnd).
template <typename F>
void WalkSteps(const TSeg& s, bool includeEnd, F&& f) {
  const std::int32_t adx = std::abs(s.dx), ady = std::abs(s.dy);
  const bool shallow = adx > ady;
  const std::int32_t major = shallow ? adx : ady;
  const std::int64_t bigD = 2 * static_cast<std::int64_t>(major);
  const std::int64_t smallD = 2 * static_cast<std::int64_t>(shallow ? ady : adx);
  std::int32_t x = s.x1, y = s.y1;
  std::int64_t err = 0;
  for (std::int32_t k = 0; k < major; ++k) {
    f(x, y, static_cast<std::int32_t>(err * kFixedOne / bigD));
    if (shallow) {
      x += s.PasX;
    } else {
      y += s.PasY;
    }
    err += smallD;
    if (err >= bigD) {
      if (shallow) {
        y += s.PasY;
      } else {
        x += s.PasX;
      }
      err -= bigD;
    }
  }
  if (includeEnd) f(x, y, 0);
}

}  // namespace tavra::viewer
