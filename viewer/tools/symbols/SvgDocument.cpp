/*
 * Reads an SVG drawing into a pugixml tree, lists its elements by number, answers questions about
 * their size and paint, and changes fills and strokes in place. Parse() loads the text and Index()
 * walks the tree to fill elements_, the node list, the id table and the class rules, which share
 * one numbering in document order. Paint is looked up from an element upwards through its style,
 * class rules and attributes. Values stay in the tree as written and are expanded on reading, so
 * new values must be put in already escaped. After elements are added or removed, Index() must run
 * again, and earlier element numbers may then be out of date.
 */
#include "viewer/tools/symbols/SvgDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

// The text is kept as read: entity references are not expanded (a drawing
// may declare its own in the doctype), whitespace and line ends stay, and
// comments, processing instructions and the doctype are nodes of the tree.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_pi | pugi::parse_comments | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_ws_pcdata;
// The tree holds the text unexpanded, so the writer must not escape it: "&amp;" would otherwise
// become "&amp;amp;". Raw format adds no indentation, and no declaration is added of the writer's
// own.
constexpr unsigned kWriteOptions = pugi::format_raw | pugi::format_no_escapes | pugi::format_no_declaration;

// Gradient references followed at most (a longer chain is treated as broken).
constexpr int kMaxHrefChain = 16;

// --- Text helpers ---------------------------------------------------------------

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) {
  // Changes only A to Z. The bytes of UTF-8 sequences are above that range and pass through
  // untouched, whatever the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  // Ignores the case of ASCII letters only. Other bytes, such as those of accented letters, must
  // be identical.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // Splits the code point into groups of 6 bits. 0xE9 takes the second branch: 0xC0 | 3 and 0x80 |
  // 0x29 give the bytes C3 A9. The caller must make sure that cp is at most 0x10FFFF and no
  // surrogate.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of a raw (unexpanded) value: the predefined entities and
// character references expanded; any other reference is kept as written.
std::string Unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const std::size_t semi = raw.find(';', i);
    // An ampersand without a semicolon in the next 12 bytes is taken as a plain character. The
    // limit keeps a stray ampersand from swallowing the text up to some distant semicolon.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += raw[i];
      continue;
    }
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
        {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
    bool done = false;
    for (const auto& [entity, c] : kNamed)
      if (name == entity) {
        out += c;
        done = true;
      }
    if (!done && name.size() > 1 && name[0] == '#') {
      // Both forms are read: "&#233;" as decimal and "&#xE9;" as hexadecimal give the same
      // character.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // The digits must be used up to the last one, and the code must be a real character: not 0,
      // not above 0x10FFFF and not a surrogate. Anything else stays in the text as written.
      if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && cp > 0 && cp <= 0x10FFFF &&
          (cp < 0xD800 || cp > 0xDFFF)) {
        AppendUtf8(out, cp);
        done = true;
      }
    }
    if (!done) {
      out += raw.substr(i, semi - i + 1);
    }
    // Continues behind the semicolon, so the result is not expanded a second time: "&amp;lt;"
    // becomes "&lt;" and not "<".
    i = semi;
  }
  return out;
}

// The element name without its namespace prefix: "svg:path" gives "path". Comparisons use this
// form, so prefixed drawings are read like plain ones.
std::string LocalName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// The prefix with its colon, "svg:" for "svg:path", or an empty text. It can be put straight in
// front of a new element's name.
std::string Prefix(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// Numbers are written in their shortest fixed form that reads back the same.
std::string FormatNumber(double value) {
  // Values that SVG cannot express are written as 0. The test for 0 also turns -0 into "0".
  if (!std::isfinite(value) || value == 0) return "0";
  // Fixed form has no exponent, so the largest doubles need 309 digits and the smallest more than
  // 320 characters. The buffer has room for both.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// Kept apart from the double version because the shortest form depends on the type: 0.1f is
// written "0.1", but turned into a double first it would become "0.10000000149011612".
std::string FormatNumber(float value) {
  if (!std::isfinite(value) || value == 0) return "0";
  char buffer[80];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string HexColour(std::uint32_t argb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  // Starts at bit 20 and so leaves out the alpha byte: 0x80FF8000 gives "#ff8000". Callers write
  // the alpha as a separate opacity property.
  for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(argb >> shift) & 0xF];
  return out;
}

// A number at the start of `s`; the rest is left in `s`. SVG numbers may
// carry a sign, a fraction and an exponent.
std::optional<double> TakeNumber(std::string_view& s) {
  s = Trim(s);
  std::size_t skip = 0;
  // std::from_chars does not take a leading plus sign, so one is skipped by hand; a second one
  // makes the text no number.
  if (!s.empty() && s[0] == '+') skip = 1;
  if (skip < s.size() && s[skip] == '+') return std::nullopt;
  double value = 0;
  // Stops at the first character that does not belong to the number. In "1em" the e has no digits
  // after it and is no exponent, so "em" is left over as the unit.
  const auto [end, ec] = std::from_chars(s.data() + skip, s.data() + s.size(), value);
  // from_chars also accepts words such as "inf" and "nan", which the test for finite values turns
  // away. On a refusal s has lost its outer blanks but nothing else.
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return value;
}

// Reads a number followed by a known unit or by nothing. "12pt" gives Raw 12 and suPoints; "12abc"
// gives a length whose Given was not set, just like an empty text. Blanks before the unit and
// capital letters are accepted.
TSvgLength ParseLength(std::string_view text) {
  TSvgLength length;
  std::string_view rest = text;
  const std::optional<double> number = TakeNumber(rest);
  if (!number) return length;
  static constexpr std::array<std::pair<std::string_view, TSvgUnit>, 10> kUnits = {{
      {"", TSvgUnit::suNone},
      {"px", TSvgUnit::suPixels},
      {"pt", TSvgUnit::suPoints},
      {"pc", TSvgUnit::suPicas},
      {"mm", TSvgUnit::suMillimeters},
      {"cm", TSvgUnit::suCentimeters},
      {"in", TSvgUnit::suInches},
      {"em", TSvgUnit::suFontSize},
      {"ex", TSvgUnit::suFontXHeight},
      {"%", TSvgUnit::suPercent},
  }};
  const std::string unit = Lower(Trim(rest));
  for (const auto& [name, value] : kUnits)
    if (unit == name) {
      length.Raw = *number;
      length.Unit = value;
      length.Given = true;
    }
  return length;
}

// Pixels of a length; percentages of `percentOf`.
double LengthPixels(const TSvgLength& length, double percentOf) {
  // Works with 96 pixels to the inch, so 12pt is 12 * 96 / 72 = 16 pixels and 25.4mm is 96 pixels.
  // A length that was not given counts as 0, which Size() takes as a missing side.
  if (!length.Given) return 0;
  switch (length.Unit) {
    case TSvgUnit::suNone:
    case TSvgUnit::suPixels:
      return length.Raw;
    case TSvgUnit::suPoints:
      return length.Raw * 96.0 / 72.0;
    case TSvgUnit::suPicas:
      return length.Raw * 16.0;
    case TSvgUnit::suMillimeters:
      return length.Raw * 96.0 / 25.4;
    case TSvgUnit::suCentimeters:
      return length.Raw * 96.0 / 2.54;
    case TSvgUnit::suInches:
      return length.Raw * 96.0;
    // Font units use a fixed font size of 16 pixels and an x-height of 8. No font property of the
    // drawing is looked up.
    case TSvgUnit::suFontSize:
      return length.Raw * 16.0;
    case TSvgUnit::suFontXHeight:
      return length.Raw * 8.0;
    case TSvgUnit::suPercent:
      return length.Raw / 100.0 * percentOf;
  }
  return 0;
}

// A coordinate of a gradient: a number, or a percentage as a fraction.
std::optional<float> ParseCoordinate(std::string_view text) {
  std::string_view rest = text;
  const std::optional<double> number = TakeNumber(rest);
  if (!number) return std::nullopt;
  rest = Trim(rest);
  // "25%" and "0.25" both give 0.25. Any other unit except px makes the coordinate unreadable, and
  // the caller then uses its default.
  if (rest == "%") return static_cast<float>(*number / 100.0);
  if (rest.empty() || rest == "px") return static_cast<float>(*number);
  return std::nullopt;
}

// --- Colours ----------------------------------------------------------------------

struct NamedColour {
  std::string_view Name;
  // Red, green and blue as 0xRRGGBB without alpha; ParseColour() adds the opaque alpha byte.
  std::uint32_t Rgb;
};

// The colour keywords of SVG.
constexpr std::array<NamedColour, 148> kNamedColours = {{
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"grey", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};

std::optional<std::uint32_t> HexDigits(std::string_view digits) {
  // An empty text gives 0, and with more than 8 digits the upper ones are shifted out.
  // ParseColour() checks the number of digits after the call, so neither result is used there.
  std::uint32_t value = 0;
  for (const char c : digits) {
    const char l = LowerAscii(c);
    if (c >= '0' && c <= '9')
      value = value * 16 + static_cast<std::uint32_t>(c - '0');
    else if (l >= 'a' && l <= 'f')
      value = value * 16 + static_cast<std::uint32_t>(l - 'a' + 10);
    else
      return std::nullopt;
  }
  return value;
}

std::uint32_t ClampByte(double v) {
  // Rounds first and clamps after that, so 255.4 and 300 both give 255 and -3 gives 0. In the
  // default rounding mode a half goes to the even neighbour: 127.5 gives 128.
  return static_cast<std::uint32_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

// An opaque ARGB colour (or with the alpha the text gives); nullopt when the
// text is no colour.
std::optional<std::uint32_t> ParseColour(std::string_view text) {
  // Lower case from here on, so that the keywords, "rgb" and the hexadecimal digits can be written
  // in either case.
  const std::string s = Lower(Trim(text));
  if (s.empty()) return std::nullopt;
  if (s[0] == '#') {
    const std::string_view digits = std::string_view(s).substr(1);
    const std::optional<std::uint32_t> v = HexDigits(digits);
    if (!v) return std::nullopt;
    // Doubles a hexadecimal digit, as the short forms require: 0xA * 17 = 170 = 0xAA. "#f80"
    // therefore means the same as "#ff8800".
    const auto twice = [](std::uint32_t nibble) { return nibble * 17; };
    switch (digits.size()) {
      case 3:
        return 0xFF000000u | twice((*v >> 8) & 0xF) << 16 | twice((*v >> 4) & 0xF) << 8 | twice(*v & 0xF);
      case 4:
        // In the text the alpha comes last, but in the result it is the top byte. "#f808" gives
        // 0x88FF8800.
        return twice(*v & 0xF) << 24 | twice((*v >> 12) & 0xF) << 16 | twice((*v >> 8) & 0xF) << 8 |
               twice((*v >> 4) & 0xF);
      case 6:
        return 0xFF000000u | *v;
      case 8:
        // Moves the alpha byte from the end to the front: "#11223380" gives 0x80112233.
        return (*v & 0xFF) << 24 | *v >> 8;
      default:
        return std::nullopt;
    }
  }
  // The test matches both "rgb(" and "rgba(". Both take three or four values, and a missing fourth
  // means alpha 1.
  if (s.rfind("rgb", 0) == 0) {
    const std::size_t open = s.find('('), close = s.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::string_view rest = std::string_view(s).substr(open + 1, close - open - 1);
    std::array<double, 4> parts = {0, 0, 0, 1};
    std::size_t count = 0;
    while (count < 4) {
      const std::optional<double> n = TakeNumber(rest);
      if (!n) break;
      rest = Trim(rest);
      double value = *n;
      if (!rest.empty() && rest[0] == '%') {
        // A percentage of a colour part refers to 255, one of the alpha to 1: "50%" becomes 127.5
        // as a colour part and 0.5 as alpha.
        value = count == 3 ? value / 100.0 : value * 255.0 / 100.0;
        rest.remove_prefix(1);
      }
      parts[count++] = value;
      rest = Trim(rest);
      // The separators are optional, so "rgb(1, 2, 3)" and "rgb(1 2 3 / 50%)" are both read by
      // this loop.
      if (!rest.empty() && (rest[0] == ',' || rest[0] == '/')) rest.remove_prefix(1);
    }
    // Fewer than three values, or anything left over behind them, makes the text no colour.
    if (count < 3 || !Trim(rest).empty()) return std::nullopt;
    // The colour parts already run to 255 and the alpha runs to 1, so only the alpha is scaled.
    // "rgba(255,0,0,0.5)" gives 0x80FF0000.
    return ClampByte(parts[3] * 255.0) << 24 | ClampByte(parts[0]) << 16 | ClampByte(parts[1]) << 8 |
           ClampByte(parts[2]);
  }
  if (s == "transparent") return 0u;
  for (const NamedColour& named : kNamedColours)
    if (s == named.Name) return 0xFF000000u | named.Rgb;
  return std::nullopt;
}

std::uint32_t WithAlpha(std::uint32_t argb, double opacity) {
  // Multiplies the alpha that the colour already has and does not replace it: alpha 0x80 with
  // opacity 0.5 gives 128 * 0.5 = 64 = 0x40. Opacities outside 0 to 1 are clamped first.
  const double alpha = static_cast<double>(argb >> 24) * std::clamp(opacity, 0.0, 1.0);
  return (ClampByte(alpha) << 24) | (argb & 0xFFFFFFu);
}

// --- The style attribute ----------------------------------------------------------

struct Declaration {
  std::string Name;         // lower case
  std::size_t ValueAt = 0;  // where its value starts in the style text
  // One past the last character of the value, without trailing blanks but with any "!important"
  // still in it. Both positions are valid only as long as the text that was parsed stays
  // unchanged.
  std::size_t ValueEnd = 0;
};

// The declarations of a style text, in order. Semicolons inside quotes or
// parentheses belong to the value.
std::vector<Declaration> ParseStyle(std::string_view style) {
  std::vector<Declaration> out;
  std::size_t start = 0;
  while (start < style.size()) {
    // Looks for the semicolon that ends this declaration. In "url(a;b)" or a quoted text the
    // semicolon is passed over, because quote or depth is set. An unclosed quote or parenthesis
    // makes the value run to the end of the text.
    std::size_t end = start;
    char quote = 0;
    int depth = 0;
    for (; end < style.size(); ++end) {
      const char c = style[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // A closing parenthesis too many does not take the depth below 0. Otherwise the later
        // semicolons would no longer end a declaration.
        depth = std::max(0, depth - 1);
      } else if (c == ';' && depth == 0) {
        break;
      }
    }
    const std::string_view part = style.substr(start, end - start);
    const std::size_t colon = part.find(':');
    // A part without a colon, such as the empty one between two semicolons, is dropped.
    if (colon != std::string_view::npos) {
      Declaration d;
      d.Name = Lower(Trim(part.substr(0, colon)));
      // Turns the position in the part into one in the whole style text. In "fill:red; stroke :
      // blue" the second part starts at 9 and has its colon at 8, so the search starts at 18,
      // skips a blank, and the value runs from 19 to 23.
      std::size_t at = start + colon + 1;
      std::size_t stop = end;
      while (at < stop && IsSpace(style[at])) ++at;
      while (stop > at && IsSpace(style[stop - 1])) --stop;
      d.ValueAt = at;
      d.ValueEnd = stop;
      if (!d.Name.empty()) out.push_back(std::move(d));
    }
    start = end + 1;
  }
  return out;
}

std::string_view StripImportant(std::string_view value) {
  // Cuts the value at the first exclamation mark: "red !important" gives "red". The mark has no
  // further effect; the order of the declarations decides.
  const std::size_t bang = value.find('!');
  return bang == std::string_view::npos ? value : Trim(value.substr(0, bang));
}

// The style sheets' class rules ("." + class name, alone or in a list of
// selectors): each rule's declarations once, and per class the rules that
// name it, in sheet order.
struct ClassRules {
  // The index of a rule is its place in sheet order, over all style elements of the document. A
  // higher index therefore means a later rule.
  std::vector<std::vector<std::pair<std::string, std::string>>> Rules;
  // Class name without the dot, and the indices of its rules in ascending order, each rule once.
  std::unordered_map<std::string, std::vector<std::size_t>> ByClass;
};

bool IsClassSelector(std::string_view selector) {
  // Takes a single class such as ".wall" and nothing else. Combined forms like ".a.b", ".a:hover"
  // or "g .a" fail because the dot, the colon and the blank are not in the allowed set.
  if (selector.size() < 2 || selector[0] != '.') return false;
  return std::all_of(selector.begin() + 1, selector.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

// Adds the class rules of a style sheet's text; other rules and at-rules
// (with their blocks) are passed over.
void ReadClassRules(std::string sheet, ClassRules& rules) {
  // Comments go first, since they may hold braces and commas that would mislead the scan below.
  // The function has its own copy of the sheet and can cut it. An unclosed comment takes the rest
  // of the sheet with it.
  for (std::size_t open = sheet.find("/*"); open != std::string::npos; open = sheet.find("/*", open)) {
    const std::size_t close = sheet.find("*/", open + 2);
    sheet.erase(open, close == std::string::npos ? std::string::npos : close + 2 - open);
  }
  std::size_t at = 0;
  while (at < sheet.size()) {
    const std::size_t open = sheet.find('{', at);
    if (open == std::string::npos) break;
    const std::string_view selectors = Trim(std::string_view(sheet).substr(at, open - at));
    std::size_t close = open + 1;
    int depth = 1;
    // Counts nested braces to find the end of the block. When the loop ends at depth 0, close
    // stands one past the closing brace, which is also where the next rule begins.
    for (; close < sheet.size() && depth > 0; ++close) depth += sheet[close] == '{' ? 1 : sheet[close] == '}' ? -1 : 0;
    // A block that is not closed runs to the end of the sheet.
    const std::size_t bodyEnd = depth == 0 ? close - 1 : sheet.size();
    const std::string_view body = std::string_view(sheet).substr(open + 1, bodyEnd - open - 1);
    at = close;
    // At-rules and blocks with blocks inside them are skipped whole. The position has already
    // moved on, so the loop continues behind them.
    if (selectors.empty() || selectors[0] == '@' || body.find('{') != std::string_view::npos) continue;
    std::vector<std::pair<std::string, std::string>> declarations;
    for (const Declaration& d : ParseStyle(body))
      declarations.emplace_back(d.Name, StripImportant(body.substr(d.ValueAt, d.ValueEnd - d.ValueAt)));
    // The rule is stored once under this index, however many classes share it. If none of its
    // selectors is a plain class, no entry of ByClass points to it.
    const std::size_t rule = rules.Rules.size();
    rules.Rules.push_back(std::move(declarations));
    std::size_t start = 0;
    // The comparison includes the end, so the last selector, which has no comma behind it, goes
    // through the loop too. After that start is size + 1 and the loop ends.
    while (start <= selectors.size()) {
      std::size_t comma = selectors.find(',', start);
      if (comma == std::string_view::npos) comma = selectors.size();
      const std::string_view selector = Trim(selectors.substr(start, comma - start));
      if (IsClassSelector(selector)) {
        std::vector<std::size_t>& named = rules.ByClass[std::string(selector.substr(1))];
        // In ".a, .a { }" the rule is noted once. Comparing with the last entry is enough, because
        // the rules are added in ascending order.
        if (named.empty() || named.back() != rule) named.push_back(rule);
      }
      start = comma + 1;
    }
  }
}

// The element's own value of a property (raw, trimmed): from `style` when
// declared there (the last declaration), else from the last class rule of
// its classes that declares it, else from the attribute.
std::optional<std::string> OwnRawProperty(const pugi::xml_node& node, std::string_view name,
                                          const ClassRules* rules = nullptr) {
  // The name must be given in lower case, since ParseStyle() lowers the names it returns. The
  // result is still unexpanded; OwnProperty() expands it.
  const std::string_view style = node.attribute("style").value();
  std::optional<std::string> found;
  for (const Declaration& d : ParseStyle(style))
    if (d.Name == name) found = std::string(StripImportant(style.substr(d.ValueAt, d.ValueEnd - d.ValueAt)));
  if (found) return found;
  if (rules != nullptr && !rules->Rules.empty()) {
    // Each class once; the latest rule declaring the property wins.
    std::set<std::string> classes;
    // The class attribute is split at blanks. The order of its words does not matter, because the
    // later rule in the sheet wins and not the later word.
    std::istringstream words(Unescape(node.attribute("class").value()));
    for (std::string word; words >> word;) classes.insert(word);
    std::size_t best = 0;
    for (const std::string& word : classes)
      if (const auto it = rules->ByClass.find(word); it != rules->ByClass.end())
        for (const std::size_t rule : it->second)
          for (const auto& [property, value] : rules->Rules[rule])
            if (property == name && (!found || rule >= best)) {
              // With class "a" in the rules 0 and 2 and class "b" in rule 1, all declaring the
              // property, the value of rule 2 is kept. An equal index replaces the value as well,
              // so within one rule the last declaration wins.
              found = value;
              best = rule;
            }
    if (found) return found;
  }
  // An attribute that is present but empty counts as declared and gives an empty text. Only a
  // missing one gives nullopt.
  const pugi::xml_attribute attribute = node.attribute(std::string(name).c_str());
  if (attribute) return std::string(Trim(attribute.value()));
  return std::nullopt;
}

std::optional<std::string> OwnProperty(const pugi::xml_node& node, std::string_view name,
                                       const ClassRules* rules = nullptr) {
  std::optional<std::string> raw = OwnRawProperty(node, name, rules);
  if (raw) return Unescape(*raw);
  return std::nullopt;
}

// Sets the element's own property to `rawValue` where it is declared: in
// `style` when declared there (every declaration of it), else as attribute.
// An element of a style-sheet class takes it in `style` too, since the
// sheet's rules win over attributes (but not over `style`).
void SetOwnProperty(pugi::xml_node node, std::string_view name, const std::string& rawValue) {
  // rawValue goes into the tree as it is and is written without escaping, so the caller must pass
  // it in escaped form.
  pugi::xml_attribute style = node.attribute("style");
  std::string text = style.value();
  const std::vector<Declaration> declarations = ParseStyle(text);
  bool inStyle = false;
  // Goes from the last declaration to the first. A replacement changes the length of the text, and
  // only positions behind it move, so those still to be handled stay right.
  for (auto it = declarations.rbegin(); it != declarations.rend(); ++it)
    if (it->Name == name) {
      text.replace(it->ValueAt, it->ValueEnd - it->ValueAt, rawValue);
      inStyle = true;
    }
  // The new declaration is added behind the existing ones, with a semicolon only where one is
  // needed: "stroke:red" becomes "stroke:red;fill:none". Any class will do for this; the sheets
  // are not asked whether they have a rule for it.
  if (!inStyle && !Trim(node.attribute("class").value()).empty()) {
    const std::string_view kept = Trim(text);
    text = std::string(kept) + (kept.empty() || kept.back() == ';' ? "" : ";") + std::string(name) + ":" + rawValue;
    inStyle = true;
  }
  if (inStyle) {
    if (!style) style = node.append_attribute("style");
    style.set_value(text.c_str());
    return;
  }
  const std::string attributeName(name);
  pugi::xml_attribute attribute = node.attribute(attributeName.c_str());
  if (!attribute) attribute = node.append_attribute(attributeName.c_str());
  attribute.set_value(rawValue.c_str());
}

// Ids inside url(...) references of a value: "url(#id)", with blanks or quotes.
std::optional<std::string> UrlId(std::string_view raw, std::string_view* after = nullptr) {
  // For "url( '#a' ) red" the result is "a" and after is set to "red". The view in after points
  // into raw and must not outlive it.
  std::string_view s = Trim(raw);
  if (s.size() < 4 || !SameTextAscii(s.substr(0, 4), "url(")) return std::nullopt;
  const std::size_t close = s.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = Trim(s.substr(4, close - 4));
  if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front())
    inner = Trim(inner.substr(1, inner.size() - 2));
  // Only references within the document are accepted. "url(other.svg#a)" gives nullopt, and after
  // is then left unchanged.
  if (inner.empty() || inner.front() != '#') return std::nullopt;
  if (after != nullptr) *after = Trim(s.substr(close + 1));
  return std::string(inner.substr(1));
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsGraphicName(std::string_view name) {
  // Expects the local name, without prefix, and in the exact case of the SVG element names.
  return IsOneOf(name, {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "image", "use"});
}

// Elements whose content is not drawn where it stands.
bool IsNotDrawnContainer(std::string_view name) {
  return IsOneOf(name, {"defs", "symbol", "clipPath", "mask", "pattern", "marker", "linearGradient", "radialGradient",
                        "filter", "metadata", "style", "script", "font", "font-face"});
}

bool IsTitleOrDesc(const pugi::xml_node& node) {
  const std::string name = LocalName(node);
  return name == "title" || name == "desc";
}

std::string ChildText(const pugi::xml_node& node) {
  std::string text;
  // Plain text is expanded, but a CDATA section is taken as it stands, because references have no
  // meaning inside it. Text in nested elements is not collected.
  for (const pugi::xml_node child : node.children())
    if (child.type() == pugi::node_pcdata)
      text += Unescape(child.value());
    else if (child.type() == pugi::node_cdata)
      text += child.value();
  return std::string(Trim(text));
}

std::string TitleOf(const pugi::xml_node& node) {
  // The first title directly under the element counts. Titles of elements further down belong to
  // those elements.
  for (const pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element && LocalName(child) == "title") return ChildText(child);
  return {};
}

// Double quotes inside attribute values (legal between single quotes) are
// kept as references, so that the writer's double quotes stay well formed.
void QuoteSafe(pugi::xml_node root) {
  // Uses its own stack instead of recursion, so deep nesting does not use up the call stack.
  std::vector<pugi::xml_node> stack = {root};
  while (!stack.empty()) {
    const pugi::xml_node node = stack.back();
    stack.pop_back();
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view value = attribute.value();
      if (value.find('"') == std::string_view::npos) continue;
      std::string safe;
      // A value written as 'a "b"' in the source would be written as "a "b"" and break the XML.
      // With the quotes turned into references it reads back as the same text.
      for (const char c : value) safe += c == '"' ? std::string("&quot;") : std::string(1, c);
      attribute.set_value(safe.c_str());
    }
    for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) stack.push_back(child);
  }
}

// Visits the elements of the tree depth first in document order, title and
// desc left out; `visit(node, parentIndex, depth, hidden)` returns nothing.
// `hidden` tells that a container above does not draw its content.
void WalkElements(const pugi::xml_node& root,
                  const std::function<void(const pugi::xml_node&, std::int32_t, std::int32_t, bool)>& visit) {
  struct Entry {
    pugi::xml_node Node;
    std::int32_t Parent;
    std::int32_t Depth;
    bool Hidden;
  };
  // The root has the parent -1 and the depth 0.
  std::vector<Entry> stack = {{root, -1, 0, false}};
  std::int32_t index = 0;
  while (!stack.empty()) {
    const Entry entry = stack.back();
    stack.pop_back();
    // The visit comes before the children are read, so the visitor may change attributes of the
    // node.
    visit(entry.Node, entry.Parent, entry.Depth, entry.Hidden);
    // Numbers count the visits. Index() and RenderCopy() both depend on this numbering, so the
    // order and the elements left out must be the same for both.
    const std::int32_t self = index++;
    // The container itself is not hidden by its own name; only what lies below it is, down to any
    // depth.
    const bool hideChildren = entry.Hidden || IsNotDrawnContainer(LocalName(entry.Node));
    // Children are pushed from last to first, so the first is taken off the stack first. That
    // gives document order.
    for (pugi::xml_node child = entry.Node.last_child(); child; child = child.previous_sibling())
      if (child.type() == pugi::node_element && !IsTitleOrDesc(child))
        stack.push_back({child, self, entry.Depth + 1, hideChildren});
  }
}

struct StringWriter : pugi::xml_writer {
  std::string Text;
  // pugixml may deliver the output in several pieces, so each call appends.
  void write(const void* data, std::size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

[[noreturn]] void Refuse(std::string_view source, const std::string& what) {
  // Puts the name of the source in front, so that the message tells which drawing was refused.
  throw ETavraException(std::string(source) + ": " + what);
}

}  // namespace

// --- The document -------------------------------------------------------------------

struct SvgDocument::Impl {
  pugi::xml_document Document;
  // Handles into Document, with the same index as elements_. They become invalid when their node
  // is removed or the tree is replaced, and Index() fills the list anew.
  std::vector<pugi::xml_node> Nodes;                     // per element index
  std::unordered_map<std::string, pugi::xml_node> Byid;  // first element of each id (as written)
  ClassRules Rules;                                      // the style sheets' class rules
  std::string Source = "SVG text";

  pugi::xml_node Root() const { return Document.document_element(); }

  pugi::xml_node FindId(const std::string& id) const {
    // The keys are the expanded ids that Index() stores, so the caller must pass the expanded form
    // too. An unknown id gives a null node, which tests as false.
    const auto it = Byid.find(id);
    return it == Byid.end() ? pugi::xml_node() : it->second;
  }

  // Gradient attribute, looked for along the xlink:href chain.
  std::optional<std::string> GradientAttribute(pugi::xml_node gradient, const char* name) const {
    // The nearest gradient that has the attribute wins. The limit on the steps also ends a chain
    // of references that leads back to itself.
    for (int step = 0; gradient && step < kMaxHrefChain; ++step) {
      const pugi::xml_attribute attribute = gradient.attribute(name);
      if (attribute) return Unescape(attribute.value());
      gradient = HrefTarget(gradient);
    }
    return std::nullopt;
  }

  pugi::xml_node HrefTarget(const pugi::xml_node& node) const {
    // xlink:href has priority over the plain href. Only "#id" is followed; any other target gives
    // a null node, which ends the loops of the callers.
    std::string_view href = node.attribute("xlink:href").value();
    if (href.empty()) href = node.attribute("href").value();
    href = Trim(href);
    if (href.empty() || href.front() != '#') return {};
    return FindId(Unescape(href.substr(1)));
  }

  std::vector<pugi::xml_node> Stops(pugi::xml_node gradient) const {
    for (int step = 0; gradient && step < kMaxHrefChain; ++step) {
      std::vector<pugi::xml_node> stops;
      for (const pugi::xml_node child : gradient.children())
        if (child.type() == pugi::node_element && LocalName(child) == "stop") stops.push_back(child);
      // The stops come as a whole from the first gradient in the chain that has any. Those of
      // several gradients are not mixed.
      if (!stops.empty()) return stops;
      gradient = HrefTarget(gradient);
    }
    return {};
  }

  std::uint32_t StopColour(const pugi::xml_node& stop) const {
    // A missing or unreadable stop-color leaves opaque black. The opacity is then multiplied into
    // whatever alpha the colour has.
    std::uint32_t colour = kSvgOpaqueBlack;
    if (const std::optional<std::string> value = OwnProperty(stop, "stop-color", &Rules))
      if (const std::optional<std::uint32_t> c = ParseColour(*value)) colour = *c;
    if (const std::optional<std::string> value = OwnProperty(stop, "stop-opacity", &Rules)) {
      std::string_view rest = *value;
      if (const std::optional<double> opacity = TakeNumber(rest)) colour = WithAlpha(colour, *opacity);
    }
    return colour;
  }

  TSvgGradient ReadGradient(const pugi::xml_node& gradient) const {
    TSvgGradient out;
    // Uses the default when the attribute is missing along the whole chain, and also when its text
    // is no coordinate.
    const auto coordinate = [&](const char* name, float fallback) {
      const std::optional<std::string> text = GradientAttribute(gradient, name);
      if (!text) return fallback;
      return ParseCoordinate(*text).value_or(fallback);
    };
    if (LocalName(gradient) == "radialGradient") {
      out.Style = TSvgGradientStyle::Radial;
      out.Centre = {coordinate("cx", 0.5f), coordinate("cy", 0.5f)};
      const float r = coordinate("r", 0.5f);
      // Without a focus of its own the gradient starts at its centre.
      out.Start = {coordinate("fx", out.Centre.X), coordinate("fy", out.Centre.Y)};
      // The radius is kept as a point to the right of the centre: centre (0.5, 0.5) and r 0.5 give
      // Stop (1, 0.5). ApplyFill() gets the radius back as the distance between the two points.
      out.Stop = {out.Centre.X + r, out.Centre.Y};
    } else {
      out.Style = TSvgGradientStyle::Linear;
      out.Start = {coordinate("x1", 0), coordinate("y1", 0)};
      out.Stop = {coordinate("x2", 1), coordinate("y2", 0)};
    }
    const std::vector<pugi::xml_node> stops = Stops(gradient);
    // Only the first and the last stop are kept; those between them are not part of the result.
    if (!stops.empty()) {
      out.Colour1 = StopColour(stops.front());
      out.Colour2 = StopColour(stops.back());
    }
    return out;
  }

  // A property as it applies to `node`: its own, else the nearest ancestor's;
  // `inherited` tells which. "inherit" passes the question up.
  std::optional<std::string> Cascaded(pugi::xml_node node, std::string_view name, bool* inherited) const {
    bool own = true;
    // Goes up until the type is no longer an element, which is the case at the document node above
    // the root.
    for (; node && node.type() == pugi::node_element; node = node.parent(), own = false) {
      const std::optional<std::string> value = OwnProperty(node, name, &Rules);
      if (value && *value != "inherit") {
        if (inherited != nullptr) *inherited = !own;
        return value;
      }
    }
    // With no declaration anywhere the answer is nullopt and inherited is true. The caller then
    // chooses the default.
    if (inherited != nullptr) *inherited = true;
    return std::nullopt;
  }

  double CascadedOpacity(const pugi::xml_node& node, std::string_view name) const {
    const std::optional<std::string> value = Cascaded(node, name, nullptr);
    // A missing or unreadable opacity counts as 1. "50%" gives 0.5. Values outside 0 to 1 are
    // returned as they are and clamped in WithAlpha().
    if (!value) return 1;
    std::string_view rest = *value;
    const std::optional<double> number = TakeNumber(rest);
    if (!number) return 1;
    return Trim(rest) == "%" ? *number / 100.0 : *number;
  }

  TSvgPaint ReadPaint(const pugi::xml_node& node, std::string_view name, std::string_view opacityName,
                      TSvgPaintKind fallbackKind) const {
    TSvgPaint paint;
    bool inherited = true;
    const std::optional<std::string> value = Cascaded(node, name, &inherited);
    paint.Inherited = inherited;
    const double opacity = CascadedOpacity(node, opacityName);
    // Nothing declared: fill and stroke differ only in the kind passed in, solid for a fill and
    // none for a stroke.
    if (!value) {
      paint.Kind = fallbackKind;
      paint.Colour = WithAlpha(kSvgOpaqueBlack, opacity);
      return paint;
    }
    std::string_view after;
    if (const std::optional<std::string> id = UrlId(*value, &after)) {
      // Set for any reference, even when its target is missing or is no gradient. Check Kind
      // before using it.
      paint.GradientId = *id;
      const pugi::xml_node target = FindId(*id);
      const std::string targetName = target ? LocalName(target) : std::string();
      if (targetName == "linearGradient" || targetName == "radialGradient") {
        paint.Kind = TSvgPaintKind::Gradient;
        paint.Gradient = ReadGradient(target);
        // The first stop's colour stands in for the gradient where a single colour is wanted.
        paint.Colour = paint.Gradient.Colour1;
        return paint;
      }
      // A missing target uses the colour written behind the reference: "url(#gone) red" is read as
      // red. Without such a colour, or with a target that is something else such as a pattern, the
      // paint is Other.
      if (!target && !after.empty()) return ReadColourPaint(node, after, opacity, paint);
      paint.Kind = TSvgPaintKind::Other;
      return paint;
    }
    return ReadColourPaint(node, *value, opacity, paint);
  }

  // The paint comes in by value with Inherited and perhaps GradientId already set, and these are
  // kept in the result.
  TSvgPaint ReadColourPaint(const pugi::xml_node& node, std::string_view value, double opacity, TSvgPaint paint) const {
    const std::string lower = Lower(Trim(value));
    if (lower == "none") {
      paint.Kind = TSvgPaintKind::None;
      return paint;
    }
    std::optional<std::uint32_t> colour;
    if (lower == "currentcolor") {
      // currentColor stands for the color property, looked up from the same element upwards.
      // Without one it is black.
      const std::optional<std::string> current = Cascaded(node, "color", nullptr);
      colour = current ? ParseColour(*current) : kSvgOpaqueBlack;
    } else {
      colour = ParseColour(lower);
    }
    // A text that is no colour gives Other and not black, so it can be told apart from a real
    // black fill.
    if (!colour) {
      paint.Kind = TSvgPaintKind::Other;
      return paint;
    }
    paint.Kind = TSvgPaintKind::Solid;
    paint.Colour = WithAlpha(*colour, opacity);
    return paint;
  }

  // Whether any attribute of the document refers to `rawId` (url(#id) or an href).
  bool Referenced(const std::string& id) const {
    std::vector<pugi::xml_node> stack = {Root()};
    while (!stack.empty()) {
      const pugi::xml_node node = stack.back();
      stack.pop_back();
      for (const pugi::xml_attribute attribute : node.attributes()) {
        const std::string value = Unescape(attribute.value());
        const std::string_view name = attribute.name();
        // Both sides are compared in expanded form, so id must be passed expanded.
        if ((name == "href" || name == "xlink:href") && Trim(value) == "#" + id) return true;
        // One attribute may hold several references, for example a style with both fill and
        // stroke, so the search goes on behind each match.
        for (std::size_t at = value.find("url("); at != std::string::npos; at = value.find("url(", at + 1))
          if (UrlId(std::string_view(value).substr(at)) == id) return true;
      }
      for (const pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) stack.push_back(child);
    }
    return false;
  }

  // Every id of the document (read as text).
  std::set<std::string> AllIds() const {
    // Walks the tree itself instead of using Byid, because the index leaves out title and desc and
    // what lies in them. A new id must differ from those as well.
    std::set<std::string> ids;
    std::vector<pugi::xml_node> stack = {Root()};
    while (!stack.empty()) {
      const pugi::xml_node node = stack.back();
      stack.pop_back();
      if (const pugi::xml_attribute id = node.attribute("id")) ids.insert(Unescape(id.value()));
      for (const pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) stack.push_back(child);
    }
    return ids;
  }
};

std::string_view SvgUnitName(TSvgUnit unit) {
  // The names must stand in the order of the TSvgUnit values, since the value is the index. A
  // value beyond the list makes at() throw.
  static constexpr std::array<std::string_view, 10> kNames = {
      "suNone",        "suPixels", "suPoints",   "suPicas",       "suMillimeters",
      "suCentimeters", "suInches", "suFontSize", "suFontXHeight", "suPercent"};
  return kNames.at(static_cast<std::size_t>(unit));
}

std::string TSvgElement::NodeText() const {
  // An element "r1" of type rect gives "r1(rect)", and with the title "Roof" it gives "Roof -
  // r1(rect)". FindByNodeText() compares with this text, so a change here changes what it finds.
  const std::string tail = Id + "(" + TypeName + ")";
  return Title.empty() ? tail : Title + " - " + tail;
}

// A new document is an empty drawing of 16 by 16 with only a root, so element 0 exists from the
// start.
SvgDocument::SvgDocument() : impl_(std::make_unique<Impl>()) {
  pugi::xml_node root = impl_->Document.append_child("svg");
  root.append_attribute("xmlns").set_value("http://www.w3.org/2000/svg");
  root.append_attribute("width").set_value("16");
  root.append_attribute("height").set_value("16");
  Index();
}

// These members are defined here because Impl is complete only in this source, and unique_ptr
// needs the complete type to delete it. After a move the source document has no impl_, so it
// should only be destroyed or assigned to.
SvgDocument::~SvgDocument() = default;
SvgDocument::SvgDocument(SvgDocument&&) noexcept = default;
SvgDocument& SvgDocument::operator=(SvgDocument&&) noexcept = default;

SvgDocument::SvgDocument(const SvgDocument& other) : impl_(std::make_unique<Impl>()) {
  // Copies the tree node by node. The handles and the id table of the other document point into
  // its own tree, so they are not copied but built again by Index().
  impl_->Document.reset(other.impl_->Document);
  impl_->Source = other.impl_->Source;
  Index();
}

SvgDocument& SvgDocument::operator=(const SvgDocument& other) {
  if (this != &other) {
    // The copy is complete before this document changes. If copying throws, the old content is
    // still there.
    SvgDocument copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SvgDocument SvgDocument::Parse(std::string_view text, std::string_view source) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // The byte order mark is dropped before parsing, so the byte position in an error message counts
  // from the character after it.
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  SvgDocument document;
  Impl& impl = *document.impl_;
  impl.Source = std::string(source);
  // Throws away the drawing made by the default constructor. From here until Index() the element
  // list and the handles do not match the tree.
  impl.Document.reset();
  const pugi::xml_parse_result result =
      impl.Document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!result)
    Refuse(source, std::string("not XML: ") + result.description() + " at byte " + std::to_string(result.offset));
  // Root() gives the first element of the document only, so the number of root elements is checked
  // here and anything but one is refused.
  std::size_t roots = 0;
  for (const pugi::xml_node child : impl.Document.children())
    if (child.type() == pugi::node_element) ++roots;
  if (roots != 1) Refuse(source, "not XML: " + std::to_string(roots) + " root elements");
  // Compares the local name, so a root written as "svg:svg" is accepted.
  if (LocalName(impl.Root()) != "svg")
    Refuse(source, std::string("not an SVG drawing: the root element is <") + impl.Root().name() + ">");
  // Runs before anything else reads or writes the tree, so later code can rely on values without
  // bare double quotes.
  QuoteSafe(impl.Document);
  // The result of the Size() call that follows is not used. It is made for its refusals, so a
  // drawing without a usable size fails while it is loaded and not later.
  document.Index();
  (void)document.Size();
  return document;
}

SvgDocument SvgDocument::ParseLines(const std::vector<std::string>& lines, std::string_view source) {
  std::string text;
  // Each line gets a line end, the last one included. Byte positions in error messages refer to
  // this joined text.
  for (const std::string& line : lines) text += line + '\n';
  return Parse(text, source);
}

std::string SvgDocument::Write() const {
  StringWriter writer;
  // Values and text go out just as the tree holds them, which is why the edits store escaped text.
  impl_->Document.save(writer, "", kWriteOptions, pugi::encoding_utf8);
  return std::move(writer.Text);
}

std::vector<std::string> SvgDocument::WriteLines() const {
  const std::string text = Write();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits at line feeds only; a carriage return stays at the end of its line. Empty lines inside
  // are kept, but a line feed at the very end adds no empty last line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void SvgDocument::Index() {
  // Everything is cleared first because the old handles may point to nodes that no longer exist.
  // Call this after adding or removing elements or changing ids or style sheets. A change of paint
  // attributes alone does not need it.
  impl_->Nodes.clear();
  impl_->Byid.clear();
  impl_->Rules = {};
  elements_.clear();
  WalkElements(impl_->Root(), [&](const pugi::xml_node& node, std::int32_t parent, std::int32_t depth, bool hidden) {
    TSvgElement element;
    element.Id = Unescape(node.attribute("id").value());
    element.Title = TitleOf(node);
    element.TypeName = LocalName(node);
    element.Parent = parent;
    element.Depth = depth;
    const std::string prefix = Prefix(node);
    // Graphic needs a drawing element outside containers such as defs, with no prefix or with that
    // of the root. An element "other:rect" in a drawing with a plain root does not count.
    element.Graphic = !hidden && IsGraphicName(element.TypeName) && (prefix.empty() || prefix == Prefix(impl_->Root()));
    // emplace() keeps an existing entry, so of several elements with the same id the first in
    // document order is found.
    if (!element.Id.empty()) impl_->Byid.emplace(element.Id, node);
    // The sheets are read in document order into one list, so the rules of a later style element
    // win over those of an earlier one.
    if (element.TypeName == "style") ReadClassRules(ChildText(node), impl_->Rules);
    // Both lists grow by one per visit, and so an index means the same element in each.
    impl_->Nodes.push_back(node);
    elements_.push_back(std::move(element));
  });
}

void SvgDocument::CheckElement(std::size_t element) const {
  if (element >= elements_.size())
    throw ETavraException(impl_->Source + ": no element " + std::to_string(element) + " (the drawing has " +
                          std::to_string(elements_.size()) + ")");
}

std::string SvgDocument::Id() const {
  // The root is visited first, so its id is that of element 0.
  return elements_.empty() ? std::string() : elements_.front().Id;
}

std::string SvgDocument::Title() const {
  return TitleOf(impl_->Root());
}

TSvgLength SvgDocument::WidthLength() const {
  // Given is not set when the attribute is missing or is no length. Width() then yields 0.
  return ParseLength(impl_->Root().attribute("width").value());
}

TSvgLength SvgDocument::HeightLength() const {
  return ParseLength(impl_->Root().attribute("height").value());
}

double SvgDocument::Width() const {
  // Percentages refer to the view box: "50%" with a view box 200 wide gives 100.
  return LengthPixels(WidthLength(), ViewBox().Width);
}

double SvgDocument::Height() const {
  return LengthPixels(HeightLength(), ViewBox().Height);
}

TSvgViewBox SvgDocument::ViewBox() const {
  TSvgViewBox box;
  std::string text = Unescape(impl_->Root().attribute("viewBox").value());
  // Commas and blanks are treated alike, so "0,0,24,24" and "0 0 24 24" give the same box.
  std::replace(text.begin(), text.end(), ',', ' ');
  std::string_view rest = text;
  std::array<double, 4> values{};
  for (double& v : values) {
    const std::optional<double> n = TakeNumber(rest);
    if (!n) return box;
    v = *n;
  }
  // Exactly four numbers are needed. With fewer, or with anything behind them, the box is returned
  // untouched, without Given.
  if (!Trim(rest).empty()) return box;
  box.X = values[0];
  box.Y = values[1];
  box.Width = values[2];
  box.Height = values[3];
  box.Given = true;
  return box;
}

TSvgSize SvgDocument::Size() const {
  const TSvgViewBox box = ViewBox();
  // Written as "not greater than 0" so that every value failing the comparison is refused. A box
  // that was not given passes, as it may not be needed.
  if (box.Given && (!(box.Width > 0) || !(box.Height > 0)))
    Refuse(impl_->Source,
           "the view box " + FormatNumber(box.Width) + " x " + FormatNumber(box.Height) + " has a side of 0 or less");
  const TSvgLength width = WidthLength(), height = HeightLength();
  TSvgSize size;
  // With a width in points, both sides take their bare numbers: "32pt" by "24pt" gives 32 x 24 and
  // not 42.67 x 32. The unit of the width decides for the height too.
  if (width.Unit == TSvgUnit::suPoints) {
    size.Width = width.Raw;
    size.Height = height.Raw;
  } else {
    size.Width = Width();
    size.Height = Height();
  }
  if (!std::isfinite(size.Width) || !std::isfinite(size.Height) || size.Width < 0 || size.Height < 0)
    Refuse(impl_->Source,
           "the size " + FormatNumber(size.Width) + " x " + FormatNumber(size.Height) + " is not a size");
  // If one side is missing or 0, both are taken from the view box, so its proportions are kept. A
  // width of 100 without a height and a view box of 24 x 12 gives 24 x 12.
  if (size.Width == 0 || size.Height == 0) {
    if (!box.Given)
      Refuse(impl_->Source, std::string("the ") + (size.Width == 0 ? "width" : "height") +
                                " is 0 or missing and there is no view box to take the size from");
    size.Width = box.Width;
    size.Height = box.Height;
    size.FromViewBox = true;
  }
  return size;
}

TSvgSize SvgDocument::SettleSize() {
  const TSvgSize size = Size();
  // Writes the size into width and height only when it came from the view box. The numbers carry
  // no unit, so they are read back as pixels with the same values. Otherwise the attributes stay
  // as the drawing has them.
  if (size.FromViewBox) {
    pugi::xml_node root = impl_->Root();
    for (const auto& [name, value] : {std::pair{"width", size.Width}, std::pair{"height", size.Height}}) {
      pugi::xml_attribute attribute = root.attribute(name);
      if (!attribute) attribute = root.append_attribute(name);
      attribute.set_value(FormatNumber(value).c_str());
    }
  }
  return size;
}

std::optional<std::size_t> SvgDocument::FindByNodeText(std::string_view text) const {
  // Returns the first match in document order. Elements with the same title, id and type cannot be
  // told apart by this text.
  for (std::size_t i = 0; i < elements_.size(); ++i)
    if (SameTextAscii(elements_[i].NodeText(), text)) return i;
  return std::nullopt;
}

TSvgPaint SvgDocument::Fill(std::size_t element) const {
  CheckElement(element);
  // An element without any fill declaration is painted black in SVG, hence the solid default.
  return impl_->ReadPaint(impl_->Nodes[element], "fill", "fill-opacity", TSvgPaintKind::Solid);
}

TSvgStroke SvgDocument::Stroke(std::size_t element) const {
  CheckElement(element);
  TSvgStroke stroke;
  const pugi::xml_node node = impl_->Nodes[element];
  // Unlike the fill, an undeclared stroke is not drawn.
  stroke.Paint = impl_->ReadPaint(node, "stroke", "stroke-opacity", TSvgPaintKind::None);
  if (const std::optional<std::string> width = impl_->Cascaded(node, "stroke-width", nullptr)) {
    const TSvgLength length = ParseLength(*width);
    // "2mm" gives 2 * 96 / 25.4, about 7.56 pixels. A percentage keeps its bare number, as no
    // reference length is at hand here. An unreadable width leaves the default of TSvgStroke.
    if (length.Given) stroke.Width = length.Unit == TSvgUnit::suPercent ? length.Raw : LengthPixels(length, 0);
  }
  return stroke;
}

namespace {

// Sets the own opacity property: written when the colour is not opaque or
// the element already has one of its own (which would otherwise keep an old
// transparency).
void SetOwnOpacity(pugi::xml_node node, std::string_view name, std::uint32_t argb, const ClassRules& rules) {
  const std::uint32_t alpha = argb >> 24;
  // The check includes the class rules, so an opacity set by a sheet is overridden as well. For an
  // opaque colour "1" is written in that case, and nothing if there was no own opacity.
  if (alpha == 255 && !OwnRawProperty(node, name, &rules)) return;
  SetOwnProperty(node, name, alpha == 255 ? std::string("1") : FormatNumber(static_cast<double>(alpha) / 255.0));
}

void AppendStop(pugi::xml_node gradient, const std::string& prefix, const char* offset, std::uint32_t argb) {
  pugi::xml_node stop = gradient.append_child((prefix + "stop").c_str());
  stop.append_attribute("offset").set_value(offset);
  stop.append_attribute("stop-color").set_value(HexColour(argb).c_str());
  // The colour goes into stop-color without alpha, so a transparent one needs stop-opacity beside
  // it. Alpha 128 is written as 128 / 255, about 0.502, and reads back as 128.
  if ((argb >> 24) != 255)
    stop.append_attribute("stop-opacity").set_value(FormatNumber(static_cast<double>(argb >> 24) / 255.0).c_str());
}

}  // namespace

// Changes the fill and returns the element's new number. A gradient adds and may remove elements
// in front of it, so the caller must go on with the returned number and drop any others it holds.
std::size_t SvgDocument::ApplyFill(std::size_t element, const TSvgFillEdit& edit) {
  CheckElement(element);
  // The handle stays valid through the calls of Index() below, because the node itself is not
  // removed. It is how the element is found again at the end.
  const pugi::xml_node node = impl_->Nodes[element];
  switch (edit.Kind) {
    case TSvgFillChoice::None:
      SetOwnProperty(node, "fill", "none");
      break;
    case TSvgFillChoice::Solid:
      SetOwnProperty(node, "fill", HexColour(edit.Colour));
      SetOwnOpacity(node, "fill-opacity", edit.Colour, impl_->Rules);
      break;
    case TSvgFillChoice::GradientRadial:
    case TSvgFillChoice::GradientLinear: {
      // Read before the fill is overwritten, since afterwards the old gradient's id could not be
      // found out any more.
      const TSvgPaint old = Fill(element);
      pugi::xml_node root = impl_->Root();
      const std::string prefix = Prefix(root);
      // The element's fill leaves the old gradient first: it is removed
      // unless something else still draws with it.
      SetOwnProperty(node, "fill", "none");
      // The element's own reference is gone by now, so any that is found belongs to something
      // else. A gradient inherited from a group, for example, is still named by the group and
      // stays.
      if (old.Kind == TSvgPaintKind::Gradient && !impl_->Referenced(old.GradientId)) {
        pugi::xml_node gone = impl_->FindId(old.GradientId);
        // Never the edited element itself or a container of it.
        bool holdsElement = false;
        // Goes from the element up to the root. Removing a node that holds the element would
        // destroy the element with it.
        for (pugi::xml_node up = node; up && !holdsElement; up = up.parent()) holdsElement = up == gone;
        if (gone && !holdsElement) {
          // The removal invalidates the handles to the gradient and its stops, so the index is
          // rebuilt at once.
          gone.parent().remove_child(gone);
          Index();
        }
      }
      // Two forms of the id are needed: the raw one goes into the tree, the expanded one is
      // compared with the ids in use.
      const std::string rawId = node.attribute("id").value();
      const std::string id = Unescape(rawId);
      // Collected after the removal, so the name of a removed gradient is free again. Editing "r1"
      // repeatedly gives "r1Grad#1" each time, and "r1Grad#2" only while the first is still in
      // use.
      const std::set<std::string> taken = impl_->AllIds();
      std::size_t number = 1;
      while (taken.count(id + "Grad#" + std::to_string(number)) != 0) ++number;
      const std::string suffix = "Grad#" + std::to_string(number);

      pugi::xml_node defs;
      // Only a defs directly under the root is used. Without one, a new one becomes the root's
      // first child, with the root's prefix so that it is in the same namespace.
      for (const pugi::xml_node child : root.children())
        if (child.type() == pugi::node_element && LocalName(child) == "defs") {
          defs = child;
          break;
        }
      if (!defs) defs = root.prepend_child((prefix + "defs").c_str());
      const bool radial = edit.Kind == TSvgFillChoice::GradientRadial;
      pugi::xml_node gradient = defs.append_child((prefix + (radial ? "radialGradient" : "linearGradient")).c_str());
      gradient.append_attribute("id").set_value((rawId + suffix).c_str());
      // In these units the coordinates are fractions of the element's bounding box, so the
      // gradient follows the size of the shape.
      gradient.append_attribute("gradientUnits").set_value("objectBoundingBox");
      const auto set = [&](const char* name, float value) {
        gradient.append_attribute(name).set_value(FormatNumber(value).c_str());
      };
      if (radial) {
        // The reverse of ReadGradient(): centre (0.5, 0.5) and Stop (1, 0.5) give r = 0.5. If Stop
        // lies on the centre, the distance from Start is used instead.
        float r = std::hypot(edit.Stop.X - edit.Centre.X, edit.Stop.Y - edit.Centre.Y);
        if (r == 0) r = std::hypot(edit.Stop.X - edit.Start.X, edit.Stop.Y - edit.Start.Y);
        set("cx", edit.Centre.X);
        set("cy", edit.Centre.Y);
        set("r", r);
        set("fx", edit.Start.X);
        set("fy", edit.Start.Y);
      } else {
        set("x1", edit.Start.X);
        set("y1", edit.Start.Y);
        set("x2", edit.Stop.X);
        set("y2", edit.Stop.Y);
      }
      // Colour is the start of a linear gradient or the focus of a radial one, and Colour2 is its
      // end. ReadGradient() returns the first and last stop in the same way.
      AppendStop(gradient, prefix, "0", edit.Colour);
      AppendStop(gradient, prefix, "1", edit.Colour2);
      // Set last, when the gradient is complete. UrlId() reads everything behind the first # up to
      // the parenthesis, so the second # in the name does no harm.
      SetOwnProperty(node, "fill", "url(#" + rawId + suffix + ")");
      break;
    }
  }
  // New elements move the numbers. In a drawing with only a rect as element 1, the new defs,
  // gradient and two stops take 1 to 4 and the rect becomes 5.
  Index();
  const auto at = std::find(impl_->Nodes.begin(), impl_->Nodes.end(), node);
  return static_cast<std::size_t>(at - impl_->Nodes.begin());
}

void SvgDocument::ApplyStroke(std::size_t element, const TSvgStrokeEdit& edit) {
  CheckElement(element);
  const pugi::xml_node node = impl_->Nodes[element];
  // For None only the stroke itself is changed here; an existing stroke-opacity is left alone.
  if (edit.Kind == TSvgStrokeChoice::None) {
    SetOwnProperty(node, "stroke", "none");
  } else {
    SetOwnProperty(node, "stroke", HexColour(edit.Colour));
    SetOwnOpacity(node, "stroke-opacity", edit.Colour, impl_->Rules);
  }
  // A negative or unreadable thickness is an error in SVG: it draws as none.
  const double width = std::isfinite(edit.Width) ? std::max(0.0, edit.Width) : 0.0;
  // Written for None as well. The index is not rebuilt, because only attributes of one element
  // changed, so the element numbers stay valid.
  SetOwnProperty(node, "stroke-width", FormatNumber(width));
}

TSvgRenderCopy SvgDocument::RenderCopy() const {
  TSvgRenderCopy copy;
  pugi::xml_document document;
  // Works on a copy of the tree, so the ids made up here do not get into the drawing that Write()
  // returns.
  document.reset(impl_->Document);
  std::set<std::string> taken;
  for (const TSvgElement& element : elements_)
    if (!element.Id.empty()) taken.insert(element.Id);
  std::set<std::string> seen;
  std::size_t next = 0;
  std::size_t index = 0;
  // The copy has the same structure, so this walk visits the elements in the order of Index(), and
  // the running index finds the matching entry in elements_.
  WalkElements(document.document_element(), [&](const pugi::xml_node& node, std::int32_t, std::int32_t, bool) {
    const TSvgElement& element = elements_.at(index++);
    std::string id = element.Id;
    // insert() reports false from the second use of an id on. The first element keeps it, and
    // later graphic ones get a new one. A repeated id on an element that is not graphic is kept.
    const bool repeated = !id.empty() && !seen.insert(id).second;
    if (id.empty() || (repeated && element.Graphic)) {
      // Counts on past names that the drawing already uses. Two rects with the id "a" come out as
      // "a" and "tavra-element-0".
      do id = "tavra-element-" + std::to_string(next++);
      while (taken.count(id) != 0);
      taken.insert(id);
      // The visitor gets a constant handle. A copy of the handle refers to the same node and
      // allows the change.
      pugi::xml_node writable = node;
      pugi::xml_attribute attribute = writable.attribute("id");
      if (!attribute) attribute = writable.append_attribute("id");
      attribute.set_value(id.c_str());
    }
    // One entry per element, so Ids[i] is the id of element i in the written text, in expanded
    // form.
    copy.Ids.push_back(id);
  });
  StringWriter writer;
  document.save(writer, "", kWriteOptions, pugi::encoding_utf8);
  copy.Text = std::move(writer.Text);
  return copy;
}

}  // namespace tavra::viewer
