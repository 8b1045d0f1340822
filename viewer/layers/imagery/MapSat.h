// The web imagery sources: their list, the download address and the cache
// name of a tile of each served source, and the layout of the imagery cache
// below the program root (CACHE_Tavra/ImageSat/<source>/<zoom>/<name>).
//
// The host of each service is a setting of the program's settings file, empty
// by default: a source without a host is off and nothing is ever asked of it.
// A setting holds the host (with an optional port and, for the x/y/zoom
// services, a path prefix); the scheme is the service's own (https for
// SRC_OSM, http for the two others) unless the value starts with "http://" or
// "https://", which then wins (a local mirror). SRC_MSVE_A's setting is the
// host suffix that follows "a" and the server digit.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/HttpClient.h"

namespace tavra::viewer {

enum class MapSat : std::uint8_t {
  SRC_MSVE_A,
  SRC_GOOGLE,
  SRC_MSVE_L,
  SRC_MSVE_M,
  SRC_YAHOO,
  SRC_ASK_A,
  SRC_ASK_P,
  SRC_OL,
  SRC_NASA,
  SRC_GOOGLE_L,
  SRC_GOOGLE_M1,
  SRC_GOOGLE_M2,
  SRC_GOOGLE_M3,
  SRC_OSM,
  SRC_OSM1,
  NO_SAT
};

// The source folder names, by ordinal; NO_SAT has none.
inline constexpr std::array<const char*, 15> kSrcSatFolders{
    "SRC_MSVE_A", "SRC_GOOGLE",   "SRC_MSVE_L",    "SRC_MSVE_M",    "SRC_YAHOO",     "SRC_ASK_A", "SRC_ASK_P", "SRC_OL",
    "SRC_NASA",   "SRC_GOOGLE_L", "SRC_GOOGLE_M1", "SRC_GOOGLE_M2", "SRC_GOOGLE_M3", "SRC_OSM",   "SRC_OSM1"};

// Imagery zooms the map control asks for.
inline constexpr int kMinSatZoom = 3;
inline constexpr int kMaxSatZoom = 19;

// Keys of the settings file.
inline constexpr std::string_view kImageryOsmKey = "ImageryServerOSM";
inline constexpr std::string_view kImageryGoogleKey = "ImageryServerGoogle";
inline constexpr std::string_view kImageryMsveSuffixKey = "ImageryServerMSVESuffix";
// Tile services ask every client to name itself.
inline constexpr const char* kImageryUserAgent = "Tavra_OSM imagery (+tile cache CACHE_Tavra)";

// The served sources' hosts as the settings give them (empty: the source is off).
struct TImageryServers {
  std::string Osm;
  std::string Google;
  std::string MsveSuffix;
};

// The three settings of the settings file below `programRoot`; a value that
// would not make an accepted address is dropped (the source is off).
TImageryServers ReadImageryServers(const std::filesystem::path& programRoot);

// SRC_OSM, SRC_GOOGLE and SRC_MSVE_A have a service.
bool IsServedSource(MapSat source) noexcept;
// The source folder name; "" for NO_SAT and values out of range.
std::string SrcSatFolder(MapSat source);

// "t" and one of q, r, t, s per level; and the quadkey, one of 0..3 per level.
std::string SatQrstKey(std::int32_t column, std::int32_t row, std::uint8_t zoom);
std::string SatQuadKey(std::int32_t column, std::int32_t row, std::uint8_t zoom);

struct TUrlTileSat {
  std::string Url;   // empty: the source is off (or not served)
  std::string Name;  // the cache file name; empty for a source that is not served
};
// The download address and the cache file name of a tile.
TUrlTileSat UrlTileSat(std::int32_t column, std::int32_t row, std::uint8_t zoom, MapSat source,
                       const TImageryServers& servers);

// The cache file of a tile below the imagery cache folder (CACHE_Tavra/).
std::filesystem::path SatCacheFile(const std::filesystem::path& cacheFolder, MapSat source, std::uint8_t zoom,
                                   const std::string& name);

}  // namespace tavra::viewer
