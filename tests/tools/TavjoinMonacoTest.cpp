// Extractions end to end on real data: a store built from Monaco by
// tavsplit-batch, a box and a drawn polygon extracted by tavjoin-batch, with
// and without multipolygons and boundaries, each result read by osmium and
// compared with the source by tools/extract-compare (pyosmium, independent
// of our codec) against osmium's own extract; and the multipolygon test
// cases, whose every relation osmium assembles must come back whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <iostream>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Tavjoin/selection/RingWidening.h"
#include "Tavjoin/selection/SelectionPolygon.h"
#include "Tavjoin/tiles/BoundaryIndex.h"
#include "UnitCommune/PackedStoreFile.h"
#include "support/TestFolders.h"
#include "support/builder/PbfFixtureSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace {

namespace fs = std::filesystem;
using tavra::tavjoin::SelectionOffsetDistance;
using tavra::tavjoin::TRing;
using tavra::tavjoin::TRings;
using tavra::tavjoin::WidenSelectionRings;
using tavra::tavjoin::WriteBoundaryIndex;
using tavra::test::RunToolCommand;
using tavra::test::ToolRun;

const fs::path kMonaco = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
const fs::path kPrg = fs::path(::tavra::test::BuildRootDir()) / "PRG";
const fs::path kCompare = fs::path(::tavra::test::SourceDir()) / "tools" / "extract-compare" / "extract-compare";
constexpr const char* kBox = "7.41,43.72,7.43,43.74";

using tavra::test::ShellQuoted;

// osmium's own extract of Monaco for a zone, written to `reference`. It
// depends on Monaco, the zone and osmium alone, so it is kept in this
// machine's test cache: the runs of these tests in each build, and in the
// next clone, copy it instead of making it again (seconds of osmium a case).
// A polygon zone ("-p FILE") counts in the key by the polygon's bytes, not by
// its path, which differs from run to run.
ToolRun OsmiumReference(const std::string& osmiumZone, const std::string& strategy, const fs::path& reference) {
  std::vector<fs::path> inputs{kMonaco};
  std::string zoneKey = osmiumZone;
  if (osmiumZone.rfind("-p ", 0) == 0) {
    std::string file = osmiumZone.substr(3);
    if (file.size() >= 2 && file.front() == '\'' && file.back() == '\'') file = file.substr(1, file.size() - 2);
    inputs.emplace_back(file);
    zoneKey = "-p";
  }
  if (const fs::path tool = "/usr/bin/osmium"; fs::exists(tool)) inputs.push_back(tool);
  const fs::path cached = tavra::test::MachineCachedFile(reference.filename().string(), inputs,
                                                         "osmium extract " + zoneKey + " -s " + strategy);
  std::error_code error;
  if (!cached.empty() && fs::exists(cached, error)) {
    fs::copy_file(cached, reference, fs::copy_options::overwrite_existing, error);
    if (!error) return ToolRun{0, "copied from " + cached.string()};
  }
  ToolRun run = RunToolCommand("osmium extract " + osmiumZone + " -s " + strategy + " -O -o " + ShellQuoted(reference) +
                               " " + ShellQuoted(kMonaco));
  if (run.exitCode == 0) tavra::test::KeepInMachineCache(reference, cached);
  return run;
}

// The ids of the relations of a file that osmium assembles into an area of no
// ring: multipolygons and boundaries whose member ways close none, as those
// cut by the edge of the region the source was extracted from. The command
// prints them one a line.
std::string RinglessAreaRelationsCommand(const fs::path& file) {
  return "/usr/bin/python3 -c \"import osmium, sys\n"
         "class Areas(osmium.SimpleHandler):\n"
         "  def area(self, a):\n"
         "    if not a.from_way() and not any(True for _ in a.outer_rings()): print(a.orig_id())\n"
         "Areas().apply_file(sys.argv[1], locations=True)\" " +
         ShellQuoted(file);
}

std::set<std::int64_t> ReadIds(std::istream& lines) {
  std::set<std::int64_t> ids;
  for (std::int64_t id = 0; lines >> id;) ids.insert(id);
  return ids;
}

std::set<std::int64_t> RinglessAreaRelations(const fs::path& file) {
  const ToolRun run = RunToolCommand(RinglessAreaRelationsCommand(file));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  std::istringstream lines(run.out);
  return ReadIds(lines);
}

// Monaco's, assembled once per build tree rather than once in every test
// process of the suite that compares its extract with them.
std::set<std::int64_t> MonacoRinglessAreaRelations() {
  const fs::path folder = tavra::test::SharedTestFolder(
      "monaco-ringless-relations", {kMonaco, fs::read_symlink("/proc/self/exe")}, [](const fs::path& made) {
        const ToolRun run =
            RunToolCommand(RinglessAreaRelationsCommand(kMonaco) + " > " + ShellQuoted(made / "ids.txt"));
        return run.exitCode == 0 ? std::string() : run.out;
      });
  std::ifstream lines(folder / "ids.txt");
  return ReadIds(lines);
}

// osmium exports every area of the file without an error, but those of the
// relations whose rings do not close in the source either: a boundary cut by
// the edge of the source's region comes back with the member ways the source
// holds, as osmium's own smart extract returns it, and no more makes an area
// there than in the source.
void ExpectAreasExportAsInTheSource(const fs::path& file) {
  static const std::set<std::int64_t> source = MonacoRinglessAreaRelations();
  ASSERT_FALSE(source.empty());
  std::string ids;
  for (const std::int64_t id : RinglessAreaRelations(file)) {
    EXPECT_TRUE(source.count(id)) << "relation " << id << " closes a ring in the source, none in " << file;
    ids += " r" + std::to_string(id);
  }
  fs::path rest = file;
  if (!ids.empty()) {
    rest += ".closed.osm.pbf";
    ASSERT_EQ(RunToolCommand("osmium removeid -O -o " + ShellQuoted(rest) + " " + ShellQuoted(file) + ids).exitCode, 0);
  }
  const ToolRun areas = RunToolCommand("osmium export -E -f geojsonseq -O -o /dev/null " + ShellQuoted(rest));
  EXPECT_EQ(areas.exitCode, 0) << areas.out;
}

// The relation ids listed after `label` on one line of extract-compare's
// report (none when the line is missing: it is printed only when some are).
std::set<std::int64_t> ListedRelations(const std::string& report, const std::string& label) {
  std::set<std::int64_t> ids;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(label, 0) != 0) continue;
    std::istringstream words(line.substr(label.size()));
    for (std::int64_t id = 0; words >> id;) ids.insert(id);
  }
  return ids;
}

// The relations of Monaco osmium's smart extract keeps with a featured member
// in the zone that an extract leaves out, and why: the old cantons carry only
// "disused:boundary" (no feature, so no request selects them), and a turn
// restriction with its "from" or "to" way or its "via" node outside the zone
// is incomplete there and is not written (3410835 and 3410840 lose their
// "from" way and "via" node, just north of the box).
constexpr std::int64_t kCantonBeausoleil = 2500831, kCantonEscarene = 2500837, kCantonVillefranche = 2500856;
constexpr std::int64_t kRestrictionsOutOfTheBox[] = {3410835, 3410840};

class TavjoinMonacoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder per process for what the tests write: ctest runs each test
    // of the suite in its own process, possibly at the same time. The store
    // and the lists of its ids are made once per build tree.
    folder_ = new fs::path(tavra::testing::FreshTestFolder("tavjoin-monaco-" + std::to_string(::getpid())));
    if (!fs::exists(kMonaco)) return;
    try {
      store_ = new fs::path(tavra::test::MonacoStore());
      const fs::path pbfinfo = fs::path(::tavra::test::BuildDir()) / "tools" / "pbfinfo";
      ids_ =
          new fs::path(tavra::test::SharedTestFolder("monaco-store-ids", {*store_, pbfinfo}, [&](const fs::path& ids) {
            const ToolRun ways = RunToolCommand(ShellQuoted(pbfinfo) + " --way-ids --featured " + ShellQuoted(*store_) +
                                                " > " + ShellQuoted(ids / "featured.txt"));
            const ToolRun nodes = RunToolCommand(ShellQuoted(pbfinfo) + " --node-ids " + ShellQuoted(*store_) + " > " +
                                                 ShellQuoted(ids / "featured-nodes.txt"));
            return ways.exitCode == 0 && nodes.exitCode == 0 ? std::string() : ways.out + nodes.out;
          }));
    } catch (const std::runtime_error& failed) {
      setUpFailure_ = new std::string(failed.what());
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
    delete store_;
    delete ids_;
    delete setUpFailure_;
  }
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kMonaco) || !tavra::test::RequireOsmiumOrSkip() ||
        !tavra::test::RequireOrSkip(RunToolCommand("/usr/bin/python3 -c 'import osmium'").exitCode == 0,
                                    "python3-pyosmium (Debian package), which tools/extract-compare needs")) {
      return;
    }
    ASSERT_EQ(setUpFailure_, nullptr) << *setUpFailure_;
  }

  // Extracts the zone, checks the file with osmium and against the source.
  // With area relations the relations are checked too, and the ways and
  // relations osmium's smart extract keeps are counted, not required.
  // With area relations, `absent` lists the relations osmium's smart extract
  // keeps with a featured member in the zone that must be absent here: every
  // other one must come back.
  void ExtractAndCheck(const std::string& name, const std::string& zoneArgs, const std::string& osmiumZone,
                       const std::string& compareZone, bool areaRelations = false,
                       const std::set<std::int64_t>& absent = {}) {
    const fs::path root = *folder_ / (name + "-root");
    fs::create_directories(root);
    // Without --features the run takes every feature of the program root's rules file.
    fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data" / "NewTreeViewZoomFinal.txt",
                  root / "NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
    const fs::path out = *folder_ / name;
    const ToolRun run = RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(root) +
                                       " --store " + ShellQuoted(*store_) + " " + zoneArgs +
                                       (areaRelations ? " " : " --no-area-relations ") + ShellQuoted(out));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const fs::path file = out.string() + ".osm.pbf";
    ASSERT_TRUE(fs::exists(file)) << run.out;
    EXPECT_FALSE(fs::exists(root / "TMP" / "Pbf")) << "the work files are removed once the file is written";

    const ToolRun info = RunToolCommand("osmium fileinfo -e -j " + ShellQuoted(file));
    ASSERT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find("\"objects_ordered\": true"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"multiple_versions\": false"), std::string::npos) << info.out;
    const ToolRun refs = tavra::test::OsmiumCheckRefs(file);
    EXPECT_EQ(refs.exitCode, 0) << refs.out;
    ExpectAreasExportAsInTheSource(file);
    const ToolRun opl = RunToolCommand("osmium cat -f opl " + ShellQuoted(file) + " > /dev/null");
    EXPECT_EQ(opl.exitCode, 0) << opl.out;

    const fs::path reference = *folder_ / (name + "-osmium.osm.pbf");
    const ToolRun extract = OsmiumReference(osmiumZone, areaRelations ? "smart" : "complete_ways", reference);
    ASSERT_EQ(extract.exitCode, 0) << extract.out;
    const ToolRun compare =
        RunToolCommand(ShellQuoted(kCompare) + " --source " + ShellQuoted(kMonaco) + " --output " + ShellQuoted(file) +
                       " " + compareZone + " --featured " + ShellQuoted(*ids_ / "featured.txt") + " --featured-nodes " +
                       ShellQuoted(*ids_ / "featured-nodes.txt") + " --reference " + ShellQuoted(reference));
    if (!areaRelations) {
      EXPECT_EQ(compare.exitCode, 0) << compare.out;
      EXPECT_NE(compare.out.find("missing: 0"), std::string::npos) << compare.out;
      return;
    }
    std::cout << compare.out;
    // Every featured way smart keeps for the area; the member ways it keeps
    // wholly outside, for their relation's sake, are counted apart.
    EXPECT_NE(compare.out.find("missing: 0"), std::string::npos) << compare.out;
    EXPECT_NE(compare.out.find("relations in the reference with a member here: "), std::string::npos) << compare.out;
    // The relations the completeness rule asks for; every member way is in the
    // source, so each missing area relation's rings can be judged.
    EXPECT_NE(compare.out.find("relations in the reference with a featured member in the zone: "), std::string::npos)
        << compare.out;
    EXPECT_NE(compare.out.find("not judged (member ways missing): 0"), std::string::npos) << compare.out;
    // The relations returned, against smart's: those with a member here and
    // those with a featured member in the zone, each missing one named.
    EXPECT_EQ(ListedRelations(compare.out, "  absent: "), absent) << compare.out;
    EXPECT_EQ(ListedRelations(compare.out, "  absent with a featured member: "), absent) << compare.out;
    std::size_t counted = 0;
    std::size_t here = 0;
    const std::string label = "relations in the reference with a featured member in the zone: ";
    const std::size_t at = compare.out.find(label);
    ASSERT_NE(at, std::string::npos) << compare.out;
    ASSERT_EQ(std::sscanf(compare.out.c_str() + at + label.size(), "%zu, here: %zu", &counted, &here), 2)
        << compare.out;
    EXPECT_GT(counted, 50U) << compare.out;
    EXPECT_EQ(here + absent.size(), counted) << compare.out;
    for (const char* fault : {"relation not in the source", "relation tags differ", "member role differs",
                              "way not in the source", "way tags differ", "vertex off its source way",
                              "tagged node not in", "tagged node tags", "tagged node moved"}) {
      EXPECT_EQ(compare.out.find(fault), std::string::npos) << fault << "\n" << compare.out;
    }
  }

  static fs::path* folder_;  // this process's own
  static fs::path* store_;   // shared by the build's test processes: read only
  static fs::path* ids_;     // shared: the store's featured way and node ids
  static std::string* setUpFailure_;
};

fs::path* TavjoinMonacoTest::folder_ = nullptr;
fs::path* TavjoinMonacoTest::store_ = nullptr;
fs::path* TavjoinMonacoTest::ids_ = nullptr;
std::string* TavjoinMonacoTest::setUpFailure_ = nullptr;

TEST_F(TavjoinMonacoTest, BoxComesBackAsAValidFileOfTheSourceNodesAndWays) {
  if (HasFatalFailure() || IsSkipped()) return;
  ExtractAndCheck("box", std::string("--bbox ") + kBox, std::string("-b ") + kBox, std::string("--bbox ") + kBox);
}

TEST_F(TavjoinMonacoTest, DrawnPolygonComesBackAsAValidFileOfTheSourceNodesAndWays) {
  if (HasFatalFailure() || IsSkipped()) return;
  // A concave zone: its notch cuts ways in and out of the selection.
  const fs::path poly = *folder_ / "zone.poly";
  std::ofstream(poly) << "zone\n1\n   7.41 43.725\n   7.435 43.72\n   7.43 43.745\n   7.42 43.735\n"
                         "   7.415 43.742\n   7.41 43.725\nEND\nEND\n";
  ExtractAndCheck("polygon", "--polygon " + ShellQuoted(poly), "-p " + ShellQuoted(poly),
                  "--polygon " + ShellQuoted(poly));
}

TEST_F(TavjoinMonacoTest, BoxWithAreaRelationsComesBackWithEveryRelationValid) {
  if (HasFatalFailure() || IsSkipped()) return;
  ExtractAndCheck("box-relations", std::string("--bbox ") + kBox, std::string("-b ") + kBox,
                  std::string("--bbox ") + kBox, true,
                  {kCantonBeausoleil, kCantonVillefranche, kRestrictionsOutOfTheBox[0], kRestrictionsOutOfTheBox[1]});
}

TEST_F(TavjoinMonacoTest, DrawnPolygonWithAreaRelationsComesBackWithEveryRelationValid) {
  if (HasFatalFailure() || IsSkipped()) return;
  const fs::path poly = *folder_ / "zone-relations.poly";
  std::ofstream(poly) << "zone\n1\n   7.41 43.725\n   7.435 43.72\n   7.43 43.745\n   7.42 43.735\n"
                         "   7.415 43.742\n   7.41 43.725\nEND\nEND\n";
  // Restriction 3410836 is incomplete in the drawn zone.
  ExtractAndCheck("polygon-relations", "--polygon " + ShellQuoted(poly), "-p " + ShellQuoted(poly),
                  "--polygon " + ShellQuoted(poly), true, {kCantonBeausoleil, kCantonVillefranche, 3410836});
}

// A drawn zone with a hole: ways are cut along the hole's edge too, and the
// corners the cut makes there are clip points, not vertices off their ways.
TEST_F(TavjoinMonacoTest, DrawnPolygonWithAHoleComesBackAsAValidFileOfTheSourceNodesAndWays) {
  if (HasFatalFailure() || IsSkipped()) return;
  const fs::path poly = *folder_ / "zone-hole.poly";
  std::ofstream(poly) << "zone\n1\n   7.41 43.72\n   7.435 43.72\n   7.435 43.745\n   7.41 43.745\n"
                         "   7.41 43.72\nEND\n!2\n   7.418 43.728\n   7.426 43.728\n   7.426 43.736\n"
                         "   7.418 43.736\n   7.418 43.728\nEND\nEND\n";
  ExtractAndCheck("polygon-hole", "--polygon " + ShellQuoted(poly), "-p " + ShellQuoted(poly),
                  "--polygon " + ShellQuoted(poly));
}

// Beausoleil from a boundary index the test writes: its ring as osmium
// assembles it from the source, widened as an outline rebuilt from the tiles
// is (a selection running exactly along the boundary's own ways would leave
// them on its edge). The file is checked against osmium's extract by the
// same ring.
TEST_F(TavjoinMonacoTest, BoundaryFromTheIndexComesBackWithEveryRelationValid) {
  if (HasFatalFailure() || IsSkipped()) return;
  const ToolRun ring =
      RunToolCommand("osmium getid -r " + ShellQuoted(kMonaco) + " r174562 -O -o " +
                     ShellQuoted(*folder_ / "beausoleil-source.osm.pbf") + " && osmium export -f geojsonseq " +
                     ShellQuoted(*folder_ / "beausoleil-source.osm.pbf") +
                     " | /usr/bin/python3 -c \"import sys, json\n"
                     "for l in sys.stdin:\n  g = json.loads(l.strip().strip(chr(30)))['geometry']\n"
                     "  if g['type'] == 'MultiPolygon':\n"
                     "    for q in g['coordinates'][0][0]: print(round(q[0] * 1e7), round(q[1] * 1e7))\"");
  ASSERT_EQ(ring.exitCode, 0) << ring.out;
  TRing points;
  std::istringstream lines(ring.out);
  for (std::int64_t x = 0, y = 0; lines >> x >> y;) points.push_back({x, y});
  ASSERT_GT(points.size(), 100U) << ring.out;
  const TRings widened = WidenSelectionRings({points}, SelectionOffsetDistance({points}));
  ASSERT_EQ(widened.size(), 1U);
  std::ostringstream poly;
  poly << "beausoleil\n1\n" << std::fixed << std::setprecision(7);
  for (const auto& p : widened[0]) {
    poly << "   " << static_cast<double>(p.X) / 1e7 << " " << static_cast<double>(p.Y) / 1e7 << "\n";
  }
  poly << "END\nEND\n";
  const std::string name = "boundary-index";
  WriteBoundaryIndex(*folder_ / (name + "-root") / "StartData" / "Utils", {{174562, widened}});
  const fs::path polyFile = *folder_ / "beausoleil.poly";
  std::ofstream(polyFile) << poly.str();
  // Restriction 3410850 is incomplete in Beausoleil.
  ExtractAndCheck(name, "--relation 174562", "-p " + ShellQuoted(polyFile), "--polygon " + ShellQuoted(polyFile), true,
                  {kCantonBeausoleil, kCantonEscarene, kCantonVillefranche, 3410850});
}

// Monte-Carlo is in no boundary index here: its outline comes from the rings
// its member ways close in the store's tiles, widened, and must hold the
// area osmium assembles from the source. A relation no tile holds leaves
// nothing to extract.
TEST_F(TavjoinMonacoTest, RelationOutlineFromTheTilesHoldsOsmiumsArea) {
  if (HasFatalFailure() || IsSkipped()) return;
  const fs::path root = *folder_ / "relation-root";
  fs::create_directories(root);
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data" / "NewTreeViewZoomFinal.txt",
                root / "NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
  const std::string store = " --store " + ShellQuoted(*store_);
  const fs::path out = *folder_ / "monte-carlo";
  const ToolRun run = RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(root) + store +
                                     " --relation 5986438 " + ShellQuoted(out));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const fs::path file = out.string() + ".osm.pbf";
  EXPECT_EQ(tavra::test::OsmiumCheckRefs(file).exitCode, 0);
  ExpectAreasExportAsInTheSource(file);
  // The selection's shapefile beside the request, with the relation's id.
  for (const char* ext : {".shp", ".shx"}) EXPECT_TRUE(fs::exists(root / "FilePbf" / (std::string("Poly") + ext)));
  std::ifstream dbf(root / "FilePbf" / "Poly.dbf", std::ios::binary);
  const std::string table((std::istreambuf_iterator<char>(dbf)), std::istreambuf_iterator<char>());
  EXPECT_NE(table.find("5986438"), std::string::npos);
  // Our header box (the widened outline's) holds the box of osmium's area.
  const ToolRun boxes = RunToolCommand(
      "osmium fileinfo -e -g header.boxes " + ShellQuoted(file) + "; osmium getid -r " + ShellQuoted(kMonaco) +
      " r5986438 -O -o " + ShellQuoted(*folder_ / "monte-carlo-source.osm.pbf") + " && osmium export -f geojsonseq " +
      ShellQuoted(*folder_ / "monte-carlo-source.osm.pbf") +
      " | /usr/bin/python3 -c \"import sys, json\n"
      "for l in sys.stdin:\n  g = json.loads(l.strip().strip(chr(30)))['geometry']\n"
      "  if g['type'] in ('Polygon', 'MultiPolygon'):\n"
      "    c = g['coordinates'] if g['type'] == 'MultiPolygon' else [g['coordinates']]\n"
      "    p = [q for poly in c for ring in poly for q in ring]\n"
      "    print(min(q[0] for q in p), min(q[1] for q in p), max(q[0] for q in p), max(q[1] for q in p))\"");
  ASSERT_EQ(boxes.exitCode, 0) << boxes.out;
  double w = 0, s = 0, e = 0, n = 0, ow = 0, os = 0, oe = 0, on = 0;
  ASSERT_EQ(std::sscanf(boxes.out.c_str(), "(%lf,%lf,%lf,%lf) %lf %lf %lf %lf", &w, &s, &e, &n, &ow, &os, &oe, &on), 8)
      << boxes.out;
  EXPECT_LT(w, ow);
  EXPECT_LT(s, os);
  EXPECT_GT(e, oe);
  EXPECT_GT(n, on);

  const ToolRun none = RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(root) + store +
                                      " --relation 1 " + ShellQuoted(*folder_ / "none"));
  EXPECT_EQ(none.exitCode, 4) << none.out;
  EXPECT_NE(none.out.find("nothing to extract"), std::string::npos) << none.out;
  EXPECT_FALSE(fs::exists(*folder_ / "none.osm.pbf"));
}

// The source ids of the way members of relation `id` in a file (a derived
// id of a split or cut piece counted as its source way's).
std::set<std::int64_t> WayMembersOf(const fs::path& file, std::int64_t id) {
  const ToolRun run = RunToolCommand("osmium cat -f opl " + ShellQuoted(file) + " | grep '^r" + std::to_string(id) +
                                     " ' | grep -o ' M.*' | tr ',' '\\n' | grep -o '^ *M*w[0-9]*' | grep -o '[0-9]*'");
  std::set<std::int64_t> ids;
  std::istringstream lines(run.out);
  for (std::int64_t way = 0; lines >> way;) ids.insert((way % 10000000000000000) % 1000000000000);
  return ids;
}

// Monaco's own boundary crosses the edge of the regional extract the store
// was built from: its outer ways close no ring there. It still comes back
// with the outer ways the input holds, as osmium's smart strategy returns it.
TEST_F(TavjoinMonacoTest, ARelationCutByTheInputsEdgeKeepsItsMemberWays) {
  if (HasFatalFailure() || IsSkipped()) return;
  const fs::path root = *folder_ / "edge-root";
  fs::create_directories(root);
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data" / "NewTreeViewZoomFinal.txt",
                root / "NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
  const std::string box = "7.349,43.71,7.491,43.77";
  const fs::path out = *folder_ / "edge";
  const ToolRun run = RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(root) +
                                     " --store " + ShellQuoted(*store_) + " --bbox " + box + " " + ShellQuoted(out));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const fs::path file = out.string() + ".osm.pbf";
  EXPECT_EQ(tavra::test::OsmiumCheckRefs(file).exitCode, 0);
  const fs::path reference = *folder_ / "edge-osmium.osm.pbf";
  ASSERT_EQ(OsmiumReference("-b " + box, "smart", reference).exitCode, 0);
  // Smart keeps all 12; one of them holds a single node of the input, which
  // makes no way: the others must come back.
  std::set<std::int64_t> theirs = WayMembersOf(reference, 1124039);
  EXPECT_EQ(theirs.size(), 12U);
  const ToolRun lines = RunToolCommand("osmium cat -f opl " + ShellQuoted(reference) +
                                       " | grep '^w' | grep -v ' N[^,]*$' | cut -d' ' -f1 | tr -d w");
  std::set<std::int64_t> twoNodes;
  std::istringstream ids(lines.out);
  for (std::int64_t way = 0; ids >> way;) twoNodes.insert(way);
  std::erase_if(theirs, [&](std::int64_t way) { return twoNodes.count(way) == 0; });
  EXPECT_EQ(theirs.size(), 11U);
  EXPECT_EQ(WayMembersOf(file, 1124039), theirs);
}

// The source ids of the ways of a file: a split piece's or a store copy's id
// taken back to its way's, the ways a run made from nothing left out.
std::set<std::int64_t> SourceWayIds(const fs::path& file) {
  const ToolRun run =
      RunToolCommand("osmium cat -f opl " + ShellQuoted(file) + " | grep '^w' | cut -d' ' -f1 | tr -d w");
  std::set<std::int64_t> ids;
  std::istringstream lines(run.out);
  for (std::int64_t id = 0; lines >> id;) {
    if (id >= 1000000000000000 && id < 10000000000000000) continue;
    id = (id % 10000000000000000) % 1000000000000;
    ids.insert(id >= 10000000000 ? id - 10000000000 : id);
  }
  return ids;
}

// The same zones from monaco cut into tiles of 40 KiB (the store the
// build's tests share) come back with the ways they have from the one-tile
// store: the ways the tiles cut rejoin, none lost, none added, and osmium's
// checks stay clean.
TEST_F(TavjoinMonacoTest, AStoreOfManyTilesGivesTheWaysOfTheOneTileStore) {
  if (HasFatalFailure() || IsSkipped()) return;
  static_assert(tavra::test::kSmallMonacoTileKiB == 40);
  fs::path tiledStore;
  try {
    tiledStore = tavra::test::MonacoStoreOfSmallTiles();
  } catch (const std::runtime_error& failed) {
    FAIL() << failed.what();
  }
  EXPECT_GE(tavra::pbf::TPackedStoreFile(tiledStore).Index().Count(), 100U);
  const fs::path root = *folder_ / "tiled-root";
  fs::create_directories(root);
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data" / "NewTreeViewZoomFinal.txt",
                root / "NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
  const fs::path poly = *folder_ / "tiled-hole.poly";
  std::ofstream(poly) << "zone\n1\n   7.41 43.72\n   7.435 43.72\n   7.435 43.745\n   7.41 43.745\n"
                         "   7.41 43.72\nEND\n!2\n   7.418 43.728\n   7.426 43.728\n   7.426 43.736\n"
                         "   7.418 43.736\n   7.418 43.728\nEND\nEND\n";
  const std::string zones[] = {std::string("--bbox ") + kBox, "--polygon " + ShellQuoted(poly)};
  for (std::size_t z = 0; z < std::size(zones); ++z) {
    SCOPED_TRACE(zones[z]);
    std::set<std::int64_t> ways[2];
    const fs::path* stores[2] = {store_, &tiledStore};
    for (int s = 0; s < 2; ++s) {
      const fs::path out = *folder_ / ("tiled-" + std::to_string(z) + "-" + std::to_string(s));
      const ToolRun run =
          RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(root) + " --store " +
                         ShellQuoted(*stores[s]) + " " + zones[z] + " " + ShellQuoted(out));
      ASSERT_EQ(run.exitCode, 0) << run.out;
      const fs::path file = out.string() + ".osm.pbf";
      EXPECT_EQ(tavra::test::OsmiumCheckRefs(file).exitCode, 0);
      const ToolRun info = RunToolCommand("osmium fileinfo -e -j " + ShellQuoted(file));
      EXPECT_NE(info.out.find("\"objects_ordered\": true"), std::string::npos) << info.out;
      ExpectAreasExportAsInTheSource(file);
      ways[s] = SourceWayIds(file);
    }
    EXPECT_GT(ways[0].size(), 1000U);
    std::vector<std::int64_t> onlyOne;
    std::vector<std::int64_t> onlyMany;
    std::set_difference(ways[0].begin(), ways[0].end(), ways[1].begin(), ways[1].end(), std::back_inserter(onlyOne));
    std::set_difference(ways[1].begin(), ways[1].end(), ways[0].begin(), ways[0].end(), std::back_inserter(onlyMany));
    EXPECT_TRUE(onlyOne.empty()) << onlyOne.size() << " ways only from the one-tile store, the first " << onlyOne[0];
    EXPECT_TRUE(onlyMany.empty()) << onlyMany.size() << " ways only from the tiled store, the first " << onlyMany[0];
  }
}

// The ids of the relations osmium assembles into areas from a file, tagged
// or not.
std::set<std::string> AssembledRelations(const fs::path& file) {
  const ToolRun run = RunToolCommand("osmium export -n -a type,id -f geojsonseq -O -o - " + ShellQuoted(file) +
                                     " 2>/dev/null | grep -o '\"@type\":\"relation\",\"@id\":[0-9]*'"
                                     " | grep -o '[0-9]*$'");
  std::set<std::string> ids;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) ids.insert(line);
  return ids;
}

// Cases 37 and 38 are old-style multipolygons whose outer ways disagree on
// their tags: the store carries them without a feature of their own, so no
// request selects them (their member ways come back as plain ways). Every
// other case's rings close, so the run lists no error.
const std::set<std::string> kCasesWithoutFeature = {"37", "38"};

TEST(TavjoinMultipolygonCases, EveryRelationOsmiumAssemblesComesBackWhole) {
  const fs::path cases = fs::path(::tavra::test::SharedDir()) / "data" / "multipolygon-cases.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(cases) || !tavra::test::RequireOsmiumOrSkip()) return;
  const fs::path folder = tavra::testing::FreshTestFolder("tavjoin-mpcases-" + std::to_string(::getpid()));
  const ToolRun split = RunToolCommand(ShellQuoted(kPrg / "tavsplit-batch") + " " + ShellQuoted(cases) + " " +
                                       ShellQuoted(folder / "cases") + " " + ShellQuoted(folder / "w"));
  ASSERT_EQ(split.exitCode, 0) << split.out;
  fs::create_directories(folder / "root");
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data" / "NewTreeViewZoomFinal.txt",
                folder / "root" / "NewTreeViewZoomFinal.txt");
  // A box round every case, and a triangle whose edges cut through many of
  // them, so that their rings are closed along the zone's edge.
  std::ofstream(folder / "cut.poly") << "cut\n1\n   0.0 -0.02\n   0.03 -0.005\n   -0.01 0.01\n   0.0 -0.02\nEND\nEND\n";
  const struct {
    const char* name;
    std::string ours;
    std::string osmium;
  } zones[] = {{"box", "--bbox -0.01,-0.02,0.03,0.01", "-b -0.01,-0.02,0.03,0.01"},
               {"triangle", "--polygon " + ShellQuoted(folder / "cut.poly"), "-p " + ShellQuoted(folder / "cut.poly")}};
  for (const auto& zone : zones) {
    SCOPED_TRACE(zone.name);
    const fs::path file = folder / (std::string(zone.name) + ".osm.pbf");
    const ToolRun run = RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(folder / "root") +
                                       " --store " + ShellQuoted(folder / "cases.osmtile.pbf") + " " + zone.ours + " " +
                                       ShellQuoted(folder / zone.name));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("NbError MultiPoly: 0"), std::string::npos) << run.out;
    EXPECT_EQ(tavra::test::OsmiumCheckRefs(file).exitCode, 0);
    const ToolRun areas = RunToolCommand("osmium export -n -E -f geojsonseq -O -o /dev/null " + ShellQuoted(file));
    EXPECT_EQ(areas.exitCode, 0) << areas.out;
    // The relations osmium keeps for the zone (any member inside), as areas.
    const fs::path reference = folder / (std::string(zone.name) + "-osmium.osm.pbf");
    ASSERT_EQ(RunToolCommand("osmium extract -s smart " + zone.osmium + " -O -o " + ShellQuoted(reference) + " " +
                             ShellQuoted(cases))
                  .exitCode,
              0);
    const std::set<std::string> source = AssembledRelations(reference);
    const std::set<std::string> ours = AssembledRelations(file);
    EXPECT_GT(source.size(), 20U);
    for (const std::string& id : source) {
      if (kCasesWithoutFeature.count(id) != 0) {
        EXPECT_FALSE(ours.count(id)) << "relation " << id;
      } else {
        EXPECT_TRUE(ours.count(id)) << "relation " << id << " does not come back";
      }
    }
  }
  fs::remove_all(folder);
}

// A small crafted store (nodes are given latitude first): a lake (a multipolygon of one hexagonal outer way)
// and a road, whose west vertices lie on the meridian 7.005; and a building
// whose corner touches the meridian 7.025.
fs::path CraftedStore(const fs::path& folder) {
  using namespace tavra::builder::test;
  const auto e7 = [](double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 1e7)); };
  FixtureFile contents;
  FixtureBlock nodes;
  const double lake[][2] = {{7.000, 43.000}, {7.005, 43.000}, {7.010, 43.000},
                            {7.010, 43.010}, {7.005, 43.010}, {7.000, 43.010}};
  for (int k = 0; k < 6; ++k) nodes.dense.push_back({1 + k, e7(lake[k][1]), e7(lake[k][0]), {}});
  const double road[][2] = {{6.990, 43.005}, {7.005, 43.005}, {7.015, 43.006}};
  for (int k = 0; k < 3; ++k) nodes.dense.push_back({11 + k, e7(road[k][1]), e7(road[k][0]), {}});
  const double building[][2] = {{7.025, 43.004}, {7.030, 43.003}, {7.030, 43.005}};
  for (int k = 0; k < 3; ++k) nodes.dense.push_back({21 + k, e7(building[k][1]), e7(building[k][0]), {}});
  FixtureBlock ways;
  ways.ways = {{100, {1, 2, 3, 4, 5, 6, 1}, {}},
               {101, {11, 12, 13}, {{"highway", "residential"}}},
               {102, {21, 22, 23, 21}, {{"building", "yes"}}}};
  FixtureBlock relations;
  relations.relations = {{200, {{1, 100, "outer"}}, {{"type", "multipolygon"}, {"natural", "water"}}}};
  contents.blocks = {nodes, ways, relations};
  WriteFixture(folder / "crafted.osm.pbf", EncodeFile(contents));
  const ToolRun split =
      RunToolCommand(ShellQuoted(kPrg / "tavsplit-batch") + " " + ShellQuoted(folder / "crafted.osm.pbf") + " " +
                     ShellQuoted(folder / "crafted") + " " + ShellQuoted(folder / "w"));
  EXPECT_EQ(split.exitCode, 0) << split.out;
  fs::create_directories(folder / "root");
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data" / "NewTreeViewZoomFinal.txt",
                folder / "root" / "NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
  return folder / "crafted.osmtile.pbf";
}

// A crafted store of two forest rings of `refs[0]` and `refs[1]` references
// (the first node repeated at the end), ways 1 and 2, side by side.
fs::path ForestRingsStore(const fs::path& folder, const std::size_t (&refs)[2]) {
  using namespace tavra::builder::test;
  FixtureFile contents;
  FixtureBlock nodes;
  FixtureBlock ways;
  for (int r = 0; r < 2; ++r) {
    const std::int64_t first = 100000 * (r + 1);
    const std::size_t vertices = refs[r] - 1;
    std::vector<std::int64_t> ring;
    for (std::size_t k = 0; k < vertices; ++k) {
      const double angle = 2 * M_PI * static_cast<double>(k) / static_cast<double>(vertices);
      const std::int64_t id = first + static_cast<std::int64_t>(k);
      nodes.dense.push_back({id,
                             static_cast<std::int32_t>(std::lround((43.05 + 0.01 * std::sin(angle)) * 1e7)),
                             static_cast<std::int32_t>(std::lround((7.05 + 0.05 * r + 0.01 * std::cos(angle)) * 1e7)),
                             {}});
      ring.push_back(id);
    }
    ring.push_back(first);
    ways.ways.push_back({r + 1, ring, {{"landuse", "forest"}}});
  }
  contents.blocks = {nodes, ways};
  WriteFixture(folder / "forests.osm.pbf", EncodeFile(contents));
  const ToolRun split =
      RunToolCommand(ShellQuoted(kPrg / "tavsplit-batch") + " " + ShellQuoted(folder / "forests.osm.pbf") + " " +
                     ShellQuoted(folder / "forests") + " " + ShellQuoted(folder / "w"));
  EXPECT_EQ(split.exitCode, 0) << split.out;
  fs::create_directories(folder / "root");
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data" / "NewTreeViewZoomFinal.txt",
                folder / "root" / "NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
  return folder / "forests.osmtile.pbf";
}

// A crafted input whose real ways carry ids the store gives its own ways: a
// lake (multipolygon 200) whose untagged outer way is 999999999, the id of
// the ways that close a cut ring along a tile edge, and a road 999999997, an
// outline's id; each of 300 vertices, so that tiles of 1 KiB cut them.
fs::path ReservedIdsInput(const fs::path& folder) {
  using namespace tavra::builder::test;
  const auto e7 = [](double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 1e7)); };
  FixtureFile contents;
  FixtureBlock nodes;
  std::vector<std::int64_t> lake;
  std::vector<std::int64_t> road;
  for (int k = 0; k < 300; ++k) {
    const double angle = 2 * M_PI * k / 300;
    nodes.dense.push_back({1 + k, e7(43.005 + 0.005 * std::sin(angle)), e7(7.005 + 0.005 * std::cos(angle)), {}});
    lake.push_back(1 + k);
  }
  lake.push_back(1);
  for (int k = 0; k < 300; ++k) {
    nodes.dense.push_back({1001 + k, e7(43.002 + 0.00001 * (k % 2)), e7(6.99 + 0.0001 * k), {}});
    road.push_back(1001 + k);
  }
  FixtureBlock ways;
  ways.ways = {{999999997, road, {{"highway", "residential"}}}, {999999999, lake, {}}};
  FixtureBlock relations;
  relations.relations = {{200, {{1, 999999999, "outer"}}, {{"type", "multipolygon"}, {"natural", "water"}}}};
  contents.blocks = {nodes, ways, relations};
  const fs::path input = folder / "reserved.osm.pbf";
  WriteFixture(input, EncodeFile(contents));
  fs::create_directories(folder / "root");
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data" / "NewTreeViewZoomFinal.txt",
                folder / "root" / "NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
  return input;
}

// The ids of each kind in an extract ("n1 n2 w3 r4" ...), from osmium.
std::string ObjectIds(const fs::path& file) {
  return RunToolCommand("osmium cat -f opl " + ShellQuoted(file) + " | cut -d' ' -f1 | tr '\\n' ' '").out;
}

}  // namespace

// A zone edge running exactly through way vertices cuts the ways there, as
// an edge one unit away does: the lake comes back as a closed area, the road
// ends on the edge, and nothing lies outside the file's header box.
TEST(TavjoinCraftedZones, AnEdgeThroughVerticesCutsAsAnEdgeBesideThem) {
  if (!tavra::test::RequireOsmiumOrSkip()) return;
  const fs::path folder = tavra::testing::FreshTestFolder("tavjoin-crafted-" + std::to_string(::getpid()));
  const fs::path store = CraftedStore(folder);
  ASSERT_TRUE(fs::exists(store));
  std::string ids[2];
  const char* boxes[] = {"7.005,42.99,7.025,43.02", "7.0050001,42.99,7.025,43.02"};
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(boxes[b]);
    const fs::path out = folder / ("box" + std::to_string(b));
    const ToolRun run =
        RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(folder / "root") + " --store " +
                       ShellQuoted(store) + " --bbox " + boxes[b] + " " + ShellQuoted(out));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("NbError MultiPoly: 0"), std::string::npos) << run.out;
    const fs::path file = out.string() + ".osm.pbf";
    EXPECT_EQ(tavra::test::OsmiumCheckRefs(file).exitCode, 0);
    const ToolRun inside = RunToolCommand("osmium fileinfo -e -g header.boxes " + ShellQuoted(file) +
                                          " && osmium fileinfo -e -g data.bbox " + ShellQuoted(file));
    ASSERT_EQ(inside.exitCode, 0) << inside.out;
    double hw = 0, hs = 0, he = 0, hn = 0, dw = 0, ds = 0, de = 0, dn = 0;
    ASSERT_EQ(
        std::sscanf(inside.out.c_str(), "(%lf,%lf,%lf,%lf) (%lf,%lf,%lf,%lf)", &hw, &hs, &he, &hn, &dw, &ds, &de, &dn),
        8)
        << inside.out;
    // West of the box nothing (the road is cut there); east of it the
    // touching building, kept whole as osmium keeps it.
    EXPECT_GE(dw, hw - 1e-9);
    // The lake as one area, the road cut, the touching building whole.
    const ToolRun areas =
        RunToolCommand("osmium export -E -f geojsonseq -O -o - " + ShellQuoted(file) + " | grep -c Polygon");
    EXPECT_EQ(areas.out, "2\n") << areas.out;
    ids[b] = ObjectIds(file);
    EXPECT_NE(ids[b].find("w101 "), std::string::npos) << ids[b];
    EXPECT_NE(ids[b].find("w102 "), std::string::npos) << ids[b];
    EXPECT_NE(ids[b].find("r200 "), std::string::npos) << ids[b];
  }
  // Both boxes keep the same ways and relations (node ids are the run's own).
  const auto waysAndRelations = [](const std::string& text) {
    std::string kept;
    std::istringstream words(text);
    for (std::string w; words >> w;)
      if (w[0] != 'n') kept += w + " ";
    return kept;
  };
  EXPECT_EQ(waysAndRelations(ids[0]), waysAndRelations(ids[1]));

  // A box inside the store's tile that holds no data: nothing to extract.
  const ToolRun empty =
      RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(folder / "root") + " --store " +
                     ShellQuoted(store) + " --bbox 7.1,43.1,7.11,43.11 " + ShellQuoted(folder / "empty"));
  EXPECT_EQ(empty.exitCode, 4) << empty.out;
  EXPECT_FALSE(fs::exists(folder / "empty.osm.pbf"));
  fs::remove_all(folder);
}

// A forest ring of at most the format's 2000 references comes back as the
// one closed way it is; a longer one as a multipolygon of its pieces, which
// leave their tags to it: both are areas, no piece a forest line.
TEST(TavjoinCraftedZones, LongForestRingsComeBackAsAreas) {
  if (!tavra::test::RequireOsmiumOrSkip()) return;
  const fs::path folder = tavra::testing::FreshTestFolder("tavjoin-forests-" + std::to_string(::getpid()));
  const std::size_t refs[2] = {1950, 2001};
  const fs::path store = ForestRingsStore(folder, refs);
  ASSERT_TRUE(fs::exists(store));
  const fs::path out = folder / "extract";
  const ToolRun run =
      RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(folder / "root") + " --store " +
                     ShellQuoted(store) + " --bbox 7.0,43.0,7.2,43.1 " + ShellQuoted(out));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const fs::path file = out.string() + ".osm.pbf";
  EXPECT_EQ(tavra::test::OsmiumCheckRefs(file).exitCode, 0);
  const ToolRun info = RunToolCommand("osmium fileinfo -e -j " + ShellQuoted(file));
  EXPECT_NE(info.out.find("\"objects_ordered\": true"), std::string::npos) << info.out;
  const ToolRun features = RunToolCommand("osmium export -E -f geojsonseq -O -o - " + ShellQuoted(file) +
                                          " | grep forest | grep -o '\"type\":\"[A-Za-z]*\"' | sort | uniq -c");
  EXPECT_EQ(features.exitCode, 0) << features.out;
  // The closed way 1 is a line to osmium as well; no piece is.
  EXPECT_NE(features.out.find("1 \"type\":\"LineString\""), std::string::npos) << features.out;
  EXPECT_NE(features.out.find("2 \"type\":\"MultiPolygon\""), std::string::npos) << features.out;
  // Way 1 whole, with its tags and every reference.
  const ToolRun one = RunToolCommand("osmium cat -f opl " + ShellQuoted(file) +
                                     " | grep '^w1 ' | grep -o 'N.*' | tr ',' '\\n' | wc -l");
  EXPECT_EQ(one.out, "1950\n") << one.out;
  EXPECT_NE(ObjectIds(file).find("r"), std::string::npos);
  // The source comparison takes the made multipolygon and its untagged pieces for what they are.
  const ToolRun compare =
      RunToolCommand(ShellQuoted(kCompare) + " --source " + ShellQuoted(folder / "forests.osm.pbf") + " --output " +
                     ShellQuoted(file) + " --bbox 7.0,43.0,7.2,43.1");
  EXPECT_EQ(compare.exitCode, 0) << compare.out;
  fs::remove_all(folder);
}

// Real ways whose ids the store gives its own ways come back from a store of
// one tile and from one of many: the lake's outer way 999999999 as the member
// of its relation, closed along the zone's edge into one area, the road
// 999999997 cut at the edge with its tags; the file checks clean against the
// source.
TEST(TavjoinCraftedZones, RealWaysWithTheStoresOwnIdsComeBack) {
  if (!tavra::test::RequireOsmiumOrSkip()) return;
  const fs::path folder = tavra::testing::FreshTestFolder("tavjoin-reserved-" + std::to_string(::getpid()));
  const fs::path input = ReservedIdsInput(folder);
  const std::string box = "7.005,42.99,7.025,43.02";
  for (const char* tileSize : {"", "--tile-size 1 "}) {
    SCOPED_TRACE(tileSize);
    const fs::path base = folder / (std::string("store") + (*tileSize != 0 ? "-tiled" : ""));
    const ToolRun split = RunToolCommand(ShellQuoted(kPrg / "tavsplit-batch") + " " + tileSize + ShellQuoted(input) +
                                         " " + ShellQuoted(base) + " " + ShellQuoted(folder / "w"));
    ASSERT_EQ(split.exitCode, 0) << split.out;
    const fs::path store = base.string() + ".osmtile.pbf";
    if (*tileSize != 0) {
      EXPECT_GT(tavra::pbf::TPackedStoreFile(store).Index().Count(), 1U);
    }
    const fs::path out = base.string() + "-extract";
    const ToolRun run = RunToolCommand(ShellQuoted(kPrg / "tavjoin-batch") + " --root " + ShellQuoted(folder / "root") +
                                       " --store " + ShellQuoted(store) + " --bbox " + box + " " + ShellQuoted(out));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const fs::path file = out.string() + ".osm.pbf";
    EXPECT_EQ(tavra::test::OsmiumCheckRefs(file).exitCode, 0);
    const std::string ids = ObjectIds(file);
    EXPECT_NE(ids.find("w999999997 "), std::string::npos) << ids;
    EXPECT_NE(ids.find("w999999999 "), std::string::npos) << ids;
    // With the stretch of the zone's edge that closes it (a made way).
    EXPECT_EQ(WayMembersOf(file, 200).count(999999999), 1U) << ids;
    const ToolRun areas = RunToolCommand("osmium export -E -f geojsonseq -O -o - " + ShellQuoted(file) +
                                         " | grep water | grep -c Polygon");
    EXPECT_EQ(areas.out, "1\n") << areas.out;
    const ToolRun compare = RunToolCommand(ShellQuoted(kCompare) + " --source " + ShellQuoted(input) + " --output " +
                                           ShellQuoted(file) + " --bbox " + box);
    EXPECT_EQ(compare.exitCode, 0) << compare.out;
  }
  fs::remove_all(folder);
}
