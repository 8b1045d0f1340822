// Unicode blocks of the Basic Multilingual Plane with the font family chosen
// for each when the glyph files were built, the languages offered for labels,
// and the record types of the label pass.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/style/LabelLanguages.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/base/UnicodeBlockRanges.h"
#include "viewer/render/text/GlyphOutlines.h"

namespace tavra::viewer {

struct TUnicodeBlockNew {
  std::uint16_t StartCode = 0;
  std::uint16_t StopCode = 0;
  std::string BlockName;
  std::string Scripts;
  std::string FamilyFont;  // empty until the block fonts are read or built
};

// The 162 blocks of kUnicodeBlockRanges, in the same order, with their font families.
extern std::array<TUnicodeBlockNew, kUnicodeBlockCount> UnicodeBlocks;

// How one label is written.
struct TTypeWriteText {
  std::uint8_t Size0 = 0;
  std::uint8_t SizeHalo0 = 0;
  std::uint32_t Color0 = 0;      // GUI colour, red in the lowest byte
  std::uint32_t HaloColor0 = 0;  // ARGB
  TStyle StyleGlyph = TStyle::GNormal;
};

// One place-label candidate of the label pass.
struct TPopnodePlace {
  TCoordLL Milieu;
  const void* PtPngRaw = nullptr;
  const void* TPts = nullptr;
  const void* RefTPts = nullptr;
  std::int64_t Pop = 0;
  std::int64_t ID = 0;
  std::int32_t Ordre = 0;
  std::int32_t Idx = 0;
  std::u16string PVal;
  TTypeWriteText WriteText;
  TPointXY pt;
  bool PtCenter = false;
  bool IDSuiv = false;
  std::uint8_t Pointer0 = 0;
};
inline constexpr std::size_t kPlaceLabelCandidateCount = 100'001;

using TArrayStrSplit = std::vector<std::u16string>;
using TArrayWord = std::vector<std::uint16_t>;

// One entry per code point of the needed-character table of the font build:
// a code point is needed when its Nom is not empty.
struct TAsciiEntry {
  std::string Nom;
  std::int32_t Long = 0;
};
using TTabAscii = std::vector<TAsciiEntry>;

}  // namespace tavra::viewer
