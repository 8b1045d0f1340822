// The program's settings file below the program root, shared by the
// programs: lines of key=value; blank lines and lines starting with '#' are
// skipped, line ends may be CR LF.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavra::platform {

inline constexpr const char* kProgramSettingsFile = "StartData/Settings.txt";
// The tile-data server's base address (http or https).
inline constexpr std::string_view kTileDataServerKey = "TileDataServer";
// The place-search service, the OpenStreetMap API and the OpenStreetMap web
// site (base addresses, http or https); each is off while empty.
inline constexpr std::string_view kNominatimServerKey = "NominatimServer";
inline constexpr std::string_view kOsmApiServerKey = "OsmApiServer";
inline constexpr std::string_view kOsmWebSiteKey = "OsmWebSite";
// The port of the OSM editor's remote control on the loopback address.
inline constexpr std::string_view kJosmRemoteControlPortKey = "JosmRemoteControlPort";

// The value of `key` in the settings file of `programRoot` (the last line
// naming it wins); nothing when the file or the key is absent.
std::optional<std::string> ReadProgramSetting(const std::filesystem::path& programRoot, std::string_view key);

// The tile-data server of the settings file when it is an accepted http(s)
// address; empty otherwise (tiles are then not downloaded).
std::string ReadTileDataServer(const std::filesystem::path& programRoot);

// The server address of `key` when it is an accepted http(s) address,
// without trailing slashes; empty otherwise (the service is then off).
std::string ReadServerSetting(const std::filesystem::path& programRoot, std::string_view key);

}  // namespace tavra::platform
