// Colour arithmetic (casings and outlines, the two byte orders of the
// system), the element-kind icons of the feature trees, and decoders of
// imagery tiles and symbol pictures into plain pixel buffers. Every decoder
// checks the image size before it allocates, and a bad file is an error
// (ETavraException saying what and where) or a 0 result, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

struct TSymbolPngRawSVG;

// --- Colours: b0 is the lowest byte -------------------------------------------------

// Each of b0..b2 becomes c - MulDiv(c, percent, 100), clamped to 0..255; the
// percent is capped at 100 (a negative percent lightens); b3 stays.
std::uint32_t DarkenColor(std::uint32_t colour, std::int32_t percent) noexcept;
std::uint32_t SwapRB(std::uint32_t colour) noexcept;         // b0 <-> b2, b3 cleared
std::uint32_t SwapRBKeepTop(std::uint32_t colour) noexcept;  // b0 <-> b2, b3 kept

// --- Pixel buffers ------------------------------------------------------------------

// Rows from the top, each pixel blue, green, red, alpha.
struct TImageBGRA {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint8_t> Pixels;
};

// Largest PNG or BMP accepted by the decoders (each side).
inline constexpr std::int32_t kMaxDecodedImageSide = 16'384;
inline constexpr std::int32_t kTileSide = 256;
inline constexpr std::size_t kTileRowBytes = 768;  // 256 pixels of blue, green, red
inline constexpr std::size_t kTileBytes = kTileRowBytes * kTileSide;

// A PNG stream decoded to BGRA (palette and grey images expanded, palette
// transparency as alpha, 16-bit samples reduced). Raises ETavraException for
// a stream that is not a PNG, is damaged, or exceeds maxSide.
TImageBGRA DecodePngBGRA(std::span<const std::uint8_t> png, std::int32_t maxSide = kMaxDecodedImageSide);
// A PNG stream of the BGRA pixels (8-bit RGBA). Raises ETavraException.
std::vector<std::uint8_t> EncodePngBGRA(const TImageBGRA& image);

// A JPEG stream of exactly 256 x 256 pixels into 256 rows of 768 bytes (blue
// first). 1 on success; 0 for a stream that cannot be decoded, another size or
// a destination smaller than kTileBytes.
std::int32_t DecodeJpegRows(std::span<const std::uint8_t> jpeg, std::span<std::uint8_t> destination) noexcept;
// The same from a file; 0 also for a file that cannot be read.
std::int32_t LoadJpegRows(const std::filesystem::path& file, std::span<std::uint8_t> destination) noexcept;
// The width and height a PNG stream's header gives, read as the decoder
// reads it but without decoding the pixels; none when the stream does not
// start with a PNG signature and a sound header chunk.
std::optional<std::pair<std::uint32_t, std::uint32_t>> PngHeaderSize(std::span<const std::uint8_t> png) noexcept;
// A PNG stream scaled (nearest pixel) to 256 x 256 and laid on black, into 256
// rows of 768 bytes. 1 on success, 0 on any failure.
std::int32_t DecodePngRows(std::span<const std::uint8_t> png, std::span<std::uint8_t> destination) noexcept;
// The same from a file.
std::int32_t LoadPngRows(const std::filesystem::path& file, std::span<std::uint8_t> destination) noexcept;
// The PNG at the start of the stream into the symbol: pngWidth, pngHeight and
// RawPng (BGRA, each pixel with its own alpha). Symbols are at most 255
// pixels wide and high: a larger image, or a stream that is not a PNG,
// raises ETavraException. Returns true.
bool LoadPngStreamRGBA(std::span<const std::uint8_t> stream, TSymbolPngRawSVG& symbol);

// --- Icons --------------------------------------------------------------------------

inline constexpr const char* kIconNodeFile = "IconNode.bmp";
inline constexpr const char* kIconWayLineFile = "IconWayLine.bmp";
inline constexpr const char* kIconWayAreaFile = "IconWayArea.bmp";
inline constexpr const char* kIconRelationFile = "IconRelation.bmp";

// An uncompressed BMP stream (8-bit palette, 24 or 32 bits) as BGRA; alpha 255
// unless a 32-bit image carries one. Raises ETavraException naming `name`.
TImageBGRA DecodeBmp(std::span<const std::uint8_t> bmp, std::string_view name);
// The same from a file, named by its path in messages.
TImageBGRA LoadBmpFile(const std::filesystem::path& file);

// The icons of the element kinds; the selection panel's grid draws the
// relation and line icons beside the rows of members and member ways.
struct TElementIcons {
  TImageBGRA Node;
  TImageBGRA WayLine;
  TImageBGRA WayArea;
  TImageBGRA Relation;
};

// Loads the four icons from the icons folder (found without regard to case);
// a missing or bad file raises ETavraException.
TElementIcons LoadElementIcons(const std::filesystem::path& iconsFolder);

}  // namespace tavra::viewer
