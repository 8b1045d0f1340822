/*
 * Pins the contents of the built-in feature catalogue, so that an edit to a row shows up wherever
 * its number, rule or position is relied on. The tests look at the catalogue in two forms, the raw
 * tab-separated rows and the table parsed from them, where index i means the same row in both.
 * Table() parses once and the tests share the result read-only; RowByNum finds a row in it by its
 * Num. The parser is also tested alone on hand-written rows, and the area predicate against a
 * fixed set of numbers.
 */
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <set>
#include <sstream>
#include <string>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {
namespace {

// Adds a newline after the last row too, so the files compared with it must end in exactly one
// newline and have no carriage returns.
std::string JoinedRows() {
  std::string text;
  for (const std::string_view row : BuiltInCatalogueRows()) {
    text += row;
    text += '\n';
  }
  return text;
}

// Binary mode keeps line endings as they are in the file. A file that can't be opened yields an
// empty string, which then shows up as a failed comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The table is built on the first call and kept until the program ends, so references to its rows
// stay valid. It is const because the tests share it and must not depend on their order.
const TabTFeatureBase1& Table() {
  static const TabTFeatureBase1 table = [] {
    TabTFeatureBase1 t;
    BuildFeatureBase1(t);
    return t;
  }();
  return table;
}

// Throws for an unknown number, so a renumbered row fails the test with that number in the message
// instead of dereferencing the end iterator.
const TFeatureBase1& RowByNum(std::int32_t num) {
  const auto& t = Table();
  const auto it = std::find_if(t.begin(), t.end(), [num](const TFeatureBase1& r) { return r.Num == num; });
  if (it == t.end()) throw std::runtime_error("no row " + std::to_string(num));
  return *it;
}

// Compares byte for byte with two copies, one in the source tree and one in the build root. A
// change to the catalogue has to reach the compiled rows and both files together.
TEST(FeatureCatalogue, CompiledRowsAreTheRulesFileOfTheSourceAndOfTheProgramRoot) {
  const std::string compiled = JoinedRows();
  EXPECT_EQ(compiled, ReadFile(std::filesystem::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt"));
  EXPECT_EQ(compiled, ReadFile(std::filesystem::path(::tavra::test::BuildRootDir()) / "NewTreeViewZoomFinal.txt"));
}

TEST(FeatureCatalogue, TableShape) {
  const auto& t = Table();
  // Stops the test on a wrong size, because the loop uses the same index for the table and for the
  // raw rows.
  ASSERT_EQ(t.size(), kBuiltInCatalogueRowCount);
  int groups = 0, multi = 0, wildcards = 0, areayes = 0;
  std::set<std::int32_t> nums;
  // The minimums start at the largest 16-bit value and the maximums at 0, so the first real number
  // replaces both.
  std::uint16_t minN = 65535, maxN = 0, minL = 65535, maxL = 0, minA = 65535, maxA = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const TFeatureBase1& r = t[i];
    SCOPED_TRACE("row " + std::to_string(r.Num));
    // Eleven tabs make twelve fields; a row must keep its tabs even where the trailing fields are
    // empty.
    EXPECT_EQ(std::count(BuiltInCatalogueRows()[i].begin(), BuiltInCatalogueRows()[i].end(), '\t'), 11);
    if (i > 0) {
      EXPECT_GT(r.Num, t[i - 1].Num);
      // A level may fall by any amount but rise by only one. Code that builds a tree from the rows
      // depends on this to find a parent for each row.
      EXPECT_LE(r.level, t[i - 1].level + 1);
    }
    EXPECT_TRUE(nums.insert(r.Num).second);
    EXPECT_LE(r.level, 5);
    // The first row is the single root; a second row of level 0 would start another tree.
    EXPECT_EQ(r.level == 0, i == 0);
    ASSERT_FALSE(r.NoeudText.empty());
    EXPECT_TRUE(r.NoeudText[0] >= '0' && r.NoeudText[0] <= '2');
    // A row without tags is a group heading. It carries no key and no numbers, so the checks on
    // real features below are skipped for it.
    if (r.KV.empty()) {
      ++groups;
      EXPECT_TRUE(r.CheckList.empty());
      // The AND of 16-bit values is 65535 only when each of them has all bits set, so this one
      // comparison checks six fields for the "none" value.
      EXPECT_EQ(r.N & r.L & r.A & r.ZoomN & r.ZoomL & r.ZoomA, 65535);
      continue;
    }
    EXPECT_FALSE(r.CheckList.empty());
    // A space in the tag field separates conditions that belong to one rule, as in
    // "[admin_level]=2 [maritime]=yes".
    if (r.KV.find(' ') != std::string::npos) ++multi;
    // A wildcard rule ends in "!=" with no value, and its key must say so too: "[access]!=" goes
    // with "access_wildcard".
    const bool wildcard = r.KV.ends_with("!=");
    wildcards += wildcard;
    EXPECT_EQ(wildcard, r.CheckList.ends_with("_wildcard"));
    areayes += r.Area == "areayes";
    EXPECT_TRUE(r.Area.empty() || r.Area == "areayes");
    EXPECT_TRUE(r.N != 65535 || r.L != 65535 || r.A != 65535);
    // A kind has a first zoom exactly when it has a number, and first zooms lie in 3..15.
    for (const auto& [number, zoom] : {std::pair{r.N, r.ZoomN}, {r.L, r.ZoomL}, {r.A, r.ZoomA}}) {
      // 65535 means "none" in both columns, so a number without a zoom fails here just as a zoom
      // without a number does.
      EXPECT_EQ(number == 65535, zoom == 65535);
      if (zoom != 65535) {
        EXPECT_TRUE(zoom >= 3 && zoom <= 15);
      }
    }
    // Rows without a number are left out, since their 65535 would otherwise become the maximum.
    if (r.N != 65535) minN = std::min(minN, r.N), maxN = std::max(maxN, r.N);
    if (r.L != 65535) minL = std::min(minL, r.L), maxL = std::max(maxL, r.L);
    if (r.A != 65535) minA = std::min(minA, r.A), maxA = std::max(maxA, r.A);
  }
  EXPECT_EQ(t.front().Num, 0);
  EXPECT_EQ(t.back().Num, 8260);
  // These totals and ranges describe the table as a whole. Adding or removing a row means updating
  // the ones it touches.
  EXPECT_EQ(groups, 71);
  EXPECT_EQ(multi, 51);
  EXPECT_EQ(wildcards, 20);
  EXPECT_EQ(areayes, 42);
  EXPECT_EQ(minN, 0);
  EXPECT_EQ(maxN, 557);
  EXPECT_EQ(minL, 2);
  EXPECT_EQ(maxL, 188);
  EXPECT_EQ(minA, 1);
  EXPECT_EQ(maxA, 584);
}

// Occurrence digits count earlier rows of the same display name.
TEST(FeatureCatalogue, OccurrenceDigitsCountRepeatedNames) {
  std::map<std::string, int> seen;
  for (const TFeatureBase1& r : Table()) {
    const std::string name = r.NoeudText.substr(1);
    // The increment returns the count before this row, and a new name starts at 0. The three rows
    // named Water, 1260, 1270 and 1440, therefore carry the digits 0, 1 and 2.
    EXPECT_EQ(r.NoeudText[0] - '0', seen[name]++) << r.Num;
  }
}

// Feature numbers are unique per kind, but for the node number 264 shared by
// the information board and the guidepost.
TEST(FeatureCatalogue, FeatureNumbersAreUniquePerKind) {
  // Three separate maps, because the same number may be used once in each kind: 158 is a node, a
  // line and an area of different features.
  std::map<std::uint16_t, std::vector<std::int32_t>> byN, byL, byA;
  for (const TFeatureBase1& r : Table()) {
    if (r.N != 65535) byN[r.N].push_back(r.Num);
    if (r.L != 65535) byL[r.L].push_back(r.Num);
    if (r.A != 65535) byA[r.A].push_back(r.Num);
  }
  for (const auto& [n, rows] : byN) EXPECT_EQ(rows.size(), n == 264 ? 2u : 1u) << "N " << n;
  // The rows are listed in table order, so the smaller Num comes first.
  EXPECT_EQ(byN[264], (std::vector<std::int32_t>{2730, 2740}));
  for (const auto& [n, rows] : byL) EXPECT_EQ(rows.size(), 1u) << "L " << n;
  for (const auto& [n, rows] : byA) EXPECT_EQ(rows.size(), 1u) << "A " << n;
  // 33 and 40 are the builder's wood and forest numbers before their type is known.
  EXPECT_FALSE(byA.contains(33));
  EXPECT_FALSE(byA.contains(40));
}

TEST(FeatureCatalogue, RowsGivenInFull) {
  const char* const rows[] = {
      "0\t0\t0Features\t\t\t\t\t\t\t\t\t",
      "10\t1\t0Highways\t\t\t\t\t\t\t\t\t",
      "20\t2\t0Streets\t\t\t\t\t\t\t\t\t",
      "30\t3\t0Motorway\t[highway]=motorway\thighway_motorway\t65535\t80\t77\tareayes\t65535\t3\t12",
      "40\t3\t0Motorway Link\t[highway]=motorway_link\thighway_motorway_link\t65535\t75\t65535\t\t65535\t10\t65535",
      "150\t3\t0Bicycle Road\t[bicycle_road]=yes "
      "[bicycle]=designated\tbicycle_road\t65535\t118\t123\tareayes\t65535\t12\t12",
      "470\t3\t0Road Restrictions\t[access]!=\taccess_wildcard\t179\t128\t148\t\t15\t15\t15",
      "510\t3\t0Track\t\t\t\t\t\t\t\t\t",
      "520\t4\t0Grade1\t[tracktype]=grade1\ttrack_grade1\t65535\t57\t150\tareayes\t65535\t12\t15",
      "570\t4\t1Track\t[highway]=track\thighway_track\t65535\t52\t65\tareayes\t65535\t12\t12",
      "620\t3\t0Segregated Foot- and Cycleway\t[highway]=path [bicycle]=designated [foot]=designated "
      "[segregated]=yes\tpath_bicycle_segregated\t65535\t131\t158\tareayes\t65535\t12\t12",
      "1260\t1\t0Water\t\t\t\t\t\t\t\t\t",
      "1270\t2\t1Water\t\t\t\t\t\t\t\t\t",
      "1440\t3\t2Water\t[natural]=water\tnatural_water\t65535\t65535\t25\t\t65535\t65535\t3",
      "1450\t3\t0Coastline\t[natural]=coastline\tnatural_coastline\t65535\t106\t65535\t\t65535\t3\t65535",
      "7120\t4\t0Admin_level 2\t[admin_level]=2\tadmin_level_2\t65535\t105\t65535\t\t65535\t3\t65535",
      "7130\t4\t0Admin_level 2 Maritime\t[admin_level]=2 [maritime]=yes\tadmin_level_2 "
      "maritime\t65535\t104\t65535\t\t65535\t3\t65535",
      "7590\t3\t0Global Forest\t[natural]=Global_Forest\tnatural_global_forest\t65535\t65535\t23\t\t65535\t65535\t3",
      "7870\t3\t0Meadow\t[landuse]=meadow\tlanduse_meadow\t65535\t65535\t573\t\t65535\t65535\t4",
      "8160\t1\t0Other Wildcard\t\t\t\t\t\t\t\t\t",
      "8170\t2\t0Other Amenity\t[amenity]!=\tamenity_wildcard\t49\t65535\t65535\t\t15\t65535\t65535",
  };
  const auto all = BuiltInCatalogueRows();
  for (const char* row : rows) {
    EXPECT_NE(std::find(all.begin(), all.end(), std::string_view(row)), all.end()) << row;
  }
}

TEST(FeatureCatalogue, ParsesGroupAndWildcardRows) {
  const TFeatureBase1& root = Table().front();
  EXPECT_EQ(root.Num, 0);
  EXPECT_EQ(root.level, 0);
  EXPECT_EQ(root.NoeudText, "0Features");
  for (const std::uint16_t v : {root.N, root.L, root.A, root.ZoomN, root.ZoomL, root.ZoomA}) EXPECT_EQ(v, 65535);

  const TFeatureBase1& access = RowByNum(470);
  EXPECT_EQ(access.KV, "[access]!=");
  // The three numbers differ, so a parser that mixed up the node, line and area columns would be
  // caught here.
  EXPECT_EQ(access.N, 179);
  EXPECT_EQ(access.L, 128);
  EXPECT_EQ(access.A, 148);
  EXPECT_EQ(access.ZoomN, 15);
  EXPECT_EQ(access.ZoomL, 15);
  EXPECT_EQ(access.ZoomA, 15);
}

TEST(FeatureCatalogue, ShortRowsAndBadNumbers) {
  // Without field 5 the numbers stay 65535; with 9 fields the zooms do.
  const TFeatureBase1 shortRow = ParseFeatureBase1Row("5\t2\t0Name\t[a]=b\ta_b", 1);
  EXPECT_EQ(shortRow.KV, "[a]=b");
  EXPECT_EQ(shortRow.N, 65535);
  // The last field given is the area flag, and the numbers 1, 2 and 3 differ so that each can be
  // traced to its column.
  const TFeatureBase1 nineFields = ParseFeatureBase1Row("5\t2\t0Name\t[a]=b\ta_b\t1\t2\t3\tareayes", 1);
  EXPECT_EQ(nineFields.A, 3);
  EXPECT_EQ(nineFields.Area, "areayes");
  EXPECT_EQ(nineFields.ZoomA, 65535);
  // A number that does not fit 16 bits is refused, not cut ("-1" is not "no feature").
  EXPECT_THROW(ParseFeatureBase1Row("5\t2\t0Name\t[a]=b\ta_b\t65536\t2\t3", 1), ETavraException);
  // Cut to 16 bits, -1 would become 65535 and pass for a row without a feature.
  EXPECT_THROW(ParseFeatureBase1Row("5\t2\t0Name\t[a]=b\ta_b\t-1\t2\t3", 1), ETavraException);
  EXPECT_THROW(ParseFeatureBase1Row("x\t2\t0Name", 1), ETavraException);
  EXPECT_THROW(ParseFeatureBase1Row("5\t2\t0Name\t[a]=b\ta_b\t1\tL\t3", 1), ETavraException);
  // Two fields are too few, since the name is missing; a row of five fields was accepted above.
  EXPECT_THROW(ParseFeatureBase1Row("5\t2", 1), ETavraException);
  // Caught by hand because the text of the message matters here, not only the type. The line is
  // the 412 passed in, and columns are counted from 1, which makes L the seventh.
  try {
    ParseFeatureBase1Row("5\t2\t0Name\t[a]=b\ta_b\t1\t70000\t3", 412);
    // Reached only if the parser accepts the value; without it the test would pass when nothing is
    // thrown.
    ADD_FAILURE() << "70000 accepted";
  } catch (const ETavraException& e) {
    EXPECT_NE(e.Detail().find("line 412: column 7 (L) value 70000 is out of range"), std::string::npos) << e.Detail();
  }
}

TEST(FeatureCatalogue, BuiltInAreaFeatures) {
  const std::set<std::uint32_t> expected = {2,  6,  22, 23, 25, 28,  29,  30,  32,  34,  35,  36,  37,  38,
                                            39, 43, 44, 58, 61, 115, 116, 117, 118, 119, 120, 121, 122, 573};
  // Tries each number below 1000, not only the members of the set, so a feature wrongly taken for
  // an area fails as well.
  for (std::uint32_t n = 0; n < 1000; ++n) EXPECT_EQ(IsBuiltInAreaFeature(n), expected.contains(n)) << n;
  // 573 + 256 is 829, whose low byte is 61, a member of the set. A predicate that cut its argument
  // to a byte would answer yes here.
  EXPECT_FALSE(IsBuiltInAreaFeature(573 + 256));
  EXPECT_FALSE(IsBuiltInAreaFeature(65535));
}

// Every feature number that the drawing, labelling, selection, extraction and
// builder code names, with the feature it must denote.
struct NamedNumber {
  char kind;  // 'N', 'L' or 'A'
  std::uint16_t number;
  const char* kv;
  // Used only in the failure message, to tell the reader which behaviour depends on the number.
  const char* use;
};

const NamedNumber kNamedNumbers[] = {
    {'L', 8, "[waterway]=river", "member relations of rivers"},
    {'L', 14, "[natural]=cliff", "lettering lines"},
    {'L', 15, "[natural]=ridge", "lettering lines"},
    {'L', 29, "[service]=yard", "rail service yard replaces rail"},
    {'L', 30, "[railway]=rail", "rail relations, one hit per rail"},
    {'L', 52, "[highway]=track", "track"},
    {'L', 57, "[tracktype]=grade1", "grade 1 track"},
    {'L', 66, "[highway]=service", "lowest highway class, densified"},
    {'L', 67, "[highway]=living_street", "highway class"},
    {'L', 68, "[highway]=pedestrian", "highway class"},
    {'L', 69, "[highway]=residential", "densified at zoom 15"},
    {'L', 70, "[highway]=unclassified", "densified at zoom 15"},
    {'L', 71, "[highway]=tertiary_link", "highway class"},
    {'L', 72, "[highway]=secondary_link", "lowest major road drawn above land shading"},
    {'L', 73, "[highway]=primary_link", "major road"},
    {'L', 74, "[highway]=trunk_link", "major road"},
    {'L', 75, "[highway]=motorway_link", "motorway link"},
    {'L', 76, "[highway]=tertiary", "tertiary"},
    {'L', 77, "[highway]=secondary", "secondary"},
    {'L', 78, "[highway]=primary", "primary"},
    {'L', 79, "[highway]=trunk", "trunk"},
    {'L', 80, "[highway]=motorway", "top highway class"},
    {'L', 83, "[route]=ferry", "ferry route: densified, wide hit search"},
    {'L', 95, "[admin_level]!=", "lowest administrative level line"},
    {'L', 100, "[admin_level]=6", "administrative level 6"},
    {'L', 103, "[admin_level]=3", "administrative level 3"},
    {'L', 104, "[admin_level]=2 [maritime]=yes", "maritime national border"},
    {'L', 105, "[admin_level]=2", "national border, coast mask width"},
    {'L', 106, "[natural]=coastline", "coast line"},
    {'L', 107, "[boundary]!=", "other boundaries, dropped beside an admin level"},
    {'L', 108, "[highway]!=", "other way, the default line"},
    {'L', 118, "[bicycle_road]=yes [bicycle]=designated", "bicycle road"},
    {'L', 128, "[access]!=", "road restrictions"},
    {'L', 131, "[highway]=path [bicycle]=designated [foot]=designated [segregated]=yes", "segregated path"},
    {'L', 158, "[railway]=abandoned", "abandoned rail not drawn in rail relations"},
    {'L', 160, "[service]=spur", "rail service spur replaces rail"},
    {'L', 163, "[aerialway]=drag_lift", "other aerialway ways drawn as drag lifts"},
    {'L', 188, "[boundary]=political", "political boundary"},
    {'A', 2, "[landuse]=residential", "land cover"},
    {'A', 6, "[landuse]=farmland", "land cover"},
    {'A', 22, "[natural]=glacier", "land cover"},
    {'A', 23, "[natural]=Global_Forest", "global forest relations"},
    {'A', 24, "[natural]=bay", "water=bay or gulf turns water into bay"},
    {'A', 25, "[natural]=water", "water"},
    {'A', 28, "[natural]=scrub", "land cover"},
    {'A', 29, "[natural]=grassland", "land cover"},
    {'A', 30, "[natural]=heath", "land cover"},
    {'A', 32, "[natural]=desert", "land cover"},
    {'A', 34, "[natural]=bare_rock", "land cover"},
    {'A', 35, "[natural]=fell", "land cover"},
    {'A', 36, "[natural]=scree", "land cover"},
    {'A', 37, "[landuse]=reservoir", "water"},
    {'A', 38, "[landuse]=basin", "water"},
    {'A', 39, "[landuse]=grass", "land cover"},
    {'A', 43, "[landuse]=orchard", "land cover"},
    {'A', 44, "[landuse]=vineyard", "land cover"},
    {'A', 58, "[waterway]=riverbank", "water, same as 25 for multipolygons"},
    {'A', 61, "[waterway]=dock", "water"},
    {'A', 65, "[highway]=track", "track area"},
    {'A', 77, "[highway]=motorway", "motorway area"},
    {'A', 91, "[building:part]!=", "building part, no area label"},
    {'A', 92, "[building]!=", "building, no area label"},
    {'A', 99, "[boundary]=national_park", "nature outline"},
    {'A', 101, "[leisure]=nature_reserve", "nature outline"},
    {'A', 115, "[landuse]=forest [leaf_type]=mixed", "forest type"},
    {'A', 116, "[landuse]=forest [leaf_type]=broadleaved", "forest type"},
    {'A', 117, "[landuse]=forest [leaf_type]=needleleaved", "forest type"},
    {'A', 118, "[landuse]=forest", "forest without type"},
    {'A', 119, "[natural]=wood [leaf_type]=mixed", "wood type"},
    {'A', 120, "[natural]=wood [leaf_type]=broadleaved", "wood type"},
    {'A', 121, "[natural]=wood [leaf_type]=needleleaved", "wood type"},
    {'A', 122, "[natural]=wood", "wood without type"},
    {'A', 123, "[bicycle_road]=yes [bicycle]=designated", "bicycle road area"},
    {'A', 148, "[access]!=", "road restrictions area"},
    {'A', 150, "[tracktype]=grade1", "grade 1 track area"},
    {'A', 158, "[highway]=path [bicycle]=designated [foot]=designated [segregated]=yes", "segregated path area"},
    {'A', 547, "[boundary]=protected_area", "nature outline"},
    {'A', 548, "[boundary]=maritime", "maritime boundary relation area"},
    {'A', 573, "[landuse]=meadow", "land cover"},
    {'N', 49, "[amenity]!=", "other amenity"},
    {'N', 92, "[natural]=peak", "peak label with elevation"},
    {'N', 136, "[place]=locality", "place"},
    {'N', 138, "[place]=hamlet", "place"},
    {'N', 140, "[place]=village", "place, population 200 by default"},
    {'N', 142, "[place]=neighbourhood", "place"},
    {'N', 144, "[place]=suburb", "place"},
    {'N', 146, "[place]=town", "place, population 10,000 by default"},
    {'N', 149, "[place]=city", "place, population 50,000 by default"},
    {'N', 152, "[place]=city [capital]=yes", "capital"},
    {'N', 155, "[place]=state", "place"},
    {'N', 158, "[place]=country", "country place"},
    {'N', 160, "[place]=island", "place"},
    {'N', 179, "[access]!=", "road restrictions"},
};

TEST(FeatureCatalogue, NamedFeatureNumbersDenoteTheirFeatures) {
  for (const NamedNumber& named : kNamedNumbers) {
    SCOPED_TRACE(std::string(1, named.kind) + " " + std::to_string(named.number) + " (" + named.use + ")");
    std::vector<const TFeatureBase1*> rows;
    for (const TFeatureBase1& r : Table()) {
      // Picks the column that belongs to the entry's kind; a row without that kind holds 65535
      // there and does not match.
      const std::uint16_t n = named.kind == 'N' ? r.N : named.kind == 'L' ? r.L : r.A;
      if (n == named.number) rows.push_back(&r);
    }
    // Exactly one row must hold the number. The assertion also protects the access to rows[0],
    // which would be out of bounds if the number had vanished.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->KV, named.kv);
  }
  // Admin levels 3 to 10 run down from 103 to 96.
  for (int level = 3; level <= 10; ++level) {
    EXPECT_EQ(RowByNum(7140 + 10 * (level - 3)).L, 106 - level);
    EXPECT_EQ(RowByNum(7140 + 10 * (level - 3)).KV, "[admin_level]=" + std::to_string(level));
  }
}

// Rows of the catalogue that the select-all blend pass and the selected-features
// tree name by their position.
TEST(FeatureCatalogue, RowPositionsNamedByTheBlendPassAndTheSelectionTree) {
  // Positions are zero-based indexes into the table, not Num values: position 691 is the row with
  // Num 7120. Inserting or removing a row shifts the positions after it, even when no number
  // changes.
  const auto& t = Table();
  const std::pair<std::size_t, const char*> positions[] = {
      {121, "[natural]=water"},
      {127, "[natural]=bay"},
      {691, "[admin_level]=2"},
      {692, "[admin_level]=2 [maritime]=yes"},
      {693, "[admin_level]=3"},
      {694, "[admin_level]=4"},
      {695, "[admin_level]=5"},
      {696, "[admin_level]=6"},
      {697, "[admin_level]=7"},
      {698, "[admin_level]=8"},
      {699, "[admin_level]=9"},
      {700, "[admin_level]=10"},
      {701, "[admin_level]!="},
      {702, "[boundary]=political"},
      {704, "[boundary]=national_park"},
      {705, "[boundary]=protected_area"},
      {706, "[boundary]=maritime"},
      {707, "[boundary]!="},
      {709, "[place]=sea"},
      {730, "[natural]=glacier"},
      {740, "[natural]=desert"},
  };
  for (const auto& [position, kv] : positions) EXPECT_EQ(t[position].KV, kv) << "row position " << position;
}

// Tag rules and area flags corrected in the table; the numbers stay.
TEST(FeatureCatalogue, CorrectedRows) {
  // Holds the expected tags, area flag and three feature numbers of one row; 65535 again stands
  // for a kind the row does not have.
  struct Corrected {
    std::int32_t num;
    const char* kv;
    const char* area;
    std::uint16_t n, l, a;
  };
  const Corrected rows[] = {
      {1400, "[usage]=penstock", "", 65535, 55, 65535},  // not Pipeline's rule again
      {2420, "[airmark]=beacon", "", 108, 65535, 65535},
      {6630, "[government]=administrative", "", 476, 65535, 402},
      {1060, "[barrier]=hedge", "", 65535, 34, 48},            // a closed hedge is a line
      {3890, "[leisure]=track", "", 65535, 112, 198},          // so is a closed running track
      {2310, "[highway]=platform", "areayes", 65535, 94, 84},  // a closed bus platform is an area
      {5340, "[power]=bay", "areayes", 65535, 127, 300},
  };
  // The row is looked up by Num, so these checks still hold if its position in the table shifts.
  for (const Corrected& c : rows) {
    const TFeatureBase1& r = RowByNum(c.num);
    SCOPED_TRACE(c.num);
    EXPECT_EQ(r.KV, c.kv);
    EXPECT_EQ(r.Area, c.area);
    EXPECT_EQ(r.N, c.n);
    EXPECT_EQ(r.L, c.l);
    EXPECT_EQ(r.A, c.a);
  }
  // Each rule of the table is held by one row only.
  std::map<std::string, std::int32_t> seen;
  for (const TFeatureBase1& r : Table()) {
    // Group rows share the empty tag field and would otherwise be reported as duplicates of one
    // another.
    if (r.KV.empty()) continue;
    // emplace leaves an existing entry alone, so on a duplicate seen still holds the earlier row
    // and the message names both. Two rows with identical tags would leave it unclear which
    // feature number an element gets.
    EXPECT_TRUE(seen.emplace(r.KV, r.Num).second) << r.KV << " in rows " << seen[r.KV] << " and " << r.Num;
  }
}

}  // namespace
}  // namespace tavra::viewer
