#include "viewer/foundation/base/EntryText.h"

#include <cstring>

namespace tavra::viewer {

namespace {

// Strict UTF-8: overlong forms, surrogates, code points above U+10FFFF and
// cut sequences make the whole text invalid.
bool Utf8ToUtf16(const std::uint8_t* p, std::size_t n, std::u16string& out) {
  out.clear();
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b0 = p[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    std::uint32_t cp;
    std::size_t len;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      cp = b0 & 0x1Fu;
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      cp = b0 & 0x0Fu;
      len = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      cp = b0 & 0x07u;
      len = 4;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const std::uint8_t b = p[i + k];
      if ((b & 0xC0u) != 0x80u) return false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FFu)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return true;
}

}  // namespace

std::u16string StringTableEntryToText(const std::uint8_t* entry, std::size_t length) {
  // The whole entry counts: cutting its length to 16 bits would silently drop
  // text (and could split a UTF-8 sequence) in entries of 64 KiB or more.
  std::size_t n = entry ? length : 0;
  if (const void* zero = n ? std::memchr(entry, 0, n) : nullptr) {
    n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - entry);
  }
  std::u16string text;
  if (!Utf8ToUtf16(entry, n, text)) text.clear();
  return text;
}

}  // namespace tavra::viewer
