/*
 * Keeps notes in append-only lists keyed by object address, so a noted object must stay at its
 * address while look-ups are made. A newer entry hides an older one without removing it. The table
 * asks its passes from last to first, and the parts of each pass in index order.
 */
#include "viewer/render/raster/PaintNotes.h"

#include <algorithm>

namespace tavra::viewer {

void TPaintNotes::Clear() noexcept {
  ways_.clear();
  rings_.clear();
}

void TPaintNotes::NoteDrawn(const TPointStoreBis& way, bool drawn) {
  ways_.push_back({&way, drawn});
}

TPaintNotes::TNote TPaintNotes::Noted(const TPointStoreBis& way) const noexcept {
  const auto last = std::find_if(ways_.rbegin(), ways_.rend(), [&](const TWayNote& n) { return n.way == &way; });
  if (last == ways_.rend()) return TNote::None;
  return last->drawn ? TNote::Drawn : TNote::NotDrawn;
}

// The reference points into a vector: the next NewRings or Clear can invalidate it, so fill the
// rings before calling either.
TPixelRings& TPaintNotes::NewRings(const TosmRelArea& relation) {
  return rings_.emplace_back(&relation, TPixelRings{}).second;
}

const TPixelRings* TPaintNotes::Rings(const TosmRelArea& relation) const noexcept {
  const auto last = std::find_if(rings_.rbegin(), rings_.rend(), [&](const auto& r) { return r.first == &relation; });
  return last != rings_.rend() ? &last->second : nullptr;
}

// Resizing can move or destroy parts, so call this before handing out references from Part.
void TPaintNotesTable::BeginPass(std::size_t pass, std::size_t parts) {
  if (passes_.size() <= pass) passes_.resize(pass + 1);
  for (std::size_t p = pass; p < passes_.size(); ++p) {
    for (TPaintNotes& part : passes_[p]) part.Clear();
  }
  passes_[pass].resize(parts);
}

bool TPaintNotesTable::Drawn(const TPointStoreBis& way) const noexcept {
  for (auto pass = passes_.rbegin(); pass != passes_.rend(); ++pass) {
    bool noted = false;
    for (const TPaintNotes& part : *pass) {
      const TPaintNotes::TNote note = part.Noted(way);
      if (note == TPaintNotes::TNote::Drawn) return true;
      noted = noted || note == TPaintNotes::TNote::NotDrawn;
    }
    // A "not drawn" counts only after every part of the pass was asked. It then ends the search,
    // even if an earlier pass drew the way.
    if (noted) return false;
  }
  return false;
}

const TPixelRings* TPaintNotesTable::Rings(const TosmRelArea& relation) const noexcept {
  for (auto pass = passes_.rbegin(); pass != passes_.rend(); ++pass) {
    for (const TPaintNotes& part : *pass) {
      if (const TPixelRings* rings = part.Rings(relation)) return rings;
    }
  }
  return nullptr;
}

}  // namespace tavra::viewer
