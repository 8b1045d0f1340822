// The body of the SVG document's fuzz target: SVG drawings come from outside
// (files the symbol editor opens, items of a style folder's symbol list). The
// document may refuse a text (ETavraException); a crash, a sanitizer report or
// an allocation the text cannot back is a fault, and so is a drawing it
// accepts whose written text does not read back to the same text, or that an
// edit leaves unreadable.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/tools/symbols/SvgDocument.h"

namespace tavra::fuzz {

namespace detail {

// Written, read again and written once more: the same text and elements.
inline viewer::SvgDocument Reread(const viewer::SvgDocument& document) {
  const std::string written = document.Write();
  viewer::SvgDocument again;
  try {
    again = viewer::SvgDocument::Parse(written, "rewritten");
  } catch (const viewer::ETavraException&) {
    std::abort();
  }
  if (again.Write() != written || again.ElementCount() != document.ElementCount()) std::abort();
  return again;
}

}  // namespace detail

inline void FuzzSvgDocument(const std::uint8_t* data, std::size_t size) {
  viewer::SvgDocument document;
  try {
    document = viewer::SvgDocument::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  } catch (const viewer::ETavraException&) {
    return;
  }
  detail::Reread(document);
  // Each look-up walks up to the root: a few elements are enough, the
  // first and the last (the deepest when nested).
  for (std::size_t i = 0; i < document.ElementCount();
       i = i < 16 ? i + 1 : std::max(i + 1, document.ElementCount() - 16)) {
    (void)document.Fill(i);
    (void)document.Stroke(i);
    (void)document.Elements()[i].NodeText();
  }
  const viewer::TSvgRenderCopy copy = document.RenderCopy();
  if (copy.Ids.size() != document.ElementCount()) std::abort();
  // The editor's edits on the last element (the first byte picks the kind),
  // then the size taken from the view box.
  const std::size_t last = document.ElementCount() - 1;
  const auto kind = static_cast<viewer::TSvgFillChoice>(size == 0 ? 0 : data[0] % 4);
  const std::size_t edited =
      document.ApplyFill(last, {kind, 0x80FF0000u, 0xFF0000FFu, {0.25f, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}});
  if (edited >= document.ElementCount()) std::abort();
  document.ApplyStroke(edited, {viewer::TSvgStrokeChoice::Solid, 0xFF00FF00u, 1.5});
  document.ApplyFill(edited, {kind, 0xFFFFFFFFu, 0xFF000000u, {0, 0}, {1, 1}, {0, 0}});
  (void)document.SettleSize();
  detail::Reread(document);
}

}  // namespace tavra::fuzz
