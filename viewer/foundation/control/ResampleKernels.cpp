#include "viewer/foundation/control/ResampleKernels.h"

#include "platform/Numeric.h"

namespace tavra::viewer {

std::array<std::int16_t, kKernelEntries> CubicBSplineWeights{};

long double CubicBSpline(long double x) noexcept {
  auto cube = [](long double t) { return t > 0.0L ? t * t * t : 0.0L; };
  // The fifth term is 0 inside -2 .. 2, where the table samples the basis;
  // it keeps the basis at 0 beyond 2 as well.
  return (cube(x + 2.0L) - 4.0L * cube(x + 1.0L) + 6.0L * cube(x) - 4.0L * cube(x - 1.0L) + cube(x - 2.0L)) / 6.0L;
}

void InitResampleKernels() noexcept {
  std::size_t index = 0;
  for (int l = 0; l < kKernelFractions; ++l) {
    for (int k = 0; k < kKernelFractions; ++k) {
      for (int j = 0; j < kKernelTaps; ++j) {
        const long double wy = CubicBSpline(j - 1 - static_cast<long double>(l) / kKernelFractions);
        for (int i = 0; i < kKernelTaps; ++i) {
          const long double wx = CubicBSpline(i - 1 - static_cast<long double>(k) / kKernelFractions);
          CubicBSplineWeights[index++] = static_cast<std::int16_t>(platform::RoundEven32(wx * wy * kKernelOne));
        }
      }
    }
  }
}

}  // namespace tavra::viewer
