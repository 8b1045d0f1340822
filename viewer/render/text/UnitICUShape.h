// Visual form of a label text: bidirectional reordering with mirrored paired
// characters, then Arabic letters in their contextual presentation forms.
#pragma once

#include <string>
#include <string_view>

namespace tavra::viewer {

// The visual form of `text` (UTF-16, logical order). The paragraph direction
// follows the first strong character (left to right without one). When a
// library call reports an error the logical text is returned unchanged.
void ShapeBidiText(std::u16string_view text, std::u16string& result);
std::u16string ShapeText(std::u16string_view text);

}  // namespace tavra::viewer
