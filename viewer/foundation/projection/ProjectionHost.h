// TProjectionHost: what a view projection reads from, and asks of, the map
// control that owns it. The projection sits below the control: it knows the
// control only through this interface, so the control's library links the
// projection's and never the other way round.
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
  virtual TTavraProjection& HostProjection() const noexcept = 0;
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

  // The view changed: the layers are stale and a paint is due.
  virtual void ProjectionChanged() = 0;
  // The scale changed: the view rectangle (in the new scale) to record, without zooming.
  virtual void ViewRectChanged(const TRect& viewRect) noexcept = 0;
  // The model changed class: the view rectangle is applied again in it, and
  // the position `kept` (global units) is brought back under the window centre.
  virtual void ReapplyViewRect() = 0;
  virtual void CentreOn(const TCoordLL& kept) = 0;

  // The background texture: whether there is one to paint, and its painting
  // over the whole canvas (flat maps) or over one triangle of the globe.
  virtual bool HasBackgroundTexture() const noexcept = 0;
  virtual void RenderBackgroundMap() = 0;
  virtual void RenderBackgroundTriangle(const TTriangleLL& worldTri) = 0;
};

}  // namespace tavra::viewer
