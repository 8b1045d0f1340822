// Multipolygons of a small real file of test cases, joined from their member
// ways and clipped to boxes through their middle, measured against an
// independent clipping of each ring. Needs osmium to read the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "builder/clip/E1ClipMultiPoly.h"
#include "support/builder/ClipTestShapes.h"
#include "platform/Numeric.h"
#include "support/common/RealDataSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder {
namespace {

using cliptest::BoxOf;
using cliptest::ClippedArea;
using cliptest::InBox;
using cliptest::SignedArea;

// One way listed by a multipolygon relation. Only the exact role "inner" sets inner, so an empty
// or unfamiliar role counts as outer.
struct Member {
  std::int64_t way;
  bool inner;
};

struct Relation {
  std::int64_t id;
  std::vector<Member> members;
};

// Ways are keyed by id because relations refer to them by number. A relation may name a way that
// has no entry here, so lookups must allow for a miss.
struct OplData {
  std::map<std::int64_t, Path> ways;
  std::vector<Relation> multipolygons;
};

// Empty parts between separators are kept, but none follows a trailing one: "a,,b" gives three
// parts and "a," gives one. Callers therefore test a part for emptiness before reading its first
// character.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

// Reads the ways (with their node locations) and the multipolygon relations.
OplData ReadOpl(const std::string& command) {
  OplData data;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return data;
  std::string line;
  // The character stays an int so that EOF remains distinct from a 0xFF byte.
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    const auto fields = Split(line, ' ');
    line.clear();
    if (fields.empty() || fields[0].size() < 2) continue;
    const std::int64_t id = std::stoll(fields[0].substr(1));
    if (fields[0][0] == 'w') {
      for (const std::string& field : fields) {
        if (field.empty() || field[0] != 'N') continue;
        Path path;
        for (const std::string& node : Split(field.substr(1), ',')) {
          // For "n12x7.5y50.25", x is at 3 and y at 7, so the longitude text is the 3 characters
          // from 4, "7.5", stored as 75000000. A node lacking either letter is left out of the
          // path.
          const auto x = node.find('x'), y = node.find('y');
          if (x == std::string::npos || y == std::string::npos) continue;
          CPoint p;
          p.X = platform::RoundEven32(std::stold(node.substr(x + 1, y - x - 1)) * 1e7L);
          p.Y = platform::RoundEven32(std::stold(node.substr(y + 1)) * 1e7L);
          path.push_back(p);
        }
        data.ways[id] = path;
      }
    } else if (fields[0][0] == 'r') {
      bool multipolygon = false;
      Relation relation{id, {}};
      for (const std::string& field : fields) {
        if (field.rfind('T', 0) == 0) {
          for (const std::string& tag : Split(field.substr(1), ',')) multipolygon |= tag == "type=multipolygon";
        } else if (field.rfind('M', 0) == 0) {
          for (const std::string& member : Split(field.substr(1), ',')) {
            // "w123@inner" splits into way 123 and role "inner". Node and relation members carry
            // no outline and are skipped.
            const auto at = member.find('@');
            if (member.empty() || member[0] != 'w' || at == std::string::npos) continue;
            relation.members.push_back({std::stoll(member.substr(1, at - 1)), member.substr(at + 1) == "inner"});
          }
        }
      }
      // Decided after all fields are scanned, so tags and members may come in either order.
      if (multipolygon) data.multipolygons.push_back(relation);
    }
  }
  pclose(pipe);
  return data;
}

TEST(ClipMultiRingsToBox, MultipolygonCasesFile) {
  const std::filesystem::path file =
      std::filesystem::path(::tavra::test::SharedDir()) / "data" / "multipolygon-cases.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(file) || !tavra::test::RequireOsmiumOrSkip()) return;
  const OplData data =
      ReadOpl("osmium add-locations-to-ways --no-progress -f opl -o - '" + file.string() + "' 2>/dev/null");
  ASSERT_FALSE(data.multipolygons.empty()) << "no multipolygon read from " << file;

  int measured = 0;
  for (const Relation& relation : data.multipolygons) {
    SCOPED_TRACE(testing::Message() << "relation " << relation.id);
    TabTT0 pieces;
    for (std::size_t m = 0; m < relation.members.size(); ++m) {
      const auto way = data.ways.find(relation.members[m].way);
      if (way == data.ways.end() || way->second.size() < 2) continue;
      TT0 piece;
      piece.Poly = way->second;
      for (CPoint& p : piece.Poly) {
        // Tagged before Deb and Fin are copied below, so the end points carry the same marks as
        // the path.
        p.RefIO = static_cast<std::int32_t>(m);
        p.InnerOuter = relation.members[m].inner ? 1 : 0;
      }
      piece.Deb = piece.Poly.front();
      piece.Fin = piece.Poly.back();
      // Must match the points held: the join throws on zero or on a larger count.
      piece.ComptIdNode = static_cast<std::uint32_t>(piece.Poly.size());
      pieces.push_back(std::move(piece));
    }
    Paths rings;
    std::size_t used = 0;
    if (pieces.empty() || !JoinPiecesIntoRings(pieces, pieces.size(), rings, used)) continue;  // broken on purpose

    Path all;
    for (const Path& ring : rings) all.insert(all.end(), ring.begin(), ring.end());
    const TBox box = BoxOf(all);
    // Halving the extent avoids adding two coordinates, whose sum can exceed 32 bits. The extent
    // itself must still fit, which means less than about 214 degrees.
    const std::int32_t midX = box.MinLo + (box.MaxLo - box.MinLo) / 2, midY = box.MinLa + (box.MaxLa - box.MinLa) / 2;
    const std::int32_t qx = (box.MaxLo - box.MinLo) / 4, qy = (box.MaxLa - box.MinLa) / 4;
    // For an outline spanning 0 to 100 both ways: the middle 25..75, the lower left and upper
    // right quarters, and a band 38..62 high that overhangs both sides by 10, so only its bottom
    // and top edges cut.
    const ClipBox clips[] = {{midX - qx, midY - qy, midX + qx, midY + qy},
                             {box.MinLo, box.MinLa, midX, midY},
                             {midX, midY, box.MaxLo, box.MaxLa},
                             {box.MinLo - 10, midY - qy / 2, box.MaxLo + 10, midY + qy / 2}};
    for (const ClipBox& clip : clips) {
      Paths result;
      ClipMultiRingsToBox(box, rings, result, clip);
      double area = 0;
      for (const Path& r : result) {
        ASSERT_TRUE(SamePosition(r.front(), r.back()));
        for (const CPoint& p : r) ASSERT_TRUE(InBox(p, clip));
        const bool cut = std::any_of(r.begin(), r.end(), [](const CPoint& p) { return p.RefIO == kBorderRefIO; });
        // A ring closed along the border bounds covered ground even when it keeps a hole's mark,
        // so only an uncut inner ring is subtracted. Absolute values make the walking direction
        // irrelevant.
        area += (!cut && r.front().InnerOuter == 1) ? -std::fabs(SignedArea(r)) : std::fabs(SignedArea(r));
      }
      double expected = 0;
      for (const Path& ring : rings) {
        expected += (ring.front().InnerOuter == 1 ? -1 : 1) * ClippedArea(ring, clip);
      }
      // Rounding crossings to whole units shifts edges slightly, so the area error grows with edge
      // length, not with area. A box of 1000 by 500 allows 6000.
      const double tolerance = 1.0 * ((clip.xmax - clip.xmin) + (clip.ymax - clip.ymin)) * 4;
      EXPECT_NEAR(area, expected, tolerance) << "box " << clip.xmin << "," << clip.ymin << " " << clip.xmax << ","
                                             << clip.ymax << ", rings " << rings.size();
      ++measured;
    }
  }
  // Each joined relation adds four, so at least eleven must get through. Otherwise relations
  // skipped above could leave the test passing with little measured.
  EXPECT_GT(measured, 40);
  RecordProperty("clipped_boxes", measured);
}

}  // namespace
}  // namespace tavra::builder
