// The page that shows an exported tile pyramid with Leaflet 1.6.0: 25 lines
// ended by CR LF, UTF-8. The stylesheet and the script are the copies beside
// the page (named relatively, so that the page works offline and wherever the
// export folder is moved), which the export takes from the program root's
// StartData/Leaflet folder (set-up puts the pinned package's files there).
// Only when the user names a folder URL in the setting LeafletBaseUrl are
// they loaded from there, each checked by the browser against its sha512
// digest. The tiles come from a base URL: the export folder's file URL for a
// page opened from the disk, or an http folder that serves the export.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavra::viewer {

// Leaflet's files the page needs, relative to the package's dist folder: the
// stylesheet, the script and the stylesheet's images.
inline constexpr std::array<std::string_view, 7> kLeafletFiles = {"leaflet.css",
                                                                  "leaflet.js",
                                                                  "images/layers.png",
                                                                  "images/layers-2x.png",
                                                                  "images/marker-icon.png",
                                                                  "images/marker-icon-2x.png",
                                                                  "images/marker-shadow.png"};
// Below the program root, where set-up puts those files.
inline constexpr std::string_view kLeafletFolder = "StartData/Leaflet";
// The sha512 digests of Leaflet 1.6.0's dist/leaflet.css and dist/leaflet.js.
inline constexpr std::string_view kLeafletCssIntegrity =
    "sha512-xwE/Az9zrjBIphAcBb3F6JVqxf46+CDLwfLMHloNu6KEQCAWi6HcDUbeOfBIptF7tcCzusKFjFw2yuvEpDL9wQ==";
inline constexpr std::string_view kLeafletJsIntegrity =
    "sha512-gZwIG9x3wUXg2hdXF6+rVkLF/0Vi9U8D2Ntg4Ga5I5BZpVkVxlJWbSQtXPSiUTtC0TjtGOmxa1AJPuV0CPthew==";

struct TLeafletPage {
  // The folder URL holding leaflet.css and leaflet.js (a "/" is put between
  // when it lacks one), loaded with their digests checked; empty: the copies
  // beside the page.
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
// http(s) address; else empty (the copies beside the page).
std::string ReadLeafletBaseUrl(const std::filesystem::path& programRoot);
// The program root's folder of Leaflet's files (matched without regard to case).
std::filesystem::path LeafletFilesFolder(const std::filesystem::path& programRoot);
// Copies kLeafletFiles from `from` (a dist folder) into `folder`, each under
// a temporary name then renamed; raises platform::FileError naming the first
// file missing from `from` or not written.
void CopyLeafletFiles(const std::filesystem::path& from, const std::filesystem::path& folder);
// The first of kLeafletFiles that is not a regular file in `from`, as a
// path; empty when every one is there.
std::filesystem::path MissingLeafletFile(const std::filesystem::path& from);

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
