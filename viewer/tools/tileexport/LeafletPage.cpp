/*
 * Builds the text of a web page that shows a tile pyramid with Leaflet, writes it, and copies
 * Leaflet's own files to where the page looks for them. LeafletPageText passes each address
 * through the escaping of the place it lands in: AttributeText for the stylesheet and the script,
 * JavaScriptQuoted for the tile address inside the script. An empty Leaflet base URL, which
 * ReadLeafletBaseUrl also returns for an absent or refused setting, selects the local copies that
 * CopyLeafletFiles provides. The functions share no state.
 */
#include "viewer/tools/tileexport/LeafletPage.h"

#include <array>
#include <charconv>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "platform/ProgramSettings.h"

namespace tavra::viewer {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The text inside a double-quoted HTML attribute.
std::string AttributeText(std::string_view text) {
  // Each character of the input is replaced once, so the ampersand of an entity just written is
  // not escaped again.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string ReadLeafletBaseUrl(const std::filesystem::path& programRoot) {
  const std::optional<std::string> url = platform::ReadProgramSetting(programRoot, kLeafletBaseUrlKey);
  return url && platform::IsAcceptedUrl(*url) ? *url : std::string();
}

std::filesystem::path LeafletFilesFolder(const std::filesystem::path& programRoot) {
  return platform::ResolveNoCase(programRoot, std::string(kLeafletFolder));
}

void CopyLeafletFiles(const std::filesystem::path& from, const std::filesystem::path& folder) {
  for (const std::string_view name : kLeafletFiles) {
    const std::filesystem::path source = from / name;
    // Read whole before its target is touched. When one is missing, the files of earlier rounds
    // stay in `folder`.
    const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(source, "Leaflet's file");
    const std::filesystem::path target = folder / name;
    std::error_code ec;
    // Needed for the names below images/. The error code is dropped because a folder that could
    // not be made shows as a failed write just after.
    std::filesystem::create_directories(target.parent_path(), ec);
    platform::WriteFileReplacing(target, bytes.data(), bytes.size(), "Leaflet's file");
  }
}

std::filesystem::path MissingLeafletFile(const std::filesystem::path& from) {
  for (const std::string_view name : kLeafletFiles) {
    std::error_code ec;
    const std::filesystem::path file = from / name;
    // With the error code form, a path that cannot be examined counts as missing instead of
    // throwing.
    if (!std::filesystem::is_regular_file(file, ec)) return file;
  }
  return {};
}

std::string FileUrl(const std::filesystem::path& path) {
  const std::string text = std::filesystem::absolute(path).generic_string();
  std::string url = "file://";
  // A path such as /a/b brings the third slash itself; one that begins with a drive letter gets it
  // here.
  if (text.empty() || text.front() != '/') url += '/';
  for (const char ch : text) {
    // Unsigned, so that a byte of 0x80 or more gives a table index from 8 to 15 and not a negative
    // one: the bytes C3 A9 become %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0x0F];
    }
  }
  return url;
}

std::string JavaScriptQuoted(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '\'' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
      // Two hex digits are enough, as c is at most 0x7F here. With "<" written as \x3C, no closing
      // script tag in the text can end the script element early.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line in older JavaScript.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Steps to the sequence's last byte, and the loop's own increment passes it. A sequence cut
      // short by the end of the text is copied as it stands.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool PlainFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes of 0x80 and above pass, so UTF-8 names are accepted; the limit of 255 counts their
    // bytes, not their characters.
    if (c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos) return false;
  }
  return true;
}

std::string TwoDecimals(long double value) {
  // to_chars ignores the locale, so the decimal sign stays a point, as the script needs. A value
  // too long for the buffer, such as 1e70, gives "0.00".
  std::array<char, 64> text{};
  const auto [end, ec] =
      std::to_chars(text.data(), text.data() + text.size(), static_cast<double>(value), std::chars_format::fixed, 2);
  return ec == std::errc{} ? std::string(text.data(), end) : std::string("0.00");
}

std::string LeafletPageText(const TLeafletPage& page) {
  // Copies beside the page need no digest: a file URL is loaded without the
  // cross-origin fetch a digest check asks for.
  const bool local = page.LeafletBaseUrl.empty();
  std::string base = page.LeafletBaseUrl;
  // `local` is tested first because back() must not be called on an empty string.
  if (!local && base.back() != '/') base += '/';
  const std::string checkCss =
      local ? std::string() : " integrity=\"" + std::string(kLeafletCssIntegrity) + "\" crossorigin=\"\"";
  const std::string checkJs =
      local ? std::string() : " integrity=\"" + std::string(kLeafletJsIntegrity) + "\" crossorigin=\"\"";
  // The script may stand after the page's end because its function runs on the body's load event,
  // when Leaflet and the map element exist. The opening zoom is the whole mean followed by ".5", a
  // step zoomSnap allows: 3 and 8 give 5.5.
  const std::vector<std::string> lines = {
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">",
      "<head>",
      "<title>Leaflet tiles mercator</title>",
      "<meta charset=\"utf-8\">",
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, shrink-to-fit=no\">",
      "<link rel=\"stylesheet\" href=\"" + AttributeText(base + "leaflet.css") + "\"" + checkCss + "/>",
      "<script src=\"" + AttributeText(base + "leaflet.js") + "\"" + checkJs + "></script>",
      "</head>",
      "<style>",
      "html, body { height: 100% ;padding: 0;margin: 0; overflow: hidden; overflow-y: hidden; overflow-x: hidden}",
      "</style>",
      "<body onload=\"initialize()\">",
      "<div id=\"map\" style=\"width:100%; height:100%\"></div>",
      "</body>",
      "</html>",
      "<script type=\"text/javascript\">",
      "function initialize() {",
      "var mapopts =  {zoomSnap: 0.5,'attributionControl': false};",
      "var osmUrl = '" + JavaScriptQuoted(page.TileBaseUrl + "/{z}/{x}/{y}.png") + "';",
      "var osm = L.tileLayer(osmUrl, {attribution: '\xC2\xA9 OpenStreetMap contributors',",
      "maxZoom:" + std::to_string(page.MaxZoom) + ",minZoom:" + std::to_string(page.MinZoom) + "});",
      "var map = L.map('map', mapopts).setView({lon: " + TwoDecimals(page.Lon) + ", lat: " + TwoDecimals(page.Lat) +
          "}, " + std::to_string((page.MinZoom + page.MaxZoom) / 2) + ".5);",
      "map.addLayer(osm);",
      "}",
      "</script>",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void WriteLeafletPage(const std::filesystem::path& file, const TLeafletPage& page) {
  const std::string text = LeafletPageText(page);
  platform::WriteFileReplacing(file, text.data(), text.size(), "Leaflet page");
}

}  // namespace tavra::viewer
