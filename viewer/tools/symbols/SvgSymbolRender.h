// A map symbol made from an SVG drawing: the drawing rendered at the symbol's
// size (Qt SVG), its colours brought back from premultiplied form, kept as raw
// BGRA pixels and as a PNG stream. The interface holds no Qt type, so the
// symbol editor's file halves and the default-style generator share it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "viewer/foundation/style/ColorsImages.h"

namespace tavra::viewer {

struct TRenderedSymbol {
  TImageBGRA Raw;                 // straight (not premultiplied) BGRA
  std::vector<std::uint8_t> Png;  // RGBA, 8 bits per channel
};

// Renders `svgText` filling a transparent `width` x `height` bitmap (1 to
// 255 pixels a side). A text that is not a drawing or a size out of range
// raises ETavraException.
TRenderedSymbol RenderSvgSymbol(std::string_view svgText, std::int32_t width, std::int32_t height);

// Premultiplied BGRA to straight BGRA in place: a pixel with alpha a > 0 has
// each colour c become the integer nearest to c / a x 255 (ties to even, at
// most 255); a pixel with alpha 0 becomes colour 0.
void UnpremultiplyBGRA(std::vector<std::uint8_t>& pixels);

}  // namespace tavra::viewer
