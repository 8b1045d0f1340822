// The edges of a selection polygon (closed rings, even-odd) sorted into
// latitude bands, so that the tests of one point or one way against a
// polygon of many thousand points look at the few edges near it instead of
// all of them.
//
// The answers are those of the clipping library on the whole polygon:
// Contains() takes each edge's part of the library's point-in-polygon test
// (the same arithmetic, edge by edge), and Around() gives the clipping
// library a small polygon that is the selection itself inside a box: every
// edge that meets the box, as it is, with the stretches of outline far from
// the box replaced by a few points on a frame round the whole polygon that
// wind round the box as the stretches did. Clipping a way inside that box
// against it gives the same points as against the whole polygon.
#pragma once

#include <clipper.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavra::tavjoin {

// A closed box, 1e-7 degree.
struct EdgeBox {
  ClipperLib::cInt west = 0;
  ClipperLib::cInt south = 0;
  ClipperLib::cInt east = 0;
  ClipperLib::cInt north = 0;
};

// The box of a path (empty path: all zero).
EdgeBox BoxOfPath(const ClipperLib::Path& path) noexcept;

class SelectionEdgeIndex {
 public:
  SelectionEdgeIndex() = default;
  // Takes the rings (implicit, so that a selection may be given as its rings).
  SelectionEdgeIndex(ClipperLib::Paths rings);  // NOLINT(google-explicit-constructor)

  const ClipperLib::Paths& Rings() const noexcept { return rings_; }

  // True when `p` lies inside by the even-odd rule over all rings, or on any
  // ring's outline (rings of fewer than 3 points count for nothing).
  bool Contains(const ClipperLib::IntPoint& p) const;

  // True when an edge of the rings meets `box`.
  bool EdgesMeet(const EdgeBox& box) const;

  // Rings that agree with the selection on `box` and its edges (see above);
  // the whole rings when that would not be smaller.
  ClipperLib::Paths Around(const EdgeBox& box) const;

  // Entries in the band lists (for the memory bound's test).
  std::size_t BandEntries() const noexcept { return bandEdges_.size(); }

 private:
  struct Edge {
    ClipperLib::IntPoint from;
    ClipperLib::IntPoint to;
    std::uint32_t ring = 0;
    std::uint32_t index = 0;  // the edge from point `index` to the next one of its ring
  };
  std::size_t BandOf(ClipperLib::cInt y) const noexcept;
  // Calls `f(edge)` once for every edge whose latitude range meets [south, north].
  template <class F>
  void ForEdgesInRows(ClipperLib::cInt south, ClipperLib::cInt north, F&& f) const;

  ClipperLib::Paths rings_;
  std::vector<Edge> edges_;
  EdgeBox all_;  // of every edge
  ClipperLib::cInt bandHeight_ = 1;
  std::vector<std::uint32_t> bandStart_;  // bands + 1 offsets into bandEdges_
  std::vector<std::uint32_t> bandEdges_;  // edge numbers, band after band
};

}  // namespace tavra::tavjoin
