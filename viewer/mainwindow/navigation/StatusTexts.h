// The status bar's twelve panels: their widths, which are drawn in red, and
// the texts the map's handlers write into them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavra::viewer {

inline constexpr int kStatusPanelCount = 12;
// Widths in pixels, by panel index.
inline constexpr std::array<int, kStatusPanelCount> kStatusPanelWidths = {70,  200, 120, 120, 100, 110,
                                                                          110, 210, 100, 40,  80,  150};

// Panels by what they show.
enum StatusPanel : int {
  kPanelZoom = 0,
  kPanelBand = 1,
  kPanelLongitude = 2,
  kPanelLatitude = 3,
  kPanelElevation = 4,
  kPanelReliefTiles = 5,
  kPanelOsmTiles = 6,
  kPanelMemory = 7,
  kPanelTime = 8,
  kPanelSpare = 9,
  kPanelMessages = 10,
  kPanelOverview = 11,
};

// Panels 10 and 11 draw their text in red.
constexpr bool IsRedStatusPanel(int panel) noexcept {
  return panel == kPanelMessages || panel == kPanelOverview;
}

inline constexpr const char* kNoLongitudeText = "Longitude";
inline constexpr const char* kNoLatitudeText = "Latitude";
inline constexpr const char* kExitSelectText = "Escape or double click to exit select";
inline constexpr const char* kOverviewText = " > 100 tiles ... Zoom to View";

// The elevation resolution of a relief level, for panel 1.
struct ReliefResolution {
  int ArcSeconds = 0;
  int Metres = 0;
};
// The coarsest resolution, shown at start.
inline constexpr ReliefResolution kStartReliefResolution{432, 6400};

// The resolution of the relief level the view's half-zoom (6 to 40; others
// are clamped) draws: the arc-seconds of its geographic tiles and the metres
// of its polar tiles. The levels by half-zoom: 432s 6400m up to 10, 216s
// 3200m at 11, 144s 3200m at 12 and 13, 72s 1600m at 14 to 16, 24s 800m at
// 17 and 18, 12s 400m at 19 and 20, 6s 200m at 21, 6s 100m at 22 and 23, 3s
// 100m at 24 to 26, 1s 50m at 27 and 28, 1s 25m from 29 on.
ReliefResolution ReliefResolutionAt(int demiZoom) noexcept;

// "Zoom : 14".
std::string ZoomPanelText(int zoom);
// " Z12Z15 3s 25m Alt: 2100".
std::string BandPanelText(std::string_view band, ReliefResolution resolution, std::int32_t altitude);
// One coordinate in degrees: a blank and "000.00000000" (at least three
// integer digits, eight decimals, a minus before the digits).
std::string DegreesText(long double degrees);
// " 135 m"; while a sharpening switch is on the grid holds three times the
// height, so the value is divided by 3 and rounded.
std::string ElevationText(std::int32_t elevation, bool sharpened);
// "Memory: Avail A Used U", both in MB.
std::string MemoryText(std::int64_t availableBytes, std::int64_t usedBytes);
// "N M Mo": downloads started and MiB downloaded.
std::string DownloadText(std::int64_t downloads, std::int64_t bytes);
// The hint of the download panel: how many store tiles of the view failed to
// load ("1 tile of the view failed to load", "N tiles ..."); empty for none.
std::string FailedTilesHint(std::size_t failed);
// "Speed: N ms ": the average of ten paints, from the sum of their durations in
// nanoseconds, rounded to whole milliseconds (no digit for 0).
inline constexpr int kSpeedPaints = 10;
std::string SpeedText(std::int64_t tenPaintsNanoseconds);

}  // namespace tavra::viewer
