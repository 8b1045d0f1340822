// The passes of one tile that carry what is not a relation: tagged nodes,
// line ways and area ways. Each reads one record file of the tile's parent,
// keeps what lies in the tile rectangle (borders included), cuts the ways that
// cross its edges and writes the tile's file of its kind; the way passes
// append the pieces' points to the tile's ".LoLa". A way crossing the border
// of two tiles is written, cut, into both, with the same id and tags.
//
// At the first level (the cell's own tile) a way that belongs to a relation is
// left to the relation pass, which runs before these three, only when that
// pass carried it (`carried`); any other way with a feature of its own is
// written by its own pass.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "builder/tiles/TileOutputs.h"

namespace tavra::builder {

// Tagged nodes inside the tile, in the parent's order. Returns the records written.
std::uint64_t DecoupeNodeKV(const TTilePbf& tile);
// Line way pieces. Returns the records written.
std::uint64_t DecoupeWayLine(const TTilePbf& tile, TilePoints& points, const CarriedWays& carried = {});
// Area way pieces: at the first level first the relation pass's to-do ways
// (".WayPRel"), then the parent's area ways. Returns the records written.
std::uint64_t DecoupeWayPoly(const TTilePbf& tile, TilePoints& points, const CarriedWays& carried = {});

// The tagged-node pass.
class TileNodeKV {
 public:
  explicit TileNodeKV(const TTilePbf& tile);
  std::uint64_t Cut();

 private:
  const TTilePbf& tile_;
  ClipBox clip_;
};

// What the two way passes share: the selection of parent records and the
// writing of pieces.
class TileWayPass {
 public:
  enum class Kind { Line, Area };

  TileWayPass(const TTilePbf& tile, TilePoints& points, Kind kind, const CarriedWays* carried = nullptr);
  // Cuts every record of `input` that passes the selection; at the first
  // level `firstLevelFilter` applies the first-level rules, else the box test.
  void CutFile(const fs::path& input, bool firstLevelFilter);
  // Closes the output (kept only when it holds records); returns its count.
  std::uint64_t Finish();

  // Cuts one way whose box overlaps the tile; returns the pieces written.
  std::uint32_t CutWay(const TWay_Idx_Box_Rules_NbRelWord& way);

 private:
  bool Selected(const TWay_Idx_Box_Rules_NbRelWord& way, bool firstLevelFilter) const;
  void WritePiece(TWay_Idx_Box_Rules_NbRelWord record, const Path& piece);
  void WriteWhole(TWay_Idx_Box_Rules_NbRelWord record, const std::vector<TCarLoLa>& points);
  ParentPoints& Parent();

  const TTilePbf& tile_;
  TilePoints& points_;
  Kind kind_;
  const CarriedWays* carried_;
  ClipBox clip_;
  TileRecordOutput output_;
  std::optional<ParentPoints> parent_;
  std::vector<TCarLoLa> wayPoints_;
};

}  // namespace tavra::builder
