/*
 * Turns a map tile's column, row and zoom into a tile name, a download address and a cache path.
 * Server settings are read once into a TImageryServers, and each is tried by building a sample
 * address. UrlTileSat then takes that struct on every call, splits the source's setting into
 * scheme and rest, and appends the tile's coordinates or quarter key. An empty Url is how a source
 * that is off or unusable shows itself. Nothing is kept between calls.
 */
#include "viewer/layers/imagery/MapSat.h"

#include <cctype>
#include <optional>
#include <utility>

#include "platform/PathNoCase.h"
#include "platform/ProgramSettings.h"

namespace tavra::viewer {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// The prefix must be given in lower case, since only the text's characters are lowered before
// comparing.
bool StartsNoCase(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// A setting split into its scheme (the service's own unless the value names
// one) and the rest, or nothing when the rest holds a character that has no
// place in a host, a port or a plain path, or is empty.
struct TServerParts {
  std::string Scheme;
  std::string Rest;
};
std::optional<TServerParts> SplitServer(std::string_view value, std::string_view scheme, bool pathAllowed) {
  TServerParts parts{std::string(scheme), {}};
  if (StartsNoCase(value, kHttps)) {
    parts.Scheme = kHttps;
    value.remove_prefix(kHttps.size());
  } else if (StartsNoCase(value, kHttp)) {
    parts.Scheme = kHttp;
    value.remove_prefix(kHttp.size());
  }
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  // host[:port] then, where allowed, a path of plain names.
  const std::size_t slash = value.find('/');
  if (slash != std::string_view::npos && (!pathAllowed || slash == 0 || value.find("//") != std::string_view::npos))
    return std::nullopt;
  const std::string_view host = value.substr(0, slash);
  // The colon is sought in the host part alone, so one inside the path is refused as an ordinary
  // bad character. Without a colon this is npos, and no index counts as part of a port.
  const std::size_t colon = host.find(':');
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto u = static_cast<unsigned char>(value[i]);
    const bool name = std::isalnum(u) != 0 || u == '.' || u == '-' || u == '_';
    const bool port = i > colon && i < host.size() && std::isdigit(u) != 0;
    const bool separator = (i == colon) || (i >= host.size() && u == '/');
    if (!name && !port && !separator) return std::nullopt;
    // Letters, dots and dashes pass the name test above, so "host:80a" would get through without
    // this second check.
    if (i > colon && i < host.size() && !port) return std::nullopt;  // a port is digits only
  }
  parts.Rest = value;
  return parts;
}

std::string Base(const std::string& setting, std::string_view scheme) {
  const auto parts = SplitServer(setting, scheme, true);
  return parts ? parts->Scheme + parts->Rest : std::string();
}

// The walk of the tile's quarters from the top level down, one character per level.
std::string QuarterWalk(std::int32_t column, std::int32_t row, std::uint8_t zoom, const char* letters) {
  // Halves the grid at each level and keeps the remainder within the chosen quarter. Column 5, row
  // 3 at zoom 3 picks quarters 1, 2, 3: "123" with digits, "rts" with "qrts". Column and row are
  // expected in 0 to 2^zoom - 1.
  std::string key;
  key.reserve(zoom);
  // 64 bits keep the shift from overflowing at zoom 31 and above, where a 32-bit int would.
  std::int64_t half = std::int64_t{1} << zoom;
  std::int64_t x = column, y = row;
  for (int level = 0; level < zoom; ++level) {
    half /= 2;
    const bool east = x >= half, south = y >= half;
    key += letters[(south ? 2 : 0) + (east ? 1 : 0)];
    if (east) x -= half;
    if (south) y -= half;
  }
  return key;
}

}  // namespace

TImageryServers ReadImageryServers(const std::filesystem::path& programRoot) {
  TImageryServers servers;
  // A missing setting and an empty one both become an empty string, which SplitServer refuses.
  auto read = [&](std::string_view key) { return platform::ReadProgramSetting(programRoot, key).value_or(""); };
  servers.Osm = read(kImageryOsmKey);
  servers.Google = read(kImageryGoogleKey);
  servers.MsveSuffix = read(kImageryMsveSuffixKey);
  // A value that makes no accepted address turns its source off.
  if (UrlTileSat(0, 0, kMinSatZoom, MapSat::SRC_OSM, servers).Url.empty()) servers.Osm.clear();
  // Each probe depends only on its own source's setting, so clearing one leaves the others
  // untouched.
  if (UrlTileSat(0, 0, kMinSatZoom, MapSat::SRC_GOOGLE, servers).Url.empty()) servers.Google.clear();
  if (UrlTileSat(0, 0, kMinSatZoom, MapSat::SRC_MSVE_A, servers).Url.empty()) servers.MsveSuffix.clear();
  return servers;
}

bool IsServedSource(MapSat source) noexcept {
  return source == MapSat::SRC_OSM || source == MapSat::SRC_GOOGLE || source == MapSat::SRC_MSVE_A;
}

std::string SrcSatFolder(MapSat source) {
  const auto ordinal = static_cast<std::size_t>(source);
  // The bound check covers enum values beyond the folder table, which yield an empty name.
  return ordinal < kSrcSatFolders.size() ? kSrcSatFolders[ordinal] : "";
}

std::string SatQrstKey(std::int32_t column, std::int32_t row, std::uint8_t zoom) {
  std::string key(1, 't');
  key += QuarterWalk(column, row, zoom, "qrts");
  return key;
}

std::string SatQuadKey(std::int32_t column, std::int32_t row, std::uint8_t zoom) {
  return QuarterWalk(column, row, zoom, "0123");
}

// Name is filled for every served source even when Url stays empty, so a tile can still be named
// with its server off. Other sources return both empty.
TUrlTileSat UrlTileSat(std::int32_t column, std::int32_t row, std::uint8_t zoom, MapSat source,
                       const TImageryServers& servers) {
  TUrlTileSat tile;
  const std::string z = std::to_string(zoom), x = std::to_string(column), y = std::to_string(row);
  switch (source) {
    case MapSat::SRC_OSM: {
      tile.Name = SatQrstKey(column, row, zoom);
      const std::string base = Base(servers.Osm, kHttps);
      if (!base.empty()) tile.Url = base + "/" + z + "/" + x + "/" + y + ".png";
      break;
    }
    case MapSat::SRC_GOOGLE: {
      tile.Name = SatQrstKey(column, row, zoom);
      const std::string base = Base(servers.Google, kHttp);
      if (!base.empty()) tile.Url = base + "/vt/lyrs=s&x=" + x + "&y=" + y + "&z=" + z;
      break;
    }
    case MapSat::SRC_MSVE_A: {
      const std::string quad = SatQuadKey(column, row, zoom);
      tile.Name = "a" + quad;
      // No path is accepted here because the setting is glued straight after the server letter and
      // digit.
      const auto parts = SplitServer(servers.MsveSuffix, kHttp, false);
      // The server digit is the quadkey's second-to-last digit.
      if (parts && quad.size() >= 2) {
        // For quad key "123" this gives scheme, "a2", the setting's rest, then
        // "/tiles/a123.jpeg?g=50".
        std::string url = parts->Scheme;
        url += 'a';
        url += quad[quad.size() - 2];
        url += parts->Rest;
        url += "/tiles/a";
        url += quad;
        url += ".jpeg?g=50";
        tile.Url = std::move(url);
      }
      break;
    }
    default:
      break;
  }
  // The finished address must pass the platform's own test too, and ReadImageryServers relies on
  // this when it probes a setting.
  if (!tile.Url.empty() && !platform::IsAcceptedUrl(tile.Url)) tile.Url.clear();
  return tile;
}

std::filesystem::path SatCacheFile(const std::filesystem::path& cacheFolder, MapSat source, std::uint8_t zoom,
                                   const std::string& name) {
  // Only the folders go through the case-insensitive lookup; the name is joined afterwards exactly
  // as given.
  return platform::ResolveNoCase(cacheFolder, "ImageSat/" + SrcSatFolder(source) + "/" + std::to_string(zoom)) / name;
}

}  // namespace tavra::viewer
