// The wheel zoom: one step per notch of the wheel (120 units of angle), the
// small deltas of touchpads and smooth wheels added up until they make a
// notch; each step multiplies the altitude by 1.2 (towards the user) or
// divides it by 1.2 (away from the user), within the control's bounds.
#pragma once

#include <cstdint>

namespace tavra::viewer {

// Units of wheel angle in one notch.
inline constexpr int kWheelStepUnits = 120;
inline constexpr long double kWheelZoomFactor = 1.2L;

class WheelAccumulator {
 public:
  // Adds a delta (positive: away from the user) and returns the whole steps
  // it completes, signed like the delta; the rest waits for the next deltas.
  // A turn the other way drops what was left of the old direction.
  int Add(int angleDelta) noexcept;
  int Pending() const noexcept { return pending_; }
  void Reset() noexcept { pending_ = 0; }

 private:
  int pending_ = 0;
};

// The altitude after one wheel step, rounded to the nearest integer (ties to
// even) and kept within [altitudeMin, altitudeMax].
std::int32_t WheelStepAltitude(std::int32_t altitude, bool towardsUser, std::int32_t altitudeMin,
                               std::int32_t altitudeMax) noexcept;

}  // namespace tavra::viewer
