// The window a map control paints into, seen from the GUI-free control logic.
// The control keeps its map in a canvas of its own and asks its host only for
// the few things a window provides: a repaint, the mouse capture, the client
// size, the copy of a canvas rectangle to the screen and the focus rectangle
// of a zoom drag. A Qt widget implements it for the programs; tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavra::platform {

// A rectangle in window pixels: left and top inside, right and bottom outside.
struct HostRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  std::int32_t Width() const noexcept { return Right - Left; }
  std::int32_t Height() const noexcept { return Bottom - Top; }
  friend bool operator==(const HostRect&, const HostRect&) = default;
};

struct HostSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  friend bool operator==(const HostSize&, const HostSize&) = default;
};

// A block of 32-bit pixels (bytes blue, green, red, fourth byte). Pixel (x, y),
// y counted from the top, lies at TopRow + y x RowStride + 4 x; a block stored
// bottom-up has a negative RowStride.
struct PixelBlockView {
  const std::uint8_t* TopRow = nullptr;
  std::ptrdiff_t RowStride = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;

  const std::uint8_t* Pixel(std::int32_t x, std::int32_t y) const noexcept {
    return TopRow + static_cast<std::ptrdiff_t>(y) * RowStride + static_cast<std::ptrdiff_t>(x) * 4;
  }
};

class MapHost {
 public:
  virtual ~MapHost() = default;

  // Ask for a paint of the control later; never paints from inside the call.
  virtual void Invalidate() = 0;
  // Send every mouse event to the control until released.
  virtual void SetMouseCapture(bool capture) = 0;
  // The size of the window's client area in pixels.
  virtual HostSize ClientSize() const = 0;
  // Show the pixels of `source` inside `sourceRect` at (destX, destY) of the window.
  virtual void CopyToWindow(const PixelBlockView& source, const HostRect& sourceRect, std::int32_t destX,
                            std::int32_t destY) = 0;
  // Draw the zoom drag's focus rectangle over what the window shows (replacing
  // any previous one), or remove it; the shown map is not painted again.
  virtual void ShowFocusRect(const HostRect& rect) = 0;
  virtual void HideFocusRect() = 0;
};

}  // namespace tavra::platform
