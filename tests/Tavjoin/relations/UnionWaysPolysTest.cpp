/*
 * Checks how the pieces that tiles cut from one way are joined again, with doubled pieces and
 * shared tile edges used once. Each case goes through real files: Unite() writes and indexes the
 * pieces, runs the union, then follows the returned index to read every result back. Order counts
 * in the comparison, both of the united pieces and of the points within them, so a piece joined in
 * the opposite direction fails a case.
 */
#include "Tavjoin/relations/UnionWaysPolys.h"

#include <gtest/gtest.h>

#include "RelationFixtureSupport.h"
#include "Tavjoin/assembly/WayAssembly.h"
#include "support/TestFolders.h"

namespace tavra::tavjoin::test {
namespace {

// Tile 0 spans x 0..1000, tile 1 x 1000..2000, both y 0..1000.
const TileBoxes kBoxes = {{0, 1000, 1000, 0}, {1000, 2000, 1000, 0}};

struct United {
  std::uint64_t id;
  std::uint16_t part;
  Points points;
  friend bool operator==(const United&, const United&) = default;
};

std::vector<United> Unite(const fs::path& dir, const std::vector<TwayClip>& pieces, UnionFigures& figures) {
  std::vector<TwayClip1> index;
  {
    WorkFileWriter out(dir / "pieces.bin", 4096);
    for (const TwayClip& w : pieces) {
      // The part is 0 for every input piece; the union numbers what it could not join.
      index.push_back({static_cast<std::int64_t>(out.Position()), w.OsmId, w.RelOsmId, w.OsmIDOrigWay, 0});
      WriteWayClip(out, w);
    }
    // Closed before the reader below opens the same file, so that buffered records are on disk.
    out.Close();
  }
  // Brings the pieces of one way next to each other, whichever tile they came from.
  SortWayIndexById(index);
  WorkFileReader in(dir / "pieces.bin", 4096);
  WorkFileWriter out(dir / "united.bin", 4096);
  const std::vector<TwayClip1> written = UniteRelationPieces(in, out, index, kBoxes, figures);
  out.Close();
  WorkFileReader back(dir / "united.bin", 4096);
  std::vector<United> result;
  for (const TwayClip1& e : written) {
    TwayClip w;
    // Reading at the returned offset also proves the offset: a wrong one would give another record
    // or none, and the ids below would differ.
    ReadWayClipAt(back, static_cast<std::uint64_t>(e.FicPosition), w);
    EXPECT_EQ(w.OsmId, e.OsmId);
    EXPECT_EQ(w.OsmIDOrigWay, e.OsmIDOrigWay);
    United u{w.OsmId, w.Part, {}};
    for (std::uint64_t c : w.Refs) {
      std::int32_t x = 0, y = 0;
      UnpackLoLa(c, x, y);
      u.points.emplace_back(x, y);
    }
    result.push_back(std::move(u));
  }
  return result;
}

TwayClip Piece(std::uint64_t id, std::uint32_t tile, const Points& points, bool member = true) {
  TwayClip w = MemberPiece(id, 1, points);
  // Chooses the box in kBoxes whose edges the piece is tested against.
  w.NumQrst = tile;
  w.WayINRelMultiPoly = member;
  return w;
}

TEST(UniteRelationPieces, JoinsPiecesAcrossTileEdges) {
  struct Case {
    const char* name;
    std::vector<TwayClip> pieces;
    std::vector<United> expected;
  };
  // A reversed copy counts as the same piece. In the shared edge case the first piece loses its
  // stretch on x = 1000 and leaves two stubs, while the second splits into lead, edge and tail.
  // The stubs join the lead and tail across the edge, and the edge remains alone as part 2.
  // Members of a relation keep id 7 for every part; the plain way in the last case gets
  // kWayPartIdStep + 7 for part 1.
  const std::vector<Case> cases = {
      {"a way of one piece is copied", {Piece(7, 0, {{10, 10}, {20, 20}})}, {{7, 0, {{10, 10}, {20, 20}}}}},
      {"the same piece twice in one tile is used once",
       {Piece(7, 0, {{10, 10}, {500, 10}, {1000, 10}}), Piece(7, 0, {{1000, 10}, {500, 10}, {10, 10}}),
        Piece(7, 1, {{1000, 10}, {1500, 10}})},
       {{7, 0, {{10, 10}, {500, 10}, {1000, 10}, {1500, 10}}}}},
      // Both pieces run along x = 1000 between y 100 and 400: the first
      // piece's copy is dropped, the other's stays.
      {"a shared vertical edge is kept once",
       {Piece(7, 0, {{500, 100}, {1000, 100}, {1000, 400}, {500, 400}}),
        Piece(7, 1, {{1500, 400}, {1000, 400}, {1000, 100}, {1500, 100}})},
       {{7, 0, {{500, 100}, {1000, 100}, {1500, 100}}},
        {7, 1, {{1500, 400}, {1000, 400}, {500, 400}}},
        {7, 2, {{1000, 400}, {1000, 100}}}}},
      {"an edge segment no other tile covers stays",
       {Piece(7, 0, {{500, 100}, {1000, 100}, {1000, 400}}), Piece(7, 1, {{1500, 900}, {1600, 900}})},
       {{7, 0, {{500, 100}, {1000, 100}, {1000, 400}}}, {7, 1, {{1500, 900}, {1600, 900}}}}},
      {"pieces of a plain way that do not meet take derived ids",
       {Piece(7, 0, {{10, 10}, {20, 20}}, false), Piece(7, 1, {{1500, 10}, {1600, 20}}, false)},
       {{7, 0, {{10, 10}, {20, 20}}}, {kWayPartIdStep + 7, 1, {{1500, 10}, {1600, 20}}}}},
  };
  // One folder serves all cases, as each run writes its two files anew.
  const fs::path dir = testing::FreshTestFolder("tavjoin-union");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnionFigures figures;
    EXPECT_EQ(Unite(dir, c.pieces, figures), c.expected);
    // Only a way with a single piece counts as alone; pieces that fail to meet do not.
    EXPECT_EQ(figures.waysAlone, c.pieces.size() == 1 ? 1u : 0u);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavra::tavjoin::test
