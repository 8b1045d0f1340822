/*
 * Builds map tiles whose pixels can be traced back to their source, and writes them to disk for a
 * test server or cache. A global pixel position is packed into a colour, painted over a PNG tile
 * and later unpacked from what was drawn; positions repeat every 4096 pixels, so comparisons go
 * around a ring. A plain JPEG covers the sources that serve that format.
 */
#include "ImageryTileSupport.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "viewer/foundation/style/ColorsImages.h"

namespace tavra::viewer::imagery_test {

std::uint32_t GlobalPixelColour(std::int64_t x, std::int64_t y) noexcept {
  // In C++ the remainder of a negative number is negative, so the modulo is added and taken again:
  // -1 gives -1, then 4095.
  const auto cx = static_cast<std::uint32_t>(((x % kPixelCodeModulo) + kPixelCodeModulo) % kPixelCodeModulo);
  const auto cy = static_cast<std::uint32_t>(((y % kPixelCodeModulo) + kPixelCodeModulo) % kPixelCodeModulo);
  // Pixel (5, 3) becomes 5 + 3 * 4096 = 12293; the top eight bits stay zero.
  return cx | (cy << 12);
}

TCodedPixel DecodeGlobalPixel(std::uint32_t colour) noexcept {
  return {static_cast<std::int64_t>(colour & 0xFFF), static_cast<std::int64_t>((colour >> 12) & 0xFFF)};
}

std::int64_t RingDistance(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t d = ((a - b) % kPixelCodeModulo + kPixelCodeModulo) % kPixelCodeModulo;
  // Takes the shorter way round: 0 and 4095 are 1 apart.
  return d > kPixelCodeModulo / 2 ? kPixelCodeModulo - d : d;
}

std::vector<std::uint8_t> CodedTilePng(std::int64_t column, std::int64_t row, int /*zoom*/) {
  TImageBGRA image;
  image.Width = image.Height = 256;
  image.Pixels.resize(256 * 256 * 4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const std::uint32_t c = GlobalPixelColour(column * 256 + x, row * 256 + y);
      std::uint8_t* p = &image.Pixels[static_cast<std::size_t>((y * 256 + x) * 4)];
      p[0] = static_cast<std::uint8_t>(c);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c >> 16);
      p[3] = 255;
    }
  return EncodePngBGRA(image);
}

std::vector<std::uint8_t> FlatTileJpeg(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 256;
  c.image_height = 256;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Needs in_color_space set beforehand, as the defaults depend on it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> line(256 * 3);
  for (std::size_t x = 0; x < 256; ++x) line[x * 3] = red, line[x * 3 + 1] = green, line[x * 3 + 2] = blue;
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = line.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // Copied only after finishing, when buffer and size are final.
  std::vector<std::uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocated this buffer, and the library leaves freeing it to the caller.
  std::free(mem);
  return out;
}

void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteCodedTiles(const std::filesystem::path& folder, int zoom, std::int64_t first, std::int64_t last) {
  for (std::int64_t x = first; x <= last; ++x)
    for (std::int64_t y = first; y <= last; ++y)
      WriteBytes(folder / std::to_string(zoom) / std::to_string(x) / (std::to_string(y) + ".png"),
                 CodedTilePng(x, y, zoom));
}

}  // namespace tavra::viewer::imagery_test
