// The GPX overlay of the map: every track segment and every route of a GPX
// file as one drawable line of points in global units (degrees x 5,400,000,
// rounded, ties to even), track segments first, in file order. Waypoints
// outside tracks and routes are not shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "viewer/foundation/tiles/Store.h"
#include "viewer/layers/gpx/GpxModel.h"

namespace tavra::viewer {

struct TGpxOverlay {
  std::unique_ptr<TChainStoreBase> Chain;
  // The least and greatest longitude and latitude of every point drawn
  // (global units); none when the file has no track or route point.
  std::optional<std::int32_t> MinLon, MinLat, MaxLon, MaxLat;
};

// The lines of a read document, each with its box.
TGpxOverlay BuildGpxOverlay(const TGPXData& document);

// Reads the file leniently, as the viewer opens GPX files; none when the
// reading fails (also past the reader's CDATA limit). The window shows no
// message: the reading only succeeds or fails. `why`, when given, receives
// the failure's reason and line, for tools that report it.
std::optional<TGpxOverlay> LoadGpxOverlay(const std::filesystem::path& file, std::string* why = nullptr);

}  // namespace tavra::viewer
