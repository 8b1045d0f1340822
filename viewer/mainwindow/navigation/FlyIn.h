// The fly-in of the X key: the view jumps to the whole globe over the Alps,
// then zooms in by 1.2 per step, a step every 100 ms (500 ms between tile
// zooms 13 and 16, where the detailed tiles load), until tile zoom 20. It
// also ends as soon as a step no longer brings the view closer (the altitude
// stays where it was: the offline floor or the control's lower bound holds
// it), so a view that cannot reach zoom 20 does not zoom forever. This class
// decides; the window runs the steps on a timer.
#pragma once

#include <cstdint>

namespace tavra::viewer {

inline constexpr long double kFlyInLongitude = 6.60672814814815L;
inline constexpr long double kFlyInLatitude = 45.0190424074074L;
inline constexpr long double kFlyInStepFactor = 1.2L;
// The scale factor is divided by this when the fly-in ends.
inline constexpr long double kFlyInEndDivisor = 1.05L;
inline constexpr int kFlyInTargetZoom = 20;
inline constexpr int kFlyInFastDelayMs = 100;
inline constexpr int kFlyInSlowDelayMs = 500;
inline constexpr int kFlyInSlowFirstZoom = 13;
inline constexpr int kFlyInSlowLastZoom = 16;
// No view needs more steps from the globe to zoom 20; a bound for safety.
inline constexpr int kFlyInMaxSteps = 400;

// The pause after a step that reached tile zoom `zoom`.
int FlyInDelayMs(int zoom) noexcept;

class FlyIn {
 public:
  // Starts at the view the jump gave.
  void Start(int zoom, std::int32_t altitude) noexcept;
  // Before a step: true when the fly-in goes on with another step.
  bool WantsStep() const noexcept { return running_; }
  // After a step painted: the view's tile zoom and altitude. Ends the fly-in
  // at zoom 20 or when the step did not lower the altitude.
  void AfterStep(int zoom, std::int32_t altitude) noexcept;
  void Stop() noexcept { running_ = false; }

  bool Running() const noexcept { return running_; }
  int Steps() const noexcept { return steps_; }
  int Zoom() const noexcept { return zoom_; }

 private:
  bool running_ = false;
  int steps_ = 0;
  int zoom_ = 0;
  std::int32_t altitude_ = 0;
};

}  // namespace tavra::viewer
