/*
 * Turns a list of SVG images into a binary component stream behind a resource header and back, and
 * reads an item's id and title out of its SVG text. Saving encodes the whole list in memory
 * through StreamWriter before the file is written; loading reads the file, and one StreamReader
 * passes its read position through ReadItems and ReadItem. A property is a length-prefixed name
 * followed by a tagged value, and a zero byte ends each list, so every read must consume exactly
 * its own bytes or the next name is misread. Malformed data raises ETavraException naming the
 * source and the offset.
 */
#include "viewer/foundation/style/SvgImageListFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <pugixml.hpp>

#include "platform/LittleEndian.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {

namespace {

using platform::AppendLE;
using platform::GetLE;

// Resource entry in front of the component stream.
constexpr std::uint8_t kResourceMarker = 0xFF;
constexpr std::uint16_t kResourceTypeData = 10;
constexpr std::uint16_t kResourceMemoryFlags = 0x1030;
// Two bytes of memory flags and four of stream length.
constexpr std::size_t kResourceFlagsAndLengthBytes = 6;
constexpr char kStreamSignature[] = "TPF0";
constexpr std::size_t kSignatureBytes = 4;
constexpr std::size_t kShortStringMax = 255;

// Tags of the stream's values.
enum Tag : std::uint8_t {
  // Also the end mark of lists. A property name begins with its length byte, so an empty name
  // would read as the end of its list.
  kTagNull = 0,
  kTagList = 1,
  kTagInt8 = 2,
  kTagInt16 = 3,
  kTagInt32 = 4,
  kTagString = 6,
  kTagFalse = 8,
  kTagTrue = 9,
  kTagBinary = 10,
  kTagLString = 12,
  kTagCollection = 14,
  kTagWString = 18,
  kTagUtf8String = 20,
};

// --- Text forms ---------------------------------------------------------------

// Decodes one UTF-8 sequence at `at`; false for a malformed or overlong one.
bool NextCodePoint(std::string_view text, std::size_t& at, char32_t& out) {
  // `at` must lie below the text's size on entry; it advances only on success, while `out` may
  // hold a partial value after a failure.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t extra = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    out = lead;
    ++at;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // `min` is the smallest code point that needs this many bytes: C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    extra = 1, out = lead & 0x1Fu, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, out = lead & 0x0Fu, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, out = lead & 0x07u, min = 0x10000;
  } else {
    return false;
  }
  // The sequence takes extra + 1 bytes, so more than `extra` must be left: E2 82 at the end of the
  // text has 2 left with extra 2 and fails.
  if (text.size() - at <= extra) return false;
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    out = (out << 6) | (byte(at + i) & 0x3Fu);
  }
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return false;
  at += extra + 1;
  return true;
}

// The text's UTF-16 code units; text that is not UTF-8 is refused.
std::vector<std::uint16_t> ToUtf16(std::string_view text) {
  std::vector<std::uint16_t> units;
  char32_t c = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!NextCodePoint(text, at, c)) throw ETavraException("ImageListSVG: an item's text is not UTF-8");
    if (c >= 0x10000) {
      // Splits the 20 bits above 0x10000 into a surrogate pair: U+1F600 leaves 0xF600, giving D83D
      // and DE00.
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return units;
}

// --- Writing ------------------------------------------------------------------

class StreamWriter {
 public:
  std::vector<std::uint8_t>& Bytes() { return out_; }

  void Byte(std::uint8_t b) { out_.push_back(b); }
  void Raw(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
  void ShortString(std::string_view text) {
    // Longer text is cut without notice so that its length fits the one byte; Text sends only
    // strings of at most 255 bytes here.
    text = text.substr(0, std::min(text.size(), kShortStringMax));
    Byte(static_cast<std::uint8_t>(text.size()));
    Raw(text);
  }
  void Integer(std::int32_t value) {
    // Takes the narrowest width that holds the value: 16 becomes 02 10, and 300 becomes 03 2C 01.
    if (value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max()) {
      Byte(kTagInt8);
      AppendLE(out_, static_cast<std::int8_t>(value));
    } else if (value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max()) {
      Byte(kTagInt16);
      AppendLE(out_, static_cast<std::int16_t>(value));
    } else {
      Byte(kTagInt32);
      AppendLE(out_, value);
    }
  }
  // The shortest faithful form: 8-bit text as a short or long string, other
  // text as UTF-8 while that is shorter than UTF-16, else as UTF-16.
  void Text(std::string_view text) {
    // Converting first also validates: text that is not UTF-8 raises before any byte of it is
    // written.
    const std::vector<std::uint16_t> units = ToUtf16(text);
    // Compares byte counts: "ab" (2 against 4) goes out as a short string, "aé" (3 against 4) as
    // UTF-8, and "é" (2 against 2) as UTF-16. Empty text takes the UTF-16 form with a count of 0.
    if (!text.empty() && text.size() < 2 * units.size()) {
      const bool ascii =
          std::all_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
      if (ascii && text.size() <= kShortStringMax) {
        Byte(kTagString);
        ShortString(text);
        return;
      }
      Byte(ascii ? kTagLString : kTagUtf8String);
      AppendLE(out_, static_cast<std::uint32_t>(text.size()));
      Raw(text);
      return;
    }
    Byte(kTagWString);
    // The count is in code units, not bytes, and a surrogate pair counts as two; the reader passes
    // a unit size of 2 to Length to match.
    AppendLE(out_, static_cast<std::uint32_t>(units.size()));
    for (const std::uint16_t unit : units) AppendLE(out_, unit);
  }

 private:
  std::vector<std::uint8_t> out_;
};

// --- Reading ------------------------------------------------------------------

class StreamReader {
 public:
  // Keeps a view of the bytes, which must outlive the reader, but its own copy of the source name.
  StreamReader(std::span<const std::uint8_t> bytes, std::string_view source) : bytes_(bytes), source_(source) {}

  std::size_t Offset() const { return at_; }
  // Cannot wrap as long as `at_` stays within the data. The reads ensure that through Need; Seek
  // and EndAt check nothing, so their callers must pass a position already proven to fit.
  std::size_t Left() const { return bytes_.size() - at_; }
  void Seek(std::size_t at) { at_ = at; }
  // Limits the reading to the first `end` bytes.
  void EndAt(std::size_t end) { bytes_ = bytes_.first(end); }

  [[noreturn]] void Fail(const std::string& what, std::size_t at) const {
    throw ETavraException("ImageListSVG " + source_ + ": " + what + " at offset " + std::to_string(at));
  }
  void Need(std::size_t count, const char* what) const {
    if (count > Left()) Fail(std::string(what) + " runs past the end of the data", at_);
  }

  std::uint8_t Byte(const char* what) {
    Need(1, what);
    return bytes_[at_++];
  }
  template <class T>
  T Get(const char* what) {
    Need(sizeof(T), what);
    const T value = GetLE<T>(bytes_.data() + at_);
    at_ += sizeof(T);
    return value;
  }
  std::string Bytes(std::size_t count, const char* what) {
    Need(count, what);
    std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), count);
    at_ += count;
    return text;
  }
  std::string ShortString(const char* what) {
    const std::uint8_t length = Byte(what);
    return Bytes(length, what);
  }
  // A 32-bit length that must fit in the bytes left, `unit` bytes per count.
  std::size_t Length(std::size_t unit, const char* what) {
    // Remembered before the read, so that the error points at the length field and not behind it.
    const std::size_t at = at_;
    const std::uint32_t count = Get<std::uint32_t>(what);
    // Dividing the bytes left avoids the overflow that count * unit could have: with 11 bytes left
    // and 2-byte units, 5 passes and 6 fails.
    if (count > Left() / unit)
      Fail(std::string(what) + " claims " + std::to_string(count) + " units beyond the data", at);
    return count;
  }

  std::int32_t Integer(const char* what) {
    const std::size_t at = at_;
    // The types are signed, so a narrow value keeps its sign when widened: 02 FF reads as -1.
    switch (Byte(what)) {
      case kTagInt8:
        return Get<std::int8_t>(what);
      case kTagInt16:
        return Get<std::int16_t>(what);
      case kTagInt32:
        return Get<std::int32_t>(what);
      default:
        Fail(std::string(what) + " is not an integer", at);
    }
  }
  bool Boolean(const char* what) {
    const std::size_t at = at_;
    const std::uint8_t tag = Byte(what);
    // The tag itself is the value; no further byte follows.
    if (tag != kTagFalse && tag != kTagTrue) Fail(std::string(what) + " is not a Boolean", at);
    return tag == kTagTrue;
  }
  std::string Text(const char* what) {
    const std::size_t at = at_;
    std::string text;
    switch (Byte(what)) {
      case kTagString:
        text = ShortString(what);
        break;
      case kTagLString:
      case kTagUtf8String:
        text = Bytes(Length(1, what), what);
        break;
      case kTagWString: {
        const std::size_t count = Length(2, what);
        for (std::size_t i = 0; i < count; ++i) {
          char32_t c = Get<std::uint16_t>(what);
          // Length has already proven that all `count` units are present, so peeking at the next
          // one is in bounds while i + 1 < count. A unit that is no low surrogate stays unread,
          // and the high one then fails the check below.
          if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            const char32_t low = GetLE<std::uint16_t>(bytes_.data() + at_);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              at_ += 2, ++i;
              // The inverse of the split in ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
              // U+1F600.
              c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
          }
          if (c >= 0xD800 && c <= 0xDFFF) Fail(std::string(what) + " holds a lone UTF-16 surrogate", at);
          AppendUtf8(text, c);
        }
        return text;
      }
      default:
        Fail(std::string(what) + " is not a text", at);
    }
    // Covers the short and long string tags too, so 8-bit text in another code page is refused
    // instead of being taken over garbled.
    if (!IsValidUtf8(text)) Fail(std::string(what) + " is not UTF-8 text", at);
    return text;
  }
  // Consumes the end-of-list tag when it is next.
  bool EndOfList() {
    // At the end of the data this returns false, so a list lacking its end mark fails in the
    // caller's next read instead of looping.
    if (Left() > 0 && bytes_[at_] == kTagNull) {
      ++at_;
      return true;
    }
    return false;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::string source_;
  std::size_t at_ = 0;
};

// Reads one item whose opening list tag the caller has consumed, up to and including its end mark.
// Properties may come in any order; an absent one keeps the default of TSvgListItem, and a
// repeated one replaces the earlier value. An unknown name raises, since the reader cannot tell
// how to pass over its value.
TSvgListItem ReadItem(StreamReader& in) {
  TSvgListItem item;
  while (!in.EndOfList()) {
    const std::size_t at = in.Offset();
    const std::string name = in.ShortString("an item property name");
    if (name == "DisplayName") {
      item.DisplayName = in.Text("the item's DisplayName");
    } else if (name == "EmbedSVGAsBinary") {
      item.EmbedSVGAsBinary = in.Boolean("the item's EmbedSVGAsBinary");
    } else if (name == "Proportional") {
      item.Proportional = in.Boolean("the item's Proportional");
    } else if (name == "Lines.Strings") {
      const std::size_t listAt = in.Offset();
      if (in.Byte("the item's lines") != kTagList) in.Fail("the item's lines are not a list", listAt);
      item.Lines.clear();
      while (!in.EndOfList()) item.Lines.push_back(in.Text("a line of the item"));
    } else {
      in.Fail("unknown item property \"" + name + "\"", at);
    }
  }
  return item;
}

// Reads the collection tag, then items until the collection's own end mark. ReadItem consumes the
// zero that ends an item, so the zero seen here can only close the collection.
std::vector<TSvgListItem> ReadItems(StreamReader& in) {
  const std::size_t at = in.Offset();
  if (in.Byte("Items") != kTagCollection) in.Fail("Items is not a collection", at);
  std::vector<TSvgListItem> items;
  while (!in.EndOfList()) {
    const std::size_t itemAt = in.Offset();
    if (in.Byte("an item") != kTagList) in.Fail("an item does not start with a list tag", itemAt);
    items.push_back(ReadItem(in));
  }
  return items;
}

// The item's SVG document's root element; empty when the text does not parse.
pugi::xml_node SvgRoot(const TSvgListItem& item, pugi::xml_document& document) {
  // The returned node points into `document`, which the caller must keep alive while using it;
  // `text` may go, as load_buffer parses a copy. Attributes and children of an empty node read as
  // empty text, so callers need no check.
  std::string text;
  for (const std::string& line : item.Lines) text += line + '\n';
  if (!document.load_buffer(text.data(), text.size())) return {};
  return document.document_element();
}

}  // namespace

bool IsValidUtf8(std::string_view text) noexcept {
  char32_t c = 0;
  for (std::size_t at = 0; at < text.size();)
    if (!NextCodePoint(text, at, c)) return false;
  return true;
}

std::vector<std::string> SvgTextLines(std::string_view text, std::string_view source) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Checked after the byte order mark is dropped and before the split, so every line returned is
  // valid UTF-8: CR and LF never occur inside a multi-byte sequence.
  if (!IsValidUtf8(text)) throw ETavraException(std::string(source) + ": the SVG text is not UTF-8");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF counts as one break, a lone CR or LF as one each: "a\r\n\nb" gives "a", "" and "b". A
    // break at the very end adds no empty line, so "a\n" gives just "a".
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

std::string SvgItemIdentifier(const TSvgListItem& item) {
  pugi::xml_document document;
  // Empty when the SVG does not parse or its root has no id. The text is copied into the result
  // before `document` is destroyed.
  return SvgRoot(item, document).attribute("id").as_string();
}

std::string SvgItemDisplayName(const TSvgListItem& item) {
  if (!item.DisplayName.empty()) return item.DisplayName;
  pugi::xml_document document;
  // Copied into a string because child_value points into `document`. An unparsable SVG and a
  // missing or empty title alike lead to the default name.
  const std::string title = SvgRoot(item, document).child("title").child_value();
  return title.empty() ? kSvgItemDefaultDisplayName : title;
}

std::vector<std::uint8_t> EncodeSvgImageList(const TSvgImageList& list) {
  // The stream is built first because the resource header in front of it holds its length. The
  // order of the writes below is the file's layout.
  StreamWriter stream;
  stream.Raw(std::string_view(kStreamSignature, kSignatureBytes));
  stream.ShortString(kSvgImageListClassName);
  stream.ShortString("");
  stream.ShortString("Height");
  stream.Integer(list.Height);
  stream.ShortString("Width");
  stream.Integer(list.Width);
  stream.ShortString("Items");
  stream.Byte(kTagCollection);
  for (const TSvgListItem& item : list.Items) {
    stream.Byte(kTagList);
    stream.ShortString("DisplayName");
    // Stores the derived name, so an item that had no DisplayName comes back from a load with its
    // title or the default name set.
    stream.Text(SvgItemDisplayName(item));
    // Left out when false; reading then keeps the default of TSvgListItem, so the omission depends
    // on that default. Proportional, below, is left out when true in the same way.
    if (item.EmbedSVGAsBinary) {
      stream.ShortString("EmbedSVGAsBinary");
      stream.Byte(kTagTrue);
    }
    if (!item.Lines.empty()) {
      stream.ShortString("Lines.Strings");
      stream.Byte(kTagList);
      for (const std::string& line : item.Lines) stream.Text(line);
      // Closes the lines only; the item and the collection each need their own zero after it.
      stream.Byte(kTagNull);
    }
    if (!item.Proportional) {
      stream.ShortString("Proportional");
      stream.Byte(kTagFalse);
    }
    stream.Byte(kTagNull);
  }
  stream.Byte(kTagNull);
  // A byte block of length 0, written only when there are items; the reader accepts the list with
  // or without it.
  if (!list.Items.empty()) {
    stream.ShortString("Bitmap");
    stream.Byte(kTagBinary);
    AppendLE(stream.Bytes(), std::uint32_t{0});
  }
  stream.Byte(kTagNull);  // end of the properties
  stream.Byte(kTagNull);  // end of the (empty) child components

  const std::vector<std::uint8_t>& body = stream.Bytes();
  // The header stores the length in 32 bits, and a larger body would have it cut off.
  if (body.size() > std::numeric_limits<std::uint32_t>::max()) throw ETavraException("ImageListSVG: list too large");
  std::string resourceName = kSvgImageListClassName;
  // Changes only ASCII letters, so the result does not depend on the locale.
  std::transform(resourceName.begin(), resourceName.end(), resourceName.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  std::vector<std::uint8_t> out;
  out.reserve(1 + sizeof kResourceTypeData + resourceName.size() + 1 + kResourceFlagsAndLengthBytes + body.size());
  out.push_back(kResourceMarker);
  AppendLE(out, kResourceTypeData);
  out.insert(out.end(), resourceName.begin(), resourceName.end());
  out.push_back(0);
  AppendLE(out, kResourceMemoryFlags);
  AppendLE(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TSvgImageList DecodeSvgImageList(std::span<const std::uint8_t> bytes, std::string_view source) {
  StreamReader in(bytes, source);
  if (in.Byte("the resource marker") != kResourceMarker) in.Fail("the resource marker is not 0xFF", 0);
  if (in.Get<std::uint16_t>("the resource type") != kResourceTypeData) in.Fail("the resource type is not 10", 1);
  // The resource name is passed over without comparison; if its closing zero is missing, Byte
  // raises at the end of the data.
  while (in.Byte("the resource name") != 0) {
  }
  in.Need(kResourceFlagsAndLengthBytes, "the resource header");
  in.Get<std::uint16_t>("the memory flags");
  const std::size_t lengthAt = in.Offset();
  const std::uint32_t length = in.Get<std::uint32_t>("the stream length");
  if (length > in.Left())
    in.Fail("the stream length " + std::to_string(length) + " exceeds the " + std::to_string(in.Left()) + " bytes left",
            lengthAt);
  // From here on reads stop at the stream's stated length, even when the input holds more bytes
  // behind it.
  in.EndAt(in.Offset() + length);

  const std::size_t signatureAt = in.Offset();
  if (in.Bytes(kSignatureBytes, "the signature") != std::string_view(kStreamSignature, kSignatureBytes))
    in.Fail("the signature is not TPF0", signatureAt);
  const std::size_t classAt = in.Offset();
  if (in.ShortString("the class name") != kSvgImageListClassName)
    in.Fail(std::string("the class is not ") + kSvgImageListClassName, classAt);
  // The component name may be anything and is dropped; the encoder writes an empty one.
  in.ShortString("the component name");

  TSvgImageList list;
  while (!in.EndOfList()) {
    const std::size_t at = in.Offset();
    const std::string name = in.ShortString("a property name");
    if (name == "Height") {
      list.Height = in.Integer("Height");
    } else if (name == "Width") {
      list.Width = in.Integer("Width");
    } else if (name == "Items") {
      list.Items = ReadItems(in);
    } else if (name == "Bitmap") {
      const std::size_t blockAt = in.Offset();
      if (in.Byte("Bitmap") != kTagBinary) in.Fail("Bitmap is not a byte block", blockAt);
      const std::size_t blockBytes = in.Length(1, "Bitmap");
      // Length has proven that the block fits, so the jump stays inside the data. The content is
      // not kept, and a later save writes an empty block.
      in.Seek(in.Offset() + blockBytes);
    } else {
      in.Fail("unknown property \"" + name + "\"", at);
    }
  }
  // The loop consumed the zero ending the properties; this second one ends the child components,
  // so a stream with children is refused.
  if (!in.EndOfList()) in.Fail("the list of child components does not end", in.Offset());
  return list;
}

void LoadSvgImageList(const std::filesystem::path& file, TSvgImageList& list) {
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "symbol list");
  // Assigned only once decoding has succeeded, so a damaged file raises and leaves `list` as it
  // was.
  list = DecodeSvgImageList(bytes, file.string());
}

void SaveSvgImageList(const std::filesystem::path& file, const TSvgImageList& list) {
  // Encoded in full before the file is touched, so an item text that is refused leaves the
  // existing file in place.
  const std::vector<std::uint8_t> bytes = EncodeSvgImageList(list);
  platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "symbol list");
}

}  // namespace tavra::viewer
