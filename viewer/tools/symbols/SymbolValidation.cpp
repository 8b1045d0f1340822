/*
 * Puts a rendered symbol into the symbol table and, when its drawing was edited, that drawing into
 * the SVG list. ValidateSymbol reuses an entry with the same PNG bytes and size, and otherwise
 * builds the new entries completely before appending them. CleanSymbolTable works the other way:
 * it marks the symbols the rule records use, closes the gaps and then renumbers the same records.
 * The remaining functions convert between drawing text and lines, set the root id and work out
 * sizes for display.
 */
#include "viewer/tools/symbols/SymbolValidation.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

#include "viewer/foundation/style/ColorsImages.h"

namespace tavra::viewer::symbols {

namespace {

// Name without the part from its last ".", and that part's number when it is one.
struct NameParts {
  // A view into the name that was split, which must outlive it.
  std::string_view Base;
  std::optional<std::int32_t> Number;
};

// Cuts at the last dot: "a.b.3" gives "a.b" and 3, "road.x" gives "road" without a number, and
// "road" stays whole.
NameParts SplitName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, std::nullopt};
  const std::string_view tail = name.substr(dot + 1);
  std::int32_t number = 0;
  const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), number);
  // from_chars accepts a minus sign, so the digit test is what keeps "road.-3" from having a
  // number. A number too large for 32 bits is caught by ec.
  const bool digitsOnly =
      !tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digitsOnly || ec != std::errc() || end != tail.data() + tail.size()) return {name.substr(0, dot), std::nullopt};
  return {name.substr(0, dot), number};
}

template <typename Record>
void MarkRecord(const Record& record, std::vector<TSymbolPngRawSVG>& symbols) {
  for (const std::uint16_t index : record.ImageIndex)
    if (index < symbols.size()) symbols[index].Pris = true;
}

template <typename Record>
void Renumber(Record& record, const std::vector<std::uint16_t>& newIndex) {
  // An index outside the old table stays as it is, matching MarkRecord, which skips it too.
  for (std::uint16_t& index : record.ImageIndex)
    if (index < newIndex.size()) index = newIndex[index];
}

// f(record) for every area, node and place record of the style and of the
// other users.
template <typename F>
void ForEachUser(TMapStyle& style, const TSymbolUsers& others, F&& f) {
  // A record must not be reachable both through the style and through the others: Renumber would
  // then map its index twice, the second time from a number that is already new.
  for (auto& r : style.AreaRuleRecords)
    if (r) f(*r);
  for (auto& r : style.NodeRuleRecords)
    if (r) f(*r);
  for (auto& r : style.PlaceRuleRecords)
    if (r) f(*r);
  for (Type_RuleAreaNew* r : others.Areas)
    if (r) f(*r);
  for (Type_RuleNodeNew* r : others.Nodes)
    if (r) f(*r);
  for (Type_RuleNodePlaceNew* r : others.Places)
    if (r) f(*r);
}

}  // namespace

// Takes the lowest free number, ignoring the one the name came with: for "road.7" and a table
// holding "road", "road.0" and "road.2" the result is "road.1". Plain "road" has no number and
// blocks none.
std::string NumberedSymbolName(std::string_view name, std::span<const TSymbolPngRawSVG> symbols) {
  const std::string_view base = SplitName(name).Base;
  std::array<bool, kMaxNameNumber + 1> used{};
  for (const TSymbolPngRawSVG& s : symbols) {
    const NameParts parts = SplitName(s.Name);
    if (parts.Base != base || !parts.Number) continue;
    if (*parts.Number >= 0 && *parts.Number <= kMaxNameNumber) used[static_cast<std::size_t>(*parts.Number)] = true;
  }
  std::string result(base);
  result += '.';
  for (std::size_t n = 0; n < used.size(); ++n)
    if (!used[n]) return result + std::to_string(n);
  // Reached when all numbers up to kMaxNameNumber are held; the name then ends in its dot.
  return result;
}

std::optional<std::size_t> FindIdenticalSymbol(std::span<const TSymbolPngRawSVG> symbols,
                                               std::span<const std::uint8_t> png, std::int32_t width,
                                               std::int32_t height) {
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const TSymbolPngRawSVG& s = symbols[i];
    // A negative SizePng is ruled out before the cast, which would turn it into a huge size.
    if (s.SizePng < 0 || static_cast<std::size_t>(s.SizePng) != png.size()) continue;
    if (s.pngWidth != width || s.pngHeight != height) continue;
    // The vector's own length is compared as well, since SizePng is a separate field and
    // std::equal reads as many bytes from png as s.Png holds.
    if (s.Png.size() == png.size() && std::equal(s.Png.begin(), s.Png.end(), png.begin())) return i;
  }
  return std::nullopt;
}

TValidationResult ValidateSymbol(const TValidationRequest& request, std::vector<TSymbolPngRawSVG>& symbols,
                                 TSvgImageList& list) {
  if (request.WPng >= kSymbolSideLimit || request.HPng >= kSymbolSideLimit || request.WPng < 0 || request.HPng < 0)
    throw ESymbolRangeError("symbol size " + std::to_string(request.WPng) + " x " + std::to_string(request.HPng) +
                            ": each side must lie from 0 to " + std::to_string(kSymbolSideLimit - 1));
  TValidationResult result;
  result.NameSVG = request.NameSVG;
  result.ListIndex = request.ListIndex;
  result.ModifSvg = request.ModifSvg;
  // A match leaves table and list unchanged, and the result keeps the name, list index and
  // ModifSvg of the request.
  if (const auto found = FindIdenticalSymbol(symbols, request.Png, request.WPng, request.HPng)) {
    result.ImageIndex = static_cast<std::int32_t>(*found);
    return result;
  }

  // Everything is built before anything is appended, so a failure leaves both as they were.
  TSymbolPngRawSVG entry;
  entry.Png = request.Png;
  LoadPngStreamRGBA(entry.Png, entry);
  if (request.ModifSvg) result.NameSVG = NumberedSymbolName(request.NameSVG, symbols);
  // Only the table's copy of the name is cut; the result and the drawing's root id keep the full
  // one.
  entry.Name = result.NameSVG.substr(0, std::min(result.NameSVG.size(), kSymbolNameMax));
  entry.SizePng = static_cast<std::int32_t>(entry.Png.size());
  entry.IndexSVG = request.ListIndex;
  entry.Pris = true;
  std::optional<TSvgListItem> item;
  if (request.ModifSvg) {
    item.emplace();
    item->Lines = SvgTextLines(WithRootIdentifier(request.SvgText, result.NameSVG));
    // This is the position the item will take when it is appended below, so the symbol already
    // points at it.
    entry.IndexSVG = static_cast<std::int32_t>(list.Items.size());
  }
  // Room in both vectors is made before the first append. Otherwise a failed allocation for the
  // list could leave a new symbol in the table without its drawing.
  symbols.reserve(symbols.size() + 1);
  if (item) list.Items.reserve(list.Items.size() + 1);

  symbols.push_back(std::move(entry));
  result.ImageIndex = static_cast<std::int32_t>(symbols.size() - 1);
  result.NewSymbol = true;
  if (item) {
    list.Items.push_back(std::move(*item));
    result.ListIndex = static_cast<std::int32_t>(list.Items.size() - 1);
    result.NewListItem = true;
    // The edit now has an item of its own; with ModifSvg still set, validating again could append
    // another.
    result.ModifSvg = false;
  }
  return result;
}

// A final line feed adds no empty line, but empty lines inside the text are kept: "a\r\n\nb" gives
// "a", "" and "b".
std::vector<std::string> SvgTextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

std::string SvgItemText(const TSvgListItem& item) {
  std::string text;
  for (const std::string& line : item.Lines) text.append(line).push_back('\n');
  return text;
}

std::string WithRootIdentifier(std::string_view svgText, std::string_view id) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(svgText.data(), svgText.size(), pugi::parse_full | pugi::parse_ws_pcdata);
  if (!parsed) throw ETavraException(std::string("the drawing is not XML: ") + parsed.description());
  pugi::xml_node root = document.document_element();
  if (!root) throw ETavraException("the drawing has no root element");
  pugi::xml_attribute attribute = root.attribute("id");
  // With the id already right the text is returned byte for byte, without passing through the
  // serializer.
  if (attribute && id == attribute.value()) return std::string(svgText);
  if (!attribute) attribute = root.prepend_attribute("id");
  attribute.set_value(std::string(id).c_str());
  std::ostringstream out;
  // Raw format adds no indentation to the whitespace kept above. The second flag only stops a
  // default declaration from being added; one that was read is still written.
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

std::string EmptySymbolDrawing(std::string_view id) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("svg");
  root.append_attribute("id").set_value(std::string(id).c_str());
  root.append_attribute("xmlns").set_value("http://www.w3.org/2000/svg");
  root.append_attribute("width").set_value(kOpenSymbolSide);
  root.append_attribute("height").set_value(kOpenSymbolSide);
  const std::string box = "0 0 " + std::to_string(kOpenSymbolSide) + " " + std::to_string(kOpenSymbolSide);
  root.append_attribute("viewBox").set_value(box.c_str());
  std::ostringstream out;
  document.save(out, "  ", pugi::format_indent | pugi::format_no_declaration);
  return out.str();
}

void MarkUsedSymbols(std::vector<TSymbolPngRawSVG>& symbols, TMapStyle& style, const TSymbolUsers& others) {
  // Old marks are cleared first, or a symbol no longer used would survive the cleaning.
  for (TSymbolPngRawSVG& s : symbols) s.Pris = false;
  ForEachUser(style, others, [&](const auto& r) { MarkRecord(r, symbols); });
}

// Users found neither in the style nor in the others are not seen: their symbols may be dropped,
// and their indices are not renumbered.
std::size_t CleanSymbolTable(std::vector<TSymbolPngRawSVG>& symbols, TMapStyle& style, const TSymbolUsers& others) {
  MarkUsedSymbols(symbols, style, others);
  std::vector<std::uint16_t> newIndex(symbols.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // For symbols used, unused, used this gives 0, 1, 1, so index 2 becomes 1. The entry of a
    // dropped symbol is never looked up, because a record using it would have marked it.
    newIndex[i] = static_cast<std::uint16_t>(kept);
    if (!symbols[i].Pris) continue;
    if (kept != i) symbols[kept] = std::move(symbols[i]);
    ++kept;
  }
  const std::size_t dropped = symbols.size() - kept;
  symbols.resize(kept);
  ForEachUser(style, others, [&](auto& r) { Renumber(r, newIndex); });
  return dropped;
}

void CleanSaveImageIndex(const std::filesystem::path& file, std::vector<TSymbolPngRawSVG>& symbols, TMapStyle& style,
                         const TSvgImageList& list, const TSymbolUsers& others) {
  // The table is compacted before the file is written, so it stays compacted even if saving fails.
  CleanSymbolTable(symbols, style, others);
  SaveSvgImageList(file, list);
}

std::int32_t LinkedSide(std::int32_t side, float from, float to) {
  // Written as a negation so that a NaN is refused along with zero and negative values.
  if (!(from > 0.0f)) return 0;
  // Scales side by to / from: side 16, from 32 and to 24 give 12.
  const float linked = static_cast<float>(side) * (1.0f / from) * to;
  if (!std::isfinite(linked)) return 0;
  // The clamp keeps the value within 32 bits, where the cast is defined. In the default rounding
  // mode ties go to even, so 2.5 becomes 2.
  return static_cast<std::int32_t>(std::nearbyint(std::clamp(linked, -2.0e9f, 2.0e9f)));
}

std::int32_t OpeningSide(std::int32_t side) {
  return side == 0 ? kOpenSymbolSide : side;
}

// Centres the image in the box, with zoom scaled by its longer side. An image of 20 x 10 in a box
// of 100 x 100 gets scale 5, so L 0, R 100, T 25 and B 75.
TPreviewRect PreviewRect(std::int32_t wPng, std::int32_t hPng, bool zoom, std::int32_t boxWidth,
                         std::int32_t boxHeight) {
  double scale = 1.0;
  if (zoom) {
    if (hPng < wPng)
      scale = static_cast<double>(boxWidth) / wPng;
    else if (hPng > 0)
      scale = static_cast<double>(boxHeight) / hPng;
  }
  const auto w = static_cast<std::int32_t>(std::nearbyint(wPng * scale));
  const auto h = static_cast<std::int32_t>(std::nearbyint(hPng * scale));
  TPreviewRect r;
  // An image larger than the box gets a negative edge and overhangs both sides: width 32 in 20
  // runs from -6 to 26.
  r.L = (boxWidth - w) / 2;
  r.R = r.L + w;
  r.T = (boxHeight - h) / 2;
  r.B = r.T + h;
  return r;
}

}  // namespace tavra::viewer::symbols
