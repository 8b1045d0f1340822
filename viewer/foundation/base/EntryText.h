// The display text of a string-table entry: the stores' tag texts and the
// captions of the style tree are both such entries of UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavra::viewer {

// A string-table entry as display text: its bytes up to the first zero byte
// (the whole entry, whatever its length) decoded from UTF-8. Bytes that are not
// valid UTF-8 give the empty text.
std::u16string StringTableEntryToText(const std::uint8_t* entry, std::size_t length);

}  // namespace tavra::viewer
