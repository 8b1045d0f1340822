// TProjectionHost: what a view projection and the tile grids read from the map
// control that shows them. The projection sits below the control and never
// calls into it: its setters return what changed (TProjectionChange) and the
// control acts on that, so the control's library links the projection's and
// never the other way round.
#pragma once

#include <cstdint>

#include "viewer/foundation/base/TavraBase.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

class TTavraProjection;

class TProjectionHost {
 public:
  virtual ~TProjectionHost() = default;

  // The projection this host shows.
  virtual const TTavraProjection& HostProjection() const noexcept = 0;
  // The canvas the projection draws into, in pixels.
  virtual std::int32_t HostCanvasWidth() const noexcept = 0;
  virtual std::int32_t HostCanvasHeight() const noexcept = 0;
  // The window's client area, in pixels.
  virtual std::int32_t HostClientWidth() const = 0;
  virtual std::int32_t HostClientHeight() const = 0;
  // The control's switch for flat maps that run across the 180th meridian.
  // The projection keeps the reference and reads it for every projected point.
  virtual const bool& HostCross180() const noexcept = 0;
  virtual TTypeProjection HostTypeProjection() const noexcept = 0;
};

}  // namespace tavra::viewer
