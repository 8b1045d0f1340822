// Joining open pieces of outline into closed rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <utility>

#include "builder/BuilderError.h"
#include "builder/clip/E1ClipMultiPoly.h"
#include "support/builder/ClipTestShapes.h"

namespace tavra::builder {
namespace {

using cliptest::Pt;
using cliptest::ShapeRandom;

// (x, y, Inverse) of every point, for exact comparisons.
using Trace = std::vector<std::tuple<int, int, bool>>;

Trace TraceOf(const Path& path) {
  Trace trace;
  for (const CPoint& p : path) trace.emplace_back(p.X, p.Y, p.Inverse);
  return trace;
}

TabTT0 PiecesOf(const Paths& paths) {
  TabTT0 pieces(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    pieces[i].Deb = paths[i].front();
    pieces[i].Fin = paths[i].back();
    pieces[i].Poly = paths[i];
    pieces[i].ComptIdNode = static_cast<std::uint32_t>(paths[i].size());
  }
  return pieces;
}

struct JoinCase {
  const char* name;
  Paths pieces;
  std::vector<Trace> rings;  // expected, in order
  std::size_t used;
  bool complete;
};

TEST(JoinPiecesIntoRings, CasesOfChaining) {
  const CPoint p = Pt(0, 0), q = Pt(10, 0), r = Pt(10, 10), s = Pt(0, 10), m = Pt(5, 5), m2 = Pt(6, 6);
  const std::vector<JoinCase> cases = {
      {"forward then back",
       {{p, m, q}, {q, r, p}},
       {{{0, 0, false}, {5, 5, false}, {10, 0, false}, {10, 0, false}, {10, 10, false}, {0, 0, false}}},
       2,
       true},
      {"both p to q: second read backwards",
       {{p, m, q}, {p, r, q}},
       {{{0, 0, false}, {5, 5, false}, {10, 0, false}, {10, 0, true}, {10, 10, true}, {0, 0, true}}},
       2,
       true},
      {"chain's start meets a piece's start: chain turned",
       {{p, q}, {p, s}, {s, r, q}},
       {{{10, 0, true}, {0, 0, true}, {0, 0, false}, {0, 10, false}, {0, 10, false}, {10, 10, false}, {10, 0, false}}},
       3,
       true},
      {"chain's start meets a piece's end: both turned",
       {{p, q}, {s, p}, {q, r, s}},
       {{{10, 0, true}, {0, 0, true}, {0, 0, true}, {0, 10, true}, {0, 10, true}, {10, 10, true}, {10, 0, true}}},
       3,
       true},
      {"a closed piece is its own ring even when others fit it",
       {{p, q}, {q, r, s, q}, {q, p}},
       {{{10, 0, false}, {10, 10, false}, {0, 10, false}, {10, 0, false}},
        {{0, 0, false}, {10, 0, false}, {10, 0, false}, {0, 0, false}}},
       3,
       true},
      {"gap between two ends: no ring", {{p, q}, {q, r}, {s, p}}, {}, 0, false},
      {"only the closed part counts",
       {{p, q}, {q, p}, {r, s}},
       {{{0, 0, false}, {10, 0, false}, {10, 0, false}, {0, 0, false}}},
       2,
       false},
      {"earlier of two fitting pieces wins, the later one is dropped",
       {{p, m, q}, {q, r, p}, {q, m2, p}},
       {{{0, 0, false}, {5, 5, false}, {10, 0, false}, {10, 0, false}, {10, 10, false}, {0, 0, false}}},
       2,
       false},
      {"the later fitting piece can still close a ring of its own",
       {{p, q}, {q, p}, {q, m2, p}, {p, m, q}},
       {{{0, 0, false}, {10, 0, false}, {10, 0, false}, {0, 0, false}},
        {{10, 0, false}, {6, 6, false}, {0, 0, false}, {0, 0, false}, {5, 5, false}, {10, 0, false}}},
       4,
       true},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TabTT0 pieces = PiecesOf(c.pieces);
    Paths rings{{Pt(99, 99)}};  // stale content is replaced
    std::size_t used = 99;
    EXPECT_EQ(JoinPiecesIntoRings(pieces, pieces.size(), rings, used), c.complete);
    EXPECT_EQ(used, c.used);
    ASSERT_EQ(rings.size(), c.rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i) EXPECT_EQ(TraceOf(rings[i]), c.rings[i]) << "ring " << i;
    for (const TT0& piece : pieces) {
      EXPECT_TRUE(piece.Pris);
      EXPECT_TRUE(piece.Poly.empty());
    }
  }
}

TEST(JoinPiecesIntoRings, NothingToJoinAndRefusedLists) {
  TabTT0 none;
  Paths rings;
  std::size_t used = 5;
  EXPECT_TRUE(JoinPiecesIntoRings(none, 0, rings, used));
  EXPECT_TRUE(rings.empty());
  EXPECT_EQ(used, 0u);

  TabTT0 one = PiecesOf({{Pt(0, 0), Pt(1, 1)}});
  EXPECT_THROW(JoinPiecesIntoRings(one, 2, rings, used), BuilderError);
  one[0].ComptIdNode = 3;  // claims more points than it holds
  EXPECT_THROW(JoinPiecesIntoRings(one, 1, rings, used), BuilderError);
  one[0].ComptIdNode = 0;
  EXPECT_THROW(JoinPiecesIntoRings(one, 1, rings, used), BuilderError);
}

TEST(JoinPiecesIntoRings, KeepsPointFieldsAndNegatesInverseOnTurnedPieces) {
  CPoint a = Pt(0, 0, 7, 1), b = Pt(10, 0, 8, 1), c = Pt(5, 9, 9, 1);
  b.Inverse = true;
  TabTT0 pieces = PiecesOf({{a, b}, {a, c, b}});
  Paths rings;
  std::size_t used = 0;
  ASSERT_TRUE(JoinPiecesIntoRings(pieces, 2, rings, used));
  ASSERT_EQ(rings.size(), 1u);
  const Path& ring = rings[0];
  ASSERT_EQ(ring.size(), 5u);
  EXPECT_EQ(ring[1].RefIO, 8);
  EXPECT_TRUE(ring[1].Inverse);   // copied whole from an unturned piece
  EXPECT_FALSE(ring[2].Inverse);  // b read backwards: its own Inverse negated
  EXPECT_EQ(ring[3].RefIO, 9);
  EXPECT_TRUE(ring[3].Inverse);
  EXPECT_EQ(ring[3].InnerOuter, 1);
  EXPECT_TRUE(pieces[1].Inverse);  // the list records the turn
  EXPECT_EQ(pieces[1].Deb.X, 10);
}

TEST(JoinPaths, FewerThanTwoPathsComeBackUnchanged) {
  for (const Paths& paths : {Paths{}, Paths{{Pt(0, 0), Pt(1, 0), Pt(1, 1)}}, Paths{{Pt(0, 0), Pt(1, 0), Pt(0, 0)}}}) {
    Paths rings;
    EXPECT_TRUE(JoinPaths(paths, rings));
    ASSERT_EQ(rings.size(), paths.size());
    if (!paths.empty()) {
      EXPECT_EQ(TraceOf(rings[0]), TraceOf(paths[0]));
    }
  }
  Paths rings;
  EXPECT_THROW(JoinPaths({{Pt(0, 0)}, {}}, rings), BuilderError);
}

// Pieces that no chain closes are dropped, and the dropped chains are counted
// for the caller to report instead of vanishing.
TEST(JoinPaths, ChainsThatDoNotCloseAreReported) {
  const Paths paths{{Pt(0, 0), Pt(10, 0), Pt(10, 10)},  // with the next, a closed ring
                    {Pt(10, 10), Pt(0, 10), Pt(0, 0)},
                    {Pt(50, 50), Pt(60, 50)},  // a stray piece
                    {Pt(70, 70), Pt(80, 70)},  // two pieces of a chain that stays open
                    {Pt(80, 70), Pt(80, 80)}};
  Paths rings;
  JoinProblems problems;
  EXPECT_FALSE(JoinPaths(paths, rings, &problems));
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 6u);
  EXPECT_TRUE(problems.Any());
  EXPECT_EQ(problems.openChains, 2u);
  EXPECT_EQ(problems.droppedPieces, 3u);
  // Problems add up over calls; a join that closes everything adds nothing.
  EXPECT_TRUE(JoinPaths({paths[0], paths[1]}, rings, &problems));
  EXPECT_EQ(problems.openChains, 2u);
  EXPECT_EQ(problems.droppedPieces, 3u);
}

// Many pieces of one ring, every second one turned and all in a shuffled
// order: each step of a chain finds its next piece through the end points.
// The ring joins the same as the pieces in order would.
TEST(JoinPaths, ManyShuffledPiecesJoinIntoTheirRing) {
  const int n = 20000;
  Paths pieces;
  for (int i = 0; i < n; ++i) {
    Path piece{Pt(i, 0), Pt((i + 1) % n, 0)};
    if (i % 2 == 1) std::reverse(piece.begin(), piece.end());
    pieces.push_back(piece);
  }
  ShapeRandom rnd(77);
  for (std::size_t i = pieces.size() - 1; i > 0; --i) std::swap(pieces[i], pieces[rnd.Between(0, i)]);
  Paths rings;
  JoinProblems problems;
  ASSERT_TRUE(JoinPaths(pieces, rings, &problems));
  EXPECT_FALSE(problems.Any());
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 2u * n);
  std::set<int> xs;
  for (const CPoint& p : rings[0]) xs.insert(p.X);
  EXPECT_EQ(xs.size(), static_cast<std::size_t>(n));
}

// A square outline cut at random vertices into pieces, shuffled and some turned
// around, always joins back into the one closed ring with the same points.
TEST(JoinPaths, CutSquareJoinsBackIntoOneRing) {
  ShapeRandom rnd(20240607);
  Path square;
  const int side = 12;
  for (int i = 0; i < side; ++i) square.push_back(Pt(i, 0));
  for (int i = 0; i < side; ++i) square.push_back(Pt(side, i));
  for (int i = side; i > 0; --i) square.push_back(Pt(i, side));
  for (int i = side; i > 0; --i) square.push_back(Pt(0, i));
  const std::size_t n = square.size();
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::set<std::size_t> cutSet;
    const auto cuts = rnd.Between(2, 12);
    while (static_cast<std::int64_t>(cutSet.size()) < cuts)
      cutSet.insert(static_cast<std::size_t>(rnd.Between(0, n - 1)));
    const std::vector<std::size_t> at(cutSet.begin(), cutSet.end());
    Paths pieces;
    for (std::size_t i = 0; i < at.size(); ++i) {
      const std::size_t from = at[i];
      const std::size_t to = i + 1 < at.size() ? at[i + 1] : at[0] + n;
      Path piece;
      for (std::size_t j = from; j <= to; ++j) piece.push_back(square[j % n]);
      if (rnd.Between(0, 1) == 1) std::reverse(piece.begin(), piece.end());
      pieces.push_back(piece);
    }
    for (std::size_t i = pieces.size() - 1; i > 0; --i) std::swap(pieces[i], pieces[rnd.Between(0, i)]);

    Paths rings;
    ASSERT_TRUE(JoinPaths(pieces, rings));
    ASSERT_EQ(rings.size(), 1u);
    const Path& ring = rings[0];
    EXPECT_TRUE(SamePosition(ring.front(), ring.back()));
    EXPECT_EQ(ring.size(), n + pieces.size());  // every joint kept twice
    std::set<std::pair<int, int>> seen;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
      seen.insert({ring[i].X, ring[i].Y});
      const int step = std::abs(ring[i + 1].X - ring[i].X) + std::abs(ring[i + 1].Y - ring[i].Y);
      EXPECT_LE(step, 1) << "ring jumps at " << i;
    }
    EXPECT_EQ(seen.size(), n);
    EXPECT_DOUBLE_EQ(std::fabs(cliptest::SignedArea(ring)), double(side * side));
  }
}

}  // namespace
}  // namespace tavra::builder
