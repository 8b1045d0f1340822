// Glyph outlines of installed fonts, handed over in the platform's native
// outline form (see OutlineConverter.h): unhinted, no bitmaps, y flipped
// (y grows downward), 16.16 points, one record per run of lines, quadratic
// or cubic segments, at a fixed em of 11 pixels (8 points at 96 dpi) so the
// glyph files do not depend on the display. Fonts are found through
// fontconfig by family, weight and slant; a weight or slant the family lacks
// is synthesised (emboldened, sheared).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewer/render/text/GlyphOutlines.h"

namespace tavra::viewer::fontbuild {

inline constexpr std::int32_t kEmPixels = 11;
inline constexpr std::int32_t kWeightNormal = 400;
inline constexpr std::int32_t kWeightSemiBold = 600;
inline constexpr std::int32_t kWeightBold = 700;
// A face lighter than the asked weight by this much or more is emboldened.
inline constexpr std::int32_t kSyntheticBoldGap = 200;

// The weight and slant of each style, in style order.
struct TStyleFace {
  std::int32_t Weight;
  bool Italic;
};
TStyleFace StyleFace(TStyle style) noexcept;

// One font file chosen for a family, weight and slant.
struct TFontChoice {
  std::string File;
  std::int32_t Index = 0;
  bool FamilyFound = false;  // the match belongs to the family asked for
  bool Embolden = false;
  bool Oblique = false;
};

// Asks fontconfig for the font of `family` closest to weight and slant.
TFontChoice FindFont(const std::string& family, std::int32_t weight, bool italic);
// Whether fontconfig knows a font of the family (compared without case).
bool FamilyInstalled(const std::string& family);
// The family names of every scalable font fontconfig knows (first name of each font).
std::vector<std::string> ListScalableFamilies();

// Frees fontconfig's configuration and caches; for a program that is done
// with fonts (nothing may use fontconfig afterwards).
void ReleaseFontconfig();

enum class TOutlineResult { Error, Blank, Outline };

// One opened font face (its own FreeType library, so faces of different
// threads never share state).
class TFreeTypeFace {
 public:
  explicit TFreeTypeFace(const TFontChoice& choice);
  ~TFreeTypeFace();
  TFreeTypeFace(const TFreeTypeFace&) = delete;
  TFreeTypeFace& operator=(const TFreeTypeFace&) = delete;

  bool HasGlyph(std::uint32_t codePoint) const;
  // The outline of a code point and its metrics. Error: the font has no glyph
  // for it (metrics zero); Blank: a glyph without contours (metrics only);
  // Outline: `buffer` holds the native outline.
  TOutlineResult GetGlyphOutline(std::uint32_t codePoint, TGlyphMetrics& metrics,
                                 std::vector<std::uint8_t>& buffer) const;
  // The outline of the font's missing-glyph shape (glyph 0).
  TOutlineResult GetMissingGlyphOutline(TGlyphMetrics& metrics, std::vector<std::uint8_t>& buffer) const;

 private:
  TOutlineResult LoadGlyph(std::uint32_t glyphIndex, TGlyphMetrics& metrics, std::vector<std::uint8_t>& buffer) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavra::viewer::fontbuild
