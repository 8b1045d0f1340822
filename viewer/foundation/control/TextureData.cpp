/*
 * Decodes an uncompressed 8-bit Windows bitmap and answers texel, colour and position queries from
 * it. The loaders all end in LoadFromMemory, which keeps the whole file as one byte vector and has
 * Decode check it through a bounds-checked reader. Pixels are not copied out: Texel reads them
 * from the file bytes by pixel offset and row stride, relying on the range checks Decode made. An
 * empty byte vector means that there is no texture, and Width, Texel and the colour conversions
 * test for that first.
 */
#include "viewer/foundation/control/TextureData.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <istream>
#include <utility>

#include "platform/Numeric.h"

namespace tavra::viewer {

namespace {

// Corners in global units, 5,400,000 to a degree: the full 360 degrees are 1,944,000,000 units, so
// the differences taken in the position mapping still fit a signed 32-bit integer.
constexpr std::int32_t kWorldWest = -kUnits180Degrees;
constexpr std::int32_t kWorldNorth = kUnits90Degrees;
constexpr std::int32_t kWorldEast = kUnits180Degrees;
constexpr std::int32_t kWorldSouth = -kUnits90Degrees;

// Little-endian reader over the file bytes that refuses to pass their end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // An offset equal to the file size is accepted, and the next read fails instead. Keeping pos_
  // within the size is what stops the subtraction in Take from wrapping round.
  void Seek(std::size_t offset, const char* what) {
    if (offset > bytes_.size()) Fail(what);
    pos_ = offset;
  }
  std::uint16_t U16(const char* what) { return static_cast<std::uint16_t>(Take(2, what)); }
  std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(Take(4, what)); }
  std::int32_t I32(const char* what) { return static_cast<std::int32_t>(U32(what)); }
  std::size_t Position() const noexcept { return pos_; }

 private:
  // Puts the first byte lowest whatever the machine's byte order: the bytes 42 4D (hexadecimal)
  // give 0x4D42 = 19778, which is kBitmapTypeBM.
  std::uint64_t Take(std::size_t n, const char* what) {
    if (bytes_.size() - pos_ < n) Fail(what);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  [[noreturn]] void Fail(const char* what) const {
    throw ETavraException(std::string("texture bitmap truncated: ") + what + " lies beyond the " +
                          std::to_string(bytes_.size()) + "-byte file");
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

[[noreturn]] void Refuse(const std::string& why) {
  throw ETavraException("texture bitmap refused: " + why);
}

}  // namespace

TTextureData::TTextureData() : WorldPoints{TCoordLL{kWorldWest, kWorldNorth}, TCoordLL{kWorldEast, kWorldSouth}} {}

// Decode reads TextureStream, so the bytes are moved in first and the former picture is gone even
// if decoding fails. The handler then empties the vector, because IsValid looks at nothing else,
// and passes the error on.
void TTextureData::LoadFromMemory(std::vector<std::uint8_t> bytes) {
  TextureStream = std::move(bytes);
  try {
    Decode();
  } catch (...) {
    TextureStream.clear();
    TextureStream.shrink_to_fit();
    FRowStride = 0;
    throw;
  }
}

void TTextureData::LoadFromStream(std::istream& stream) {
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  LoadFromMemory(std::move(bytes));
}

void TTextureData::LoadFromFile(const std::filesystem::path& fileName) {
  TextureStream.clear();
  FRowStride = 0;
  std::error_code ec;
  // With the error code a file system error does not throw; a directory or an unreachable path
  // ends here just as a missing file does.
  if (!std::filesystem::is_regular_file(fileName, ec)) return;
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return;
  // The name is set again only after a successful decode, so a file that is refused leaves no name
  // behind.
  TextureFilename.clear();
  LoadFromStream(file);
  TextureFilename = fileName;
}

void TTextureData::Assign(const TTavraRoot& source) {
  const auto* texture = dynamic_cast<const TTextureData*>(&source);
  if (texture == nullptr) {
    TTavraRoot::Assign(source);
    return;
  }
  if (texture == this) return;
  TransparentIndex = texture->TransparentIndex;
  // Hands over a copy of the bytes and decodes them again, so headers, palette and stride are
  // rebuilt from the file instead of being copied one by one.
  LoadFromMemory(texture->TextureStream);
}

void TTextureData::Decode() {
  ByteReader in(TextureStream);
  TBitmapFileHeader fh;
  fh.bfType = in.U16("the file header");
  fh.bfSize = in.U32("the file header");
  fh.bfReserved1 = in.U16("the file header");
  fh.bfReserved2 = in.U16("the file header");
  fh.bfOffBits = in.U32("the file header");
  static_assert(kBitmapFileHeaderSize == 2 + 4 + 2 + 2 + 4);
  if (fh.bfType != kBitmapTypeBM) Refuse("the file does not start with \"BM\"");

  TBitmapInfoHeader ih;
  ih.biSize = in.U32("the info header");
  ih.biWidth = in.I32("the info header");
  ih.biHeight = in.I32("the info header");
  ih.biPlanes = in.U16("the info header");
  ih.biBitCount = in.U16("the info header");
  ih.biCompression = in.U32("the info header");
  ih.biSizeImage = in.U32("the info header");
  ih.biXPelsPerMeter = in.I32("the info header");
  ih.biYPelsPerMeter = in.I32("the info header");
  ih.biClrUsed = in.U32("the info header");
  ih.biClrImportant = in.U32("the info header");
  static_assert(kBitmapInfoHeaderSize == 4 * 9 + 2 * 2);
  // Longer info headers are accepted: the fields read here come first in them, and the palette is
  // sought by biSize, which skips the rest.
  if (ih.biSize < kBitmapInfoHeaderSize) Refuse("info header of " + std::to_string(ih.biSize) + " bytes");
  if (ih.biBitCount != 8 || ih.biCompression != 0) {
    Refuse(std::to_string(ih.biBitCount) + " bits per pixel, compression " + std::to_string(ih.biCompression) +
           " (8 bits without compression expected)");
  }
  // Rows stored top down (negative height) are refused like any other layout
  // the painters do not address.
  if (ih.biWidth <= 0 || ih.biHeight <= 0) {
    Refuse("size " + std::to_string(ih.biWidth) + " x " + std::to_string(ih.biHeight));
  }
  // Without a stored image size the rows are padded to 4 bytes.
  const std::uint64_t paddedRow = (static_cast<std::uint64_t>(ih.biWidth) + 3) / 4 * 4;
  // A stored image size decides the stride, any remainder being dropped. Width 5 without an image
  // size gives (5 + 3) / 4 * 4 = 8 bytes; an image size of 24 with 3 rows gives 8 as well.
  const std::uint64_t stride =
      ih.biSizeImage == 0 ? paddedRow : ih.biSizeImage / static_cast<std::uint32_t>(ih.biHeight);
  if (stride < static_cast<std::uint64_t>(ih.biWidth)) {
    Refuse("image size " + std::to_string(ih.biSizeImage) + " is too small for rows of " + std::to_string(ih.biWidth) +
           " pixels");
  }
  if (ih.biSizeImage == 0)
    ih.biSizeImage = static_cast<std::uint32_t>(std::min<std::uint64_t>(stride * ih.biHeight, 0xFFFFFFFFu));

  // All 256 entries are read, whatever biClrUsed says. With a 40-byte info header they fill bytes
  // 54 to 1077, so pixel rows that start before offset 1078 are refused below.
  in.Seek(kBitmapFileHeaderSize + ih.biSize, "the palette");
  for (auto& entry : TexturePalette) {
    const std::uint32_t v = in.U32("the palette");
    for (int b = 0; b < 4; ++b) entry[b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  // Computed in 64 bits, since the 32-bit header fields could overflow a narrower product. Texel
  // depends on this check for every address it forms.
  const std::uint64_t end = static_cast<std::uint64_t>(fh.bfOffBits) + stride * static_cast<std::uint64_t>(ih.biHeight);
  if (fh.bfOffBits < in.Position() || end > TextureStream.size()) {
    Refuse("pixel rows at offset " + std::to_string(fh.bfOffBits) + " of " + std::to_string(stride) + " x " +
           std::to_string(ih.biHeight) + " bytes do not lie inside the " + std::to_string(TextureStream.size()) +
           "-byte file");
  }
  if (stride > static_cast<std::uint64_t>(INT32_MAX)) Refuse("row stride " + std::to_string(stride));
  // Headers and stride are stored only after all checks have passed. The palette has been
  // overwritten by then, which does no harm on failure because the caller makes the texture
  // invalid.
  TextureFileHeader = fh;
  TextureBMPHeader = ih;
  FRowStride = static_cast<std::int32_t>(stride);
}

std::int32_t TTextureData::Width() const noexcept {
  return IsValid() ? FRowStride : 0;
}

// Row 0 is the bottom row, the first one in the file. Clamping repeats the edge texels for
// positions outside: in a picture of 4 rows, row -1 reads row 0 and row 9 reads row 3.
std::uint8_t TTextureData::Texel(std::int32_t x, std::int32_t y) const noexcept {
  if (!IsValid()) return 0;
  // The texel may lie in a row's padding (the stride is the texture's width).
  x = std::clamp(x, 0, FRowStride - 1);
  y = std::clamp(y, 0, TextureBMPHeader.biHeight - 1);
  return TextureStream[TextureFileHeader.bfOffBits + static_cast<std::size_t>(y) * FRowStride + x];
}

// Swaps the stored blue, green, red order into a TColor with red lowest: the entry 10 20 30
// (hexadecimal) becomes 0x102030. An index outside 0 to 255 gives 0, the same value as black.
TColor TTextureData::IndexToColor(std::int32_t value) const noexcept {
  if (!IsValid() || value < 0 || value > 255) return 0;
  const auto& e = TexturePalette[static_cast<std::size_t>(value)];
  return static_cast<TColor>(e[2]) | static_cast<TColor>(e[1]) << 8 | static_cast<TColor>(e[0]) << 16;
}

// Looks for an exact match, including a reserved byte of 0, and returns the lowest index when
// colours repeat. The top byte of value is ignored; -1 means not found.
std::int32_t TTextureData::ColorToIndex(TColor value) const noexcept {
  if (!IsValid()) return -1;
  const std::array<std::uint8_t, 4> wanted{static_cast<std::uint8_t>(value >> 16),
                                           static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), 0};
  for (std::size_t i = 0; i < TexturePalette.size(); ++i) {
    if (TexturePalette[i] == wanted) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// West maps to column 0 and east to Width() - 1. The row is flipped to bottom-up: with 180 rows,
// 90 N gives 180 - 0 - 1 = 179, and 90 S gives 180 - 180 - 1 = -1, which Texel clamps to row 0.
TPointXY TTextureData::LLToTextureXY(const TCoordLL& ptLL) const noexcept {
  using platform::MulDiv;
  const TCoordLL& nw = WorldPoints[0];
  const TCoordLL& se = WorldPoints[1];
  const std::int32_t h = Height();
  return TPointXY{MulDiv(ptLL.XLo - nw.XLo, Width() - 1, se.XLo - nw.XLo),
                  h - MulDiv(ptLL.YLa - nw.YLa, h, se.YLa - nw.YLa) - 1};
}

// Gives the north-west corner of the pixel. In a 360 x 180 picture, column 90 and row 45 give 90
// W, 45 N. Rows count from the top here, so a row from LLToTextureXY has to be flipped before it
// is passed in.
TCoordLL TTextureData::TextureXYToLL(const TPointXY& ptXY) const noexcept {
  using platform::MulDiv;
  const TCoordLL& nw = WorldPoints[0];
  const TCoordLL& se = WorldPoints[1];
  return TCoordLL{nw.XLo + MulDiv(ptXY.X, se.XLo - nw.XLo, Width()),
                  nw.YLa + MulDiv(ptXY.Y, se.YLa - nw.YLa, Height())};
}

}  // namespace tavra::viewer
