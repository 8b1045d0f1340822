// The bodies of the image decoders' fuzz targets: PNG, JPEG and BMP streams
// are outside input (downloaded imagery, symbol pictures, icons). A decoder
// may refuse a stream (ETavraException, or 0 from the tile forms); a crash, a
// sanitizer report, an allocation the stream cannot back or a decoded image
// whose size disagrees with its pixels is a fault.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "viewer/foundation/style/ColorsImages.h"

namespace tavra::fuzz {

inline void ImageCheck(bool condition) {
  if (!condition) std::abort();
}

inline void CheckDecoded(const viewer::TImageBGRA& image, std::int32_t maxSide) {
  ImageCheck(image.Width > 0 && image.Height > 0 && image.Width <= maxSide && image.Height <= maxSide);
  ImageCheck(image.Pixels.size() == static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4);
}

// The images kept small so that a run spends its time in the decoder, not in
// pixel loops of headers that announce large but valid images.
inline constexpr std::int32_t kFuzzMaxSide = 1024;

inline void FuzzPngImage(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  try {
    CheckDecoded(viewer::DecodePngBGRA(input, kFuzzMaxSide), kFuzzMaxSide);
  } catch (const viewer::ETavraException&) {
  }
  std::vector<std::uint8_t> rows(viewer::kTileBytes);
  const std::int32_t ok = viewer::DecodePngRows(input, rows);
  ImageCheck(ok == 0 || ok == 1);
}

inline void FuzzJpegImage(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> rows(viewer::kTileBytes);
  const std::int32_t ok = viewer::DecodeJpegRows(std::span<const std::uint8_t>(data, size), rows);
  ImageCheck(ok == 0 || ok == 1);
}

inline void FuzzBmpImage(const std::uint8_t* data, std::size_t size) {
  try {
    CheckDecoded(viewer::DecodeBmp(std::span<const std::uint8_t>(data, size), "fuzz"), viewer::kMaxDecodedImageSide);
  } catch (const viewer::ETavraException&) {
  }
}

}  // namespace tavra::fuzz
