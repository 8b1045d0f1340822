// The label collision margins of a style folder ("ParamsMarges.txt"): eight
// tables of one byte per zoom 3 to 20, four for the globe and four for the flat
// projections, one text line per table (18 values, then the table's name).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tavra::viewer {

inline constexpr const char* kMarginsFileName = "ParamsMarges.txt";
inline constexpr std::size_t kMarginZooms = 18;  // zooms 3 to 20
inline constexpr std::size_t kMarginTableCount = 8;

using TMarginTable = std::array<std::uint8_t, kMarginZooms>;

// The tables in file order.
struct TMarginTables {
  TMarginTable MargeRefSpherical{};
  TMarginTable MargeTextSpherical{};
  TMarginTable MargeTextPlaceSpherical{};
  TMarginTable MargeIconSpherical{};
  TMarginTable MargeRefMercator{};
  TMarginTable MargeTextMercator{};
  TMarginTable MargeTextPlaceMercator{};
  TMarginTable MargeIconMercator{};

  bool operator==(const TMarginTables&) const = default;
};

// The four kinds of label a margin applies to.
enum class TMarginKind { Ref, Text, Place, Icon };

// The table of a kind of label for the globe (`globe`) or the flat projections.
TMarginTable& MarginTableOf(TMarginTables& tables, TMarginKind kind, bool globe) noexcept;
const TMarginTable& MarginTableOf(const TMarginTables& tables, TMarginKind kind, bool globe) noexcept;

// The file's text: CR LF lines, each value followed by one blank, the name last.
std::string EncodeMargins(const TMarginTables& tables);
// Reads the eight lines of `text`: per line 18 integers (blanks and line ends
// skipped before each), each stored as its low 8 bits, the rest of the line
// dropped; lines after the eighth are ignored. A field that is not an integer
// or a text of fewer than eight lines raises ETavraException naming `source`
// and the line, and `tables` keeps its values.
void DecodeMargins(std::string_view text, std::string_view source, TMarginTables& tables);

// Writes the tables to `file` (through a temporary name).
void SaveMarges(const std::filesystem::path& file, const TMarginTables& tables);
// False, with the tables unchanged, when the file does not exist; otherwise
// reads it into the tables and returns true (a malformed file raises).
bool LoadMarges(const std::filesystem::path& file, TMarginTables& tables);

}  // namespace tavra::viewer
