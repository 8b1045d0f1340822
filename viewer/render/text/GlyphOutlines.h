// Glyph files and the in-memory outline table the glyph renderer reads.
//
// One glyph file per text style holds exactly 65,536 records, one per code
// point of the Basic Multilingual Plane in ascending order, without header.
// One record, little-endian and unpadded:
//   0  UInt32  black box width in pixels
//   4  UInt32  black box height
//   8  Int32   left of the black box relative to the pen
//  12  Int32   top of the black box relative to the baseline
//  16  Int16   horizontal advance
//  18  Int16   vertical advance
//  20  Int32   polygon count p
//  24  p polygons: point count n (Int32), then n points of two 16.16 values (x, y)
// The outlines are made for text size 8 (the renderer's scale 1). Glyph files
// come from the font build or from a download, so the reader treats them as
// outside input: every count is checked against the bytes that are left.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

struct TFixedPoint {
  TFixed X = 0;
  TFixed Y = 0;
  friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};
using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;
using TArrayOfArrayOfArrayOfFixedPoint = std::vector<TArrayOfArrayOfFixedPoint>;

// The six text styles, in the order of their files.
enum class TStyle : std::uint8_t { GNormal, GSemiBold, GBold, GNormalitalic, GSemiBoldItalic, GBoldItalic };
inline constexpr int kStyleCount = 6;
inline constexpr std::array<const char*, kStyleCount> StyleFontNames = {
    "NormalFont", "SemiBoldFont", "BoldFont", "NormalitalicFont", "SemiBoldItalicFont", "BoldItalicFont"};
inline constexpr const char* kGlyphFileExtension = ".bin";
inline constexpr const char* kBlockFontsFileName = "ChoixFontsTmp.txt";

inline constexpr std::int32_t kGlyphRecordCount = 65536;
inline constexpr std::size_t kGlyphMetricsBytes = 20;
inline constexpr std::size_t kGlyphRecordHeaderBytes = kGlyphMetricsBytes + 4;
inline constexpr std::size_t kFixedPointBytes = 8;
// The reader refuses files beyond this size before reading them (files of
// every script of the plane, CJK included, stay far below it). Decoded, a
// byte of input never takes more than a few bytes of memory.
inline constexpr std::uintmax_t kMaxGlyphFileBytes = std::uintmax_t{128} << 20;

// The metrics of one glyph as the platform's glyph-outline interface gives them.
struct TGlyphMetrics {
  std::uint32_t gmBlackBoxX = 0;
  std::uint32_t gmBlackBoxY = 0;
  std::int32_t gmptGlyphOriginX = 0;
  std::int32_t gmptGlyphOriginY = 0;
  std::int16_t gmCellIncX = 0;
  std::int16_t gmCellIncY = 0;
  friend bool operator==(const TGlyphMetrics&, const TGlyphMetrics&) = default;
};

struct TGlyphInfo {
  bool cached = false;
  TGlyphMetrics metrics;
  TArrayOfArrayOfFixedPoint pts;
};

// The bytes of a loaded glyph file and the offset of each of its records,
// from which the glyphs of a table are decoded when first read.
class TGlyphSource;

// One style's glyphs, kGlyphRecordCount entries once loaded. A table loaded
// from a file reads the file's records and decodes each glyph the first time
// it is read, once, from any thread, into storage made a block of 256 code
// points at a time (a view of Latin names holds a few blocks, not 65,536
// entries); the entries it hands out stay where they are until the table is
// replaced. Reading the whole table (begin/end, a copy) first makes it whole:
// every glyph decoded into one array, which later reads then give, so every
// whole-table user sees exactly what an eager decode gave.
class TStyleOutlines : private std::vector<TGlyphInfo> {
  using Base = std::vector<TGlyphInfo>;

 public:
  TStyleOutlines() = default;
  explicit TStyleOutlines(std::size_t count) : Base(count) {}
  // A table of kGlyphRecordCount glyphs decoded from `source` on first use.
  explicit TStyleOutlines(std::shared_ptr<TGlyphSource> source);
  TStyleOutlines(const TStyleOutlines& other);
  TStyleOutlines& operator=(const TStyleOutlines& other);
  TStyleOutlines(TStyleOutlines&&) noexcept = default;
  TStyleOutlines& operator=(TStyleOutlines&&) noexcept = default;
  ~TStyleOutlines() = default;

  using Base::value_type;

  std::size_t size() const noexcept { return source_ ? static_cast<std::size_t>(kGlyphRecordCount) : Base::size(); }
  bool empty() const noexcept { return size() == 0; }

  TGlyphInfo& operator[](std::size_t codePoint) noexcept {
    return source_ ? Entry(codePoint) : Base::operator[](codePoint);
  }
  const TGlyphInfo& operator[](std::size_t codePoint) const noexcept {
    return source_ ? Entry(codePoint) : Base::operator[](codePoint);
  }
  // Both ends make a loaded table whole first, whichever is asked for first.
  Base::iterator begin() {
    DecodeAll();
    return Base::begin();
  }
  Base::iterator end() {
    DecodeAll();
    return Base::end();
  }
  Base::const_iterator begin() const {
    DecodeAll();
    return Base::begin();
  }
  Base::const_iterator end() const {
    DecodeAll();
    return Base::end();
  }

  // Makes a loaded table whole: every glyph decoded into one array (nothing
  // for a table built in memory).
  void DecodeAll() const noexcept;
  // How many glyphs have been decoded from the file's bytes so far (0 for a
  // table built in memory).
  std::size_t DecodedCount() const noexcept;

  void assign(std::size_t count, const TGlyphInfo& glyph) {
    source_.reset();
    Base::assign(count, glyph);
  }
  void resize(std::size_t count) {
    DecodeAll();
    source_.reset();
    Base::resize(count);
  }
  void clear() noexcept {
    source_.reset();
    Base::clear();
  }
  void swap(TStyleOutlines& other) noexcept {
    Base::swap(other);
    source_.swap(other.source_);
  }

 private:
  // A loaded table's entry: the glyph decoded into its block, or the whole
  // table's entry once it is whole.
  TGlyphInfo& Entry(std::size_t codePoint) const noexcept;
  const Base& AsVector() const noexcept { return *this; }

  std::shared_ptr<TGlyphSource> source_;
};

// 6 x 65,536 glyphs, indexed by style and code point. A style's part is empty
// until it is loaded or built.
using TGlyphOutlineTables = std::array<TStyleOutlines, kStyleCount>;
// The window's tables: loaded at its start, changed by its font dialogs. A
// map drawn headless draws from tables of its own (TGlyphSet).
extern TGlyphOutlineTables GlyphOutlineCache;

class EGlyphFileError : public TavraError {
 public:
  using TavraError::TavraError;
};

// The loaded glyph of (style, code point) in `tables` (GlyphOutlineCache by
// default), or null when that style is not loaded.
const TGlyphInfo* GetGlyphOutline(const TGlyphOutlineTables& tables, TStyle style, std::uint32_t codePoint) noexcept;
const TGlyphInfo* GetGlyphOutline(TStyle style, std::uint32_t codePoint) noexcept;

// Appends one record to the stream; raises EGlyphFileError when a count or a
// size does not fit its field or the stream fails.
void WriteGlyphOutline(const TArrayOfArrayOfFixedPoint& polygons, const TGlyphMetrics& metrics, std::ostream& out);
// One record as bytes.
std::vector<std::uint8_t> EncodeGlyphRecord(const TArrayOfArrayOfFixedPoint& polygons, const TGlyphMetrics& metrics);

// Decodes the 65,536 records of a whole file; raises EGlyphFileError naming
// `source`, the code point and the offset when the bytes end early or a count
// is negative or larger than what is left.
TStyleOutlines DecodeGlyphFile(std::span<const std::uint8_t> bytes, const std::string& source);
// Checks the 65,536 records of a whole file as DecodeGlyphFile does, with the
// same errors, without decoding or allocating per glyph.
void CheckGlyphFile(std::span<const std::uint8_t> bytes, const std::string& source);

// Reads a glyph file into the style's part of `tables` (GlyphOutlineCache by
// default). Every record is checked at once; the glyphs are decoded from the
// kept bytes when first read. The new table replaces the old one only when
// the whole file passed; on failure the style keeps what it had. Raises
// EGlyphFileError (missing file, short file, bad count).
void LoadFontFile(const std::filesystem::path& file, TStyle style, TGlyphOutlineTables& tables);
void LoadFontFile(const std::filesystem::path& file, TStyle style);
// Loads the six files folder + name + ".bin" in six parallel tasks. After all
// have ended, the failures are raised as one error naming each failed file;
// the styles that loaded stay loaded.
void LoadFonts(const std::filesystem::path& folder, TGlyphOutlineTables& tables);
void LoadFonts(const std::filesystem::path& folder);

// Writes the 65,536 records of one style's outlines to `file` through a
// temporary file renamed over it when complete. Code points the table lacks
// are written as empty records.
void SaveFontFile(const TStyleOutlines& outlines, const std::filesystem::path& file);

// Reads folder + "ChoixFontsTmp.txt": line i sets the family of block i to the
// text between its first and second TAB (empty without a second TAB); lines
// after the last block are ignored. Raises EGlyphFileError when the file
// cannot be opened.
void LoadBlockFonts(const std::filesystem::path& folder);
// The same from a file of any name.
void LoadBlockFontsFile(const std::filesystem::path& file);
// Writes folder + "ChoixFontsTmp.txt" from the block table (index, family,
// scripts, block name, TAB-separated, CR LF), through a temporary file.
void SaveBlockFonts(const std::filesystem::path& folder);

}  // namespace tavra::viewer
