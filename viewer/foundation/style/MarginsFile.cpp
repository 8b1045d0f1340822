/*
 * Converts the eight margin tables to and from their text form and moves that text to and from a
 * file. One list, kTables, drives both directions, so writer and reader agree on the order of the
 * tables. LoadMarges and SaveMarges only add the file access around DecodeMargins and
 * EncodeMargins.
 */
#include "viewer/foundation/style/MarginsFile.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/PosixFile.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

struct TableField {
  TMarginTable TMarginTables::*table;
  const char* name;
};

// The order here is the file format: the reader goes by position and uses a name only in its
// messages, so swapping two rows would exchange their tables in existing files.
constexpr std::array<TableField, kMarginTableCount> kTables{{
    {&TMarginTables::MargeRefSpherical, "MargeRefSpherical"},
    {&TMarginTables::MargeTextSpherical, "MargeTextSpherical"},
    {&TMarginTables::MargeTextPlaceSpherical, "MargeTextPlaceSpherical"},
    {&TMarginTables::MargeIconSpherical, "MargeIconSpherical"},
    {&TMarginTables::MargeRefMercator, "MargeRefMercator"},
    {&TMarginTables::MargeTextMercator, "MargeTextMercator"},
    {&TMarginTables::MargeTextPlaceMercator, "MargeTextPlaceMercator"},
    {&TMarginTables::MargeIconMercator, "MargeIconMercator"},
}};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

TMarginTable& MarginTableOf(TMarginTables& tables, TMarginKind kind, bool globe) noexcept {
  switch (kind) {
    case TMarginKind::Ref:
      return globe ? tables.MargeRefSpherical : tables.MargeRefMercator;
    case TMarginKind::Text:
      return globe ? tables.MargeTextSpherical : tables.MargeTextMercator;
    case TMarginKind::Place:
      return globe ? tables.MargeTextPlaceSpherical : tables.MargeTextPlaceMercator;
    case TMarginKind::Icon:
      break;
  }
  return globe ? tables.MargeIconSpherical : tables.MargeIconMercator;
}

// The cast is harmless to a const object, because the other overload only selects a member and
// writes nothing.
const TMarginTable& MarginTableOf(const TMarginTables& tables, TMarginKind kind, bool globe) noexcept {
  return MarginTableOf(const_cast<TMarginTables&>(tables), kind, globe);
}

std::string EncodeMargins(const TMarginTables& tables) {
  std::string text;
  for (const TableField& field : kTables) {
    for (const std::uint8_t value : tables.*field.table) text += std::to_string(value) + ' ';
    text += field.name;
    text += "\r\n";
  }
  return text;
}

void DecodeMargins(std::string_view text, std::string_view source, TMarginTables& tables) {
  // Values go into a copy that replaces the caller's tables after the eighth line, so a failure
  // halfway leaves them whole.
  TMarginTables read = tables;
  std::size_t at = 0;
  std::size_t line = 1;
  const auto fail = [&](const std::string& what) {
    throw ETavraException("margins file " + std::string(source) + ", line " + std::to_string(line) + ": " + what);
  };
  for (const TableField& field : kTables) {
    for (std::size_t zoom = 0; zoom < kMarginZooms; ++zoom) {
      // Line ends count as blanks here, so the 18 values of a table may run over several lines.
      for (; at < text.size() && IsSpace(text[at]); ++at)
        if (text[at] == '\n') ++line;
      if (at == text.size()) fail(std::string("the file ends before the values of ") + field.name);
      std::int32_t value = 0;
      const char* first = text.data() + at;
      const char* last = text.data() + text.size();
      // A plus sign may stand before the digits, as a minus sign may.
      if (*first == '+' && last - first > 1 && first[1] >= '0' && first[1] <= '9') ++first;
      // The number must end at a blank or at the end of the text: "12x" is refused, as is a value
      // beyond 32 bits. What passes is cut to a byte, so 300 is stored as 44 and -1 as 255.
      const auto [end, error] = std::from_chars(first, last, value);
      if (error != std::errc() || (end != last && !IsSpace(*end)))
        fail("value " + std::to_string(zoom + 1) + " of " + field.name + " is not an integer");
      (read.*field.table)[zoom] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
      at = static_cast<std::size_t>(end - text.data());
    }
    // The rest of the line (the table's name) is dropped.
    while (at < text.size() && text[at] != '\n') ++at;
    if (at < text.size()) ++at, ++line;
  }
  tables = read;
}

void SaveMarges(const std::filesystem::path& file, const TMarginTables& tables) {
  const std::string text = EncodeMargins(tables);
  platform::WriteFileReplacing(file, text.data(), text.size(), "margins file");
}

bool LoadMarges(const std::filesystem::path& file, TMarginTables& tables) {
  // With the error code, a path that cannot be examined counts as a missing file instead of
  // raising.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return false;
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "margins file");
  DecodeMargins(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string(), tables);
  return true;
}

}  // namespace tavra::viewer
