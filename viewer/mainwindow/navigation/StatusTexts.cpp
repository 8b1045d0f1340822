#include "viewer/mainwindow/navigation/StatusTexts.h"

#include <cmath>
#include <cstdio>

#include "platform/Numeric.h"
#include "viewer/mainwindow/DigitPattern.h"

namespace tavra::viewer {

namespace {
constexpr long double kBytesPerMiB = 1'048'576.0L;
constexpr int kMiBShift = 20;
constexpr int kSharpenedElevationScale = 3;
}  // namespace

std::string ZoomPanelText(int zoom) {
  return "Zoom : " + std::to_string(zoom);
}

ReliefResolution ReliefResolutionAt(int demiZoom) noexcept {
  struct Level {
    int FromDemiZoom;
    ReliefResolution Resolution;
  };
  // Each relief level from the first half-zoom that draws it.
  static constexpr Level kLevels[] = {{6, {432, 6400}}, {11, {216, 3200}}, {12, {144, 3200}}, {14, {72, 1600}},
                                      {17, {24, 800}},  {19, {12, 400}},   {21, {6, 200}},    {22, {6, 100}},
                                      {24, {3, 100}},   {27, {1, 50}},     {29, {1, 25}}};
  ReliefResolution found = kLevels[0].Resolution;
  for (const Level& level : kLevels)
    if (demiZoom >= level.FromDemiZoom) found = level.Resolution;
  return found;
}

std::string BandPanelText(std::string_view band, ReliefResolution resolution, std::int32_t altitude) {
  std::string s = " ";
  s += band;
  // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
  // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  s += " " + std::to_string(resolution.ArcSeconds) + "s " + std::to_string(resolution.Metres) + "m Alt: ";
#pragma GCC diagnostic pop
  return s + std::to_string(altitude);
}

std::string DegreesText(long double degrees) {
  char buffer[48];
  // Eight decimals rounded half to even, then at least three integer digits.
  const long double scaled = std::abs(degrees) * 1e8L;
  const std::int64_t units = platform::RoundEven64(scaled);
  const bool negative = degrees < 0 && units != 0;
  std::snprintf(buffer, sizeof buffer, " %s%03lld.%08lld", negative ? "-" : "",
                static_cast<long long>(units / 100'000'000), static_cast<long long>(units % 100'000'000));
  return buffer;
}

std::string ElevationText(std::int32_t elevation, bool sharpened) {
  const std::int32_t v =
      sharpened ? platform::RoundEven32(static_cast<long double>(elevation) / kSharpenedElevationScale) : elevation;
  // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
  // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return " " + std::to_string(v) + " m";
#pragma GCC diagnostic pop
}

std::string MemoryText(std::int64_t availableBytes, std::int64_t usedBytes) {
  return "Memory: Avail " + std::to_string(static_cast<std::int64_t>(availableBytes / kBytesPerMiB)) + " Used " +
         std::to_string(usedBytes >> kMiBShift);
}

std::string DownloadText(std::int64_t downloads, std::int64_t bytes) {
  return std::to_string(downloads) + " " +
         std::to_string(platform::RoundEven64(static_cast<long double>(bytes) / kBytesPerMiB)) + " Mo";
}

std::string FailedTilesHint(std::size_t failed) {
  if (failed == 0) return {};
  return std::to_string(failed) + (failed == 1 ? " tile" : " tiles") + " of the view failed to load";
}

std::string SpeedText(std::int64_t tenPaintsNanoseconds) {
  constexpr long double kNanosecondsPerMillisecond = 1e6L;
  const long double average = static_cast<long double>(tenPaintsNanoseconds) / kSpeedPaints;
  return "Speed: " + OptionalDigits(platform::RoundEven64(average / kNanosecondsPerMillisecond)) + " ms ";
}

}  // namespace tavra::viewer
