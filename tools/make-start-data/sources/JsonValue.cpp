/*
 * Turns JSON text into a tree of values by recursive descent over one cursor, and gives checked
 * access to that tree. A file's bytes go through ReadJsonFile and ParseJson to a JsonParser, whose
 * Document reads one value and then requires the text to end. Value is the centre: it looks at one
 * character, picks the kind, and calls itself for members and items. Syntax errors and wrong kinds
 * both leave as StartDataError, so callers need no return codes.
 */
#include "tools/make-start-data/sources/JsonValue.h"

#include <cerrno>
#include <cstdlib>
#include <cstdint>

#include "platform/PosixFile.h"
#include "tools/make-start-data/StartDataError.h"

namespace tavra::startdata {

namespace {

// The phrases carry their article because WrongKind puts them straight into a sentence, as in "x
// should be a number, not an array".
const char* KindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return "a Boolean";
    case JsonValue::Kind::Number:
      return "a number";
    case JsonValue::Kind::String:
      return "a string";
    case JsonValue::Kind::Array:
      return "an array";
    case JsonValue::Kind::Object:
      return "an object";
  }
  return "?";
}

[[noreturn]] void WrongKind(std::string_view what, const char* wanted, JsonValue::Kind got) {
  throw StartDataError(std::string(what) + " should be " + wanted + ", not " + KindName(got));
}

// Picks the length from the size of the code point, then spreads its bits six to a byte from the
// low end. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Works on the caller's text and source name without copying them, so both must outlive the
// parser. As a friend of JsonValue it fills the private fields directly.
class JsonParser {
 public:
  JsonParser(std::string_view text, const std::string& source) : text_(text), source_(source) {}

  JsonValue Document() {
    JsonValue v = Value(0);
    // White space may follow the value, but nothing else: "{} x" fails at byte 3.
    Space();
    if (pos_ != text_.size()) Fail("text after the end of the document");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw StartDataError(source_ + ": " + what + " at byte " + std::to_string(pos_));
  }
  void Space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  // Skips white space even when the character does not match, so the cursor may have moved
  // although the result is false.
  bool Take(char c) {
    Space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'");
  }
  // Compares only as many characters as the word has. "truex" passes here and fails at the x,
  // where the caller wants a comma, a closing bracket or the end.
  void Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) Fail("unknown word");
    pos_ += word.size();
  }

  JsonValue Value(int depth) {
    // The document itself is at depth 0, so a value inside 64 containers still passes and one
    // inside 65 fails.
    if (depth > kJsonMaxDepth) Fail("nesting deeper than " + std::to_string(kJsonMaxDepth));
    Space();
    if (pos_ >= text_.size()) Fail("unexpected end of text");
    JsonValue v;
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      v.kind_ = JsonValue::Kind::Object;
      // The empty object has to be caught before the loop, which demands a member on each pass.
      // For the same reason a comma just before the closing brace is an error.
      if (Take('}')) return v;
      do {
        // StringBody expects the quote right at the cursor and skips no white space itself.
        Space();
        std::string key = StringBody();
        Expect(':');
        // Members keep the order of the text. A repeated key is stored again, and Find then
        // returns the first one.
        v.members_.emplace_back(std::move(key), Value(depth + 1));
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++pos_;
      v.kind_ = JsonValue::Kind::Array;
      if (Take(']')) return v;
      do v.items_.push_back(Value(depth + 1));
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.kind_ = JsonValue::Kind::String;
      v.string_ = StringBody();
    } else if (c == 't' || c == 'f') {
      v.kind_ = JsonValue::Kind::Bool;
      v.bool_ = c == 't';
      Word(v.bool_ ? "true" : "false");
    } else if (c == 'n') {
      // The kind needs no setting, as a new value starts out as Null.
      Word("null");
    } else {
      v.kind_ = JsonValue::Kind::Number;
      v.number_ = NumberBody();
    }
    return v;
  }

  // Gathers the longest run of characters a number may contain and leaves the judgement to strtod,
  // which must use up the whole run: "1-2" is refused because strtod stops after the 1. The copy
  // gives strtod the terminating zero that a view lacks.
  double NumberBody() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
    if (pos_ == start) Fail("expected a value");
    const std::string digits(text_.substr(start, pos_ - start));
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size() || errno == ERANGE) {
      // Puts the cursor back so that the error names the number's first byte, not the one after
      // it.
      pos_ = start;
      Fail("malformed number");
    }
    return d;
  }

  unsigned Hex4() {
    if (text_.size() - pos_ < 4) Fail("short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= static_cast<unsigned>(h - 'A' + 10);
      else
        Fail("bad \\u escape");
    }
    return v;
  }

  std::string StringBody() {
    if (pos_ >= text_.size() || text_[pos_] != '"') Fail("expected a string");
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) Fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return out;
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) Fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = Hex4();
          // Code points beyond 0xFFFF come as two escapes, each carrying ten bits. D83D DE00 gives
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            const std::uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("unpaired surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          Fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  const std::string& source_;
  std::size_t pos_ = 0;
};

double JsonValue::Number(std::string_view what) const {
  if (kind_ != Kind::Number) WrongKind(what, "a number", kind_);
  return number_;
}

// The reference points into this value and lasts only as long as the tree does; the same holds for
// Array, Find and At.
const std::string& JsonValue::String(std::string_view what) const {
  if (kind_ != Kind::String) WrongKind(what, "a string", kind_);
  return string_;
}

const std::vector<JsonValue>& JsonValue::Array(std::string_view what) const {
  if (kind_ != Kind::Array) WrongKind(what, "an array", kind_);
  return items_;
}

// A linear search; members_ is filled only for objects, so other kinds fall through to nullptr.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& [k, v] : members_)
    if (k == key) return &v;
  return nullptr;
}

// Checks the kind first, so that a value which is no object is reported as such and not as lacking
// the key. A member holding null counts as present.
const JsonValue& JsonValue::At(std::string_view key, std::string_view what) const {
  if (kind_ != Kind::Object) WrongKind(what, "an object", kind_);
  const JsonValue* v = Find(key);
  if (v == nullptr) throw StartDataError(std::string(what) + " has no \"" + std::string(key) + "\"");
  return *v;
}

// The tree holds its own copies of the strings, so the text may be released once this returns;
// ReadJsonFile depends on that for its local buffer.
JsonValue ParseJson(std::string_view text, const std::string& source) {
  return JsonParser(text, source).Document();
}

JsonValue ReadJsonFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(path, "JSON source");
  return ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

}  // namespace tavra::startdata
