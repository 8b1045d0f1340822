/*
 * Stores square tree images side by side in one wide picture and copies single cells in and out.
 * The cell count is never stored but follows from the strip's width, and both copy functions check
 * their index against it. Saving goes through the PNG encoder and loading through the decoder,
 * each refusing a strip without cells.
 */
#include "viewer/foundation/style/TreeImageStrip.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/PosixFile.h"

namespace tavra::viewer {

namespace {
constexpr std::size_t kPixelBytes = 4;
constexpr auto kSide = static_cast<std::size_t>(kTreeImageSide);

void CheckCell(const TImageBGRA& strip, std::size_t index) {
  if (index >= TreeImageCount(strip))
    throw ETavraException("tree images: cell " + std::to_string(index) + " lies past the strip's " +
                          std::to_string(TreeImageCount(strip)) + " cells");
}
}  // namespace

// Zero cells is allowed and gives a strip 0 pixels wide, which EncodeTreeImageStrip will not
// accept. The largest strip is 4096 x 16 = 65536 pixels wide.
TImageBGRA NewTreeImageStrip(std::size_t cells) {
  if (cells > kTreeImageMaxCells) throw ETavraException("tree images: " + std::to_string(cells) + " cells is too many");
  TImageBGRA strip;
  strip.Width = static_cast<std::int32_t>(cells * kSide);
  strip.Height = kTreeImageSide;
  strip.Pixels.assign(cells * kSide * kSide * kPixelBytes, 0);
  return strip;
}

// A strip of another height counts as having no cells, so CheckCell then refuses every index.
std::size_t TreeImageCount(const TImageBGRA& strip) noexcept {
  return strip.Height == kTreeImageSide ? static_cast<std::size_t>(strip.Width) / kSide : 0;
}

// Overwrites all four bytes of each pixel, alpha included; nothing of the old cell shows through.
void SetTreeImage(TImageBGRA& strip, std::size_t index, const TImageBGRA& cell) {
  CheckCell(strip, index);
  if (cell.Width != kTreeImageSide || cell.Height != kTreeImageSide ||
      cell.Pixels.size() != kSide * kSide * kPixelBytes)
    throw ETavraException("tree images: a cell must be 16 x 16 pixels");
  // A strip's rows run across all cells, so a cell is copied as 16 separate pieces. With 10 cells
  // a row is 640 bytes, and row 2 of cell 3 starts at 2 x 640 + 3 x 64 = 1472.
  const std::size_t rowBytes = static_cast<std::size_t>(strip.Width) * kPixelBytes;
  for (std::size_t y = 0; y < kSide; ++y)
    std::copy_n(cell.Pixels.begin() + static_cast<std::ptrdiff_t>(y * kSide * kPixelBytes), kSide * kPixelBytes,
                strip.Pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + index * kSide * kPixelBytes));
}

TImageBGRA TreeImage(const TImageBGRA& strip, std::size_t index) {
  CheckCell(strip, index);
  TImageBGRA cell;
  cell.Width = cell.Height = kTreeImageSide;
  const std::size_t rowBytes = static_cast<std::size_t>(strip.Width) * kPixelBytes;
  for (std::size_t y = 0; y < kSide; ++y) {
    const auto from = strip.Pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + index * kSide * kPixelBytes);
    cell.Pixels.insert(cell.Pixels.end(), from, from + static_cast<std::ptrdiff_t>(kSide * kPixelBytes));
  }
  return cell;
}

std::vector<std::uint8_t> EncodeTreeImageStrip(const TImageBGRA& strip) {
  if (TreeImageCount(strip) == 0) throw ETavraException("tree images: the strip holds no cell");
  return EncodePngBGRA(strip);
}

TImageBGRA DecodeTreeImageStrip(std::span<const std::uint8_t> png, const std::string& source) {
  TImageBGRA strip = DecodePngBGRA(png, static_cast<std::int32_t>(kTreeImageMaxCells * kSide));
  // Zero width needs its own test because 0 % 16 is 0. A 40 x 16 image fails, as 40 % 16 leaves 8.
  if (strip.Height != kTreeImageSide || strip.Width % kTreeImageSide != 0 || strip.Width == 0)
    throw ETavraException(source + ": an image of " + std::to_string(strip.Width) + " x " +
                          std::to_string(strip.Height) + " pixels is not a strip of 16 x 16 cells");
  return strip;
}

void SaveTreeImageStrip(const std::filesystem::path& file, const TImageBGRA& strip) {
  // Encoding comes first, so a strip without cells throws before the file on disk is touched.
  const std::vector<std::uint8_t> png = EncodeTreeImageStrip(strip);
  platform::WriteFileReplacing(file, png.data(), png.size(), "tree image list");
}

TImageBGRA LoadTreeImageStrip(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ETavraException(file.string() + ": cannot open the file");
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeTreeImageStrip(bytes, file.string());
}

}  // namespace tavra::viewer
