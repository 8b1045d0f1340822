/*
 * Turns the text of a style description into a StyleDescription. LoadStyleDescription reads the
 * file and hands its text to ParseStyleDescription, which goes line by line: a line is cut into
 * words, and its first word decides whether it is a section header, a setting, a default, an order
 * or a rule. Sections must come before the defaults and rules that belong to them, since those
 * attach to the latest header. Values are stored as plain text; the ParseDesc functions convert
 * single values to colours, numbers, zoom tables and dash codes. Bad input raises ETavraException,
 * with source and line for statements and with the caller's label for values.
 */
#include "tools/make-default-style/StyleDescription.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/Numeric.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::tools {

namespace {

using viewer::ETavraException;

// Must stay below 256, because ParseDescDashes packs a length into eight bits.
constexpr std::int32_t kMaxDashLength = 40;

[[noreturn]] void Fail(std::string_view source, std::size_t line, const std::string& what) {
  throw ETavraException(std::string(source) + ":" + std::to_string(line) + ": " + what);
}

// Words of a line: blanks separate, double quotes keep blanks inside one word
// (KEY="a b" is one word "KEY=a b"). A "#" that starts the line or stands
// alone before a blank begins a comment; "#rrggbb" is a colour.
std::vector<std::string> Words(std::string_view line, std::string_view source, std::size_t number) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"')
        quoted = false;
      else
        word += c;
      continue;
    }
    const bool alone = i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t';
    // Testing inWord keeps a "#" inside a word, so "a=#ff0000 # note" yields the single word
    // "a=#ff0000".
    if (c == '#' && !inWord && (alone || words.empty())) break;
    // Files are read in binary mode, so a line ending in CR LF still carries its "\r" here;
    // counting it as a blank keeps it out of the last word.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(std::move(word)), word.clear();
      inWord = false;
      continue;
    }
    // Set before the quote is looked at, so that a pair of quotes with nothing between them still
    // makes a word, an empty one.
    inWord = true;
    if (c == '"')
      quoted = true;
    else
      word += c;
  }
  if (quoted) Fail(source, number, "a quote is not closed");
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Leaves kind untouched when it returns false, so a caller may try a word and go on to other
// statements.
bool ParseKind(std::string_view word, DescKind& kind) {
  if (word == "node")
    kind = DescKind::Node;
  else if (word == "line")
    kind = DescKind::Line;
  else if (word == "area")
    kind = DescKind::Area;
  else
    return false;
  return true;
}

DescKeys ParseKeys(const std::vector<std::string>& words, std::size_t from, std::string_view source,
                   std::size_t number) {
  DescKeys keys;
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::size_t eq = words[i].find('=');
    // Only the first "=" splits, so "a=b=c" is key "a" with value "b=c". Without "=", find gives
    // npos and substr takes the whole word as the key.
    const std::string key = words[i].substr(0, eq);
    if (key.empty()) Fail(source, number, "a key is missing before \"=\" in \"" + words[i] + "\"");
    // A key without "=" is a switch.
    const std::string value = eq == std::string::npos ? "yes" : words[i].substr(eq + 1);
    if (!keys.emplace(key, value).second) Fail(source, number, "the key \"" + key + "\" is given twice");
  }
  return keys;
}

// Accepts the text only if all of it is one number: from_chars skips no blanks and takes no "+",
// the end check rejects "12x", and a number too large for 64 bits comes back as an error.
bool ParseWhole(std::string_view text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// N separators give N + 1 parts, empty ones included, so the result has at least one part. The
// parts are views into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::uint32_t ParseDescColour(std::string_view text, std::string_view what) {
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (text.size() != 7 || text[0] != '#' || !std::all_of(text.begin() + 1, text.end(), hex))
    throw ETavraException(std::string(what) + ": \"" + std::string(text) + "\" is not a colour #rrggbb");
  std::uint32_t value = 0;
  // The result needs no check: six hex digits are already assured and fit in 32 bits. "#ff8000"
  // becomes 0xff8000, red in the highest of the three bytes.
  std::from_chars(text.data() + 1, text.data() + text.size(), value, 16);
  return value;
}

std::int32_t ParseDescInt(std::string_view text, std::int32_t low, std::int32_t high, std::string_view what) {
  std::int64_t value = 0;
  // The range is tested on the 64-bit value before narrowing, so 4294967297 is refused instead of
  // wrapping to 1.
  if (!ParseWhole(text, value) || value < low || value > high)
    throw ETavraException(std::string(what) + ": \"" + std::string(text) + "\" is not a whole number from " +
                          std::to_string(low) + " to " + std::to_string(high));
  return static_cast<std::int32_t>(value);
}

// Makes one value per zoom from stops such as "10:2 14:6": linear between stops, constant before
// the first and after the last. Here zoom 12 gets 2 + 4 * 2 / 4 = 4. The results are stored as
// bytes, so low and high must lie within 0 to 255.
viewer::TZoomByte ParseDescZoomStops(std::string_view text, std::int32_t low, std::int32_t high,
                                     std::string_view what) {
  struct Stop {
    std::int32_t zoom, value;
  };
  std::vector<Stop> stops;
  for (const std::string_view part : Split(text, ' ')) {
    if (part.empty()) continue;
    const std::size_t colon = part.find(':');
    if (colon == std::string_view::npos) {
      // A number alone is a stop at the lowest zoom; as the only stop it holds for the whole
      // table.
      stops.push_back({viewer::kRuleMinZoom, ParseDescInt(part, low, high, what)});
      continue;
    }
    const std::int32_t zoom = ParseDescInt(part.substr(0, colon), viewer::kRuleMinZoom, viewer::kRuleMaxZoom, what);
    if (!stops.empty() && zoom <= stops.back().zoom)
      throw ETavraException(std::string(what) + ": the zooms of \"" + std::string(text) + "\" do not rise");
    stops.push_back({zoom, ParseDescInt(part.substr(colon + 1), low, high, what)});
  }
  if (stops.empty()) throw ETavraException(std::string(what) + ": no value");
  viewer::TZoomByte out{};
  for (std::int32_t z = viewer::kRuleMinZoom; z <= viewer::kRuleMaxZoom; ++z) {
    long double value = 0;
    if (z <= stops.front().zoom) {
      value = stops.front().value;
    } else if (z >= stops.back().zoom) {
      value = stops.back().value;
    } else {
      // z lies strictly between the first and last stop zooms here, so the search finds a stop and
      // it is not the first. That makes next - 1 valid, and a.zoom < z <= b.zoom keeps the divisor
      // above zero.
      const auto next = std::find_if(stops.begin(), stops.end(), [z](const Stop& s) { return s.zoom >= z; });
      const Stop& b = *next;
      const Stop& a = *(next - 1);
      value = a.value + static_cast<long double>(b.value - a.value) * (z - a.zoom) / (b.zoom - a.zoom);
    }
    out[static_cast<std::size_t>(z - viewer::kRuleMinZoom)] = static_cast<std::uint8_t>(platform::RoundEven32(value));
  }
  return out;
}

// Packs four lengths into the low 32 bits, the first in the highest byte. Blanks around a length
// are refused, as ParseDescInt takes digits only.
std::uint64_t ParseDescDashes(std::string_view text, std::string_view what) {
  const std::vector<std::string_view> parts = Split(text, ',');
  if (parts.size() != 2 && parts.size() != 4)
    throw ETavraException(std::string(what) + ": \"" + std::string(text) + "\" is not two or four dash lengths");
  std::uint64_t code = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The modulo repeats a pair: "6,3" is read as 6,3,6,3 and gives 0x06030603.
    const auto length = static_cast<std::uint64_t>(ParseDescInt(parts[i % parts.size()], 0, kMaxDashLength, what));
    code = (code << 8) | length;
  }
  if (code == 0) throw ETavraException(std::string(what) + ": the dash lengths are all 0");
  return code;
}

StyleDescription ParseStyleDescription(std::string_view text, std::string_view source) {
  StyleDescription d;
  std::istringstream in{std::string(text)};
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> words = Words(line, source, number);
    if (words.empty()) continue;
    const std::string& head = words[0];
    DescKind kind{};
    if (head.front() == '[') {
      // [NUM NAME ...]: the name may hold blanks, so the line is taken whole.
      const std::size_t open = line.find('['), close = line.rfind(']');
      if (close == std::string::npos) Fail(source, number, "a section header lacks \"]\"");
      const std::string inner = line.substr(open + 1, close - open - 1);
      const std::size_t blank = inner.find(' ');
      DescSection s;
      std::int64_t num = 0;
      // The number must follow "[" directly: with a blank there, the part before the first blank
      // is empty and ParseWhole refuses it.
      if (blank == std::string::npos || !ParseWhole(inner.substr(0, blank), num))
        Fail(source, number, "a section header is not \"[NUM NAME]\"");
      s.GroupNum = static_cast<std::int32_t>(num);
      s.Name = inner.substr(blank + 1);
      s.Line = number;
      d.Sections.push_back(std::move(s));
    } else if (head == "set") {
      for (auto& [key, value] : ParseKeys(words, 1, source, number))
        if (!d.Settings.emplace(key, value).second) Fail(source, number, "the setting \"" + key + "\" is given twice");
    } else if (head == "default" || head == "order") {
      if (words.size() < 2 || !ParseKind(words[1], kind))
        Fail(source, number, "\"" + head + "\" is not followed by node, line or area");
      const auto k = static_cast<std::size_t>(kind);
      if (head == "order") {
        // Several order lines of one kind add up in file order. They belong to no section, so the
        // continue skips the section checks below.
        d.Order[k].insert(d.Order[k].end(), words.begin() + 2, words.end());
        continue;
      }
      if (d.Sections.empty()) Fail(source, number, "a default before the first section");
      if (!d.Sections.back().Defaults[k].empty()) Fail(source, number, "a second default of one kind in a section");
      d.Sections.back().Defaults[k] = ParseKeys(words, 2, source, number);
    } else if (ParseKind(head, kind)) {
      if (words.size() < 2) Fail(source, number, "a rule without the identifier of its row");
      if (d.Sections.empty()) Fail(source, number, "a rule before the first section");
      // The section is kept as an index, which stays right while later headers make the list grow.
      DescRule rule{ParseKeys(words, 2, source, number), d.Sections.size() - 1, number};
      // Identifiers are unique per kind over the whole description, not just within a section; the
      // same one may serve both a node and a line rule.
      if (!d.Rules[static_cast<std::size_t>(kind)].emplace(words[1], std::move(rule)).second)
        Fail(source, number, "a second " + head + " rule for \"" + words[1] + "\"");
    } else {
      Fail(source, number, "unknown statement \"" + head + "\"");
    }
  }
  return d;
}

StyleDescription LoadStyleDescription(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ETavraException("cannot open the style description " + file);
  std::ostringstream text;
  text << in.rdbuf();
  // The file name becomes the source, so errors read "file:line: what". An empty file gives an
  // empty description, not an error.
  return ParseStyleDescription(text.str(), file);
}

}  // namespace tavra::tools
