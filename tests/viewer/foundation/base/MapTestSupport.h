// Fixtures shared by the map view tests: synthetic 8-bit bitmap files, a fake
// window for the map control, and a PNG writer for pictures a test checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/MapHost.h"
#include "viewer/foundation/base/TavraUtilsBase.h"

namespace tavra::viewer::test {

// The points of a way object in order.
std::vector<TCoordLL> PointsOf(const TStoreWay& way);

struct BmpSpec {
  std::int32_t width = 8;
  std::int32_t height = 4;
  std::uint16_t bitCount = 8;
  std::uint32_t compression = 0;
  bool storeImageSize = true;
  // Palette entry i as blue, green, red (reserved 0); default: a grey ramp.
  std::function<std::uint32_t(int)> palette;
  // Palette index of column x of row y counted from the top; default: x + y.
  std::function<std::uint8_t(int x, int y)> pixel;
};

// A Windows bitmap file: 14-byte file header, 40-byte info header, 256-entry
// palette, rows bottom up padded to 4 bytes.
std::vector<std::uint8_t> MakeBmp8(const BmpSpec& spec);

// Little-endian patches of a bitmap file, for damaged variants.
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// Writes 32-bit pixels (blue, green, red, ignored) as an RGB PNG file.
void WritePng(const std::filesystem::path& file, const platform::PixelBlockView& pixels);
// Reads an RGB(A) PNG file into 0xRRGGBB values, row by row from the top.
std::vector<std::uint32_t> ReadPngRgb(const std::filesystem::path& file, std::int32_t& width, std::int32_t& height);

class FakeHost : public platform::MapHost {
 public:
  void Invalidate() override { ++invalidations; }
  void SetMouseCapture(bool capture) override { captured = capture; }
  platform::HostSize ClientSize() const override { return size; }
  void CopyToWindow(const platform::PixelBlockView&, const platform::HostRect& sourceRect, std::int32_t destX,
                    std::int32_t destY) override {
    copies.push_back(sourceRect);
    lastDestX = destX;
    lastDestY = destY;
  }
  void ShowFocusRect(const platform::HostRect& rect) override {
    focusShown = true;
    focus = rect;
  }
  void HideFocusRect() override { focusShown = false; }

  int invalidations = 0;
  bool captured = false;
  platform::HostSize size{800, 600};
  std::vector<platform::HostRect> copies;
  std::int32_t lastDestX = -1;
  std::int32_t lastDestY = -1;
  bool focusShown = false;
  platform::HostRect focus;
};

}  // namespace tavra::viewer::test
