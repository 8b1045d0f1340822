// The part of the map canvas the window shows, as RGB pixels and as a PNG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavra::viewer {

class TTavraCanvas;

struct TRgbImage {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint8_t> Pixels;  // red, green, blue, row by row from the top
};

// The canvas less its margins (100 pixels left and right, 60 above and below).
TRgbImage VisibleRgb(const TTavraCanvas& canvas);
// Writes the image as an RGB PNG file (under a temporary name, then renamed);
// raises ETavraException naming the file when it cannot be written.
void WriteRgbPng(const TRgbImage& image, const std::filesystem::path& file);

}  // namespace tavra::viewer
