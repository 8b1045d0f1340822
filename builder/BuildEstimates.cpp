/*
 * Turns an input's byte count into display text and whole-MiB space needs. EstimateRun applies
 * fixed ratios for time and space and prints the size through FormatHashPattern. CheckDiskSpace
 * compares a need in MiB with the free space, and WorkDiskPeakMiB works out a separate, rounded-up
 * need from the byte count. No state is kept between calls.
 */
#include "builder/BuildEstimates.h"

#include <cstdio>

#include "platform/Numeric.h"

namespace tavra::builder {
namespace {

// The time estimate: 6 minutes per 250 MiB of input.
constexpr std::int64_t kMinutesPerStep = 6;
constexpr std::int64_t kMiBPerStep = 250;
constexpr std::int64_t kMinuteThreshold = 2;

// Rounds up for a >= 0 and b > 0: CeilDiv(600, 250) is 3.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return (a + b - 1) / b;
}

}  // namespace

std::string FormatHashPattern(long double value, std::string_view pattern) {
  const auto point = pattern.find('.');
  const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - point - 1);
  char text[96];
  std::snprintf(text, sizeof text, "%.*Lf", decimals, value);
  std::string s = text;
  // Only text with a point is stripped, otherwise "100" would shrink to "1".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  const bool negative = !s.empty() && s[0] == '-';
  const std::size_t digits = negative ? 1 : 0;
  // Drops the zero before the point, after any sign: 0.5 gives ".5" and -0.5 gives "-.5".
  if (s.size() > digits + 1 && s[digits] == '0' && s[digits + 1] == '.') s.erase(digits, 1);
  // A small negative value such as -0.001 with two decimals has become "-0" by now.
  if (s == "-0" || s == "-") s = "0";
  return s;
}

RunEstimates EstimateRun(std::int64_t inputBytes) {
  RunEstimates e;
  const long double mib = static_cast<long double>(inputBytes) / kMiB;
  e.sizeText = "File Size osm.pbf :  " + FormatHashPattern(mib, "####.##") + " Mo";
  // T = S / 250 * 6 minutes, computed exactly on the byte count.
  const std::int64_t stepBytes = kMiBPerStep * kMiB;
  // Above two minutes the text is in minutes, otherwise in seconds: 100 MiB gives 600 / 250,
  // rounded up to 3 mn, and 50 MiB gives 72 s.
  if (inputBytes * kMinutesPerStep > kMinuteThreshold * stepBytes) {
    e.timeText = "Estimate Time :  \u2248 " + std::to_string(CeilDiv(inputBytes * kMinutesPerStep, stepBytes)) +
                 " mn  on CoreI7+SSD";
  } else {
    e.timeText = "Estimate Time :  \u2248 " + std::to_string(CeilDiv(inputBytes * kMinutesPerStep * 60, stepBytes)) +
                 " s  on CoreI7+SSD";
  }
  e.TailleNeeded = platform::RoundEven64(mib * kTempSpaceFactor);
  e.spaceText = "Tmp Disk Space Requirements :  \u2248 " + std::to_string(e.TailleNeeded) + " Mo";
  return e;
}

// Rounds to whole MiB before multiplying, so a single byte already asks for 12 MiB.
std::int64_t WorkDiskPeakMiB(std::int64_t inputBytes) {
  return CeilDiv(inputBytes, kMiB) * kWorkDiskPeakFactor;
}

DiskCheckResult CheckDiskSpace(std::int64_t TailleNeeded, std::int64_t freeMB) {
  DiskCheckResult r;
  r.GoodTest = TailleNeeded < freeMB;
  const std::string free = FormatHashPattern(static_cast<long double>(freeMB), "#######");
  if (r.GoodTest) {
    r.freeText = "Sufficient space on disk: " + free + " Mo Free";
    r.adviceText = "No need Change Tmp Directory";
  } else {
    r.freeText = "Insufficient space on disk: " + free + " Mo Free";
    r.adviceText = "Need to Change Tmp Directory";
  }
  return r;
}

}  // namespace tavra::builder
