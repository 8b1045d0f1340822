/*
 * Produces the texts and lists that small dialogs display, from plain values, a folder listing or
 * a tile's counters. The functions keep no state between calls. Case is changed for ASCII letters
 * alone, without the locale, so the bytes of other UTF-8 characters pass through unchanged. Bad
 * input mostly shows up as a placeholder, a shorter list or an empty value instead of an
 * exception.
 */
#include "viewer/tools/dialogs/SmallDialogs.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "UnitCommune/QrstKey.h"
#include "viewer/foundation/style/LabelLanguages.h"
#include "viewer/foundation/tiles/MapTileOSM.h"

namespace fs = std::filesystem;

namespace tavra::viewer {

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string LanguageCode(int index) {
  // Negative indexes and those past the table's end get the same placeholder as entry 0, so the
  // lookup below stays within the table.
  if (index <= 0 || index >= kLangPaysCount) return "XX";
  std::string code(std::string_view(LangPays[static_cast<std::size_t>(index)].Pays).substr(0, 2));
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return code;
}

}  // namespace

std::string LanguageButtonCaption(int first, int second) {
  std::string caption = LanguageCode(first);
  caption.push_back('-');
  caption.append(LanguageCode(second));
  return caption;
}

std::vector<std::string> ConfigNames(const fs::path& configFolder, bool saving) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an empty list, and an error midway
  // ends the loop with the names found so far.
  for (fs::directory_iterator it(configFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The length test keeps the subtraction from wrapping below zero and also drops an entry named
    // just ".cfg", whose name would be empty.
    if (file.size() <= 4 || Lower(file.substr(file.size() - 4)) != ".cfg") continue;
    const std::string name = file.substr(0, file.size() - 4);
    const std::string lower = Lower(name);
    if (lower == "default" || (saving && lower == "restore")) continue;
    names.push_back(name);
  }
  // The order is by byte value, so capitals come before small letters: "Zoo" stands ahead of
  // "alps".
  std::sort(names.begin(), names.end());
  return names;
}

bool ConfigNameChar(char32_t c) noexcept {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_';
}

std::string KiloText(std::uint64_t bytes) {
  // Rounding to whole tenths first lets a carry reach the integer part: 2047 bytes are 19.99
  // tenths, become 20 and print as "2". In the default rounding mode a half goes to the even
  // tenth, so 1280 bytes (12.5) give "1.2".
  const auto tenths = static_cast<std::uint64_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0 * 10.0));
  std::string text = tenths >= 10 ? std::to_string(tenths / 10) : std::string();
  if (tenths % 10 != 0) {
    text.push_back('.');
    text.push_back(static_cast<char>('0' + tenths % 10));
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> TileInfoRows(const MapTileOSM& tile, std::int32_t area) {
  std::vector<std::pair<std::string, std::string>> rows;
  const std::string& key = tile.NomQRST;
  std::string file = key;
  file.append(".pbf");
  rows.emplace_back("Tile: ", std::move(file));
  rows.emplace_back("QRST:", key);
  std::string z6;
  // The first seven characters of the key name the tile's zoom 6 ancestor; a shorter key leaves
  // the value empty, but the row is still added.
  if (key.size() >= 7) {
    try {
      const pbf::TileXYZ t = pbf::QRSTToTile(std::string_view(key).substr(0, 7));
      z6 = std::to_string(t.Column);
      z6.push_back(' ');
      z6.append(std::to_string(t.Row));
    } catch (const std::exception&) {
      z6.clear();  // not a key: the row stays empty
    }
  }
  rows.emplace_back("Tile Z6:", z6);
  // Sizes up to 51 bytes round to zero tenths, so the value is then just " Ko".
  std::string size = KiloText(tile.PbfSize);
  size.append(" Ko");
  rows.emplace_back("Pbf Size:", std::move(size));
  rows.emplace_back("NbNode:", std::to_string(tile.NbNode));
  rows.emplace_back("NbWay:", std::to_string(tile.NbWay));
  rows.emplace_back("NbRel:", std::to_string(tile.NbRel));
  rows.emplace_back("TotEntities:",
                    std::to_string(std::uint64_t{tile.NbNode} + std::uint64_t{tile.NbWay} + std::uint64_t{tile.NbRel}));
  rows.emplace_back("NbNodeWay: ", std::to_string(tile.NbNodeWay));
  rows.emplace_back("NbBlock: ", std::to_string(tile.NbPrimitiveBlock));
  if (area != 0) rows.emplace_back("Area: ", std::to_string(area));
  return rows;
}

}  // namespace tavra::viewer
