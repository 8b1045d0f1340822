// The map symbols: one table whose entries hold each symbol as raw pixels
// ready to blend and as a PNG stream, and the symbol file "Images.sym" of a
// style folder. Style rules refer to symbols by their position in the table,
// so the file keeps every position, empty entries included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavra::viewer {

inline constexpr const char* kSymbolFileName = "Images.sym";
inline constexpr std::int32_t kMaxSymbolSide = 255;
inline constexpr std::size_t kSymbolNameMax = 40;
inline constexpr std::size_t kSymbolInitialRoom = 1000;

// The on-disk record of one symbol (64 bytes, little-endian, no padding).
inline constexpr std::size_t kSymbolRecordBytes = 64;
inline constexpr std::size_t kSymbolNameAt = 0;  // length byte, then 40 bytes
inline constexpr std::size_t kSymbolPrisAt = 41;
inline constexpr std::size_t kSymbolWidthAt = 42;
inline constexpr std::size_t kSymbolHeightAt = 43;
inline constexpr std::size_t kSymbolIndexSVGAt = 44;
inline constexpr std::size_t kSymbolSizePngAt = 48;
inline constexpr std::size_t kSymbolRawPngAt = 52;  // in memory only: written as 0
inline constexpr std::size_t kSymbolPngAt = 56;     // in memory only: written as 0
inline constexpr std::size_t kSymbolSVG1At = 60;    // in memory only: written as 0
static_assert(kSymbolNameAt + 1 + kSymbolNameMax == kSymbolPrisAt);
static_assert(kSymbolSVG1At + 4 == kSymbolRecordBytes);

struct TSymbolPngRawSVG {
  std::string Name;   // 8-bit, at most 40 bytes
  bool Pris = false;  // used by a style rule (marked while rules are loaded)
  std::uint8_t pngWidth = 0;
  std::uint8_t pngHeight = 0;
  std::int32_t IndexSVG = 0;
  std::int32_t SizePng = 0;
  std::vector<std::uint8_t> RawPng;  // pngWidth x pngHeight x 4: rows from the top, blue, green, red, alpha
  std::vector<std::uint8_t> Png;     // the symbol's PNG stream
  const void* SVG1 = nullptr;        // the SVG document of the symbol editor, when attached (not owned)

  // Both the picture and its pixels are present.
  bool HasImage() const noexcept { return !Png.empty() && !RawPng.empty(); }
};
using PTSymbolPngRawSVG = TSymbolPngRawSVG*;

// The program's symbol table. Loaded and saved on the GUI thread, read by
// drawing workers during a paint.
extern std::vector<TSymbolPngRawSVG> SymbolTable;

// The 64-byte record of an entry (name cut to 40 bytes; Pris, the in-memory
// fields and SVG1 written as 0) and its reading back.
std::array<std::uint8_t, kSymbolRecordBytes> WriteSymbolRecord(const TSymbolPngRawSVG& symbol);
TSymbolPngRawSVG ReadSymbolRecord(const std::array<std::uint8_t, kSymbolRecordBytes>& record);

// Writes every entry in table order, through a temporary name. An entry
// without picture or pixels is written as a placeholder (size 0 x 0, no
// pixels, no PNG) so positions never shift. Saved entries get Pris false and
// no SVG1 in the table itself. Raises ETavraException on a write failure.
void SaveSymbolFile(const std::filesystem::path& file);
// Reads the file into a new table (room for 1000 entries to start, grown as
// needed) and swaps it in only when the whole file was read; placeholders
// become empty entries. A missing, short or damaged file raises
// ETavraException saying which entry and offset, and leaves SymbolTable as it was.
void LoadSymbolFile(const std::filesystem::path& file);
// The same reading into a table of its own, the program's table untouched.
std::vector<TSymbolPngRawSVG> ReadSymbolFile(const std::filesystem::path& file);
void FreeSymbolTable() noexcept;

}  // namespace tavra::viewer
