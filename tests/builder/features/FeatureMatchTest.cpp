/*
 * Checks the feature rules from table text to match results and count files. The matching tests
 * build a context with Fixture(), pass tag lists to the way, node or relation matcher, and compare
 * the feature numbers, flag bits and counters that come back. Matching also changes the context:
 * its counters feed CountFileRows, whose text ReadCountFile then reads, so a test of counts must
 * do its matching first. Many expected numbers are the node, line and area columns of the fixture
 * rows, so an edit to a row can change results expected much further down.
 */
#include "builder/features/FeatureMatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "builder/BuilderError.h"
#include "builder/features/E1UnitBuildFeatures.h"

namespace tavra::builder {
namespace {

// A small rules file: rows of each form the matchers handle.
constexpr std::string_view kFixtureRules =
    "0\t0\t0Features\t\t\t\t\t\t\t\t\t\n"
    "10\t1\t0Roads\t\t\t\t\t\t\t\t\t\n"
    "20\t2\t0Primary\t[highway]=primary\thighway_primary\t65535\t78\t11\tareayes\t65535\t7\t12\n"
    "30\t2\t0Residential\t[highway]=residential\thighway_residential\t65535\t69\t12\t\t65535\t12\t12\n"
    "40\t2\t0Path\t[highway]=path\thighway_path\t65535\t60\t65535\t\t65535\t13\t65535\n"
    "50\t2\t0Foot path\t[highway]=path [foot]=yes\tpath_foot\t65535\t61\t65535\t\t65535\t13\t65535\n"
    "60\t2\t0Road\t[highway]=road\thighway_road\t65535\t62\t65535\t\t65535\t13\t65535\n"
    "70\t2\t0Water\t[natural]=water\tnatural_water\t65535\t65535\t25\t\t65535\t65535\t3\n"
    "80\t2\t0Bay\t[natural]=bay\tnatural_bay\t65535\t65535\t24\t\t65535\t65535\t5\n"
    "90\t2\t0Wood\t[natural]=wood\tnatural_wood\t65535\t65535\t122\t\t65535\t65535\t6\n"
    "91\t2\t0Wood needles\t[natural]=wood "
    "[leaf_type]=needleleaved\twood_needleleaved\t65535\t65535\t121\t\t65535\t65535\t6\n"
    "100\t2\t0Admin 8\t[admin_level]=8\tadmin_level_8\t65535\t98\t65535\t\t65535\t10\t65535\n"
    "110\t2\t0Other boundary\t[boundary]!=\tboundary_wildcard\t65535\t107\t65535\t\t65535\t10\t65535\n"
    "120\t2\t0Town\t[place]=town\tplace_town\t146\t65535\t65535\t\t8\t65535\t65535\n"
    "130\t2\t0Shop\t[shop]!=\tshop_wildcard\t300\t65535\t301\t\t15\t65535\t15\n"
    "140\t2\t0Bakery\t[shop]=bakery\tshop_bakery\t310\t65535\t311\t\t15\t65535\t15\n"
    "150\t2\t0Empty node\t[amenity]=bench\tamenity_bench\t65535\t5\t65535\t\t65535\t15\t65535\n"
    "160\t2\t0Barrier\t[barrier]=fence\tbarrier_fence\t65535\t20\t65535\t\t65535\t14\t65535\n"
    "170\t2\t0Wall\t[barrier]=wall\tbarrier_wall\t65535\t21\t65535\t\t65535\t14\t65535\n"
    "180\t2\t0Hedge\t[barrier]=hedge\tbarrier_hedge\t65535\t22\t65535\t\t65535\t14\t65535\n"
    "190\t2\t0Kerb\t[barrier]=kerb\tbarrier_kerb\t65535\t23\t65535\t\t65535\t14\t65535\n"
    "200\t2\t0Ditch\t[barrier]=ditch\tbarrier_ditch\t65535\t24\t65535\t\t65535\t14\t65535\n"
    "210\t2\t0Chain\t[barrier]=chain\tbarrier_chain\t65535\t26\t65535\t\t65535\t14\t65535\n"
    "220\t2\t0Maritime\t[boundary]=maritime\tboundary_maritime\t65535\t65535\t548\t\t65535\t65535\t6\n"
    "230\t2\t0Admin 2\t[admin_level]=2\tadmin_level_2\t65535\t105\t65535\t\t65535\t3\t65535\n"
    "240\t2\t0Pier\t[man_made]=pier\tman_made_pier\t65535\t56\t59\tareayes\t65535\t13\t13\n"
    "250\t2\t0Grade1\t[tracktype]=grade1\ttrack_grade1\t65535\t57\t150\tareayes\t65535\t12\t15\n";

// Loading splits the table in two: rows with a [key]!= condition go to the wildcard list, the
// others and the headings to inclusion. Returned by value, so a test can change its counters
// without touching another test.
MatchContext Fixture() {
  MatchContext context;
  LoadFeatureRulesText(context.inclusion, context.wildcard, kFixtureRules, "fixture");
  // FindRulesByFirstKV answers with a start index and a count, which only works while rows with
  // the same first condition lie next to each other.
  SortRulesByKV(context.inclusion);
  return context;
}

// Builds an expected result: the given numbers from the first slot on, the "no feature" number in
// the rest. An empty list therefore equals kNoFeatures. The comparison is slot by slot, so the
// order of the values counts.
TabRulesWord Numbers(std::initializer_list<std::uint16_t> values) {
  TabRulesWord out = kNoFeatures;
  // The copy does not check bounds: a list may not hold more values than the word has slots.
  std::copy(values.begin(), values.end(), out.begin());
  return out;
}

TEST(FeatureRules, LoadSortAndFind) {
  const MatchContext c = Fixture();
  // Rows 110 and 130, the two with [key]!= as condition.
  EXPECT_EQ(c.wildcard.size(), 2u);
  // The wildcard list keeps the order of the table, boundary before shop; the index 1 expected for
  // shop below rests on that.
  EXPECT_EQ(c.wildcard[0].FirstKV, "[boundary]!=");
  // Headings sort first; a single condition just before the rows that go on from it.
  EXPECT_TRUE(c.inclusion[0].IsHeading());
  const auto path = FindRulesByFirstKV(c.inclusion, "[highway]=path");
  ASSERT_TRUE(path);
  // Rows 40 and 50: [highway]=path alone, and the same condition followed by [foot]=yes.
  EXPECT_EQ(path->count, 2u);
  EXPECT_EQ(c.inclusion[path->first].KV, "[highway]=path");
  // The condition must match whole; a prefix finds nothing.
  EXPECT_FALSE(FindRulesByFirstKV(c.inclusion, "[highway]=pat"));
  // Wildcards are looked up by the bare key, without brackets or operator, and the result is an
  // index into the wildcard list.
  EXPECT_EQ(FindWildcardRule(c.wildcard, "shop"), std::optional<std::size_t>(1));
  EXPECT_FALSE(FindWildcardRule(c.wildcard, "sho"));

  RuleList inc, wild;
  // The seventh column holds a letter where a number is needed. The row stops after its eighth
  // column, which is accepted, as the next test shows with rows of the same length.
  EXPECT_THROW(LoadFeatureRulesText(inc, wild, "1\t2\t0X\t[a]=b\tab\t1\tz\t3\n", "bad"), BuilderError);
  EXPECT_THROW(LoadFeatureRules(inc, wild, "/nonexistent/NewTreeViewZoomFinal.txt"), BuilderError);
}

TEST(FeatureRules, NumbersOutsideSixteenBitsAreRefusedNamingTheLine) {
  // "-1" once became 65535 ("no feature") and 70000 became 4464, silently.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"0\t0\t0Features\n\n2\t1\t0X\t[a]=b\tab\t-1\t2\t3\n",
       "feature table bad, line 3: column 6 (N) value -1 is out of range 0..65535"},
      {"1\t1\t0X\t[a]=b\tab\t1\t2\t3\n2\t1\t0Y\t[a]=c\tac\t1\t70000\t3\n",
       "feature table bad, line 2: column 7 (L) value 70000 is out of range 0..65535"},
  };
  for (const auto& c : cases) {
    RuleList inc, wild;
    try {
      LoadFeatureRulesText(inc, wild, c.text, "bad");
      // Not fatal, so the list is still checked below and the other table still runs.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const BuilderError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(inc.empty());
  }
}

TEST(FeatureRules, CompactAndRemove) {
  // Empty slots and repeats go, and the rest closes up in order of first appearance, unsorted:
  // 65535, 7, 3, 7, 65535, 3 becomes 7, 3.
  TabRulesWord n = Numbers({65535, 7, 3, 7, 65535, 3});
  CompactFeatures(n);
  EXPECT_EQ(n, Numbers({7, 3}));
  // 107 is the line of the fixture's boundary wildcard. Beside an admin level line such as 100
  // both copies of it are removed, and 100 moves up to the first slot.
  TabRulesWord lines = Numbers({107, 100, 107});
  DropOtherBoundaryBesideAdminLevel(lines);
  EXPECT_EQ(lines, Numbers({100}));
  // With no admin level line beside it, 107 stays, or the boundary would lose its only line.
  TabRulesWord alone = Numbers({107});
  DropOtherBoundaryBesideAdminLevel(alone);
  EXPECT_EQ(alone, Numbers({107}));
}

// One way and its expected result. The tags are a list, not a map, because their order can change
// the result and a key may occur twice; special is the sum of the expected flag bits.
struct WayCase {
  const char* name;
  TagList tags;
  bool closed;
  TabRulesWord areas;
  TabRulesWord lines;
  std::uint32_t special;
};

TEST(FeatureMatch, Ways) {
  const WayCase cases[] = {
      {"closed way, areayes row", {{"man_made", "pier"}}, true, Numbers({59}), Numbers({}), 0},
      // A closed road stays a road: the areayes of highway rows needs area=yes, and a roundabout is never an area.
      {"closed road, areayes highway row", {{"highway", "primary"}}, true, Numbers({}), Numbers({78}), 0},
      {"closed track grade, areayes highway row",
       {{"highway", "residential"}, {"tracktype", "grade1"}},
       true,
       Numbers({}),
       Numbers({69, 57}),
       0},
      {"closed road with area=yes", {{"highway", "primary"}, {"area", "yes"}}, true, Numbers({11}), Numbers({}), 0},
      {"closed roundabout", {{"highway", "primary"}, {"junction", "roundabout"}}, true, Numbers({}), Numbers({78}), 0},
      {"closed roundabout with area=yes",
       {{"area", "yes"}, {"junction", "roundabout"}, {"highway", "primary"}},
       true,
       Numbers({}),
       Numbers({78}),
       0},
      {"open way takes the line", {{"highway", "primary"}}, false, Numbers({}), Numbers({78}), 0},
      {"closed way, row without areayes", {{"highway", "residential"}}, true, Numbers({}), Numbers({69}), 0},
      {"area=yes lets the area apply",
       {{"area", "yes"}, {"highway", "residential"}},
       true,
       Numbers({12}),
       Numbers({}),
       0},
      {"area-only row on a closed way", {{"natural", "water"}}, true, Numbers({25}), Numbers({}), 0},
      {"area-only row on an open way", {{"natural", "water"}}, false, Numbers({}), Numbers({108}), 0},
      {"building=no is nothing", {{"building", "no"}}, true, Numbers({}), Numbers({108}), 0},
      {"wood with a type value",
       {{"leaf_type", "needleleaved"}, {"natural", "wood"}},
       true,
       Numbers({121}),
       Numbers({}),
       0},
      {"wood without type", {{"natural", "wood"}}, true, Numbers({122}), Numbers({}), 0},
      {"forest and wood give a wood type",
       {{"landuse", "forest"}, {"natural", "wood"}},
       true,
       Numbers({122}),
       Numbers({}),
       0},
      {"construction=primary",
       {{"construction", "primary"}, {"highway", "construction"}},
       false,
       Numbers({}),
       Numbers({78}),
       64},
      {"highway=construction first also gives road",
       {{"highway", "construction"}, {"construction", "primary"}},
       false,
       Numbers({}),
       Numbers({62, 78}),
       64},
      {"bridge=no is used up", {{"bridge", "no"}}, false, Numbers({}), Numbers({108}), 2},
      {"water=bay turns water into bay", {{"natural", "water"}, {"water", "bay"}}, true, Numbers({24}), Numbers({}), 0},
      {"seven line rows keep six",
       {{"barrier", "fence"},
        {"barrier", "wall"},
        {"barrier", "hedge"},
        {"barrier", "kerb"},
        {"barrier", "ditch"},
        {"barrier", "chain"},
        {"highway", "path"}},
       false,
       Numbers({}),
       Numbers({20, 21, 22, 23, 24, 26}),
       0},
      {"same line number twice kept once",
       {{"highway", "path"}, {"highway", "path"}},
       false,
       Numbers({}),
       Numbers({60}),
       0},
      {"name, ref, oneway, tunnel, access bits",
       {{"name:fr", "x"}, {"ref", "A1"}, {"oneway", "yes"}, {"tunnel", "yes"}, {"access", "no"}},
       false,
       Numbers({}),
       Numbers({108}),
       16 | 32 | 8 | 4 | 128},
      {"whole conditions: foot=yes_x is not foot=yes",
       {{"foot", "yes_x"}, {"highway", "path"}},
       false,
       Numbers({}),
       Numbers({60}),
       0},
      {"multi-condition row with its conditions",
       {{"foot", "yes"}, {"highway", "path"}},
       false,
       Numbers({}),
       Numbers({61}),
       0},
      {"wildcard row", {{"boundary", "anything"}}, false, Numbers({}), Numbers({107}), 0},
  };
  for (const WayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each way, as matching adds to its counters.
    MatchContext context = Fixture();
    const WayMatch m = MatchWayRules(context, c.tags, c.closed);
    EXPECT_EQ(m.IdxArea, c.areas);
    EXPECT_EQ(m.IdxLine, c.lines);
    EXPECT_EQ(m.SpecialFeatures, c.special);
  }
}

TEST(FeatureMatch, WayCountersAndStatistics) {
  MatchContext context = Fixture();
  MatchWayRules(context, {{"name", "a"}, {"name:de", "b"}, {"highway", "primary"}}, false);
  MatchWayRules(context, {{"leaf_type", "needleleaved"}, {"natural", "wood"}}, true);
  // name and name:de each count, so one way adds two here; the second way has no name tag.
  EXPECT_EQ(context.statistics.counts[3], 2u);  // name tags
  // Returns a copy of the row, so call it after the matching. The search result is not checked, so
  // the number must exist in inclusion; rows 110 and 130 are in the wildcard list and would not be
  // found.
  const auto find = [&](std::int32_t num) {
    return *std::find_if(context.inclusion.begin(), context.inclusion.end(),
                         [num](const NewTNodeRule& r) { return r.Num == num; });
  };
  EXPECT_EQ(find(20).ComptL, 1u);
  EXPECT_EQ(find(91).ComptA, 1u);  // the refined wood type is counted on its row
}

TEST(FeatureMatch, Nodes) {
  MatchContext context = Fixture();
  const NodeMatch town = MatchNodeRules(context, {{"place", "town"}, {"population", "1.234.567"}, {"name", "X"}});
  EXPECT_EQ(town.IdxFeature, Numbers({146}));
  // The dots are taken as thousands separators and skipped.
  EXPECT_EQ(town.Population, 1234567u);
  // 4 for the population and 16 for the name.
  EXPECT_EQ(town.SpecialFeatures, 4u | 16u);

  // The exact shop=bakery row wins over the shop wildcard: 310, not 300. A population of 0 sets no
  // bit, which leaves only the 32 of ref.
  const NodeMatch bakery = MatchNodeRules(context, {{"shop", "bakery"}, {"ref", "1"}, {"population", "0"}});
  EXPECT_EQ(bakery.IdxFeature, Numbers({310}));
  EXPECT_EQ(bakery.Population, 0u);
  EXPECT_EQ(bakery.SpecialFeatures, 32u);
  EXPECT_EQ(MatchNodeRules(context, {{"shop", "other"}}).IdxFeature, Numbers({300}));
  EXPECT_EQ(MatchNodeRules(context, {{"access", "no"}}).SpecialFeatures, 128u);

  // A row without node number uses up a slot and leaves the node without feature.
  context.taggedNodesWithoutFeature = 0;
  EXPECT_EQ(MatchNodeRules(context, {{"amenity", "bench"}}).IdxFeature, kNoFeatures);
  EXPECT_EQ(MatchNodeRules(context, {{"population", "many"}}).Population, 0u);
  // Both calls above count: the bench, whose row has no node number, and the node whose population
  // is not a number.
  EXPECT_EQ(context.taggedNodesWithoutFeature, 2u);
}

TEST(FeatureMatch, Relations) {
  MatchContext context = Fixture();
  const RelationMatch admin =
      MatchRelationRules(context, {{"type", "boundary"}, {"boundary", "administrative"}, {"admin_level", "8"}});
  EXPECT_EQ(admin.TypeRelation, 3);
  // A copy, because the drop below edits its argument in place and admin is const. The matcher
  // itself leaves both lines in.
  TabRulesWord lines = admin.IdxLine;
  EXPECT_EQ(lines, Numbers({98, 107}));  // the wildcard pass comes after the rule pass
  DropOtherBoundaryBesideAdminLevel(lines);
  EXPECT_EQ(lines, Numbers({98}));

  const RelationMatch maritime =
      MatchRelationRules(context, {{"type", "boundary"}, {"boundary", "maritime"}, {"admin_level", "2"}});
  EXPECT_EQ(maritime.IdxArea, Numbers({548}));
  EXPECT_EQ(maritime.IdxLine, Numbers({105}));

  const RelationMatch multipolygon =
      MatchRelationRules(context, {{"type", "multipolygon"}, {"highway", "path"}, {"admin_level", "8"}});
  EXPECT_EQ(multipolygon.IdxLine, Numbers({98}));  // lines only from admin_level

  // An unknown route value gives 26; a relation without a route gives 27, as checked below.
  EXPECT_EQ(MatchRelationRules(context, {{"type", "route"}, {"route", "foo"}}).TypeRelationRoute, 26);
  EXPECT_EQ(MatchRelationRules(context, {{"type", "route"}, {"route", "bus"}}).TypeRelationRoute, 4);
  const RelationMatch untyped = MatchRelationRules(context, {{"name", "x"}});
  EXPECT_EQ(untyped.TypeRelation, 59);
  EXPECT_EQ(untyped.TypeRelationRoute, 27);
  EXPECT_EQ(untyped.IdxLine, kNoFeatures);  // no default line for relations
  // No fixture row has 23 as its area, so this number comes from the matcher and not from the
  // table.
  EXPECT_EQ(MatchRelationRules(context, {{"source", "Treecov/UMD/Google/USGS/NASA"}}).IdxArea, Numbers({23}));
}

TEST(FeatureMatch, MultipolygonAreaFromMemberWays) {
  using M = MemberWayArea;
  // 25 appears twice and wins over the single 58.
  EXPECT_EQ(AreaFromMemberWays({M{'O', 25}, M{'O', 58}, M{'O', 25}}), 25);
  // 25 and 40 appear once each and settle nothing, so the 'N' entry decides; without one, as in
  // the next line, there is no area.
  EXPECT_EQ(AreaFromMemberWays({M{'O', 25}, M{'O', 40}, M{'N', 61}}), 61);
  EXPECT_EQ(AreaFromMemberWays({M{'O', 25}, M{'O', 40}}), kNoFeature);
  // 65535 means no area and does not count, and the 'I' entry with 5 is not chosen.
  EXPECT_EQ(AreaFromMemberWays({M{'O', 65535}, M{'N', 92}, M{'I', 5}}), 92);
}

TEST(CountFiles, RowsHeadingsAndRelationTypes) {
  MatchContext context = Fixture();
  MatchNodeRules(context, {{"place", "town"}});
  const std::string rows = CountFileRows(context, false);
  EXPECT_NE(rows.find("0\t0\t0Features\t\t\r\n"), std::string::npos);
  // A row keeps its first nine columns; the node, line and area counts replace the last three, and
  // the line ends in a tab and CR LF. The bakery row below shows that rows with no match are
  // written too.
  EXPECT_NE(rows.find("120\t2\t0Town\t[place]=town\tplace_town\t146\t65535\t65535\t\t1\t0\t0\t\r\n"),
            std::string::npos);
  EXPECT_NE(rows.find("140\t2\t0Bakery\t[shop]=bakery\tshop_bakery\t310\t65535\t311\t\t0\t0\t0\t\r\n"),
            std::string::npos);
  EXPECT_TRUE(rows.ends_with("***\r\n***\r\n***\r\n"));

  MatchContext relations = Fixture();
  MatchRelationRules(relations, {{"type", "boundary"}, {"admin_level", "8"}});
  const std::string relRows = CountFileRows(relations, true);
  const std::size_t at = relRows.find("100\t2\t0Admin 8");
  const std::string line = relRows.substr(at, relRows.find("\r\n", at) - at);
  // With relation columns on, a row has 132 fields, each closed by a tab.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 132);
  std::vector<std::string> fields;
  // Cuts one field per tab; text after the last tab would be left out.
  for (std::size_t p = 0, t; (t = line.find('\t', p)) != std::string::npos; p = t + 1)
    fields.push_back(line.substr(p, t - p));
  // Name and count stand side by side: the relation type with a T in front, then its number of
  // matches.
  EXPECT_EQ(fields[18], "Tboundary");
  EXPECT_EQ(fields[19], "1");
}

TEST(CountFiles, CountsAreMatchedByRowNumberAndRule) {
  MatchContext context = Fixture();
  MatchNodeRules(context, {{"place", "town"}});
  // The added line and the *** lines are not rule rows; the reader must pass over them without
  // rejecting anything.
  const std::string text = CountFileRows(context, false) + "1\t0\r\n";
  RuleList catalogue = context.inclusion;
  // Both lists are needed, as the wildcard rows are absent from inclusion.
  catalogue.insert(catalogue.end(), context.wildcard.begin(), context.wildcard.end());
  std::vector<std::int32_t> rejected;
  const auto counts = ReadCountFile(text, catalogue, &rejected);
  EXPECT_EQ(counts.at(120).ComptN, 1u);
  EXPECT_TRUE(rejected.empty());

  // A catalogue whose row 120 is another feature does not take that count.
  RuleList other = catalogue;
  // Only the condition of row 120 changes. Its number still matches, so the test fails if counts
  // are assigned by number alone.
  for (NewTNodeRule& r : other)
    if (r.Num == 120) r.KV = "[place]=city";
  rejected.clear();
  const auto otherCounts = ReadCountFile(text, other, &rejected);
  EXPECT_FALSE(otherCounts.contains(120));
  // Rows whose condition still agrees are not reported.
  EXPECT_EQ(rejected, std::vector<std::int32_t>{120});
}

TEST(FeatureMatch, ElementTagBytes) {
  // The length is given because the text contains zero bytes; without it the string would end
  // after "name". The 19 bytes are 5 + 2 + 5 + 7, each string with its closing zero.
  const std::string bytes("name\0A\0shop\0bakery\0", 19);
  EXPECT_EQ(SplitElementTags(bytes, 2, "node 1"), (TagList{{"name", "A"}, {"shop", "bakery"}}));
  // The second argument is the number of pairs. The bytes hold two, so asking for three must throw
  // and not read past the end.
  EXPECT_THROW(SplitElementTags(bytes, 3, "node 1"), BuilderError);
}

}  // namespace
}  // namespace tavra::builder
