// What a paint learned about the tile objects it drew, kept by the paint
// instead of on the objects: the decoded tiles are shared by whatever draws
// them (two map controls may paint the same tiles at once), so drawing reads
// them and writes nothing back.
//
// A drawing object notes, when it is given notes, which ways its loaders
// drew (a way taken up again by a later loader is noted again: the last note
// holds, as a loader's answer replaces the one before) and the rings of the
// relation areas it projected, clipped, in pixels, for highlighting. Notes
// are appended as the drawing goes, which costs a paint next to nothing;
// look-ups (selection, tests) walk them back from the latest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

class TPointStoreBis;
struct TosmRelArea;

// Rings in pixels, each closed (its first point repeated at the end).
using TPixelRings = std::vector<std::vector<TPointXY>>;

// The notes of one piece of a paint, written by one drawing object at a time.
class TPaintNotes {
 public:
  // Forgets every note.
  void Clear() noexcept;
  // The latest loader that took the way up drew it (or not).
  void NoteDrawn(const TPointStoreBis& way, bool drawn);
  // What the latest loader that took the way up noted: drawn, not drawn, or
  // nothing when no loader did.
  enum class TNote : std::uint8_t { None, Drawn, NotDrawn };
  TNote Noted(const TPointStoreBis& way) const noexcept;
  bool Drawn(const TPointStoreBis& way) const noexcept { return Noted(way) == TNote::Drawn; }
  // Empty rings for the relation, replacing those noted before, for the caller to fill.
  TPixelRings& NewRings(const TosmRelArea& relation);
  // The relation's rings as last noted, or null when none were.
  const TPixelRings* Rings(const TosmRelArea& relation) const noexcept;

 private:
  struct TWayNote {
    const TPointStoreBis* way;
    bool drawn;
  };
  std::vector<TWayNote> ways_;  // in the order noted
  std::vector<std::pair<const TosmRelArea*, TPixelRings>> rings_;
};

// The notes of a paint's passes over the ready tiles, a part per tile, so
// that tiles drawn at once each write their own part and no drawing waits
// for another. A later pass of a paint draws over an earlier one (the major
// roads over the areas and lines): its notes answer first. A pass that runs
// again forgets its own notes and those of the passes after it, so the table
// holds at most one paint's notes of each pass.
class TPaintNotesTable {
 public:
  // Forgets the notes of pass `pass` and of the passes after it, and gives
  // the pass `parts` empty parts.
  void BeginPass(std::size_t pass, std::size_t parts);
  TPaintNotes& Part(std::size_t pass, std::size_t k) { return passes_.at(pass).at(k); }
  // Look-ups over every part, the latest pass that noted the way or relation
  // first. Within a pass a way is drawn when any part says so: the row bands
  // of a tile note in parts of their own, and a band that the way cannot
  // reach leaves it noted as not drawn.
  bool Drawn(const TPointStoreBis& way) const noexcept;
  const TPixelRings* Rings(const TosmRelArea& relation) const noexcept;

 private:
  std::vector<std::vector<TPaintNotes>> passes_;
};

}  // namespace tavra::viewer
