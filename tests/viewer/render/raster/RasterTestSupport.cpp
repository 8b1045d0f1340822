/*
 * Holds the pixels that raster tests draw into and turns them into things a test can check: single
 * values, counts, text pictures and PNG files. Drawing writes straight into the block's memory,
 * bottom row first, while At and Set take y from the top and do the flip. SavePng and Picture read
 * through At, so their rows come out top-down. CompareWithGolden saves the block with SavePng,
 * then reads the golden image in that same top-down order.
 */
#include "RasterTestSupport.h"
#include "support/paths/BuildTreePaths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "viewer/foundation/style/ColorsImages.h"
#include "support/common/FileSupport.h"

namespace tavra::viewer::test {

// The tables are set up here, before a drawing object can be taken from the block. Width is
// widened before the multiplication, so the product is not formed in 32 bits.
PixelBlock::PixelBlock(std::int32_t width, std::int32_t height, std::uint32_t fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {
  InitRasterTables();
}

// In a block 12 high, y = 0 is storage row 11 and y = 11 is storage row 0. Both coordinates are
// checked by themselves, because a column past the edge would otherwise read a pixel of another
// row.
std::uint32_t PixelBlock::At(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the test block");
  return pixels_[static_cast<std::size_t>(height_ - 1 - y) * width_ + x];
}

void PixelBlock::Set(std::int32_t x, std::int32_t y, std::uint32_t value) {
  pixels_.at(static_cast<std::size_t>(height_ - 1 - y) * width_ + x) = value;
}

void PixelBlock::Fill(std::uint32_t value) {
  std::fill(pixels_.begin(), pixels_.end(), value);
}

// Compares all 32 bits: a pixel with the same colour but another tag in its fourth byte counts as
// different.
std::int32_t PixelBlock::CountNot(std::uint32_t value) const {
  return static_cast<std::int32_t>(
      std::count_if(pixels_.begin(), pixels_.end(), [&](std::uint32_t p) { return p != value; }));
}

std::int32_t PixelBlock::Count(std::uint32_t value) const {
  return static_cast<std::int32_t>(std::count(pixels_.begin(), pixels_.end(), value));
}

std::filesystem::path PixelBlock::SavePng(const std::string& name) const {
  TImageBGRA image;
  image.Width = width_;
  image.Height = height_;
  image.Pixels.resize(static_cast<std::size_t>(width_) * height_ * 4);
  for (std::int32_t y = 0; y < height_; ++y) {
    for (std::int32_t x = 0; x < width_; ++x) {
      const std::uint32_t p = At(x, y);
      std::uint8_t* out = &image.Pixels[(static_cast<std::size_t>(y) * width_ + x) * 4];
      out[0] = static_cast<std::uint8_t>(p);
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p >> 16);
      // The block's fourth byte is a tag and not an opacity. Written as alpha, a tag of 0 would
      // make the pixel invisible in the PNG.
      out[3] = 255;
    }
  }
  const std::filesystem::path folder = std::filesystem::path(::tavra::test::BuildDir()) / "raster-scenes";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  const std::vector<std::uint8_t> png = EncodePngBGRA(image);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Also catches a file that could not be opened, since writing to a failed stream leaves it
  // failed.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string CompareWithGolden(const PixelBlock& block, const std::string& name, std::int32_t tolerance,
                              std::int32_t maxPixels) {
  const std::filesystem::path actual = block.SavePng(name);
  const std::filesystem::path golden =
      std::filesystem::path(::tavra::test::TestDataDir()) / "goldens" / (name + ".png");
  const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
  // An empty variable counts as not set. After an update the comparison still runs, now against
  // the file just copied.
  if (update != nullptr && *update != 0) {
    std::filesystem::create_directories(golden.parent_path());
    std::filesystem::copy_file(actual, golden, std::filesystem::copy_options::overwrite_existing);
  }
  if (!std::filesystem::is_regular_file(golden))
    return "no golden image " + golden.string() + " (the drawing is in " + actual.string() + ")";
  const std::string read = tavra::test::WholeFile(golden);
  const std::vector<std::uint8_t> bytes(read.begin(), read.end());
  const TImageBGRA expected = DecodePngBGRA(bytes);
  // Must come before the pixel loop, which indexes the golden's bytes with the block's width and
  // height.
  if (expected.Width != block.Width() || expected.Height != block.Height()) {
    return "golden " + golden.string() + " is " + std::to_string(expected.Width) + " x " +
           std::to_string(expected.Height) + ", the drawing " + std::to_string(block.Width()) + " x " +
           std::to_string(block.Height());
  }
  std::int32_t differing = 0;
  std::string first;
  for (std::int32_t y = 0; y < block.Height(); ++y) {
    for (std::int32_t x = 0; x < block.Width(); ++x) {
      const std::uint32_t p = block.At(x, y);
      const std::uint8_t* e = &expected.Pixels[(static_cast<std::size_t>(y) * block.Width() + x) * 4];
      bool differs = false;
      for (std::int32_t c = 0; c < 3; ++c) {
        // With a tolerance of 2, bytes 100 and 102 match and 100 and 103 do not. A pixel counts
        // once, however many of its three colour bytes are off.
        differs = differs || std::abs(static_cast<std::int32_t>((p >> (8 * c)) & 0xFFu) - e[c]) > tolerance;
      }
      if (!differs) continue;
      if (differing++ == 0) first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  if (differing <= maxPixels) return {};
  return std::to_string(differing) + " pixels differ from " + golden.string() + first + "; the drawing is in " +
         actual.string();
}

// Both corners are included and must lie inside the block, or At throws.
std::string Picture(const PixelBlock& block, std::uint32_t background, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1) {
  std::string text;
  for (std::int32_t y = y0; y <= y1; ++y) {
    for (std::int32_t x = x0; x <= x1; ++x) text += block.At(x, y) == background ? '.' : '#';
    text += '\n';
  }
  return text;
}

std::vector<TPointXY> Ring(std::initializer_list<TPointXY> points) {
  std::vector<TPointXY> ring(points);
  // An empty list stays empty, as front() on an empty vector is undefined. Four corners give five
  // points.
  if (!ring.empty()) ring.push_back(ring.front());
  return ring;
}

}  // namespace tavra::viewer::test
