// The seam between the style editor and the symbol editor: the start values
// the style editor hands over for the symbol of the active zoom, and what it
// reads back when the symbol editor closes. The symbol editor's window
// implements the port; tests give a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "viewer/foundation/style/JosmRuleRecords.h"

namespace tavra::viewer::styleeditor {

struct TSymbolEditStart {
  std::int32_t ImageIndex = 0;  // shown in the editor's index edit
  std::int32_t ListIndex = 0;   // the symbol's IndexSVG
  std::int32_t WPng = 0, HPng = 0;
  std::string NameSVG;
};

struct TSymbolEditResult {
  bool ValidTavra = false;  // a symbol was chosen
  bool AllZoom = false;     // for every zoom level, else the active one
  std::int32_t ImageIndex = 0;
  std::int32_t WPng = 0, HPng = 0;
};

class SymbolEditorPort {
 public:
  virtual ~SymbolEditorPort() = default;
  // Shows the symbol editor modally with the start values.
  virtual TSymbolEditResult ShowModal(const TSymbolEditStart& start) = 0;
};

// The start values for symbol `imageIndex` of the program's symbol table (an
// index outside it hands over the index alone).
TSymbolEditStart SymbolEditStart(std::int32_t imageIndex);

// Writes a chosen symbol into a rule's zoom array: at every zoom level when
// the editor says so, else at zoom z, calling `beforeWrite` before each write
// (the undo entries); the table entry of the symbol takes the chosen size.
// Nothing when no symbol was chosen.
void ApplySymbolChoice(const TSymbolEditResult& result, TZoomImageIndex& indexes, std::int32_t z,
                       const std::function<void()>& beforeWrite);

// "width X height" of symbol `imageIndex`, empty outside the table.
std::string SymbolSizeText(std::int32_t imageIndex);
std::string SymbolName(std::int32_t imageIndex);

}  // namespace tavra::viewer::styleeditor
