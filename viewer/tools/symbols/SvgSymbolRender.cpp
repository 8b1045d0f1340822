/*
 * Turns SVG text into a symbol's pixels and PNG stream. RenderSvgSymbol checks the size, renders,
 * copies the rows, and converts the colours to straight form before encoding, because the PNG is
 * made from those same pixels.
 */
#include "viewer/tools/symbols/SvgSymbolRender.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>

#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/tools/symbols/qt/SvgDrawingRender.h"

namespace tavra::viewer {

namespace {

constexpr std::size_t kAlphaAt = 3;

// Rounds colour x 255 / alpha half to even without floating point; alpha must not be 0. Colour 50
// at alpha 100 is 12750 / 100: quotient 127, rest 50, an exact tie, and the odd 127 becomes 128.
std::uint8_t Straight(std::uint32_t colour, std::uint32_t alpha) {
  const std::uint32_t scaled = colour * 255;
  std::uint32_t q = scaled / alpha;
  const std::uint32_t twiceRest = 2 * (scaled % alpha);
  if (twiceRest > alpha || (twiceRest == alpha && (q & 1) != 0)) ++q;
  // A colour above its alpha would pass 255: 200 at alpha 100 gives 510.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(q, 255));
}

}  // namespace

void UnpremultiplyBGRA(std::vector<std::uint8_t>& pixels) {
  for (std::size_t at = 0; at + 4 <= pixels.size(); at += 4) {
    const std::uint32_t alpha = pixels[at + kAlphaAt];
    for (std::size_t c = 0; c < kAlphaAt; ++c) pixels[at + c] = alpha == 0 ? 0 : Straight(pixels[at + c], alpha);
  }
}

TRenderedSymbol RenderSvgSymbol(std::string_view svgText, std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1 || width > kMaxSymbolSide || height > kMaxSymbolSide)
    throw ETavraException("symbol size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is outside 1 to " + std::to_string(kMaxSymbolSide));
  // Premultiplied ARGB is, in memory on a little-endian host, B, G, R, A.
  const QImage image = RenderSvgTextImage(svgText, QSize(width, height));

  TRenderedSymbol symbol;
  symbol.Raw.Width = width;
  symbol.Raw.Height = height;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  symbol.Raw.Pixels.resize(rowBytes * static_cast<std::size_t>(height));
  // Copying by scan line keeps the result tightly packed whatever row stride the image has.
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(symbol.Raw.Pixels.data() + rowBytes * static_cast<std::size_t>(y), image.constScanLine(y), rowBytes);
  UnpremultiplyBGRA(symbol.Raw.Pixels);
  symbol.Png = EncodePngBGRA(symbol.Raw);
  return symbol;
}

}  // namespace tavra::viewer
