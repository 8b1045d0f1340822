// The page that shows an exported tile pyramid with Leaflet 1.6.0: 25 lines
// ended by CR LF, UTF-8. The stylesheet and the script come from the folder
// of the setting LeafletBaseUrl (by default the public CDN folder Leaflet's
// own site names for 1.6.0), each checked by the browser against its sha512
// digest. The tiles come from a base URL: the export folder's file URL for a
// page opened from the disk, or an http folder that serves the export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavra::viewer {

inline constexpr std::string_view kLeafletDefaultBaseUrl = "https://unpkg.com/leaflet@1.6.0/dist/";
// The sha512 digests of Leaflet 1.6.0's dist/leaflet.css and dist/leaflet.js.
inline constexpr std::string_view kLeafletCssIntegrity =
    "sha512-xwE/Az9zrjBIphAcBb3F6JVqxf46+CDLwfLMHloNu6KEQCAWi6HcDUbeOfBIptF7tcCzusKFjFw2yuvEpDL9wQ==";
inline constexpr std::string_view kLeafletJsIntegrity =
    "sha512-gZwIG9x3wUXg2hdXF6+rVkLF/0Vi9U8D2Ntg4Ga5I5BZpVkVxlJWbSQtXPSiUTtC0TjtGOmxa1AJPuV0CPthew==";

struct TLeafletPage {
  // The folder holding leaflet.css and leaflet.js (a "/" is put between when
  // it lacks one); empty: the default.
  std::string LeafletBaseUrl;
  // The URL of the folder holding <zoom>/<column>/<row>.png (no "/" at its end).
  std::string TileBaseUrl;
  std::int32_t MinZoom = 0;
  std::int32_t MaxZoom = 0;
  long double Lon = 0;  // the view centre, degrees
  long double Lat = 0;
};

// The setting naming the folder Leaflet's files are loaded from.
inline constexpr std::string_view kLeafletBaseUrlKey = "LeafletBaseUrl";
// The setting of the program root's settings file when it is an accepted
// http(s) address; else the default.
std::string ReadLeafletBaseUrl(const std::filesystem::path& programRoot);

// The page's text.
std::string LeafletPageText(const TLeafletPage& page);
// Writes the page under a temporary name, then renames it; raises
// platform::FileError naming the file.
void WriteLeafletPage(const std::filesystem::path& file, const TLeafletPage& page);

// "file://" + the absolute path with "/" separators, every byte but letters,
// digits, "-", ".", "_", "~" and "/" percent-encoded (a blank is "%20", "#"
// is "%23"). A relative path is made absolute first.
std::string FileUrl(const std::filesystem::path& path);
// The text as the body of a single-quoted JavaScript string inside a script
// element: backslash, quotes, control characters, "<" and the line and
// paragraph separators escaped.
std::string JavaScriptQuoted(std::string_view text);
// True for one plain folder name: not empty, not "." or "..", at most 255
// bytes, without "/", "\", control characters or any of : * ? " < > |.
bool PlainFolderName(std::string_view name);
// The value with exactly two decimals and a point ("6.60", "-0.25").
std::string TwoDecimals(long double value);

}  // namespace tavra::viewer
