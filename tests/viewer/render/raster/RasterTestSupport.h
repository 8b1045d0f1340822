// A plain pixel block for drawing tests (rows bottom-up like the canvas) and
// small helpers to read pixels and save scenes as PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer::test {

class PixelBlock {
 public:
  PixelBlock(std::int32_t width, std::int32_t height, std::uint32_t fill = 0);
  std::uint8_t* Start() noexcept { return reinterpret_cast<std::uint8_t*>(pixels_.data()); }
  std::int32_t LineWidth() const noexcept { return width_ * 4; }
  std::int32_t Width() const noexcept { return width_; }
  std::int32_t Height() const noexcept { return height_; }
  // Pixel (x, y), y from the top.
  std::uint32_t At(std::int32_t x, std::int32_t y) const;
  void Set(std::int32_t x, std::int32_t y, std::uint32_t value);
  void Fill(std::uint32_t value);
  // A drawing object of the preview kind on this block.
  TTracePoly Object() { return TTracePoly(Start(), LineWidth(), height_); }
  // The same drawing with the caller's settings.
  TTracePoly Object(TRasterSettings& settings) { return TTracePoly(settings, Start(), LineWidth(), height_); }
  // Pixels that differ from `value`, counted.
  std::int32_t CountNot(std::uint32_t value) const;
  std::int32_t Count(std::uint32_t value) const;
  // The block as a PNG file under the build folder's raster-scenes folder; returns the path.
  std::filesystem::path SavePng(const std::string& name) const;
  const std::vector<std::uint32_t>& Raw() const noexcept { return pixels_; }

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint32_t> pixels_;
};

// Compares the block's colours (the fourth byte, a tag, is left out) with the
// committed golden image tests/data/goldens/<name>.png: equal when at most
// `maxPixels` pixels differ by more than `tolerance` in a colour byte. The
// block is first saved under the build folder; with TAVRA_UPDATE_GOLDENS set
// it also replaces the golden. Returns an empty text when equal, else what differs.
std::string CompareWithGolden(const PixelBlock& block, const std::string& name, std::int32_t tolerance = 2,
                              std::int32_t maxPixels = 0);

// Rows as text ('#' where the pixel differs from the background) for readable failures.
std::string Picture(const PixelBlock& block, std::uint32_t background, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1);

// Points of a closed ring (the first point repeated at the end).
std::vector<TPointXY> Ring(std::initializer_list<TPointXY> points);

}  // namespace tavra::viewer::test
