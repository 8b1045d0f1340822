#include "viewer/mainwindow/navigation/WheelZoom.h"

#include <algorithm>

#include "platform/Numeric.h"

namespace tavra::viewer {

int WheelAccumulator::Add(int angleDelta) noexcept {
  if ((angleDelta > 0 && pending_ < 0) || (angleDelta < 0 && pending_ > 0)) pending_ = 0;
  // Deltas are bounded by the window system; keep the sum well inside int.
  pending_ = std::clamp(pending_ + std::clamp(angleDelta, -1'000'000, 1'000'000), -1'000'000, 1'000'000);
  const int steps = pending_ / kWheelStepUnits;  // truncates towards zero: the rest keeps its sign
  pending_ -= steps * kWheelStepUnits;
  return steps;
}

std::int32_t WheelStepAltitude(std::int32_t altitude, bool towardsUser, std::int32_t altitudeMin,
                               std::int32_t altitudeMax) noexcept {
  const long double a = static_cast<long double>(altitude);
  if (towardsUser) return std::min(platform::RoundEven32(a * kWheelZoomFactor), altitudeMax);
  return std::max(platform::RoundEven32(a / kWheelZoomFactor), altitudeMin);
}

}  // namespace tavra::viewer
