/*
 * Turns one TAB-separated row into a FeatureTableRow, or into a message that names the table, line
 * and column. ParseFeatureTableRow hands the row to a RowReader, which splits it once and then
 * serves columns by number. The first column that fails ends the parse, so the message describes
 * the leftmost bad one. Texts are not copied: the result views the caller's row, which must
 * outlive it.
 */
#include "UnitCommune/FeatureTable.h"

#include <charconv>
#include <limits>
#include <vector>

namespace tavra::pbf {

namespace {

class RowReader {
 public:
  RowReader(std::string_view row, std::string_view where, std::size_t line, std::string& problem)
      : columns_(SplitTabColumns(row)), where_(where), line_(line), problem_(problem) {}

  std::size_t Count() const noexcept { return columns_.size(); }
  // Column `column` (from 1), empty when the row is shorter.
  std::string_view Text(std::size_t column) const noexcept {
    // Columns start at 1; a 0 would pass this test and index far outside the vector.
    return column <= columns_.size() ? columns_[column - 1] : std::string_view{};
  }

  bool Integer(std::size_t column, const char* name, std::int64_t low, std::int64_t high, std::int64_t& value) {
    const std::string_view text = Text(column);
    const std::string_view t = TrimmedColumn(text);
    // from_chars skips no blanks and takes no plus sign, hence the trimming; "+5" is refused, and
    // "12x" stops at the x, short of the end.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || error == std::errc::invalid_argument || end != t.data() + t.size()) {
      return Fail(column, name, "is not an integer (\"" + std::string(text) + "\")");
    }
    // Digits too long for 64 bits still move `end` past the last one, so they arrive here with
    // `value` not set by the parse; the error is therefore tested before the range.
    if (error == std::errc::result_out_of_range || value < low || value > high) {
      return Fail(column, name,
                  "value " + std::string(t) + " is out of range " + std::to_string(low) + ".." + std::to_string(high));
    }
    return true;
  }

  bool Int32(std::size_t column, const char* name, std::int32_t& out) {
    std::int64_t value = 0;
    if (!Integer(column, name, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                 value)) {
      return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
  }

  // Reading through 64 bits lets -1 and 65536 be refused before the cast; 65535 passes and equals
  // kNoFeature.
  bool Word(std::size_t column, const char* name, std::uint16_t& out) {
    std::int64_t value = 0;
    if (!Integer(column, name, 0, std::numeric_limits<std::uint16_t>::max(), value)) return false;
    out = static_cast<std::uint16_t>(value);
    return true;
  }

  bool Fail(std::size_t column, const char* name, const std::string& what) {
    problem_ = Prefix() + ": column " + std::to_string(column) + " (" + name + ") " + what;
    return false;
  }

  std::string Prefix() const { return "feature table " + std::string(where_) + ", line " + std::to_string(line_); }

 private:
  std::vector<std::string_view> columns_;
  std::string_view where_;
  std::size_t line_;
  std::string& problem_;
};

}  // namespace

std::vector<std::string_view> SplitTabColumns(std::string_view row) {
  std::vector<std::string_view> columns;
  for (;;) {
    const std::size_t tab = row.find('\t');
    // Pushed before the npos test so that the last piece counts too: "a", TAB, TAB gives "a" and
    // two empty columns.
    columns.push_back(row.substr(0, tab));
    if (tab == std::string_view::npos) return columns;
    row.remove_prefix(tab + 1);
  }
}

std::string_view TrimmedColumn(std::string_view text) noexcept {
  // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
  // and be trimmed as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<FeatureTableRow> ParseFeatureTableRow(std::string_view row, std::string_view where, std::size_t line,
                                                    std::string& problem) {
  RowReader reader(row, where, line, problem);
  if (reader.Count() < kFeatureTableMinColumns) {
    problem = reader.Prefix() + ": " + std::to_string(reader.Count()) + " columns where at least " +
              std::to_string(kFeatureTableMinColumns) + " are needed";
    return std::nullopt;
  }
  FeatureTableRow result;
  if (!reader.Int32(1, "Num", result.Num) || !reader.Int32(2, "level", result.level)) return std::nullopt;
  result.NoeudText = reader.Text(3);
  result.KV = reader.Text(4);
  result.CheckList = reader.Text(5);
  // The test is on the untrimmed text: a lone blank in column 6 makes this a feature row, which
  // Word then refuses.
  if (reader.Text(kFeatureTableNumbersColumn).empty()) return result;

  result.HasNumbers = true;
  const std::size_t n = kFeatureTableNumbersColumn;
  if (!reader.Word(n, "N", result.N) || !reader.Word(n + 1, "L", result.L) || !reader.Word(n + 2, "A", result.A)) {
    return std::nullopt;
  }
  result.Area = reader.Text(kFeatureTableAreaColumn);
  // A row of 9 columns keeps kNoFeature as its zooms, but once column 10 exists, even empty,
  // columns 10 to 12 must all hold numbers.
  if (reader.Count() >= kFeatureTableZoomColumn) {
    const std::size_t z = kFeatureTableZoomColumn;
    if (!reader.Word(z, "ZoomN", result.ZoomN) || !reader.Word(z + 1, "ZoomL", result.ZoomL) ||
        !reader.Word(z + 2, "ZoomA", result.ZoomA)) {
      return std::nullopt;
    }
  }
  return result;
}

}  // namespace tavra::pbf
