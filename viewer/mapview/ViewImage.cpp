#include "viewer/mapview/ViewImage.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

TRgbImage VisibleRgb(const TTavraCanvas& canvas) {
  TRgbImage image;
  const std::int32_t w = canvas.CanvasWidth() - 2 * kCanvasMarginX;
  const std::int32_t h = canvas.CanvasHeight() - 2 * kCanvasMarginY;
  if (w <= 0 || h <= 0) return image;
  image.Width = w;
  image.Height = h;
  image.Pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  std::size_t o = 0;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint32_t c = canvas.MapPixel(x + kCanvasMarginX, y + kCanvasMarginY);
      image.Pixels[o++] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
      image.Pixels[o++] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
      image.Pixels[o++] = static_cast<std::uint8_t>(c & 0xFF);
    }
  }
  return image;
}

void WriteRgbPng(const TRgbImage& image, const std::filesystem::path& file) {
  if (image.Width <= 0 || image.Height <= 0) throw ETavraException("PNG: no pixels to write to " + file.string());
  // The finished file is renamed onto `file`: only a new name or a regular file may be replaced so.
  std::error_code statusError;
  const auto kind = std::filesystem::status(file, statusError).type();
  if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular)
    throw ETavraException("PNG: " + file.string() + " is not a regular file; nothing written");
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width);
  png.height = static_cast<png_uint_32>(image.Height);
  png.format = PNG_FORMAT_RGB;
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  if (!png_image_write_to_file(&png, tmp.c_str(), 0, image.Pixels.data(), 0, nullptr)) {
    const std::string why = png.message;
    png_image_free(&png);
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    throw ETavraException("PNG: cannot write " + file.string() + ": " + why);
  }
  png_image_free(&png);
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) throw ETavraException("PNG: cannot rename " + tmp.string() + " to " + file.string() + ": " + ec.message());
}

}  // namespace tavra::viewer
