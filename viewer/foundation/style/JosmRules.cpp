/*
 * Joins usage counts from text files to the feature table and builds each feature's hint text from
 * them; it also sorts and searches the Josm tables by number. The ReadNEW functions pass their
 * column choice to ApplyCounts, which reads a file through ReadCountFile and fills the matching
 * entries. BuildFeatureHints then sums the counts up the tree, so it must run after the counts are
 * loaded and while the table is still in tree order, not sorted by KV. Searches need a table
 * sorted by Idx beforehand.
 */
#include "viewer/foundation/style/JosmRules.h"

#include <charconv>
#include <clocale>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "UnitCommune/FeatureTable.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

TabTFeatureBase FeatureBaseTable;

namespace {

// The sort of every table of this unit: pivot the middle element, i up while
// below it, j down while above it, swap whole entries; equal keys do not keep
// their order. The larger side is looped over so the depth stays logarithmic.
template <typename T, typename Key>
void QuickSort(std::vector<T>& a, Key key) {
  if (a.size() < 2) return;
  std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> pending{{0, static_cast<std::ptrdiff_t>(a.size()) - 1}};
  while (!pending.empty()) {
    auto [lo, hi] = pending.back();
    pending.pop_back();
    while (lo < hi) {
      // This is a copy even when key returns a reference; a reference would change its value as
      // soon as the swaps move that element.
      const auto pivot = key(a[static_cast<std::size_t>((lo + hi) / 2)]);
      std::ptrdiff_t i = lo, j = hi;
      do {
        while (key(a[static_cast<std::size_t>(i)]) < pivot) ++i;
        while (pivot < key(a[static_cast<std::size_t>(j)])) --j;
        // Equality counts too: when both meet on one element it is swapped with itself and both
        // step past it, which ends the loop.
        if (i <= j) {
          std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      // The larger part is put aside and the smaller one goes on at once, so the range in work at
      // least halves with each entry added and pending stays about log2(n) long.
      if (j - lo < hi - i) {
        if (i < hi) pending.emplace_back(i, hi);
        hi = j;
      } else {
        if (lo < j) pending.emplace_back(lo, j);
        lo = i;
      }
    }
  }
}

// UTF-8 to UTF-16 code units for ordering; a byte that is not valid UTF-8 counts as U+FFFD.
std::u16string Utf16Key(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Stays 0 for a byte that cannot start a sequence, which makes the check below fail.
    std::size_t n = 0;
    char32_t cp = 0xFFFD;
    if (b < 0x80) {
      n = 1;
      cp = b;
    } else if ((b >> 5) == 0x6) {
      n = 2;
      cp = b & 0x1F;
    } else if ((b >> 4) == 0xE) {
      n = 3;
      cp = b & 0x0F;
    } else if ((b >> 3) == 0x1E) {
      n = 4;
      cp = b & 0x07;
    }
    // A sequence cut off by the end of the text fails here, before any byte behind it is read.
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c >> 6) == 0x2;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only one byte is skipped after an error, so a valid character right behind a bad byte is
    // still decoded.
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      cp = 0xFFFD;
      n = 1;
    }
    if (cp >= 0x10000) {
      // U+1F600 minus 0x10000 is 0xF600, giving D83D and DE00. Such characters therefore sort
      // before U+E000 to U+FFFF, unlike in byte order.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string_view TrimBlanks(std::string_view s) noexcept {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

template <typename T>
bool ParseInt(std::string_view field, T& value) {
  field = TrimBlanks(field);
  // from_chars does not accept a leading plus sign.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be used up: "12a" is refused, although value already holds 12 by then.
  // Numbers out of range for T are refused as well.
  return ec == std::errc() && end == field.data() + field.size() && !field.empty();
}

std::string Where(const std::filesystem::path& file, std::size_t line) {
  return "count file " + file.string() + " line " + std::to_string(line);
}

// The columns of one count file and what they fill.
struct CountColumn {
  // Counted from 0 and below the minColumns of the same call, because ApplyCounts indexes the
  // fields without a further check.
  std::size_t column;
  std::uint32_t TFeatureBase::*field;
};

// The column of a count line that holds the row's key=value rule.
constexpr std::size_t kCountKVColumn = 3;

// Each line goes to the table entry of its own Num, and only when that entry
// has the line's key=value rule: a count file written from another catalogue
// (rows added, removed or renumbered) never labels the wrong features.
void ApplyCounts(TabTFeatureBase& table, const std::filesystem::path& file, std::size_t minColumns,
                 std::size_t presenceColumn, std::initializer_list<CountColumn> columns) {
  TabFeatureBasePrem lines;
  ReadCountFile(lines, file);
  std::unordered_map<std::int32_t, std::size_t> byNum;
  byNum.reserve(table.size());
  // emplace keeps the first entry when a Num occurs twice. The map holds positions, so the table
  // must not be reordered while it is in use.
  for (std::size_t i = 0; i < table.size(); ++i) byNum.emplace(table[i].Num, i);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::vector<std::string_view> fields = pbf::SplitTabColumns(lines[k].S);
    // Lines that are too short or have an empty presence column are skipped, and the entry keeps
    // the counts it had.
    if (fields[0] == kCountFileEndMark || fields.size() < minColumns || fields[presenceColumn].empty()) continue;
    const auto entry = byNum.find(lines[k].Num);
    if (entry == byNum.end()) continue;
    TFeatureBase& target = table[entry->second];
    if (fields[kCountKVColumn] != target.KV) continue;
    for (const CountColumn& c : columns) {
      std::uint32_t value = 0;
      // The lines were sorted by Num on reading, so k + 1 is a position in that order and not in
      // the file. Entries filled before the exception keep their new counts.
      if (!ParseInt(fields[c.column], value))
        throw ETavraException(Where(file, k + 1) + " (sorted): column " + std::to_string(c.column) + " \"" +
                              std::string(fields[c.column]) + "\" is not a count");
      target.*c.field = value;
    }
  }
}

}  // namespace

SetOfTypeKVSpecial KVSpecialFromByte(std::uint8_t b) noexcept {
  return SetOfTypeKVSpecial{b};
}

// Binary search; the table must be in ascending order of Idx. On a miss index is the last position
// probed, not an insertion point: with 10, 20, 30 and key 25 it ends at 2. For an empty table it
// is 0.
bool SearchJosmIdx(const TabJosm& table, std::uint16_t key, std::size_t& index) noexcept {
  index = 0;
  // Signed, because hi becomes -1 when the key is below the first entry or the table is empty.
  std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(table.size()) - 1;
  while (lo <= hi) {
    const std::ptrdiff_t mid = (lo + hi) / 2;
    index = static_cast<std::size_t>(mid);
    const std::uint16_t v = table[static_cast<std::size_t>(mid)].Idx;
    if (v == key) return true;
    if (v < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

void SortJosmByIdx(TabJosm& table) {
  QuickSort(table, [](const TJosm& j) { return j.Idx; });
}

// The pointer refers into the given table and is lost when that table is reallocated; sorting may
// put another entry behind it.
const TJosm* CoastLineEntry(const TabJosm& sortedLines) noexcept {
  std::size_t i = 0;
  return SearchJosmIdx(sortedLines, kCoastLineFeature, i) ? &sortedLines[i] : nullptr;
}

TFeatureBase FeatureBaseFromRow(const TFeatureBase1& row) {
  TFeatureBase f;
  f.Num = row.Num;
  f.level = row.level;
  f.N = row.N;
  f.L = row.L;
  f.A = row.A;
  f.NoeudText = row.NoeudText;
  f.CheckList = row.CheckList;
  f.KV = row.KV;
  f.Area = row.Area;
  f.ZoomN = row.ZoomN;
  f.ZoomL = row.ZoomL;
  f.ZoomA = row.ZoomA;
  return f;
}

void ReadCountFile(TabFeatureBasePrem& lines, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Thrown before the clearing, so a file that cannot be opened leaves lines as they were.
  if (!in) throw ETavraException("cannot open count file " + file.string());
  lines.clear();
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Binary mode keeps the CR of CRLF line ends, which would otherwise stick to the last column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view first = std::string_view(line).substr(0, line.find('\t'));
    if (first == kCountFileEndMark) break;
    FeatureBasePrem p;
    // An empty line also ends up here and raises the exception. The parsing has to come before the
    // move below, since first points into line.
    if (!ParseInt(first, p.Num))
      throw ETavraException(Where(file, number) + ": first field \"" + std::string(first) + "\" is not an integer");
    p.S = std::move(line);
    lines.push_back(std::move(p));
  }
  SortFeatureBasePremByNum(lines);
}

void ReadNEWNodeKV(TabTFeatureBase& table, const std::filesystem::path& file) {
  ApplyCounts(table, file, 10, 9, {{9, &TFeatureBase::ComptNode}});
}

void ReadNEWWayKV(TabTFeatureBase& table, const std::filesystem::path& file) {
  ApplyCounts(table, file, 12, 10, {{10, &TFeatureBase::ComptWayLine}, {11, &TFeatureBase::ComptWayArea}});
}

void ReadNEWRelKV(TabTFeatureBase& table, const std::filesystem::path& file) {
  ApplyCounts(table, file, 21, 10,
              {{10, &TFeatureBase::ComptRelationLine},
               {11, &TFeatureBase::ComptRelationArea},
               {19, &TFeatureBase::ComptRelationBoundary}});
}

void SortFeatureBaseByNum(TabTFeatureBase& table) {
  QuickSort(table, [](const TFeatureBase& f) { return f.Num; });
}

void SortFeatureBaseByKV(TabTFeatureBase& table) {
  if (table.size() < 2) return;
  // Sort positions by their UTF-16 keys, then reorder the entries once.
  std::vector<std::pair<std::u16string, std::size_t>> keys;
  keys.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) keys.emplace_back(Utf16Key(table[i].KV), i);
  // The declared return type avoids copying a string at every comparison.
  QuickSort(keys, [](const std::pair<std::u16string, std::size_t>& k) -> const std::u16string& { return k.first; });
  TabTFeatureBase sorted;
  sorted.reserve(table.size());
  // Each position occurs once in keys, so no entry is moved from twice.
  for (const auto& k : keys) sorted.push_back(std::move(table[k.second]));
  table = std::move(sorted);
}

void SortFeatureBasePremByNum(TabFeatureBasePrem& lines) {
  QuickSort(lines, [](const FeatureBasePrem& p) { return p.Num; });
}

// Uses the C locale set by setlocale; the default "C" locale has no separator, so the comma is
// returned. The result is a copy because later localeconv calls may overwrite the buffer.
std::string UserThousandsSeparator() {
  const std::lconv* lc = std::localeconv();
  if (lc != nullptr && lc->thousands_sep != nullptr && lc->thousands_sep[0] != '\0') return lc->thousands_sep;
  return ",";
}

std::string FormatThousands(std::uint64_t value, const std::string& separator) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where the digits left are a multiple of 3: 1234567 gets one at i = 1 and
    // i = 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

void BuildFeatureHints(TabTFeatureBase& table, const std::string& thousandsSeparator) {
  // The sum is added to the total already there, so this runs once per loaded table. Boundary
  // counts stay out of the total.
  for (TFeatureBase& f : table)
    f.ComptTotal += f.ComptNode + f.ComptWayLine + f.ComptWayArea + f.ComptRelationLine + f.ComptRelationArea;

  // Going from the top down matters. With group A over group B over features of 5 and 7, A adds
  // B's 0, 5 and 7 to get 12, and B gets its own 12 later; from the bottom up A would reach 24.
  for (std::size_t i = 0; i < table.size(); ++i) {
    TFeatureBase& g = table[i];
    // A row with counts of its own keeps them and does not take in the rows below it.
    if (g.ComptTotal != 0) continue;
    // The rows below g in the tree follow it, each deeper (a larger level).
    for (std::size_t j = i + 1; j < table.size() && table[j].level > g.level; ++j) {
      const TFeatureBase& f = table[j];
      g.ComptNode += f.ComptNode;
      g.ComptWayLine += f.ComptWayLine;
      g.ComptWayArea += f.ComptWayArea;
      g.ComptRelationLine += f.ComptRelationLine;
      g.ComptRelationArea += f.ComptRelationArea;
      g.ComptRelationBoundary += f.ComptRelationBoundary;
      g.ComptTotal += f.ComptNode + f.ComptWayLine + f.ComptWayArea + f.ComptRelationLine + f.ComptRelationArea;
    }
  }

  struct HintLine {
    const char* label;
    std::uint32_t TFeatureBase::*count;
  };
  static constexpr HintLine kLines[] = {
      {"Node: ", &TFeatureBase::ComptNode},
      {"Way line: ", &TFeatureBase::ComptWayLine},
      {"Way area: ", &TFeatureBase::ComptWayArea},
      {"Relation line: ", &TFeatureBase::ComptRelationLine},
      {"Relation area: ", &TFeatureBase::ComptRelationArea},
      {"Boundary: ", &TFeatureBase::ComptRelationBoundary},
  };
  for (TFeatureBase& f : table) {
    // The first character of the node text is the occurrence digit.
    std::string hint = f.NoeudText.empty() ? std::string() : f.NoeudText.substr(1);
    // A feature with boundary counts only shows no total here but still gets its Boundary line
    // below.
    if (f.ComptTotal != 0) hint += " : " + FormatThousands(f.ComptTotal, thousandsSeparator);
    // "0Bench" with 1500 nodes becomes "Bench : 1,500" followed by the line "Node: 1,500".
    for (const HintLine& l : kLines)
      if (f.*l.count != 0) hint += "\r\n" + std::string(l.label) + FormatThousands(f.*l.count, thousandsSeparator);
    f.StrHint = std::move(hint);
  }
}

}  // namespace tavra::viewer
