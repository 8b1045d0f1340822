/*
 * Turns a label's logical text into the order and letter forms in which it is drawn, using ICU.
 * The text is first reordered into a visual buffer, and Arabic shaping then reads that buffer,
 * because its options expect visual order.
 */
#include "viewer/render/text/UnitICUShape.h"

#include <unicode/ubidi.h>
#include <unicode/ushape.h>

#include <limits>
#include <memory>
#include <vector>

namespace tavra::viewer {

namespace {

struct BidiCloser {
  void operator()(UBiDi* bidi) const noexcept { ubidi_close(bidi); }
};

// The reordering writes paired characters mirrored; shaping works on text
// that is already in visual left-to-right order.
constexpr std::uint16_t kReorderOptions = UBIDI_DO_MIRRORING;
constexpr std::uint32_t kShapeOptions = U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_VISUAL_LTR;

}  // namespace

// The result holds the logical text from the start, so every early return leaves a usable string.
// The source is read again after that assignment, so it must not be a view into the result.
void ShapeBidiText(std::u16string_view text, std::u16string& result) {
  result.assign(text);
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
  const auto n = static_cast<std::int32_t>(text.size());
  const UChar* source = reinterpret_cast<const UChar*>(text.data());

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(n, 0, &status));
  if (U_FAILURE(status) || !bidi) return;
  ubidi_setPara(bidi.get(), source, n, UBIDI_DEFAULT_LTR, nullptr, &status);
  if (U_FAILURE(status)) return;
  std::vector<UChar> visual(static_cast<std::size_t>(n));
  // The buffer has no room for a terminator; ICU reports that as a warning, which U_FAILURE does
  // not count.
  const std::int32_t m = ubidi_writeReordered(bidi.get(), visual.data(), n, kReorderOptions, &status);
  if (U_FAILURE(status) || m < 0 || m > n) return;
  bidi.reset();

  // Shaping can join lam and alef into one character, so k may be smaller than m.
  std::vector<UChar> shaped(static_cast<std::size_t>(m));
  const std::int32_t k = u_shapeArabic(visual.data(), m, shaped.data(), m, kShapeOptions, &status);
  if (U_FAILURE(status) || k < 0 || k > m) return;
  result.assign(reinterpret_cast<const char16_t*>(shaped.data()), static_cast<std::size_t>(k));
}

std::u16string ShapeText(std::u16string_view text) {
  std::u16string result;
  ShapeBidiText(text, result);
  return result;
}

}  // namespace tavra::viewer
