// TTavraCanvas: the back buffers of a map control. Three layers of the same
// size, 32 bits per pixel: the map layer (blue, green, red and a tag byte of
// the rasteriser), the text-halo and the text-only layers (ARGB, 0xFEFEFEFE is
// an empty pixel). Rows are stored bottom-up, the way the rasteriser and the
// glyph renderer address them: pixel (x, y), y counted from the top, lies at
// PtrBase - y x RGBLineWidth + 4 x, where PtrBase is the start of the top
// row, the last row in memory. The canvas rescales the projection when its
// size changes so that the view stays put, and paints an 8-bit world texture
// onto the map layer by texture-mapped triangles.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/MapHost.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/ZeroedArray.h"

namespace tavra::viewer {

class TtavraBase;
class TTavraProjection;
class TTextureData;

inline constexpr std::uint32_t kEmptyTextPixel = 0xFEFEFEFEu;
inline constexpr std::int32_t kCanvasBytesPerPixel = 4;
inline constexpr std::int32_t kInitialCanvasSize = 150;
// Triangles of the texture map are cut below this size in global units (1 degree).
inline constexpr std::int32_t kTextureCellUnits = 5'400'000;

class TTavraCanvas {
 public:
  explicit TTavraCanvas(TtavraBase& parentGlobe);
  TTavraCanvas(const TTavraCanvas&) = delete;
  TTavraCanvas& operator=(const TTavraCanvas&) = delete;

  // Resizes the projection and makes new layers of the size (the map layer
  // black, the text layers empty); the text layers only when withDCText is
  // set. A size of 0 or less changes nothing. The text layers are filled
  // with kEmptyTextPixel when first used, not here: the paint's reset fills
  // them whole anyway (TakeTextLayersToFill), so fresh pages are written once.
  void SizeBMP(std::int32_t iWidth, std::int32_t iHeight, bool withDCText);
  // Rescales the projection from the present size to the new one, keeping the
  // position under the canvas centre; false for a size of 0 or less.
  bool ResizeProjection(std::int32_t iWidth, std::int32_t iHeight);

  // Paints the whole texture, as triangles on the current projection.
  void RenderTextureMap(const TTextureData& textureMap);
  // Paints one triangle of the texture (affine mapping, nearest texel).
  void RenderTextureTriangle(const TTriangleLL& worldTri, const TTextureData& textureMap);

  std::int32_t CanvasWidth() const noexcept { return FiCanvasWidth; }
  std::int32_t CanvasHeight() const noexcept { return FiCanvasHeight; }
  // Bytes per pixel row, the same for the three layers.
  std::int32_t RGBLineWidth() const noexcept { return FRGBLineWidth; }
  bool HasLayers() const noexcept { return !FMap.empty(); }
  bool HasTextLayers() const noexcept { return !FTextHalo.empty(); }

  // The lowest address of each layer's pixel block (the bottom row); null when
  // the layer does not exist.
  std::uint8_t* RGBStart() noexcept { return Start(FMap); }
  std::uint8_t* RGBStartTextHalo() noexcept { return Start(FilledText(FTextHalo)); }
  std::uint8_t* RGBStartTextSeul() noexcept { return Start(FilledText(FTextSeul)); }
  // The start of each layer's top row (PtrBase).
  std::uint8_t* MapTopRow() noexcept { return TopRow(FMap); }
  std::uint8_t* TextHaloTopRow() noexcept { return TopRow(FilledText(FTextHalo)); }
  std::uint8_t* TextSeulTopRow() noexcept { return TopRow(FilledText(FTextSeul)); }
  // The text-halo and text-only layers' pixel blocks (null without text
  // layers) for a caller that sets every pixel of both before anything reads
  // them, as the paint's reset fills them with kEmptyTextPixel: the fill of
  // layers not used since they were made is then left out.
  std::pair<std::uint32_t*, std::uint32_t*> TakeTextLayersToFill() noexcept;

  // The map pixel (x, y), y from the top, as blue | green << 8 | red << 16 | tag << 24.
  std::uint32_t MapPixel(std::int32_t x, std::int32_t y) const noexcept;
  void SetMapPixel(std::int32_t x, std::int32_t y, std::uint32_t value) noexcept;
  std::uint32_t TextHaloPixel(std::int32_t x, std::int32_t y) const noexcept { return TextPixel(FTextHalo, x, y); }
  std::uint32_t TextSeulPixel(std::int32_t x, std::int32_t y) const noexcept { return TextPixel(FTextSeul, x, y); }
  void SetTextHaloPixel(std::int32_t x, std::int32_t y, std::uint32_t value) noexcept {
    FilledText(FTextHalo)[Index(x, y)] = value;
  }
  void SetTextSeulPixel(std::int32_t x, std::int32_t y, std::uint32_t value) noexcept {
    FilledText(FTextSeul)[Index(x, y)] = value;
  }
  // Every map pixel set to value.
  void FillMap(std::uint32_t value) noexcept;

  // The map layer as the window shows it (top row first, mirrored from memory).
  platform::PixelBlockView MapView() const noexcept;

  TTavraProjection& Projection() const;
  TtavraBase& Globe() const noexcept { return *FGlobe; }

 private:
  std::uint8_t* Start(TZeroedArray<std::uint32_t>& layer) noexcept {
    return layer.empty() ? nullptr : reinterpret_cast<std::uint8_t*>(layer.data());
  }
  std::uint8_t* TopRow(TZeroedArray<std::uint32_t>& layer) noexcept {
    return layer.empty() ? nullptr : Start(layer) + static_cast<std::ptrdiff_t>(FiCanvasHeight - 1) * FRGBLineWidth;
  }
  std::size_t Index(std::int32_t x, std::int32_t y) const noexcept {
    return static_cast<std::size_t>(FiCanvasHeight - 1 - y) * static_cast<std::size_t>(FiCanvasWidth) +
           static_cast<std::size_t>(x);
  }
  // The text layer, filled with kEmptyTextPixel first when it was made or
  // sized again since its last fill (both layers at once, by one caller).
  TZeroedArray<std::uint32_t>& FilledText(TZeroedArray<std::uint32_t>& layer) noexcept {
    if (FTextUnfilled.load(std::memory_order_acquire)) FillUnfilledText();
    return layer;
  }
  void FillUnfilledText() noexcept;
  std::uint32_t TextPixel(const TZeroedArray<std::uint32_t>& layer, std::int32_t x, std::int32_t y) const noexcept {
    return FTextUnfilled.load(std::memory_order_acquire) ? kEmptyTextPixel : layer[Index(x, y)];
  }
  void PaintSpan(std::int32_t y, long double x0, long double x1, long double u0, long double v0, long double u1,
                 long double v1, const TTextureData& texture);
  void SubdivideTextureMap(const TCoordLL& nw, const TCoordLL& se, const TTextureData& texture);

  TtavraBase* FGlobe;
  std::int32_t FiCanvasWidth = kInitialCanvasSize;
  std::int32_t FiCanvasHeight = kInitialCanvasSize;
  std::int32_t FRGBLineWidth = 0;
  TZeroedArray<std::uint32_t> FMap;
  TZeroedArray<std::uint32_t> FTextHalo;
  TZeroedArray<std::uint32_t> FTextSeul;
  // Set while the text layers hold whatever their block held (or zeros)
  // instead of kEmptyTextPixel: between SizeBMP and their first use.
  std::atomic<bool> FTextUnfilled{false};
  std::mutex FTextFill;
};

}  // namespace tavra::viewer
