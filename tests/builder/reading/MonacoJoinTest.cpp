// The join steps on real data: the Monaco extract, complete, a cut of it made
// by osmium with the "simple" strategy, whose ways and relations reference
// elements outside the cut, and the multipolygon test cases. Every way's
// vertices are checked against osmium's add-locations-to-ways, every member
// against the input (record, ring mark and role number), and the problem lists
// against osmium check-refs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/builder/JoinRunSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "builder/workfiles/RoleList.h"
#include "builder/workfiles/WorkFiles.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder {
namespace {

const fs::path kData = fs::path(::tavra::test::SharedDir()) / "data";

// Success means exit status 0. The appended redirection binds only to the last command of the
// string, so a caller that wants a file of output puts its own redirection earlier, as CheckRefs
// does.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

using tavra::test::ShellQuoted;

// A coordinate of OPL text ("7.4234251", "-0.5") in 1e-7 degree.
std::int32_t Degree7(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  std::string digits(text.substr(0, dot));
  std::string fraction = dot == std::string_view::npos ? "" : std::string(text.substr(dot + 1));
  // Padding to seven places turns the text into a whole number without floating point: "7.4234251"
  // becomes 74234251, and "-0.5" becomes "0" plus "5000000", negated to -5000000. An eighth digit
  // would be cut off, not rounded.
  fraction.resize(7, '0');
  const std::int64_t value = std::stoll(digits + fraction);
  return static_cast<std::int32_t>(negative ? -value : value);
}

// Empty text gives no parts, so an absent field counts as an empty list. Empty parts between
// separators are kept: "a,,b" gives three.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// OPL text with its "%hex%" escapes undone (UTF-8).
std::string OplText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape is a code point in hex between two percent signs, so "%20%" is one space.
    const std::size_t end = text.find('%', i + 1);
    const auto code = static_cast<std::uint32_t>(std::stoul(text.substr(i + 1, end - i - 1), nullptr, 16));
    // The code point is written as one to four UTF-8 bytes by its size. For "%e9%" the second
    // branch applies: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits give 0xA9.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    // Stop on the closing percent sign, which the loop's increment then passes. Left unskipped, it
    // would be read as the start of another escape.
    i = end;
  }
  return out;
}

using Point = std::optional<TCarLoLa>;

struct OplWay {
  std::int64_t id;
  std::vector<Point> points;  // nothing for a node outside the input
};
struct OplMember {
  char kind;
  std::int64_t id;
  std::string role;
};
struct OplRelation {
  std::int64_t id;
  std::vector<OplMember> members;
  bool multipolygon = false, boundary = false;
};
// Ways and relations keep the order of the file, because the test pairs them with the builder's
// records by position. Nodes are only looked up by id.
struct Opl {
  std::map<std::int64_t, TCarLoLa> nodes;
  std::vector<OplWay> ways;
  std::vector<OplRelation> relations;
};

// A line is a type letter with an id, then fields told apart by their first letter, so their order
// does not matter. Splitting at blanks works because OPL escapes blanks inside tags and roles.
Opl ReadOpl(const fs::path& file) {
  Opl opl;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first, f;
    fields >> first;
    const std::int64_t id = std::stoll(first.substr(1));
    std::string x, y, tags, refs, members;
    while (fields >> f) {
      if (f[0] == 'x') x = f.substr(1);
      if (f[0] == 'y') y = f.substr(1);
      if (f[0] == 'T') tags = f.substr(1);
      if (f[0] == 'N') refs = f.substr(1);
      if (f[0] == 'M') members = f.substr(1);
    }
    if (first[0] == 'n') {
      if (!x.empty()) opl.nodes[id] = TCarLoLa{Degree7(x), Degree7(y)};
    } else if (first[0] == 'w') {
      OplWay way{id, {}};
      for (const std::string& ref : Split(refs, ',')) {
        // A located reference reads like "n12x7.4y43.7". When the node is missing, nothing stands
        // between the letters ("n12xy"), and an empty point holds its place so that the missing
        // references can be counted.
        const std::size_t xAt = ref.find('x'), yAt = ref.find('y');
        if (yAt == xAt + 1)
          way.points.emplace_back();
        else
          way.points.emplace_back(TCarLoLa{Degree7(ref.substr(xAt + 1, yAt - xAt - 1)), Degree7(ref.substr(yAt + 1))});
      }
      // Ways without references are left out because the reading stage writes no record for them.
      // Keeping them would shift every later comparison by position. Relations without members are
      // treated the same way below.
      if (!way.points.empty()) opl.ways.push_back(way);
    } else if (first[0] == 'r') {
      OplRelation rel{id, {}};
      for (const std::string& m : Split(members, ',')) {
        // In "w34@outer" the first @ is at index 3, so the id is the two characters before it and
        // the role is what follows. The role is decoded only after the list is split, since an
        // escaped comma in it would otherwise cut the member in two.
        const std::size_t at = m.find('@');
        rel.members.push_back({m[0], std::stoll(m.substr(1, at - 1)), OplText(m.substr(at + 1))});
      }
      for (const std::string& tag : Split(tags, ',')) {
        // The whole tag must match, case included, as for the builder's own type flags:
        // "Type=multipolygon" does not count.
        rel.multipolygon = rel.multipolygon || tag == "type=multipolygon";
        rel.boundary = rel.boundary || tag == "type=boundary";
      }
      if (!rel.members.empty()) opl.relations.push_back(rel);
    }
  }
  return opl;
}

// Missing ids by the kind of the referencing element, from osmium check-refs -r -i:
// "n12 in w34" lines, keyed "nw", "nr", "wr", "rr".
std::map<std::string, std::set<std::int64_t>> CheckRefs(const fs::path& input, const fs::path& out) {
  // check-refs exits with an error status when it finds missing references, which is an expected
  // result for the cut. The closing "true" keeps that from failing the expectation.
  EXPECT_TRUE(Shell("osmium check-refs -r -i " + ShellQuoted(input) + " > " + ShellQuoted(out) + " 2>/dev/null; true"));
  std::map<std::string, std::set<std::int64_t>> missing;
  std::ifstream in(out);
  // The line "n12 in w34" adds 12 under the key "nw". The sets collapse an id that several
  // elements miss, so they compare with distinct ids, not with counts of references.
  std::string what, word, where;
  while (in >> what >> word >> where) missing[std::string{what[0], where[0]}].insert(std::stoll(what.substr(1)));
  return missing;
}

std::set<std::int64_t> IdLines(const std::vector<std::string>& lines, std::size_t every = 1, std::size_t at = 0) {
  std::set<std::int64_t> ids;
  for (std::size_t i = at; i < lines.size(); i += every) ids.insert(std::stoll(lines[i]));
  return ids;
}

struct Input {
  const char* name;
  const char* file;  // in the shared data folder
  bool cut;          // a cut with references to elements outside it
  // The case's name in test output (the default printer shows raw bytes).
  friend void PrintTo(const Input& c, std::ostream* os) { *os << c.name; }
};

class MonacoJoin : public ::testing::TestWithParam<Input> {};

// osmium's located OPL and its check-refs output give the expected values, and the builder's work
// files the actual ones. Ways come first, because the member checks need the record number of each
// kept way and the set of dropped ways.
TEST_P(MonacoJoin, WaysAndMembersMatchOsmium) {
  const fs::path source = kData / GetParam().file;
  if (!tavra::test::RequireInputOrSkip(source) || !tavra::test::RequireOsmiumOrSkip()) return;
  const fs::path folder = test::FreshFolder(std::string("monaco-join-") + GetParam().name);
  fs::path input = source;
  if (GetParam().cut) {
    input = folder / "cut.osm.pbf";
    ASSERT_TRUE(Shell("osmium extract -s simple -b 7.41,43.725,7.425,43.74 -O -o " + ShellQuoted(input) + " " +
                      ShellQuoted(source)));
  }
  const fs::path oplFile = folder / "located.opl";
  // Missing nodes must not stop osmium on the cut. Untagged nodes must stay in the output, or a
  // relation member that names one would look absent from the input.
  ASSERT_TRUE(Shell("osmium add-locations-to-ways --ignore-missing --keep-untagged-nodes -f opl -O -o " +
                    ShellQuoted(oplFile) + " " + ShellQuoted(input)));
  const Opl opl = ReadOpl(oplFile);
  const auto missing = CheckRefs(input, folder / "refs.txt");
  if (GetParam().cut) {
    ASSERT_FALSE(missing.empty()) << "the cut should reference elements outside it";
  }

  // Reading comes before the join, which works from the run that reading returns. The comparisons
  // below open files of both stages in that run's work folder.
  test::JoinRun run = test::ReadInto(input, folder, {});
  test::JoinKeepingFiles(run, {});
  const fs::path work = run.folders.work;

  // Ways: the kept ones in input order with exactly osmium's vertices, those of missing nodes left out.
  const auto boxes = ReadRecordFile<TWay_Idx_Box>(WorkFile(work, kWayBoxFile));
  const auto flags = ReadRecordFile<TWay_Idx_Box_Multi>(WorkFile(work, kWayFlagsFile));
  const auto points = ReadRecordFile<TCarLoLa>(WorkFile(work, kWayPointsFile));
  ASSERT_EQ(flags.size(), boxes.size());
  std::map<std::int64_t, std::size_t> wayRecord;
  std::set<std::int64_t> droppedWays;
  std::int64_t missingRefs = 0;
  // The record expected next. It moves on only for kept ways, so a dropped way leaves no gap in
  // the numbering.
  std::size_t b = 0;
  for (const OplWay& way : opl.ways) {
    std::vector<TCarLoLa> kept;
    for (const Point& p : way.points)
      if (p) kept.push_back(*p);
    // Counted before the way may be dropped, so the missing references of dropped ways are in the
    // total too.
    missingRefs += static_cast<std::int64_t>(way.points.size() - kept.size());
    // A way is dropped only when missing nodes leave it fewer than two vertices. With one of three
    // nodes found, 1 < 2 and 1 < 3 drop it; a way whose single reference is found stays, as 1 < 1
    // is false. A kept way therefore has at least one vertex, which front() and back() below rely
    // on.
    if (kept.size() < 2 && kept.size() < way.points.size()) {
      droppedWays.insert(way.id);
      continue;
    }
    ASSERT_LT(b, boxes.size());
    const TWay_Idx_Box& box = boxes[b];
    ASSERT_EQ(box.id, way.id);
    ASSERT_EQ(box.ComptNodeId, kept.size()) << way.id;
    // The range is checked before the vertices are read, so a wrong index fails the test instead
    // of reading past the vector.
    ASSERT_LE(box.IdxNode + kept.size(), points.size());
    TBox expected = kEmptyBox;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_EQ(points[box.IdxNode + i], kept[i]) << "way " << way.id << " vertex " << i;
      ExtendBox(expected, kept[i].lon, kept[i].lat);
    }
    EXPECT_EQ(box.box, expected) << way.id;
    // Closed compares the positions of the vertices that remain, not node ids. A way that lost an
    // end node is closed if its remaining ends coincide, and a way of one vertex counts as closed.
    EXPECT_EQ(flags[b].Closed, kept.front() == kept.back()) << way.id;
    wayRecord[way.id] = b++;
  }
  EXPECT_EQ(b, boxes.size());
  EXPECT_EQ(run.counts.missingWayNodes, missingRefs);
  EXPECT_EQ(run.counts.waysWithoutPoints, static_cast<std::int64_t>(droppedWays.size()));
  EXPECT_EQ(IdLines(test::TextLines(WorkFile(work, kWaysWithoutPointsList))), droppedWays);
  // Only nodes that are really missing are listed (the node id is the 4th line of 5).
  EXPECT_EQ(IdLines(test::TextLines(WorkFile(work, kMissingWayNodesList)), 5, 3),
            missing.count("nw") ? missing.at("nw") : std::set<std::int64_t>{});
  // The cut must really contain missing references, or the checks above would prove nothing about
  // them. The complete inputs must have none.
  EXPECT_EQ(missingRefs > 0, GetParam().cut);

  // Relations: every member that exists in the input resolves to its record.
  const auto relBoxes = ReadRecordFile<TRel_Idx_Box>(WorkFile(work, kRelationBoxFile));
  const auto refs = ReadRecordFile<TRefRoleRelation>(WorkFile(work, kMemberRefFile));
  const auto memberNodes = ReadRecordFile<TNodeKV>(WorkFile(work, kRelationNodesFile));
  const auto relations = ReadRecordFile<TRel>(WorkFile(work, kRelationsFile));
  const auto numbered = ReadRecordFile<TRefRoleRelation>(WorkFile(work, kMemberRoleRefFile));
  const std::vector<std::string> roles = LoadRoleList(WorkFile(work, kRoleListFile));
  ASSERT_EQ(numbered.size(), refs.size());
  ASSERT_EQ(relBoxes.size(), opl.relations.size());
  std::map<std::int64_t, std::size_t> relationRecord;
  // Filled for all relations before any member is looked at, since a member may name a relation
  // that comes later in the file.
  for (std::size_t i = 0; i < opl.relations.size(); ++i) relationRecord[opl.relations[i].id] = i;

  std::map<std::int64_t, std::pair<bool, bool>> wayKinds;  // way record -> multipolygon, boundary
  std::set<std::int64_t> unresolvedNodes, unresolvedWays, unresolvedRelations;
  std::int64_t unresolved = 0, missingNodeRefs = 0;
  for (std::size_t r = 0; r < opl.relations.size(); ++r) {
    const OplRelation& rel = opl.relations[r];
    const TRel_Idx_Box& box = relBoxes[r];
    ASSERT_EQ(box.id, rel.id);
    ASSERT_EQ(box.ComptRef, rel.members.size());
    TBox expected = kEmptyBox;
    for (std::size_t m = 0; m < rel.members.size(); ++m) {
      const auto& [kind, id, role] = rel.members[m];
      // IdxTabRef is an offset in bytes. An offset of three record sizes gives record 3, so member
      // 2 of that relation is record 5. The same number serves both member files, which run in
      // parallel.
      const std::size_t at = box.IdxTabRef / RecordFormat<TRefRoleRelation>::kSize + m;
      const TRefRoleRelation& ref = refs[at];
      SCOPED_TRACE("relation " + std::to_string(rel.id) + " member " + kind + std::to_string(id) + "@" + role);
      // Ring marks for the ways in the input by their exact role; the role
      // number names the first line of the role list equal to the trimmed
      // role but for case.
      const bool way = kind == 'w' && wayRecord.count(id) > 0;
      // The ring mark needs the exact role, while the role number ignores case and outer blanks:
      // "Outer" gets no ring mark. A dropped way has no record and so gets no mark either.
      const char ring = way && role == "inner" ? kRingInner : way && role == "outer" ? kRingOuter : kRingNone;
      EXPECT_EQ(ref.InOutput, ring);
      ASSERT_LT(numbered[at].NumRole, roles.size());
      EXPECT_EQ(numbered[at].InOutput, ref.InOutput);
      EXPECT_EQ(CompareRoleText(roles[numbered[at].NumRole], TrimRole(role)), 0);
      // No earlier line may match, which makes the number that of the first equal line. For number
      // 0 there is nothing to check.
      for (std::uint32_t line = 0; line < numbered[at].NumRole; ++line)
        EXPECT_NE(CompareRoleText(roles[line], TrimRole(role)), 0) << roles[line];
      bool exists = false;
      if (kind == 'n') {
        exists = opl.nodes.count(id) > 0;
        // Adds one per reference, so a missing node named by two relations counts twice here but
        // once in unresolvedNodes.
        missingNodeRefs += !exists;
        if (exists) {
          ASSERT_EQ(ref.type1, kMemberNode);
          ASSERT_LT(ref.idx, memberNodes.size());
          EXPECT_EQ(memberNodes[ref.idx].id, id);
          ExtendBox(expected, opl.nodes.at(id).lon, opl.nodes.at(id).lat);
        }
      } else if (kind == 'w') {
        exists = wayRecord.count(id) > 0;
        if (exists) {
          ASSERT_EQ(ref.type1, kMemberWay);
          EXPECT_EQ(ref.idx, wayRecord.at(id));
          ExtendBox(expected, boxes[ref.idx].box);
          // Looking the way up creates its entry even when the relation is neither a multipolygon
          // nor a boundary. The mere presence of an entry later stands for In_Rel.
          auto& k = wayKinds[static_cast<std::int64_t>(ref.idx)];
          k.first = k.first || rel.multipolygon;
          k.second = k.second || rel.boundary;
        }
      } else {
        // A member relation is only resolved; its extent does not enter the expected box, which
        // grows from nodes and ways alone.
        exists = relationRecord.count(id) > 0;
        if (exists) {
          ASSERT_EQ(ref.type1, kMemberRelation);
          ASSERT_LT(ref.idx, relations.size());
          EXPECT_EQ(relations[ref.idx].id, id);
        }
      }
      if (exists) {
        EXPECT_EQ(ref.Id, id);
      } else {
        EXPECT_EQ(ref.type1, 0);
        ++unresolved;
        if (kind == 'n') unresolvedNodes.insert(id);
        // A dropped way is in the input, so osmium does not report it. It still counts as an
        // unresolved member, but is kept out of the set compared with osmium's.
        if (kind == 'w' && droppedWays.count(id) == 0) unresolvedWays.insert(id);
        if (kind == 'r') unresolvedRelations.insert(id);
      }
    }
    // A relation with no resolved node or way keeps the empty box.
    EXPECT_EQ(box.box, expected) << rel.id;
  }
  EXPECT_EQ(run.counts.unresolvedMembers, unresolved);
  EXPECT_EQ(run.counts.missingMemberNodes, missingNodeRefs);
  EXPECT_EQ(IdLines(test::TextLines(WorkFile(work, kMissingRelationNodesList))), unresolvedNodes);
  // osmium may report nothing of a kind, and then the key is absent, which means an empty set.
  auto osmiumMissing = [&](const char* key) { return missing.count(key) ? missing.at(key) : std::set<std::int64_t>{}; };
  EXPECT_EQ(unresolvedNodes, osmiumMissing("nr"));
  EXPECT_EQ(unresolvedWays, osmiumMissing("wr"));  // besides the ways dropped for missing nodes
  EXPECT_EQ(unresolvedRelations, osmiumMissing("rr"));

  // Every way is visited, so a way that no relation names must have all three flags false.
  for (std::size_t w = 0; w < flags.size(); ++w) {
    const auto found = wayKinds.find(static_cast<std::int64_t>(w));
    EXPECT_EQ(flags[w].In_Rel, found != wayKinds.end()) << flags[w].way.id;
    EXPECT_EQ(flags[w].RelMultiPoly, found != wayKinds.end() && found->second.first) << flags[w].way.id;
    EXPECT_EQ(flags[w].RelBoundary, found != wayKinds.end() && found->second.second) << flags[w].way.id;
  }
  if (!GetParam().cut) {
    EXPECT_EQ(run.counts.unresolvedMembers + run.counts.missingWayNodes + run.counts.waysWithoutPoints, 0);
  }
}

// "complete" and "cut" read the same extract. The names also form the work folder and the test
// name, so they must differ and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, MonacoJoin,
                         ::testing::Values(Input{"complete", "monaco.osm.pbf", false},
                                           Input{"cut", "monaco.osm.pbf", true},
                                           Input{"multipolygons", "multipolygon-cases.osm.pbf", false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace tavra::builder
