/*
 * Chooses the credit by precedence: the map source is tested first, and the imagery source counts
 * only below kMapSourceOsm. Map source 2 with imagery 4 gives the OSM line; map source 0 with
 * imagery 4 gives the Microsoft line, 310 and 150 pixels from the edges.
 */
#include "viewer/mainwindow/navigation/Attribution.h"

namespace tavra::viewer {

namespace {
constexpr int kFromBottom = 150;
constexpr int kOsmFromRight = 320;
constexpr int kGoogleFromRight = 280;
constexpr int kMicrosoftFromRight = 310;
constexpr int kImageryOsm = 1;
constexpr int kImageryGoogleFirst = 2;
constexpr int kImageryGoogleLast = 3;
constexpr int kImageryMicrosoftFirst = 4;
constexpr int kImageryMicrosoftLast = 5;
}  // namespace

std::optional<AttributionLine> AttributionFor(int mapSource, int imagerySource) {
  const AttributionLine osm{kOsmAttribution, kOsmFromRight, kFromBottom};
  // A store file holds OpenStreetMap data as much as the world map does.
  if (mapSource >= kMapSourceOsm) return osm;
  if (imagerySource == kImageryOsm) return osm;
  if (imagerySource >= kImageryGoogleFirst && imagerySource <= kImageryGoogleLast)
    return AttributionLine{kGoogleAttribution, kGoogleFromRight, kFromBottom};
  if (imagerySource >= kImageryMicrosoftFirst && imagerySource <= kImageryMicrosoftLast)
    return AttributionLine{kMicrosoftAttribution, kMicrosoftFromRight, kFromBottom};
  // Reached with relief only and imagery 0 or an unlisted entry.
  return std::nullopt;
}

}  // namespace tavra::viewer
