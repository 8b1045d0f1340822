// The part of the map canvas the window shows, as RGB pixels and as a PNG
// file; blocks of the composed canvas as screen captures (BMP by our own
// writer, JPEG through libjpeg). Captures copy the canvas, never the screen,
// so a window that is covered or off-screen captures the same pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavra::viewer {

class TPassRunner;
class TTavraCanvas;

struct TRgbImage {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint8_t> Pixels;  // red, green, blue, row by row from the top
};

// The canvas less its margins (100 pixels left and right, 60 above and below).
TRgbImage VisibleRgb(const TTavraCanvas& canvas);
// Writes the image as an RGB PNG file (under a temporary name, then renamed),
// rows unfiltered at zlib level 2; raises ETavraException naming the file
// when it cannot be written.
void WriteRgbPng(const TRgbImage& image, const std::filesystem::path& file);

// Writes the canvas less its margins (VisibleRgb's pixels) as WriteRgbPng
// writes an image, without an RGB copy of the whole view: bands of
// kPngBandRows rows are turned into RGB and deflated on the runner's threads
// at once, each band a piece of the one zlib stream that ends on a byte
// (a sync flush) and starts without the others' history. The pixels are
// those of WriteRgbPng; the file is a little larger and the same on any
// number of threads.
void WriteVisiblePng(const TTavraCanvas& canvas, const std::filesystem::path& file, TPassRunner& runner);
inline constexpr std::int32_t kPngBandRows = 64;

// The same file at the fastest zlib level (rows unfiltered): a few per cent
// larger; for the many tiles of an export.
void WriteRgbPngFast(const TRgbImage& image, const std::filesystem::path& file);

// Largest side of a captured block.
inline constexpr std::int32_t kMaxCaptureSide = 16'000;
// The JPEG quality of the visible map's capture.
inline constexpr int kCaptureJpegQuality = 90;

// The width x height block of the map layer whose upper-left corner is (x, y);
// pixels outside the canvas are black. Raises ETavraException for a side
// below 1 or above kMaxCaptureSide.
TRgbImage CanvasBlockRgb(const TTavraCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height);
// Writes the image as an uncompressed 24-bit BMP file (rows bottom-up, each
// padded to 4 bytes), under a temporary name, then renamed; raises
// ETavraException naming the file when it cannot be written.
void WriteRgbBmp(const TRgbImage& image, const std::filesystem::path& file);
// Reduces every pixel to 16 bits (5 bits red, 6 green, 5 blue) and widens it
// back to 8 bits a channel by repeating its high bits, as a 16-bit bitmap
// turned into a PNG image shows it.
void ReduceTo16Bits(TRgbImage& image);
// Writes the image as a baseline JPEG file of the given quality, likewise.
void WriteRgbJpeg(const TRgbImage& image, const std::filesystem::path& file, int quality = kCaptureJpegQuality);

}  // namespace tavra::viewer
