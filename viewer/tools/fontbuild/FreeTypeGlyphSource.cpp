/*
 * Finds font files through fontconfig and turns their glyphs, read with FreeType, into native
 * outline bytes. FindFont picks a file and decides whether boldness or slant must be synthesised;
 * TFreeTypeFace opens that choice and applies both while loading each glyph. LoadGlyph works in
 * font units until the last step, then scales to the fixed em and writes one polygon per contour.
 * Fontconfig calls share one process-wide lock, while each face has its own FreeType library. The
 * bytes written here have the layout that ConvertGlyphOutline reads.
 */
#include "viewer/tools/fontbuild/FreeTypeGlyphSource.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <mutex>

#include "platform/Numeric.h"
#include "platform/PathNoCase.h"
#include "platform/LittleEndian.h"
#include "viewer/tools/fontbuild/OutlineConverter.h"

namespace tavra::viewer::fontbuild {

using platform::AppendLE;
using platform::GetLE;

namespace {

// Shear of a synthesised italic: x grows by 0.2126 y (about 12 degrees), in 16.16.
constexpr FT_Fixed kObliqueShear = 0x0366A;
// Strength of a synthesised bold: 1/24 of the em on each axis.
constexpr FT_Pos kEmboldenDivisor = 24;

// Taken by each function here that starts fontconfig work. It is not recursive, so such a function
// must not call another one while holding it.
std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const noexcept { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// A font can carry several family names, for instance in several languages, so each is compared
// until the index runs out. The strings belong to the pattern and are not freed here.
bool HasFamily(FcPattern* pattern, const std::string& family) {
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    if (platform::SameNameNoCase(reinterpret_cast<const char*>(value), family)) return true;
  }
  return false;
}

// Overwrites four bytes that must already exist, lowest byte first: 0x130 becomes 30 01 00 00.
void PutU32At(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The weight (OS/2 weight class, 400 without the table) and the italic flag of a face.
void FaceStyle(const std::string& file, std::int32_t index, std::int32_t& weight, bool& italic) {
  // The defaults are set first, so a file that cannot be opened counts as an upright face of
  // weight 400 and raises no error here.
  weight = kWeightNormal;
  italic = false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) == 0) {
    italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Without a usable weight class the bold flag decides: 700 when it is set, otherwise 400
    // stays.
    if (os2 && os2->usWeightClass > 0) {
      weight = os2->usWeightClass;
    } else if ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0) {
      weight = kWeightBold;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

}  // namespace

TStyleFace StyleFace(TStyle style) noexcept {
  switch (style) {
    case TStyle::GNormal:
      return {kWeightNormal, false};
    case TStyle::GSemiBold:
      return {kWeightSemiBold, false};
    case TStyle::GBold:
      return {kWeightBold, false};
    case TStyle::GNormalitalic:
      return {kWeightNormal, true};
    case TStyle::GSemiBoldItalic:
      return {kWeightSemiBold, true};
    case TStyle::GBoldItalic:
      return {kWeightBold, true};
  }
  return {kWeightNormal, false};
}

// Fontconfig answers with the nearest font it has, even one of another family, so a filled File
// does not prove that the family exists; FamilyFound tells that. File stays empty when there is no
// match.
TFontChoice FindFont(const std::string& family, std::int32_t weight, bool italic) {
  // Declared before the patterns, so that they are destroyed while the lock is still held.
  std::lock_guard<std::mutex> guard(FontconfigLock());
  TFontChoice choice;
  if (!FcInit()) throw EFontBuildError("fontconfig cannot be initialised");
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Fontconfig has its own weight scale, on which 400 becomes 80 and 700 becomes 200.
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, static_cast<int>(FcWeightFromOpenTypeDouble(weight)));
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  // Both substitutions must be done before FcFontMatch: the first applies the user's configuration
  // rules, the second fills in values still unset.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return choice;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return choice;
  // Copied into a string, because the text belongs to `match` and goes with it.
  choice.File = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch) choice.Index = index;
  choice.FamilyFound = HasFamily(match.get(), family);
  std::int32_t faceWeight = kWeightNormal;
  bool faceItalic = false;
  // Weight and slant are read from the face itself: fontconfig's own rules
  // may already report a synthesised slant or weight for the match.
  FaceStyle(choice.File, choice.Index, faceWeight, faceItalic);
  // Asking 600 of a 400 face gives a gap of 200 and emboldens; asking 700 of a 600 face gives 100
  // and does not. A face heavier than asked gives a negative gap and is left as it is.
  choice.Embolden = weight - faceWeight >= kSyntheticBoldGap;
  choice.Oblique = italic && !faceItalic;
  return choice;
}

// Takes no lock itself, since FindFont does and would block on a second one.
bool FamilyInstalled(const std::string& family) {
  if (family.empty()) return false;
  return FindFont(family, kWeightNormal, false).FamilyFound;
}

std::vector<std::string> ListScalableFamilies() {
  std::lock_guard<std::mutex> guard(FontconfigLock());
  if (!FcInit()) throw EFontBuildError("fontconfig cannot be initialised");
  std::vector<std::string> families;
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern.get(), objects);
  FcObjectSetDestroy(objects);
  if (!fonts) return families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* value = nullptr;
    // Only the first name of each font is taken, but the regular and bold files of one family both
    // add it, so the list can hold repeats and is unsorted.
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &value) == FcResultMatch) {
      families.emplace_back(reinterpret_cast<const char*>(value));
    }
  }
  FcFontSetDestroy(fonts);
  return families;
}

void ReleaseFontconfig() {
  std::lock_guard<std::mutex> guard(FontconfigLock());
  FcFini();
}

struct TFreeTypeFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  TFontChoice choice;
};

// The destructor does not run for an object whose constructor throws, so each failure below must
// release what was opened before it.
TFreeTypeFace::TFreeTypeFace(const TFontChoice& choice) : impl_(std::make_unique<Impl>()) {
  impl_->choice = choice;
  if (FT_Init_FreeType(&impl_->library) != 0) throw EFontBuildError("FreeType cannot be initialised");
  if (FT_New_Face(impl_->library, choice.File.c_str(), choice.Index, &impl_->face) != 0) {
    FT_Done_FreeType(impl_->library);
    throw EFontBuildError("cannot open the font " + choice.File);
  }
  // LoadGlyph divides by units_per_EM, so a face with zero there is refused together with
  // bitmap-only fonts.
  if (!FT_IS_SCALABLE(impl_->face) || impl_->face->units_per_EM == 0) {
    FT_Done_Face(impl_->face);
    FT_Done_FreeType(impl_->library);
    throw EFontBuildError("the font " + choice.File + " has no outlines");
  }
  // Cmaps: fontconfig's choice already prefers a Unicode one.
  FT_Select_Charmap(impl_->face, FT_ENCODING_UNICODE);
}

TFreeTypeFace::~TFreeTypeFace() {
  // The face belongs to the library and is closed first.
  FT_Done_Face(impl_->face);
  FT_Done_FreeType(impl_->library);
}

bool TFreeTypeFace::HasGlyph(std::uint32_t codePoint) const {
  return FT_Get_Char_Index(impl_->face, codePoint) != 0;
}

TOutlineResult TFreeTypeFace::GetGlyphOutline(std::uint32_t codePoint, TGlyphMetrics& metrics,
                                              std::vector<std::uint8_t>& buffer) const {
  // Index 0 is the missing-glyph shape. Without this test an uncovered code point would get that
  // shape as if it were its own; GetMissingGlyphOutline asks for it on purpose.
  const FT_UInt glyph = FT_Get_Char_Index(impl_->face, codePoint);
  if (glyph == 0) {
    metrics = {};
    buffer.clear();
    return TOutlineResult::Error;
  }
  return LoadGlyph(glyph, metrics, buffer);
}

TOutlineResult TFreeTypeFace::GetMissingGlyphOutline(TGlyphMetrics& metrics, std::vector<std::uint8_t>& buffer) const {
  return LoadGlyph(0, metrics, buffer);
}

TOutlineResult TFreeTypeFace::LoadGlyph(std::uint32_t glyphIndex, TGlyphMetrics& metrics,
                                        std::vector<std::uint8_t>& buffer) const {
  // Cleared before anything can fail, so a buffer reused from the previous glyph never shows old
  // bytes on Error or Blank.
  metrics = {};
  buffer.clear();
  FT_Face face = impl_->face;
  // FT_LOAD_NO_SCALE gives plain font units, so no size has to be set on the face. The outline
  // lives in the face's glyph slot, which the next load overwrites; the changes below touch only
  // that slot, and one face must not be used by two threads at once.
  if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return TOutlineResult::Error;
  }
  FT_Outline& outline = face->glyph->outline;
  FT_Pos advance = face->glyph->metrics.horiAdvance;  // font units
  if (impl_->choice.Oblique) {
    // Only x changes, in proportion to height: a point 1000 units up moves about 213 units right,
    // and the baseline stays in place.
    FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
    FT_Outline_Transform(&outline, &shear);
  }
  if (impl_->choice.Embolden) {
    // An em of 2048 gives 85 units after integer division. The advance grows by the same amount,
    // so that thickened letters do not crowd their neighbours.
    const FT_Pos strength = face->units_per_EM / kEmboldenDivisor;
    FT_Outline_EmboldenXY(&outline, strength, strength);
    advance += strength;
  }
  // Font units to pixels of the fixed em.
  const long double scale = static_cast<long double>(kEmPixels) / face->units_per_EM;
  // With an em of 2048, x = 1024 is 5.5 pixels, stored as 360448 in 16.16; the same value as y
  // becomes -360448.
  auto fixedX = [&](FT_Pos v) { return platform::RoundEven32(v * scale * kFixedOne); };
  auto fixedY = [&](FT_Pos v) { return platform::RoundEven32(-v * scale * kFixedOne); };  // y downward

  // The advance is rounded to whole pixels: 1139 units of a 2048 em are 6.12 pixels and give 6. It
  // is set before the blank test, so a space keeps its width.
  metrics.gmCellIncX = static_cast<std::int16_t>(platform::RoundEven32(advance * scale));
  metrics.gmCellIncY = 0;
  if (outline.n_contours <= 0 || outline.n_points <= 0) {
    // A blank glyph: a one-pixel box at the pen, as the platform reports it.
    metrics.gmBlackBoxX = 1;
    metrics.gmBlackBoxY = 1;
    return TOutlineResult::Blank;
  }
  FT_BBox box;
  // The control box also covers off-curve points, so it can be larger than the visible shape but
  // never smaller.
  FT_Outline_Get_CBox(&outline, &box);
  // Edges round outward so that the box holds the whole outline: x from -20 to 1100 in a 2048 em
  // gives -1 to 6, a width of 7.
  const auto left = static_cast<std::int32_t>(std::floor(box.xMin * scale));
  const auto right = static_cast<std::int32_t>(std::ceil(box.xMax * scale));
  const auto bottom = static_cast<std::int32_t>(std::floor(box.yMin * scale));
  const auto top = static_cast<std::int32_t>(std::ceil(box.yMax * scale));
  metrics.gmBlackBoxX = static_cast<std::uint32_t>(std::max(right - left, 1));
  metrics.gmBlackBoxY = static_cast<std::uint32_t>(std::max(top - bottom, 1));
  metrics.gmptGlyphOriginX = left;
  // With y flipped the top of the box is the glyph's lowest point.
  metrics.gmptGlyphOriginY = -bottom;

  struct Item {
    FT_Vector p;
    char tag;
  };
  enum class Kind { None, Lines, Quadratic, Cubic };
  std::size_t first = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    // Each entry is the index of the contour's last point: {3, 7} means points 0 to 3 and 4 to 7.
    // An entry that runs backwards or past the points ends the loop, and the polygons already
    // written stay.
    const auto last = static_cast<std::size_t>(outline.contours[c]);
    if (last < first || last >= static_cast<std::size_t>(outline.n_points)) break;
    const std::size_t n = last - first + 1;
    auto tagOf = [&](std::size_t i) { return static_cast<char>(FT_CURVE_TAG(outline.tags[first + i])); };
    auto pointOf = [&](std::size_t i) { return outline.points[first + i]; };
    // The contour as a walk from an on-curve point back to itself.
    std::vector<Item> walk;
    walk.reserve(n + 2);
    if (tagOf(0) == FT_CURVE_TAG_ON) {
      for (std::size_t i = 0; i < n; ++i) walk.push_back({pointOf(i), tagOf(i)});
    } else if (tagOf(n - 1) == FT_CURVE_TAG_ON) {
      // The last point becomes the start and is left out of the loop; it comes back once, as the
      // closing point.
      walk.push_back({pointOf(n - 1), FT_CURVE_TAG_ON});
      for (std::size_t i = 0; i + 1 < n; ++i) walk.push_back({pointOf(i), tagOf(i)});
    } else {
      const FT_Vector a = pointOf(n - 1);
      const FT_Vector b = pointOf(0);
      // Between two off-curve neighbours TrueType implies an on-curve point halfway: (100, 0) and
      // (300, 200) give the start (200, 100).
      walk.push_back({{(a.x + b.x) / 2, (a.y + b.y) / 2}, FT_CURVE_TAG_ON});
      for (std::size_t i = 0; i < n; ++i) walk.push_back({pointOf(i), tagOf(i)});
    }
    walk.push_back(walk.front());
    first = last + 1;

    // The polygon's length is known only after its records, so a zero holds its place. An index is
    // kept rather than a pointer, because the buffer may move as it grows.
    const std::size_t header = buffer.size();
    AppendLE<std::uint32_t>(buffer, 0);
    AppendLE<std::uint32_t>(buffer, kPolygonType);
    AppendLE<std::uint32_t>(buffer, static_cast<std::uint32_t>(fixedX(walk.front().p.x)));
    AppendLE<std::uint32_t>(buffer, static_cast<std::uint32_t>(fixedY(walk.front().p.y)));
    Kind kind = Kind::None;
    std::vector<FT_Vector> points;
    // Writes the pending run as one record of kind, point count and points. The run's starting
    // point is not included, since a record continues from the last point before it.
    auto flush = [&] {
      if (kind != Kind::None && !points.empty()) {
        AppendLE<std::uint16_t>(buffer, kind == Kind::Lines       ? kCurveLines
                                        : kind == Kind::Quadratic ? kCurveQuadratic
                                                                  : kCurveCubic);
        AppendLE<std::uint16_t>(buffer, static_cast<std::uint16_t>(points.size()));
        for (const FT_Vector& p : points) {
          AppendLE<std::uint32_t>(buffer, static_cast<std::uint32_t>(fixedX(p.x)));
          AppendLE<std::uint32_t>(buffer, static_cast<std::uint32_t>(fixedY(p.y)));
        }
      }
      points.clear();
      kind = Kind::None;
    };
    // A walk of on A, conic B, conic C, on D, on E and back to A gives a quadratic record B, C, D
    // and a line record E. Item 0 is skipped because the header already holds it.
    for (std::size_t i = 1; i < walk.size(); ++i) {
      const Item& item = walk[i];
      const bool closing = i + 1 == walk.size();
      if (item.tag == FT_CURVE_TAG_ON) {
        // An on-curve point after control points is the end of that curve and belongs in its
        // record, even when it closes the contour.
        if (kind == Kind::Quadratic || kind == Kind::Cubic) {
          points.push_back(item.p);
          flush();
        } else if (!closing) {  // the closing line is implied
          if (kind != Kind::Lines) flush();
          kind = Kind::Lines;
          points.push_back(item.p);
        }
      } else {
        const Kind wanted = item.tag == FT_CURVE_TAG_CONIC ? Kind::Quadratic : Kind::Cubic;
        // Consecutive conic control points stay in one record; the reader puts the implied points
        // between them.
        if (kind != wanted) flush();
        kind = wanted;
        points.push_back(item.p);
      }
      if (points.size() >= 0xFFF0) flush();  // a record counts its points in 16 bits
    }
    flush();
    // The length counts the polygon header too, so a reader can step from one polygon to the next
    // with it.
    PutU32At(buffer, header, static_cast<std::uint32_t>(buffer.size() - header));
  }
  return TOutlineResult::Outline;
}

}  // namespace tavra::viewer::fontbuild
