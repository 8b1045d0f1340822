/*
 * Builds and checks picture fixtures in memory and on disk. MakeBmp8 assembles a bitmap file
 * through the little-endian PutU16 and PutU32, which can also patch the finished bytes. WritePng
 * turns 32-bit pixels into an RGB file, and ReadPngRgb reads a file back as packed values, so a
 * picture can be compared pixel by pixel. The functions share no state.
 */
#include "viewer/foundation/base/MapTestSupport.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tavra::viewer::test {

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  // Checked access makes an offset outside the buffer throw std::out_of_range instead of
  // corrupting memory.
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> MakeBmp8(const BmpSpec& spec) {
  // Rounds the row length up to a multiple of 4: width 5 gives 8, width 8 stays 8.
  const std::int32_t stride = (spec.width + 3) / 4 * 4;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(stride * spec.height);
  const std::uint32_t offBits = 14 + 40 + 1024;
  std::vector<std::uint8_t> b(offBits + imageSize, 0);
  PutU16(b, 0, 19778);
  PutU32(b, 2, static_cast<std::uint32_t>(b.size()));
  PutU32(b, 10, offBits);
  PutU32(b, 14, 40);
  PutU32(b, 18, static_cast<std::uint32_t>(spec.width));
  PutU32(b, 22, static_cast<std::uint32_t>(spec.height));
  PutU16(b, 26, 1);
  PutU16(b, 28, spec.bitCount);
  PutU32(b, 30, spec.compression);
  PutU32(b, 34, spec.storeImageSize ? imageSize : 0);
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t bgr = spec.palette ? spec.palette(i) : static_cast<std::uint32_t>(i * 0x010101);
    // The mask keeps the reserved fourth byte 0; the low byte, blue, is stored first.
    PutU32(b, 54 + 4 * i, bgr & 0xFFFFFF);
  }
  for (std::int32_t y = 0; y < spec.height; ++y) {
    // Flips the rows: with height 4, y = 0 lands in the last stored row, 3 strides past offBits.
    const std::size_t row = offBits + static_cast<std::size_t>(spec.height - 1 - y) * stride;
    for (std::int32_t x = 0; x < spec.width; ++x) {
      b[row + x] = spec.pixel ? spec.pixel(x, y) : static_cast<std::uint8_t>(x + y);
    }
  }
  return b;
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

void WritePng(const std::filesystem::path& file, const platform::PixelBlockView& pixels) {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so this must be set before the calls that write.
  // The exception then closes the file through out.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed writing " + file.string());
  }
  png_init_io(png, out.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.Width), static_cast<png_uint_32>(pixels.Height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(pixels.Width) * 3);
  for (std::int32_t y = 0; y < pixels.Height; ++y) {
    for (std::int32_t x = 0; x < pixels.Width; ++x) {
      const std::uint8_t* p = pixels.Pixel(x, y);
      // The source holds blue, green, red and PNG wants red first, so bytes 0 and 2 swap.
      row[3 * x] = p[2];
      row[3 * x + 1] = p[1];
      row[3 * x + 2] = p[0];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

std::vector<std::uint32_t> ReadPngRgb(const std::filesystem::path& file, std::int32_t& width, std::int32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) throw std::runtime_error("cannot read " + file.string());
  // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 3 bytes a
  // pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error("cannot decode " + file.string());
  }
  width = static_cast<std::int32_t>(image.width);
  height = static_cast<std::int32_t>(image.height);
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    // Bytes 1, 2, 3 become 0x010203.
    rgb[i] = static_cast<std::uint32_t>(buffer[3 * i]) << 16 | static_cast<std::uint32_t>(buffer[3 * i + 1]) << 8 |
             buffer[3 * i + 2];
  }
  return rgb;
}

std::vector<TCoordLL> PointsOf(const TStoreWay& way) {
  std::vector<TCoordLL> points;
  for (std::int32_t i = 0; i < way.Count(); ++i) points.push_back(way.GetCoordLL(i));
  return points;
}

}  // namespace tavra::viewer::test
