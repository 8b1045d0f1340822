// Clipping of closed rings to a tile rectangle, and the joining of open pieces
// of outline back into closed rings.
//
// Rings are cut at one edge of the tile at a time: the parts on the inside are
// kept, closed with segments along the edge, and joined into rings again before
// the next edge. The joining also serves the tile's multipolygon rebuild, which
// chains the member ways of a relation into rings.
//
// Every operation here works only on the lists it is given and keeps no state
// between calls, so tiles are cut on many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/workfiles/BuilderRecords.h"

namespace tavra::builder {

// One point of a clipped outline. X is the longitude and Y the latitude in
// 1e-7 degree. RefIO is the caller's tag of the point's origin (the index of
// the relation member it comes from, 0 for area ways), OldRefIO the tag a
// border point had before it was marked, InnerOuter 1 for a point of an inner
// ring and 0 for an outer one, and Inverse tells whether the point was read
// against the direction of its source piece.
struct CPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t OldRefIO = 0;
  std::int32_t RefIO = 0;
  std::int32_t InnerOuter = 0;
  bool Inverse = false;
};

using Path = std::vector<CPoint>;
using Paths = std::vector<Path>;

// RefIO of the two points of a segment that runs along a clip edge.
inline constexpr std::int32_t kBorderRefIO = 999'999'999;

// A tile rectangle in 1e-7 degree: min lon, min lat, max lon, max lat. The
// border belongs to the rectangle.
struct ClipBox {
  std::int32_t xmin = 0;
  std::int32_t ymin = 0;
  std::int32_t xmax = 0;
  std::int32_t ymax = 0;
};

// ---------------------------------------------------------------------------
// Joining pieces into closed rings

// One open piece of outline. Deb and Fin are its first and last point as it is
// currently read (swapped when the piece is turned, with Inverse toggled).
// RefWay, Num, Closed and IdxTag belong to the callers; the joining never reads
// them. Pris marks a piece that has been used (in a ring or dropped), Fait a
// piece in the chain being grown, and indPris is the piece's index in the piece
// list, kept in the chain's copies.
struct TT0 {
  std::string RefWay;
  std::int32_t Num = 0;
  CPoint Deb;
  CPoint Fin;
  Path Poly;
  std::uint32_t ComptIdNode = 0;
  bool Inverse = false;
  bool Closed = false;
  bool Pris = false;
  bool Fait = false;
  std::uint8_t IdxTag = 0;
  std::uint32_t indPris = 0;
};

using TabTT0 = std::vector<TT0>;

// Two points match when their X and their Y are equal; nothing else counts.
inline bool SamePosition(const CPoint& a, const CPoint& b) noexcept {
  return a.X == b.X && a.Y == b.Y;
}

// What a joining could not do: chains that no piece closed, dropped with their
// pieces. Added to over several calls; the caller reports it (a run's log
// line), so that a broken outline never vanishes in silence.
struct JoinProblems {
  std::size_t openChains = 0;
  std::size_t droppedPieces = 0;
  bool Any() const noexcept { return openChains != 0; }
};

// Chains the first n pieces end to end, turning pieces around where needed,
// until a chain closes; every closed chain becomes one ring in `rings` (which
// is cleared first). `used` receives the number of pieces that went into rings.
// Returns true when every piece did; the chains that did not close are added
// to `problems` when given. A chain grows by the piece of lowest index that
// meets either of its ends, found through a sorted list of the end points.
// Each piece needs Deb, Fin, Poly and
// ComptIdNode (at least 1, at most Poly's size); the call turns pieces, sets
// Pris and Fait, and releases every piece's Poly at its end. Throws
// BuilderError when n exceeds the list or a piece's point count does not fit
// its Poly.
bool JoinPiecesIntoRings(TabTT0& pieces, std::size_t n, Paths& rings, std::size_t& used,
                         JoinProblems* problems = nullptr);

// Joins paths (each of at least one point) into closed rings: fewer than two
// paths come back unchanged (result true); otherwise one piece per path goes
// through JoinPiecesIntoRings. Throws BuilderError for an empty path among
// several.
bool JoinPaths(Paths paths, Paths& rings, JoinProblems* problems = nullptr);

// Building blocks of the joining, exposed for the rebuild of relation rings.
void ReversePiece(TT0& piece) noexcept;
void ReverseChain(TabTT0& chain) noexcept;
// One path of the chain's points in chain order; a turned piece contributes
// its points backwards, each with Inverse negated. Joints are kept: the last
// point of one piece and the first of the next both remain.
Path ConcatChain(const TabTT0& chain);

// ---------------------------------------------------------------------------
// Ring clipping

// The edge of the clip rectangle that one cutting step works on.
enum class ClipEdge : std::uint8_t { Left, Right, Bottom, Top };

// The point where the segment p-q meets the vertical line x = a (or the
// horizontal line y = a), interpolated from the end with the smaller tested
// coordinate, so that a segment shared by two rings meets the line at the same
// point whichever way it is walked. Only X and Y of the result are set. The
// interpolation is exact integer arithmetic, rounded to nearest with halves
// away from zero, for any pair of 32-bit coordinates.
CPoint CrossVertical(const CPoint& p, const CPoint& q, std::int32_t a) noexcept;
CPoint CrossHorizontal(const CPoint& p, const CPoint& q, std::int32_t a) noexcept;

// Stable sorts of a crossing list along an edge: equal values keep their order.
void SortPathByX(Path& path);
void SortPathByY(Path& path);

// Cuts one ring (last point equal to the first) at one edge with coordinate a:
// `out` (cleared first) receives the inside pieces in the order they were
// begun, each starting and ending on the edge, then the edge segments that
// close them, whose points carry RefIO kBorderRefIO and their former RefIO in
// OldRefIO. A ring with no point outside comes back whole as the only path; a
// ring with no point inside gives nothing.
void HalfPlaneClipRing(const Path& ring, ClipEdge edge, std::int32_t a, Paths& out);

// The same for all rings of a multipolygon together, with one shared crossing
// list: the edge segments then run only over the inside of the multipolygon.
// A crossing point takes InnerOuter from its ring's first point.
void HalfPlaneClipRings(const Paths& rings, ClipEdge edge, std::int32_t a, Paths& out);

// Cuts every ring at one edge and joins each ring's parts into closed rings;
// parts that join into no ring are dropped and added to `problems` when given.
Paths ClipRingsAtEdge(const Paths& rings, ClipEdge edge, std::int32_t a, JoinProblems* problems = nullptr);

// Cuts all rings together at one edge and joins the parts into closed rings; a
// ring holding any outer point becomes outer as a whole (a hole opened by the
// border and joined to outer pieces is part of the outline from then on).
Paths ClipMultiRingsAtEdge(const Paths& rings, ClipEdge edge, std::int32_t a, JoinProblems* problems = nullptr);

// Clips one ring to the rectangle: result receives the closed rings, possibly
// none. Only the edges that the input box (the way's box) reaches beyond are
// cut, in the order left, bottom, right, top. Parts that join into no ring
// are added to `problems` when given.
void ClipRingToBox(const TBox& inputBox, const Path& ring, Paths& result, const ClipBox& clip,
                   JoinProblems* problems = nullptr);

// Clips all rings of a multipolygon together, outer and inner, edges in the
// order left, right, bottom, top. Returns true when the result holds a ring.
// Parts that join into no ring are added to `problems` when given.
bool ClipMultiRingsToBox(const TBox& inputBox, const Paths& rings, Paths& result, const ClipBox& clip,
                         JoinProblems* problems = nullptr);

// True when the path has collapsed onto a vertical or horizontal line: every
// point has the first point's X, or every point has the first point's Y. An
// empty path counts as collapsed.
bool IsAxisDegenerate(const Path& path) noexcept;

// True when the box lies inside the rectangle, borders included.
bool BoxInsideRect(const TBox& box, const ClipBox& clip) noexcept;

}  // namespace tavra::builder
