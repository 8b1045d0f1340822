// What the SVG symbol list picker does with its list, free of any window: the
// current item, the usage report of an item (which symbol and which node and
// area rules use it), and adding, replacing, deleting, moving and clearing
// items. The picker's dialog shows this model; the symbol editor reads and
// extends its list.
//
// Symbols point at their drawing by position (IndexSVG) and by name (the
// symbol's Name is the item's identifier). After every change the picker
// makes to the list, each symbol's position is found again by its name: the
// first item whose identifier matches, -1 when none does, so no symbol is left
// pointing at a position that holds another drawing or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/style/SymbolTable.h"

namespace tavra::viewer {

// The pick of a dialog closed without one.
inline constexpr std::uint16_t kNoPickedImage = 65535;
// The position of a symbol whose name matches no item of the list.
inline constexpr std::int32_t kNoSvgItem = -1;
// The picker's own list renders its items at this size.
inline constexpr std::int32_t kPickerImageSize = 128;
// An SVG file larger than this is refused before it is read.
inline constexpr std::int64_t kMaxSvgFileBytes = 16 * 1024 * 1024;

inline constexpr const char* kSvgNotUsedLine = "Not used";

// A symbol's name and an item's identifier are the same name when they agree
// in their first 40 bytes (the symbol table keeps names of 40 bytes).
bool SameSymbolName(std::string_view symbolName, std::string_view identifier) noexcept;

// The first line of a rule's filter (lines end at CR or LF) without its
// first five bytes: the name the rule is shown by.
std::string RuleDisplayName(std::string_view filter);

// The lines of an SVG file; a missing, unreadable or oversized file, text
// that is not UTF-8 or not an SVG document raises (TavraError) naming the file.
std::vector<std::string> ReadSvgFileLines(const std::filesystem::path& file);
// Raises ETavraException naming `source` when `lines` are not an SVG document
// (an XML document whose root element is "svg").
void CheckSvgLines(const std::vector<std::string>& lines, std::string_view source);

class TSvgListPicker {
 public:
  // `symbols` is the symbol table the picker reports on and re-links (the
  // program's own by default); `style` gives the node and area rules of the
  // usage report (none: no rule is reported).
  explicit TSvgListPicker(std::vector<TSymbolPngRawSVG>& symbols = SymbolTable, const TMapStyle* style = nullptr);

  void SetStyle(const TMapStyle* style) noexcept { style_ = style; }

  // The picker's list (image size 128 x 128 at creation).
  TSvgImageList SVGImageList1;

  std::int32_t Current() const noexcept { return current_; }
  // Writing the value already held does nothing and returns false; else the
  // value is clamped to -1 .. item count - 1 and stored, and true says the
  // current item is to be shown.
  bool SetCurrent(std::int32_t value) noexcept;

  // The usage report of the current item, line by line; none when no item is
  // current. "Not used" on the first line when no symbol has its name.
  std::vector<std::string> UsageReport() const;
  // The report as the dialog's memo last showed it; Delete reads it.
  const std::vector<std::string>& Report() const noexcept { return report_; }
  // Runs the usage report for the current item into Report().
  const std::vector<std::string>& RunReport();

  // Appends an item made of `lines` (an SVG document, else ETavraException
  // and nothing changes); it becomes the current item.
  void Add(std::vector<std::string> lines, std::string_view source = "SVG text");
  // Replaces the current item's lines (nothing when no item is current).
  void Replace(std::vector<std::string> lines, std::string_view source = "SVG text");
  // Deletes the current item when the last report's first line is "Not
  // used" and it is still the current item's report; the current position
  // stays, or moves to the new last item, or to -1 for an empty list. False
  // when nothing was deleted.
  bool Delete();
  // Moves the item at `from` to `to` (a position outside the list: the
  // last); it stays the current item. False when `from` is outside the list.
  bool Move(std::int32_t from, std::int32_t to);
  // Removes every item; no item is current.
  void Clear();

  // Points every symbol at the first item whose identifier matches its name,
  // -1 when none does.
  void Relink();
  // The position of the first item whose identifier matches `name` (as a
  // symbol's name does), -1 when none does.
  std::int32_t ItemOfName(std::string_view name) const;

 private:
  // The position of the first item whose identifier matches `name`, -1 if none.
  std::int32_t FindItem(std::string_view name, const std::vector<std::string>& identifiers) const noexcept;
  std::vector<std::string> Identifiers() const;

  std::vector<TSymbolPngRawSVG>* symbols_;
  const TMapStyle* style_;
  std::int32_t current_ = -1;
  std::vector<std::string> report_;
};

}  // namespace tavra::viewer
