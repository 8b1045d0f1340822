// TTextureData: one 8-bit palette picture of the whole world (plate carree,
// 180 W .. 180 E, 90 N .. 90 S), kept as the complete bitmap file in memory,
// with the mapping between positions and texture pixels. The map control's
// background texture and the overview globe use it; the canvas paints it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// The 14-byte file header of a Windows bitmap, read field by field.
struct TBitmapFileHeader {
  std::uint16_t bfType = 0;
  std::uint32_t bfSize = 0;
  std::uint16_t bfReserved1 = 0;
  std::uint16_t bfReserved2 = 0;
  std::uint32_t bfOffBits = 0;
};

// The 40-byte info header of a Windows bitmap, read field by field.
struct TBitmapInfoHeader {
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};

inline constexpr std::size_t kBitmapFileHeaderSize = 14;
inline constexpr std::size_t kBitmapInfoHeaderSize = 40;
inline constexpr std::size_t kTexturePaletteEntries = 256;
inline constexpr std::size_t kTexturePaletteSize = kTexturePaletteEntries * 4;
inline constexpr std::uint16_t kBitmapTypeBM = 19778;  // "BM"

// A GUI colour: red in the lowest byte, then green, then blue.
using TColor = std::uint32_t;

class TTextureData : public TTavraRoot {
 public:
  TTextureData();

  // Decodes a whole bitmap file held in memory. An unsupported or damaged file
  // raises ETavraException and leaves the texture empty (invalid).
  void LoadFromMemory(std::vector<std::uint8_t> bytes);
  // Reads the rest of the stream and decodes it as LoadFromMemory does.
  void LoadFromStream(std::istream& stream);
  // Loads the file; a missing file leaves the texture empty and invalid.
  void LoadFromFile(const std::filesystem::path& fileName);
  // Copies another texture's file; any other source raises.
  void Assign(const TTavraRoot& source) override;

  bool IsValid() const noexcept { return !TextureStream.empty(); }

  TColor IndexToColor(std::int32_t value) const noexcept;
  std::int32_t ColorToIndex(TColor value) const noexcept;

  // Column and bottom-up row of the texture pixel holding a position.
  TPointXY LLToTextureXY(const TCoordLL& ptLL) const noexcept;
  // Position of a texture pixel (row counted from the top).
  TCoordLL TextureXYToLL(const TPointXY& ptXY) const noexcept;

  // The stored row length in bytes (padding included), used as the row stride.
  std::int32_t Width() const noexcept;
  std::int32_t Height() const noexcept { return IsValid() ? TextureBMPHeader.biHeight : 0; }

  // Palette index of the texel at column x of bottom-up row y, both clamped
  // into the picture, so a painter never reads outside the pixel rows.
  std::uint8_t Texel(std::int32_t x, std::int32_t y) const noexcept;
  // Palette entry as stored: blue, green, red, reserved.
  const std::array<std::uint8_t, 4>& PaletteEntry(std::uint8_t index) const noexcept { return TexturePalette[index]; }

  const std::filesystem::path& FileName() const noexcept { return TextureFilename; }
  const std::vector<std::uint8_t>& Stream() const noexcept { return TextureStream; }
  const TBitmapInfoHeader& InfoHeader() const noexcept { return TextureBMPHeader; }
  const TBitmapFileHeader& FileHeader() const noexcept { return TextureFileHeader; }

  // The north-west and south-east corners of the picture.
  std::array<TCoordLL, 2> WorldPoints;
  // Palette index that is not painted; -1 for none.
  std::int32_t TransparentIndex = -1;

 private:
  void Decode();

  TBitmapInfoHeader TextureBMPHeader;
  std::filesystem::path TextureFilename;
  std::array<std::array<std::uint8_t, 4>, kTexturePaletteEntries> TexturePalette{};
  std::vector<std::uint8_t> TextureStream;
  TBitmapFileHeader TextureFileHeader;
  std::int32_t FRowStride = 0;
};

}  // namespace tavra::viewer
