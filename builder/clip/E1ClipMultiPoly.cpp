#include "builder/clip/E1ClipMultiPoly.h"

#include "builder/BuilderError.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <string>
#include <utility>

namespace tavra::builder {

// ---------------------------------------------------------------------------
// Joining pieces into closed rings

namespace {

// The end points of the pieces, sorted by position and then by piece index,
// so that the pieces ending at a point are found by binary search instead of
// by scanning every piece at every step of a chain. A piece is listed once per
// end; turning it around swaps its ends but not the positions listed.
class EndIndex {
 public:
  EndIndex(const TabTT0& pieces, std::size_t n) {
    ends_.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      ends_.push_back({pieces[i].Deb.X, pieces[i].Deb.Y, i});
      if (!SamePosition(pieces[i].Deb, pieces[i].Fin)) ends_.push_back({pieces[i].Fin.X, pieces[i].Fin.Y, i});
    }
    std::sort(ends_.begin(), ends_.end());
  }

  // The smallest index at or above `from` of a piece that has an end at `at`
  // and passes `usable`, or `none` when there is none.
  template <typename Usable>
  std::size_t FirstAt(const CPoint& at, std::size_t from, Usable usable) const {
    auto it = std::lower_bound(ends_.begin(), ends_.end(), End{at.X, at.Y, from});
    for (; it != ends_.end() && it->x == at.X && it->y == at.Y; ++it) {
      if (usable(it->piece)) return it->piece;
    }
    return kNone;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 private:
  struct End {
    std::int32_t x;
    std::int32_t y;
    std::size_t piece;
    friend auto operator<=>(const End&, const End&) = default;
  };
  std::vector<End> ends_;
};

// A chain being grown, turned around in constant time: the links are held in
// a double-ended queue read backwards, each link turned, while `turned` is set.
// Its ends are those of the chain as read.
class Chain {
 public:
  const CPoint& Start() const noexcept { return turned_ ? links_.back().Fin : links_.front().Deb; }
  const CPoint& End() const noexcept { return turned_ ? links_.front().Deb : links_.back().Fin; }
  std::size_t Size() const noexcept { return links_.size(); }

  void Turn() noexcept { turned_ = !turned_; }
  void Append(TT0 link) {
    if (turned_) {
      ReversePiece(link);
      links_.push_front(std::move(link));
    } else {
      links_.push_back(std::move(link));
    }
  }
  template <typename Visit>
  void ForEachLink(Visit visit) const {
    for (const TT0& link : links_) visit(link);
  }
  // The links in the order and direction the chain is read.
  TabTT0 Links() && {
    TabTT0 links(std::make_move_iterator(links_.begin()), std::make_move_iterator(links_.end()));
    if (turned_) ReverseChain(links);
    return links;
  }

 private:
  std::deque<TT0> links_;
  bool turned_ = false;
};

// The state of one joining call: the piece list, the rings found so far and
// the count of pieces that went into them.
struct Joiner {
  Joiner(TabTT0& list, std::size_t count, Paths& found, std::size_t& usedCount, JoinProblems& open)
      : pieces(list), n(count), rings(found), used(usedCount), problems(open), ends(list, count) {}

  TabTT0& pieces;
  std::size_t n;
  Paths& rings;
  std::size_t& used;
  JoinProblems& problems;
  EndIndex ends;
  std::vector<std::size_t> lastChain;  // pieces of the chain grown last

  // The link of a piece for a chain, marking the piece as in the chain. The
  // link takes the piece's points: a piece in a chain is never tried again (it
  // ends in a ring or is dropped with the open chain), and every Poly is
  // released at the end of the call anyway.
  TT0 TakeLink(std::size_t index) {
    TT0& piece = pieces[index];
    piece.Fait = true;
    TT0 copy;
    copy.RefWay = piece.RefWay;
    copy.Num = piece.Num;
    copy.Deb = piece.Deb;
    copy.Fin = piece.Fin;
    copy.Poly = std::move(piece.Poly);
    piece.Poly.clear();
    copy.ComptIdNode = piece.ComptIdNode;
    copy.Inverse = piece.Inverse;
    copy.Closed = piece.Closed;
    copy.Pris = piece.Pris;
    copy.Fait = true;
    copy.IdxTag = piece.IdxTag;
    copy.indPris = static_cast<std::uint32_t>(index);
    return copy;
  }

  // A piece whose end meets its start is a ring by itself.
  void TakeClosedPiece(std::size_t index) {
    TT0& piece = pieces[index];
    if (!SamePosition(piece.Fin, piece.Deb)) return;
    TabTT0 chain;
    chain.push_back(TakeLink(index));
    rings.push_back(ConcatChain(chain));
    piece.Pris = true;
    ++used;
  }

  // Appends piece i, which has an end at one end of the chain: to the chain's
  // last point first, start before end, turning the piece or the chain where
  // needed.
  void Attach(Chain& chain, std::size_t i) {
    TT0& piece = pieces[i];
    if (!SamePosition(chain.End(), piece.Deb) && !SamePosition(chain.End(), piece.Fin)) chain.Turn();
    if (!SamePosition(chain.End(), piece.Deb)) ReversePiece(piece);
    chain.Append(TakeLink(i));
  }

  // The next piece for the chain: the lowest index at or above `from` with an
  // end at either end of the chain, else the lowest such index overall. This
  // is the piece that sweeping the list from `from`, and again from the start
  // after a sweep that appended, would take first.
  std::size_t NextPiece(const Chain& chain, std::size_t from) const {
    const auto usable = [this](std::size_t i) { return !pieces[i].Pris && !pieces[i].Fait; };
    const auto lowest = [&](std::size_t start) {
      return std::min(ends.FirstAt(chain.End(), start, usable), ends.FirstAt(chain.Start(), start, usable));
    };
    const std::size_t next = lowest(from);
    return next != EndIndex::kNone || from == 0 ? next : lowest(0);
  }

  // Grows a chain from piece k until it closes (a ring, true) or no piece fits
  // any more (the chain is dropped and counted, false). Either way its pieces
  // are used.
  bool GrowChain(std::size_t k) {
    for (const std::size_t i : lastChain) pieces[i].Fait = false;
    lastChain.clear();
    Chain chain;
    chain.Append(TakeLink(k));
    lastChain.push_back(k);
    const auto markUsed = [this](const TT0& link) { pieces[link.indPris].Pris = true; };
    for (std::size_t next = NextPiece(chain, 0); next != EndIndex::kNone; next = NextPiece(chain, next + 1)) {
      Attach(chain, next);
      lastChain.push_back(next);
      if (SamePosition(chain.Start(), chain.End())) {
        used += chain.Size();
        chain.ForEachLink(markUsed);
        rings.push_back(ConcatChain(std::move(chain).Links()));
        return true;
      }
    }
    chain.ForEachLink(markUsed);
    ++problems.openChains;
    problems.droppedPieces += chain.Size();
    return false;
  }
};

}  // namespace

void ReversePiece(TT0& piece) noexcept {
  std::swap(piece.Deb, piece.Fin);
  piece.Inverse = !piece.Inverse;
}

void ReverseChain(TabTT0& chain) noexcept {
  for (TT0& piece : chain) ReversePiece(piece);
  std::reverse(chain.begin(), chain.end());
}

Path ConcatChain(const TabTT0& chain) {
  std::size_t total = 0;
  for (const TT0& piece : chain) total += piece.ComptIdNode;
  Path ring;
  ring.reserve(total);
  for (const TT0& piece : chain) {
    const auto count = static_cast<std::ptrdiff_t>(std::min<std::size_t>(piece.ComptIdNode, piece.Poly.size()));
    if (!piece.Inverse) {
      ring.insert(ring.end(), piece.Poly.begin(), piece.Poly.begin() + count);
    } else {
      for (std::ptrdiff_t i = count - 1; i >= 0; --i) {
        CPoint point = piece.Poly[static_cast<std::size_t>(i)];
        point.Inverse = !point.Inverse;
        ring.push_back(point);
      }
    }
  }
  return ring;
}

bool JoinPiecesIntoRings(TabTT0& pieces, std::size_t n, Paths& rings, std::size_t& used, JoinProblems* problems) {
  if (n > pieces.size()) {
    throw BuilderError("JoinPiecesIntoRings: asked to join " + std::to_string(n) + " pieces of a list of " +
                       std::to_string(pieces.size()));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (pieces[i].ComptIdNode == 0 || pieces[i].ComptIdNode > pieces[i].Poly.size()) {
      throw BuilderError("JoinPiecesIntoRings: piece " + std::to_string(i) + " counts " +
                         std::to_string(pieces[i].ComptIdNode) + " points but holds " +
                         std::to_string(pieces[i].Poly.size()));
    }
  }
  rings.clear();
  used = 0;
  for (std::size_t i = 0; i < n; ++i) pieces[i].Pris = false;

  JoinProblems found;
  Joiner joiner(pieces, n, rings, used, found);
  for (std::size_t j = 0; j < n; ++j) joiner.TakeClosedPiece(j);
  bool grown = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (pieces[k].Pris) continue;
    if (!grown) {
      // Pieces taken as rings by themselves keep Fait until a chain is grown.
      for (std::size_t i = 0; i < n; ++i) pieces[i].Fait = false;
      grown = true;
    }
    joiner.GrowChain(k);
  }
  for (std::size_t i = 0; i < n; ++i) Path().swap(pieces[i].Poly);
  if (problems != nullptr) {
    problems->openChains += found.openChains;
    problems->droppedPieces += found.droppedPieces;
  }
  return used == n;
}

bool JoinPaths(Paths paths, Paths& rings, JoinProblems* problems) {
  if (paths.size() < 2) {
    rings = std::move(paths);
    return true;
  }
  TabTT0 pieces(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) throw BuilderError("JoinPaths: path " + std::to_string(i) + " has no point");
    TT0& piece = pieces[i];
    piece.Deb = paths[i].front();
    piece.Fin = paths[i].back();
    piece.ComptIdNode = static_cast<std::uint32_t>(paths[i].size());
    piece.Poly = std::move(paths[i]);
  }
  std::size_t used = 0;
  return JoinPiecesIntoRings(pieces, pieces.size(), rings, used, problems);
}

// ---------------------------------------------------------------------------
// Ring clipping

namespace {

// u * v / w for 32-bit coordinates and their differences, which can reach
// 3.6e9 and so overflow the platform MulDiv: the product is taken in 128 bits
// and the quotient rounded to nearest, halves away from zero. w is never 0.
std::int64_t MulDiv64(std::int64_t u, std::int64_t v, std::int64_t w) noexcept {
  __int128 product = static_cast<__int128>(u) * v;
  const bool negative = (product < 0) != (w < 0);
  if (product < 0) product = -product;
  const __int128 divisor = w < 0 ? -static_cast<__int128>(w) : static_cast<__int128>(w);
  __int128 quotient = product / divisor;
  if ((product % divisor) * 2 >= divisor) ++quotient;
  return static_cast<std::int64_t>(negative ? -quotient : quotient);
}

// Interpolates the free coordinate where the segment (pa, pb) - (qa, qb) meets
// the line "tested coordinate = a", from the end with the smaller tested
// coordinate. The result lies between the two free coordinates.
std::int32_t Interpolate(std::int32_t pTested, std::int32_t pFree, std::int32_t qTested, std::int32_t qFree,
                         std::int32_t a) noexcept {
  if (qTested < pTested) {
    return static_cast<std::int32_t>(
        qFree + MulDiv64(std::int64_t{a} - qTested, std::int64_t{pFree} - qFree, std::int64_t{pTested} - qTested));
  }
  if (pTested < qTested) {
    return static_cast<std::int32_t>(
        pFree + MulDiv64(std::int64_t{a} - pTested, std::int64_t{qFree} - pFree, std::int64_t{qTested} - pTested));
  }
  return pFree;  // both ends on one line parallel to the edge: never asked by the cutters
}

bool IsVerticalEdge(ClipEdge edge) noexcept {
  return edge == ClipEdge::Left || edge == ClipEdge::Right;
}

bool IsOutside(const CPoint& point, ClipEdge edge, std::int32_t a) noexcept {
  switch (edge) {
    case ClipEdge::Left:
      return point.X < a;
    case ClipEdge::Right:
      return point.X > a;
    case ClipEdge::Bottom:
      return point.Y < a;
    case ClipEdge::Top:
      return point.Y > a;
  }
  return false;
}

CPoint Crossing(const CPoint& p, const CPoint& q, ClipEdge edge, std::int32_t a) noexcept {
  return IsVerticalEdge(edge) ? CrossVertical(p, q, a) : CrossHorizontal(p, q, a);
}

// Walks one ring around from its first outside point, appending its inside
// pieces to `out` and its crossings with the edge to `crossings`. A ring with
// no outside point is appended whole. With `ringInnerOuter`, crossing points
// take that InnerOuter instead of the current point's.
void CutRingAtEdge(const Path& ring, ClipEdge edge, std::int32_t a, const std::int32_t* ringInnerOuter, Paths& out,
                   Path& crossings) {
  const std::size_t n = ring.size();
  std::size_t k = 0;
  while (k < n && !IsOutside(ring[k], edge, a)) ++k;
  if (k == n) {
    out.push_back(ring);
    return;
  }
  // Index in `out` of the piece being filled; none until the walk first enters.
  std::size_t piece = SIZE_MAX;
  for (std::size_t pos = 0; pos < n; ++pos) {
    const CPoint& cur = ring[(k + pos) % n];
    const CPoint& next = ring[(k + pos + 1) % n];
    const bool curOutside = IsOutside(cur, edge, a);
    const bool nextOutside = IsOutside(next, edge, a);
    if (!curOutside && piece != SIZE_MAX) out[piece].push_back(cur);
    if (curOutside == nextOutside) continue;
    CPoint cross = cur;
    const CPoint at = Crossing(cur, next, edge, a);
    cross.X = at.X;
    cross.Y = at.Y;
    if (ringInnerOuter != nullptr) cross.InnerOuter = *ringInnerOuter;
    if (nextOutside && piece != SIZE_MAX) out[piece].push_back(cross);
    crossings.push_back(cross);
    if (curOutside) {
      piece = out.size();
      out.push_back(Path{cross});
    }
  }
}

// Sorts the crossings along the edge and pairs them into edge segments.
void AppendEdgeSegments(Path& crossings, ClipEdge edge, Paths& out) {
  if (IsVerticalEdge(edge)) {
    SortPathByY(crossings);
  } else {
    SortPathByX(crossings);
  }
  for (std::size_t pos = 0; pos + 1 < crossings.size(); pos += 2) {
    Path segment{crossings[pos], crossings[pos + 1]};
    for (CPoint& point : segment) {
      point.OldRefIO = point.RefIO;
      point.RefIO = kBorderRefIO;
    }
    out.push_back(std::move(segment));
  }
}

// The coordinate of one edge of the rectangle.
std::int32_t EdgeCoordinate(const ClipBox& clip, ClipEdge edge) noexcept {
  switch (edge) {
    case ClipEdge::Left:
      return clip.xmin;
    case ClipEdge::Right:
      return clip.xmax;
    case ClipEdge::Bottom:
      return clip.ymin;
    case ClipEdge::Top:
      return clip.ymax;
  }
  return 0;
}

// True when the input box reaches beyond the edge, so that cutting there can
// change anything.
bool ReachesBeyond(const TBox& box, const ClipBox& clip, ClipEdge edge) noexcept {
  switch (edge) {
    case ClipEdge::Left:
      return box.MinLo < clip.xmin;
    case ClipEdge::Right:
      return box.MaxLo > clip.xmax;
    case ClipEdge::Bottom:
      return box.MinLa < clip.ymin;
    case ClipEdge::Top:
      return box.MaxLa > clip.ymax;
  }
  return false;
}

}  // namespace

CPoint CrossVertical(const CPoint& p, const CPoint& q, std::int32_t a) noexcept {
  CPoint result;
  result.X = a;
  result.Y = Interpolate(p.X, p.Y, q.X, q.Y, a);
  return result;
}

CPoint CrossHorizontal(const CPoint& p, const CPoint& q, std::int32_t a) noexcept {
  CPoint result;
  result.Y = a;
  result.X = Interpolate(p.Y, p.X, q.Y, q.X, a);
  return result;
}

void SortPathByX(Path& path) {
  std::stable_sort(path.begin(), path.end(), [](const CPoint& l, const CPoint& r) { return l.X < r.X; });
}

void SortPathByY(Path& path) {
  std::stable_sort(path.begin(), path.end(), [](const CPoint& l, const CPoint& r) { return l.Y < r.Y; });
}

void HalfPlaneClipRing(const Path& ring, ClipEdge edge, std::int32_t a, Paths& out) {
  out.clear();
  Path crossings;
  CutRingAtEdge(ring, edge, a, nullptr, out, crossings);
  AppendEdgeSegments(crossings, edge, out);
}

void HalfPlaneClipRings(const Paths& rings, ClipEdge edge, std::int32_t a, Paths& out) {
  out.clear();
  Path crossings;
  for (const Path& ring : rings) {
    if (ring.empty()) continue;
    const std::int32_t innerOuter = ring.front().InnerOuter;
    CutRingAtEdge(ring, edge, a, &innerOuter, out, crossings);
  }
  AppendEdgeSegments(crossings, edge, out);
}

Paths ClipRingsAtEdge(const Paths& rings, ClipEdge edge, std::int32_t a, JoinProblems* problems) {
  Paths result;
  Paths parts;
  Paths joined;
  for (const Path& ring : rings) {
    HalfPlaneClipRing(ring, edge, a, parts);
    if (parts.empty()) continue;
    JoinPaths(std::move(parts), joined, problems);
    for (Path& closed : joined) result.push_back(std::move(closed));
    parts.clear();
  }
  return result;
}

Paths ClipMultiRingsAtEdge(const Paths& rings, ClipEdge edge, std::int32_t a, JoinProblems* problems) {
  Paths parts;
  HalfPlaneClipRings(rings, edge, a, parts);
  if (parts.empty()) return {};
  Paths joined;
  JoinPaths(std::move(parts), joined, problems);
  for (Path& ring : joined) {
    const bool holdsOuter =
        std::any_of(ring.begin(), ring.end(), [](const CPoint& point) { return point.InnerOuter == 0; });
    if (!holdsOuter) continue;
    for (CPoint& point : ring) point.InnerOuter = 0;
  }
  return joined;
}

void ClipRingToBox(const TBox& inputBox, const Path& ring, Paths& result, const ClipBox& clip, JoinProblems* problems) {
  Paths rings{ring};
  for (const ClipEdge edge : {ClipEdge::Left, ClipEdge::Bottom, ClipEdge::Right, ClipEdge::Top}) {
    if (ReachesBeyond(inputBox, clip, edge)) rings = ClipRingsAtEdge(rings, edge, EdgeCoordinate(clip, edge), problems);
  }
  result = std::move(rings);
}

bool ClipMultiRingsToBox(const TBox& inputBox, const Paths& rings, Paths& result, const ClipBox& clip,
                         JoinProblems* problems) {
  Paths current = rings;
  for (const ClipEdge edge : {ClipEdge::Left, ClipEdge::Right, ClipEdge::Bottom, ClipEdge::Top}) {
    if (ReachesBeyond(inputBox, clip, edge)) {
      current = ClipMultiRingsAtEdge(current, edge, EdgeCoordinate(clip, edge), problems);
    }
  }
  result = std::move(current);
  return !result.empty();
}

bool IsAxisDegenerate(const Path& path) noexcept {
  if (path.empty()) return true;
  const CPoint& first = path.front();
  const bool sameX = std::all_of(path.begin(), path.end(), [&](const CPoint& p) { return p.X == first.X; });
  if (sameX) return true;
  return std::all_of(path.begin(), path.end(), [&](const CPoint& p) { return p.Y == first.Y; });
}

bool BoxInsideRect(const TBox& box, const ClipBox& clip) noexcept {
  return clip.xmin <= box.MinLo && box.MaxLo <= clip.xmax && clip.ymin <= box.MinLa && box.MaxLa <= clip.ymax;
}

}  // namespace tavra::builder
