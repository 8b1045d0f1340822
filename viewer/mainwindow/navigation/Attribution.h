// The attribution line drawn on the map for the data shown: the OpenStreetMap
// line whenever OSM vector data is the map source (the world map or a store
// file built from OSM data), else the line of the imagery source.
#pragma once

#include <optional>
#include <string>

namespace tavra::viewer {

// Entries of the map-source box: relief only, the world OSM map, then one
// entry per store file opened.
inline constexpr int kMapSourceRelief = 0;
inline constexpr int kMapSourceOsm = 1;
inline constexpr int kMapSourceFirstStore = 2;

inline constexpr const char* kOsmAttribution = "\u00a9 OpenStreetMap contributors ";
inline constexpr const char* kGoogleAttribution = "Map data \u00a92015 Google ";
inline constexpr const char* kMicrosoftAttribution = "\u00a92024 Microsoft Corporation ";

// The text and where it starts: so many pixels left of the canvas's right
// edge and above its bottom edge.
struct AttributionLine {
  std::string Text;
  int FromRight = 0;
  int FromBottom = 0;
  friend bool operator==(const AttributionLine&, const AttributionLine&) = default;
};

// The line for a map-source entry and an imagery-source entry (0 none, 1
// OSM, 2 and 3 Google, 4 and 5 Microsoft); none when nothing is credited.
std::optional<AttributionLine> AttributionFor(int mapSource, int imagerySource);

}  // namespace tavra::viewer
