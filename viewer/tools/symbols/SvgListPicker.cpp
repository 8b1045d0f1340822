/*
 * Keeps a list of SVG drawings and a symbol table in step, matching the two by name. The methods
 * that change the list end in Relink, which finds each symbol's position again from the items'
 * identifiers. Add and Replace pass their lines through CheckSvgLines first, so a refused text
 * leaves the list as it was. Deleting takes two calls: RunReport stores the usage report, and
 * Delete acts only while that stored report says "Not used" and still matches a fresh one.
 */
#include "viewer/tools/symbols/SvgListPicker.h"

#include <algorithm>
#include <utility>

#include <pugixml.hpp>

#include "platform/PosixFile.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

constexpr std::size_t kRuleNamePrefix = 5;

// Slot i of a rule's ImageIndex stands for zoom kRuleMinZoom + i, so matches in slots 0 and 2 give
// one "Zoom: " line with kRuleMinZoom and kRuleMinZoom + 2.
template <typename Rule>
void ReportRules(const std::vector<std::unique_ptr<Rule>>& rules, const char* kind,
                 const std::vector<TSymbolPngRawSVG>& symbols, std::string_view identifier,
                 std::vector<std::string>& report) {
  for (const std::unique_ptr<Rule>& rule : rules) {
    if (!rule) continue;
    std::string zooms;
    for (std::size_t i = 0; i < kRuleZoomCount; ++i) {
      const std::size_t symbol = rule->ImageIndex[i];
      // The bound test comes first because a slot may hold an index beyond the table. Comparing
      // names rather than positions also counts a second symbol of the same name.
      if (symbol >= symbols.size() || !SameSymbolName(symbols[symbol].Name, identifier)) continue;
      zooms += (zooms.empty() ? "Zoom: " : " ") + std::to_string(kRuleMinZoom + static_cast<int>(i));
    }
    if (zooms.empty()) continue;
    report.push_back(kind + RuleDisplayName(rule->Filter));
    report.push_back(std::move(zooms));
  }
}

}  // namespace

// Names that differ only after kSymbolNameMax bytes count as equal. A start of 0 is valid for any
// length, so substr cannot throw out of this noexcept function.
bool SameSymbolName(std::string_view symbolName, std::string_view identifier) noexcept {
  return symbolName.substr(0, kSymbolNameMax) == identifier.substr(0, kSymbolNameMax);
}

std::string RuleDisplayName(std::string_view filter) {
  const std::string_view first = filter.substr(0, filter.find_first_of("\r\n"));
  // The min keeps the start inside the line: "abcdefgh" gives "fgh", while a first line of three
  // bytes gives an empty name instead of std::out_of_range.
  return std::string(first.substr(std::min(first.size(), kRuleNamePrefix)));
}

// The byte position in the message counts in the joined text, where each line ends in one line
// feed, so it can differ from the position in a file with CR LF ends.
void CheckSvgLines(const std::vector<std::string>& lines, std::string_view source) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed)
    throw ETavraException(std::string(source) + ": not an SVG document (" + parsed.description() + " at byte " +
                          std::to_string(parsed.offset) + ")");
  std::string_view root = document.document_element().name();
  // A namespace prefix is dropped before the comparison, so "s:svg" passes as "svg".
  if (const std::size_t colon = root.rfind(':'); colon != std::string_view::npos) root.remove_prefix(colon + 1);
  if (root != "svg") throw ETavraException(std::string(source) + ": not an SVG document (no svg root element)");
}

std::vector<std::string> ReadSvgFileLines(const std::filesystem::path& file) {
  const std::string source = file.string();
  if (platform::RegularFileSize(file, "SVG file") > kMaxSvgFileBytes)
    throw ETavraException(source + ": the SVG file is larger than " + std::to_string(kMaxSvgFileBytes) + " bytes");
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "SVG file");
  std::vector<std::string> lines =
      SvgTextLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), source);
  CheckSvgLines(lines, source);
  return lines;
}

// Table and style are kept as pointers and must outlive the picker. Nothing is linked here;
// IndexSVG keeps its values until the first change or a call of Relink.
TSvgListPicker::TSvgListPicker(std::vector<TSymbolPngRawSVG>& symbols, const TMapStyle* style)
    : symbols_(&symbols), style_(style) {
  SVGImageList1.Width = kPickerImageSize;
  SVGImageList1.Height = kPickerImageSize;
}

bool TSvgListPicker::SetCurrent(std::int32_t value) noexcept {
  // The value is compared before it is clamped: with three items and current_ 2, a 9 is clamped
  // back to 2 and still returns true.
  if (value == current_) return false;
  const auto last = static_cast<std::int32_t>(SVGImageList1.Items.size()) - 1;
  current_ = std::clamp(value, std::int32_t{-1}, std::max(last, std::int32_t{-1}));
  return true;
}

std::vector<std::string> TSvgListPicker::UsageReport() const {
  std::vector<std::string> report;
  if (current_ < 0 || static_cast<std::size_t>(current_) >= SVGImageList1.Items.size()) return report;
  const std::string identifier = SvgItemIdentifier(SVGImageList1.Items[static_cast<std::size_t>(current_)]);
  const std::vector<TSymbolPngRawSVG>& symbols = *symbols_;
  const auto used = std::find_if(symbols.begin(), symbols.end(),
                                 [&](const TSymbolPngRawSVG& s) { return SameSymbolName(s.Name, identifier); });
  if (used == symbols.end()) {
    report.emplace_back(kSvgNotUsedLine);
    report.push_back("Name SVG: " + identifier);
  } else {
    report.push_back("Name: " + used->Name + " " + identifier);
  }
  if (style_) {
    // When no symbol has the name, these calls add nothing, since ReportRules makes the same
    // comparison over the same symbols.
    ReportRules(style_->NodeRuleRecords, "NODE ", symbols, identifier, report);
    ReportRules(style_->AreaRuleRecords, "AREA ", symbols, identifier, report);
  }
  return report;
}

const std::vector<std::string>& TSvgListPicker::RunReport() {
  report_ = UsageReport();
  return report_;
}

void TSvgListPicker::Add(std::vector<std::string> lines, std::string_view source) {
  CheckSvgLines(lines, source);
  TSvgListItem item;
  item.Lines = std::move(lines);
  SVGImageList1.Items.push_back(std::move(item));
  current_ = static_cast<std::int32_t>(SVGImageList1.Items.size()) - 1;
  Relink();
}

void TSvgListPicker::Replace(std::vector<std::string> lines, std::string_view source) {
  // Without a current item the lines are not even checked, so a bad text raises nothing here.
  if (current_ < 0 || static_cast<std::size_t>(current_) >= SVGImageList1.Items.size()) return;
  CheckSvgLines(lines, source);
  SVGImageList1.Items[static_cast<std::size_t>(current_)].Lines = std::move(lines);
  // The new lines may carry another identifier, which can gain or lose symbols.
  Relink();
}

bool TSvgListPicker::Delete() {
  // The empty test must come first, as front() needs an element.
  if (report_.empty() || report_.front() != kSvgNotUsedLine) return false;
  if (current_ < 0 || static_cast<std::size_t>(current_) >= SVGImageList1.Items.size()) return false;
  // The report shown must still be the current item's: one left from another
  // item (or from before the symbols changed) must not delete a used drawing.
  if (UsageReport() != report_) return false;
  SVGImageList1.Items.erase(SVGImageList1.Items.begin() + current_);
  // After the erase current_ names the following item. Deleting index 2 of three steps back to 1,
  // and deleting the only item gives -1.
  if (current_ >= static_cast<std::int32_t>(SVGImageList1.Items.size())) --current_;
  Relink();
  return true;
}

bool TSvgListPicker::Move(std::int32_t from, std::int32_t to) {
  std::vector<TSvgListItem>& items = SVGImageList1.Items;
  const auto count = static_cast<std::int32_t>(items.size());
  if (from < 0 || from >= count) return false;
  if (to < 0 || to >= count) to = count - 1;
  const auto at = items.begin();
  // Only the items between the two positions shift. In A B C D, moving 1 to 3 gives A C D B and
  // moving 3 to 1 gives A D B C; equal positions rotate nothing.
  if (from < to)
    std::rotate(at + from, at + from + 1, at + to + 1);
  else
    std::rotate(at + to, at + from, at + from + 1);
  current_ = to;
  Relink();
  return true;
}

void TSvgListPicker::Clear() {
  SVGImageList1.Items.clear();
  current_ = -1;
  // An empty report makes Delete refuse until RunReport has run again.
  report_.clear();
  Relink();
}

std::vector<std::string> TSvgListPicker::Identifiers() const {
  std::vector<std::string> identifiers;
  identifiers.reserve(SVGImageList1.Items.size());
  for (const TSvgListItem& item : SVGImageList1.Items) identifiers.push_back(SvgItemIdentifier(item));
  return identifiers;
}

std::int32_t TSvgListPicker::FindItem(std::string_view name,
                                      const std::vector<std::string>& identifiers) const noexcept {
  // The first match wins, so a later item with the same identifier gets no symbol linked to it.
  for (std::size_t i = 0; i < identifiers.size(); ++i)
    if (SameSymbolName(name, identifiers[i])) return static_cast<std::int32_t>(i);
  return kNoSvgItem;
}

std::int32_t TSvgListPicker::ItemOfName(std::string_view name) const {
  return FindItem(name, Identifiers());
}

void TSvgListPicker::Relink() {
  // The identifiers are collected once for the whole pass, not again for each symbol.
  const std::vector<std::string> identifiers = Identifiers();
  for (TSymbolPngRawSVG& symbol : *symbols_) symbol.IndexSVG = FindItem(symbol.Name, identifiers);
}

}  // namespace tavra::viewer
