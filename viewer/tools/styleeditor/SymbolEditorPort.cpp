/*
 * Hands the symbol editor its start values and applies what it returns. Symbol is the
 * bounds-checked lookup behind the start values, size text and name; ApplySymbolChoice writes the
 * chosen index into a rule's zoom array, then the chosen size into the shared table entry.
 */
#include "viewer/tools/styleeditor/SymbolEditorPort.h"

#include <algorithm>

#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/tools/styleeditor/StylePages.h"

namespace tavra::viewer::styleeditor {

namespace {

// The negative test comes before the cast, which would turn -1 into a huge index.
const TSymbolPngRawSVG* Symbol(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= SymbolTable.size()) return nullptr;
  return &SymbolTable[static_cast<std::size_t>(index)];
}

}  // namespace

TSymbolEditStart SymbolEditStart(std::int32_t imageIndex) {
  TSymbolEditStart start;
  start.ImageIndex = imageIndex;
  if (const TSymbolPngRawSVG* s = Symbol(imageIndex)) {
    start.ListIndex = s->IndexSVG;
    start.WPng = s->pngWidth;
    start.HPng = s->pngHeight;
    start.NameSVG = s->Name;
  }
  return start;
}

void ApplySymbolChoice(const TSymbolEditResult& result, TZoomImageIndex& indexes, std::int32_t z,
                       const std::function<void()>& beforeWrite) {
  if (!result.ValidTavra) return;
  // Kept within 16 bits for the array: 70000 becomes 65535, -1 becomes 0.
  const auto index = static_cast<std::uint16_t>(std::clamp(result.ImageIndex, 0, 0xFFFF));
  const auto write = [&](std::size_t slot) {
    // Called before the slot changes, so an undo copy taken here still holds the old index. An
    // empty function is skipped, since calling one throws.
    if (beforeWrite) beforeWrite();
    indexes[slot] = index;
  };
  if (result.AllZoom) {
    for (std::size_t slot = 0; slot < kRuleZoomCount; ++slot) write(slot);
  } else {
    write(ZoomSlot(z));
  }
  // The clamped index can still lie past the table's end.
  if (static_cast<std::size_t>(index) < SymbolTable.size()) {
    TSymbolPngRawSVG& s = SymbolTable[index];
    s.pngWidth = static_cast<std::uint8_t>(std::clamp(result.WPng, 0, 255));
    s.pngHeight = static_cast<std::uint8_t>(std::clamp(result.HPng, 0, 255));
  }
}

std::string SymbolSizeText(std::int32_t imageIndex) {
  const TSymbolPngRawSVG* s = Symbol(imageIndex);
  return s ? std::to_string(s->pngWidth) + " X " + std::to_string(s->pngHeight) : std::string();
}

std::string SymbolName(std::int32_t imageIndex) {
  const TSymbolPngRawSVG* s = Symbol(imageIndex);
  return s ? s->Name : std::string();
}

}  // namespace tavra::viewer::styleeditor
