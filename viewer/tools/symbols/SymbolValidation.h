// What the symbol editor does to the symbol table and the SVG symbol list,
// apart from its window: validating a rendered symbol (an identical one is
// reused, else a new entry is built whole and only then appended), numbering
// the name of a changed drawing, dropping the symbols no rule uses before a
// style folder is saved, and the editor's size and preview arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/style/SymbolTable.h"

namespace tavra::viewer::symbols {

// A validated symbol's sides must stay below this.
inline constexpr std::int32_t kSymbolSideLimit = 256;
// The size a symbol of width or height 0 opens with.
inline constexpr std::int32_t kOpenSymbolSide = 16;
// The highest number a changed drawing's name takes.
inline constexpr std::int32_t kMaxNameNumber = 100;
// The preview box of the editor.
inline constexpr std::int32_t kPreviewBoxSide = 150;

// A symbol size the table cannot hold.
class ESymbolRangeError : public ETavraException {
 public:
  using ETavraException::ETavraException;
};

// The name a changed drawing is saved under: its base (the name without the
// part from its last ".") followed by "." and the smallest number 0 to 100
// that no symbol of that base uses; base + "." when all are used. A symbol
// of the same base whose part after the last "." is not a number counts as
// using none.
std::string NumberedSymbolName(std::string_view name, std::span<const TSymbolPngRawSVG> symbols);

// The first entry holding exactly this PNG stream at this size.
std::optional<std::size_t> FindIdenticalSymbol(std::span<const TSymbolPngRawSVG> symbols,
                                               std::span<const std::uint8_t> png, std::int32_t width,
                                               std::int32_t height);

// What the editor hands to validation.
struct TValidationRequest {
  std::vector<std::uint8_t> Png;  // the rendered symbol
  std::int32_t WPng = 0, HPng = 0;
  bool ModifSvg = false;  // the drawing differs from its list item
  std::string NameSVG;
  std::int32_t ListIndex = 0;  // the drawing's position in the list
  std::string SvgText;         // the drawing
};

// What it gives back: the symbol's index and the editor's fields after it.
struct TValidationResult {
  std::int32_t ImageIndex = 0;
  bool NewSymbol = false;    // an entry was appended to the table
  bool NewListItem = false;  // an item was appended to the list
  std::string NameSVG;
  std::int32_t ListIndex = 0;
  bool ModifSvg = false;
};

// Validation: an identical symbol is reused; otherwise a new entry is built
// from the PNG (and, for a changed drawing, a numbered name and a list item
// holding the drawing with that name as its identifier), then appended. A
// side of 256 or more raises ESymbolRangeError, a PNG that does not decode
// ETavraException; either way the table and the list are left as they were.
TValidationResult ValidateSymbol(const TValidationRequest& request, std::vector<TSymbolPngRawSVG>& symbols,
                                 TSvgImageList& list);

// SVG text as the list keeps it: one string per line, without line ends.
std::vector<std::string> SvgTextLines(std::string_view text);
// The list item's text as one string, lines ended by "\n".
std::string SvgItemText(const TSvgListItem& item);
// The drawing with `id` as its root element's identifier; the rest of the
// text is kept. Text that is not XML raises ETavraException.
std::string WithRootIdentifier(std::string_view svgText, std::string_view id);
// The drawing opened for a list position that holds none: an empty 16 x 16 canvas.
std::string EmptySymbolDrawing(std::string_view id);

// Copies of rule records kept outside the style that name symbols too (the
// style editor's undo history puts them back later): their symbols are kept
// and their indices follow the table like the style's own.
struct TSymbolUsers {
  std::vector<Type_RuleAreaNew*> Areas;
  std::vector<Type_RuleNodeNew*> Nodes;
  std::vector<Type_RuleNodePlaceNew*> Places;
};

// Marks (Pris) exactly the symbols that some zoom of an area, node or place
// rule of `style` or of `others` names.
void MarkUsedSymbols(std::vector<TSymbolPngRawSVG>& symbols, TMapStyle& style, const TSymbolUsers& others = {});
// Marks, drops the unmarked entries (the others keep their order) and points
// every rule index of a moved entry, in `style` and in `others`, at its new
// position; an index outside the table is left as it is. Returns the number
// of entries dropped.
std::size_t CleanSymbolTable(std::vector<TSymbolPngRawSVG>& symbols, TMapStyle& style, const TSymbolUsers& others = {});
// CleanSymbolTable, then the SVG list written to `file` (the list itself is
// not cleaned). Raises on a write failure, after the table was cleaned.
void CleanSaveImageIndex(const std::filesystem::path& file, std::vector<TSymbolPngRawSVG>& symbols, TMapStyle& style,
                         const TSvgImageList& list, const TSymbolUsers& others = {});

// --- Size and preview -----------------------------------------------------------------

// The other side of a symbol whose side is `side`, for a drawing `from` by
// `to` units: the integer nearest to side x (1 / from) x to in single
// precision; 0 when `from` is not above 0.
std::int32_t LinkedSide(std::int32_t side, float from, float to);
// The side a symbol opens with: 0 opens as kOpenSymbolSide.
std::int32_t OpeningSide(std::int32_t side);

// Where the PNG preview is drawn in the preview box.
struct TPreviewRect {
  std::int32_t L = 0, T = 0, R = 0, B = 0;
  bool operator==(const TPreviewRect&) const = default;
};
// 1:1 in the middle, or enlarged until its longer side fills the box when `zoom`.
TPreviewRect PreviewRect(std::int32_t wPng, std::int32_t hPng, bool zoom, std::int32_t boxWidth = kPreviewBoxSide,
                         std::int32_t boxHeight = kPreviewBoxSide);

}  // namespace tavra::viewer::symbols
