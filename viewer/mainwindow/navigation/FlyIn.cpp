/*
 * Decides when the fly-in ends and how long the pause between its steps lasts.
 */
#include "viewer/mainwindow/navigation/FlyIn.h"

namespace tavra::viewer {

int FlyInDelayMs(int zoom) noexcept {
  return zoom >= kFlyInSlowFirstZoom && zoom <= kFlyInSlowLastZoom ? kFlyInSlowDelayMs : kFlyInFastDelayMs;
}

void FlyIn::Start(int zoom, std::int32_t altitude) noexcept {
  steps_ = 0;
  zoom_ = zoom;
  altitude_ = altitude;
  running_ = zoom < kFlyInTargetZoom;
}

void FlyIn::AfterStep(int zoom, std::int32_t altitude) noexcept {
  ++steps_;
  // Compared before altitude_ is overwritten below; an equal altitude counts as not closer and
  // ends the fly-in.
  const bool closer = altitude < altitude_;
  zoom_ = zoom;
  altitude_ = altitude;
  if (zoom >= kFlyInTargetZoom || !closer || steps_ >= kFlyInMaxSteps) running_ = false;
}

}  // namespace tavra::viewer
