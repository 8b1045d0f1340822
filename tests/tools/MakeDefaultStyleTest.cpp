// make-default-style as set-up runs it: the folders it writes are read back
// through the viewer's own readers (the start's style load, the symbol and
// SVG list files, the tree image strip, vtsdump); and its description
// language with its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "support/TestFolders.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "support/common/RealDataSupport.h"
#include "tools/make-default-style/DefaultStyle.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/foundation/style/TreeImageStrip.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::tools {
namespace {

namespace fs = std::filesystem;
using namespace viewer;

// A file that cannot be opened reads as an empty string, without an error. Binary mode keeps CR LF
// pairs as they are.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Tool(const char* name) {
  return (fs::path(::tavra::test::BuildDir()) / "tools" / name).string();
}

const fs::path kMakiFolder = fs::path(TAVRA_NPM_DATA_DIR) / "@mapbox/maki@8.2.0/package/icons";

// Splits a 0xRRGGBB number into blue, green, red and a zero fourth byte: 0xE892A2 becomes A2, 92,
// E8, 0.
TRgbQuad Bgra(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
          static_cast<std::uint8_t>(rgb >> 16), 0};
}

// --- The description language ---------------------------------------------------

TEST(StyleDescription, ValuesByZoomDashesAndColours) {
  const TZoomByte w = ParseDescZoomStops("10:1 13:3 16:8", 1, 30, "width");
  // Index 0 of the array stands for zoom kRuleMinZoom, so a zoom is shifted down by it before the
  // lookup.
  const auto at = [&](int z) { return w[static_cast<std::size_t>(z - kRuleMinZoom)]; };
  EXPECT_EQ(at(3), 1);   // before the first stop
  // One of three zoom steps from 1 to 3 gives 1 + 2/3 = 1.67, and the nearest whole number is
  // stored.
  EXPECT_EQ(at(11), 2);  // 1 + 2/3 x 1.. rounds to 2
  EXPECT_EQ(at(13), 3);
  EXPECT_EQ(at(14), 5);  // 3 + 5/3 = 4.67
  EXPECT_EQ(at(20), 8);  // after the last stop
  TZoomByte four;
  four.fill(4);
  EXPECT_EQ(ParseDescZoomStops("4", 0, 9, "w"), four);
  // One byte for each length, first length highest. A pair is repeated to fill the four bytes: 4,2
  // gives 04 02 04 02, while four lengths fill them as they stand.
  EXPECT_EQ(ParseDescDashes("4,2", "dash"), 0x04020402u);
  EXPECT_EQ(ParseDescDashes("8,3,2,3", "dash"), 0x08030203u);
  EXPECT_EQ(ParseDescColour("#e892a2", "colour"), 0xE892A2u);

  // Each call is wrapped in a function so that it throws inside its own EXPECT_THROW and not while
  // the table is being built.
  struct Bad {
    const char* what;
    std::function<void()> call;
  };
  const Bad bad[] = {
      {"falling zooms", [] { ParseDescZoomStops("13:3 10:1", 1, 30, "w"); }},
      {"value out of range", [] { ParseDescZoomStops("10:31", 1, 30, "w"); }},
      {"three dash lengths", [] { ParseDescDashes("4,2,1", "d"); }},
      {"dash too long", [] { ParseDescDashes("41,2", "d"); }},
      {"all gaps", [] { ParseDescDashes("0,0", "d"); }},
      {"short colour", [] { ParseDescColour("#fff", "c"); }},
      {"colour without #", [] { ParseDescColour("e892a2", "c"); }},
  };
  for (const Bad& b : bad) EXPECT_THROW(b.call(), ETavraException) << b.what;
}

TEST(StyleDescription, StatementsAndTheirErrorsNameTheLine) {
  const StyleDescription d = ParseStyleDescription(
      "# comment\n"
      "set halo=#ffffff\n"
      "[20 Streets]  # the streets\n"
      "default line colour=#ffffff casing=30\n"
      "line highway_motorway colour=#e892a2 width=\"10:1 13:3\" bridge\n"
      "line \"admin_level_2 maritime\" dash=4,2\n"
      "order line a * b\n",
      "t.style");
  ASSERT_EQ(d.Sections.size(), 1u);
  EXPECT_EQ(d.Sections[0].GroupNum, 20);
  EXPECT_EQ(d.Sections[0].Name, "Streets");
  EXPECT_EQ(d.Settings.at("halo"), "#ffffff");
  // Index 1 of Rules and of Order belongs to the line kind.
  const DescRule& motorway = d.Rules[1].at("highway_motorway");
  EXPECT_EQ(motorway.Keys.at("width"), "10:1 13:3");
  // A key written without a value is stored as yes.
  EXPECT_EQ(motorway.Keys.at("bridge"), "yes");
  EXPECT_EQ(motorway.Line, 5u);
  // The quotes keep the space inside one rule name and are not part of it.
  EXPECT_EQ(d.Rules[1].count("admin_level_2 maritime"), 1u);
  EXPECT_EQ(d.Order[1], (std::vector<std::string>{"a", "*", "b"}));

  const std::pair<const char*, const char*> bad[] = {
      {"line x colour=#ffffff\n", "t.style:1: a rule before the first section"},
      {"[20 Streets]\nfrobnicate x\n", "t.style:2: unknown statement \"frobnicate\""},
      {"[20 Streets]\nline x width=\"1 2\n", "t.style:2: a quote is not closed"},
      {"[20 Streets]\nline x a=1 a=2\n", "t.style:2: the key \"a\" is given twice"},
      {"[20 Streets]\nline x\nline x\n", "t.style:3: a second line rule for \"x\""},
      {"[Streets]\n", "t.style:1: a section header is not \"[NUM NAME]\""},
      {"order road a\n", "t.style:1: \"order\" is not followed by node, line or area"},
  };
  // A text that is accepted records a failure and the loop goes on, so one run reports every row
  // that goes wrong. The message is compared whole, with the source name and line number in front.
  for (const auto& [text, message] : bad) {
    try {
      ParseStyleDescription(text, "t.style");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ETavraException& e) {
      EXPECT_EQ(e.Detail(), message);
    }
  }
}

TEST(DefaultStyle, DescriptionsThatDoNotFitTheCatalogueAreRefused) {
  const std::pair<const char*, const char*> bad[] = {
      {"[21 Streets]\n", "[21 Streets] is not a group of the catalogue"},
      {"[20 Streets]\nline highway_nowhere\n", "line 2: line highway_nowhere: no catalogue row of this kind"},
      {"[20 Streets]\narea highway_motorway_link\n", "no catalogue row of this kind"},
      {"[500 Ways]\nline highway_motorway\n", "lies outside the group of section [Ways]"},
      {"[20 Streets]\nline highway_motorway colour=#ffffff shine=1\n", "no key \"shine\""},
      {"[20 Streets]\nline highway_motorway colour=red\n", "line 2: line highway_motorway, colour"},
      {"order area nowhere\n", "order area: no area rule \"nowhere\""},
  };
  for (const auto& [text, message] : bad) {
    try {
      // The table holds only fragments of the messages, so they are searched for in the detail
      // text and not compared whole. No icon folder is named, so each text has to be refused
      // without icons.
      BuildDefaultStyle(ParseStyleDescription(text, "t"), IconFolders{});
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ETavraException& e) {
      EXPECT_NE(e.Detail().find(message), std::string::npos) << e.Detail();
    }
  }
}

// --- The generated folders ---------------------------------------------------------

class GeneratedStyle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // ctest runs each test in a process of its own, side by side: each has its own folder.
    root_ = fs::path(::tavra::test::BuildDir()) / "test-out" / ("make-default-style-" + std::to_string(getpid()));
    fs::remove_all(root_);
    // Two runs with the same input and different target folders, so that the byte comparison can
    // show whether the result depends on anything but the input. Output and exit code are kept for
    // SetUp to judge.
    for (const char* run : {"a", "b"}) {
      fs::create_directories(root_ / run);
      runs_.push_back(
          tavra::testing::RunShellCommand(Tool("make-default-style") + " " + (root_ / run).string() + " 2>&1"));
    }
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(kMakiFolder)) return;
    // The stored exit codes are asserted afresh before each test, so a failed run stops the test
    // with the tool's output before it reads missing files.
    for (const auto& [out, code] : runs_) ASSERT_EQ(code, 0) << out;
  }
  static fs::path Config(const char* run) { return root_ / run / "StartData/Config"; }
  // Count files that count nothing: the counts change hints, not rules.
  static fs::path EmptyCountFiles() {
    // Each file holds the end mark and nothing else, which makes a complete list without entries.
    const fs::path utils = root_ / "utils";
    fs::create_directories(utils);
    for (const char* name : {kNodeCountFile, kWayCountFile, kRelationCountFile})
      std::ofstream(utils / name) << kCountFileEndMark << "\r\n";
    return utils;
  }
  // What the start load made of the rules: per kind, each entry's number, image and order.
  std::vector<std::tuple<std::size_t, std::uint16_t, std::uint16_t, std::uint16_t>> LoadedEntries() const {
    // The kind index k goes in first and keeps entries of the three tables apart when their
    // numbers coincide.
    std::vector<std::tuple<std::size_t, std::uint16_t, std::uint16_t, std::uint16_t>> entries;
    const TabJosm* tables[] = {&style_.NodeRules, &style_.LineRules, &style_.AreaRules};
    for (std::size_t k = 0; k < 3; ++k)
      for (const TJosm& e : *tables[k]) entries.emplace_back(k, e.Idx, e.ImageIndex, e.Ordre);
    return entries;
  }
  // The entries point to rule records, so the tables are emptied together with the records; an
  // entry left behind would still carry its pointer. Tests that load a style call this last.
  void FreeRules() {
    FreeRuleRecords(style_);
    style_.NodeRules.clear(), style_.LineRules.clear(), style_.AreaRules.clear();
  }

  static inline fs::path root_;
  static inline std::vector<std::pair<std::string, int>> runs_;
  // The style the start loads fill.
  TMapStyle style_;
};

TEST_F(GeneratedStyle, TwoRunsAndBothFoldersHoldTheSameBytes) {
  std::size_t files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root_ / "a")) {
    if (!e.is_regular_file()) continue;
    ++files;
    const fs::path relative = fs::relative(e.path(), root_ / "a");
    // EXPECT_TRUE on the comparison keeps the binary contents out of the failure text, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(Read(e.path()) == Read(root_ / "b" / relative)) << relative;
  }
  EXPECT_EQ(files, 11u);  // five files in each of the two folders, and the tree images
  for (const char* name :
       {kParamsFileName, kMarginsFileName, kSvgImageListFileName, kStyleTreeFileName, kSymbolFileName})
    EXPECT_TRUE(Read(Config("a") / "Default.cfg" / name) == Read(Config("a") / "Restore.cfg" / name)) << name;
}

TEST_F(GeneratedStyle, TheStartLoadStylesEveryNumberedCatalogueRow) {
  const StyleFolders folders(Config("a"));
  const StyleParams params = folders.LoadAtStart(EmptyCountFiles(), DefaultStyleParams(), false, style_);
  EXPECT_EQ(params.Name, kFactoryStyleName);

  // One entry per number, on the first row that holds it; ImageIndex is that row.
  TabTFeatureBase1 rows;
  BuildFeatureBase1(rows);
  const TabJosm* tables[] = {&style_.NodeRules, &style_.LineRules, &style_.AreaRules};
  for (std::size_t k = 0; k < 3; ++k) {
    std::set<std::uint16_t> numbers;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::uint16_t n = k == 0 ? rows[i].N : k == 1 ? rows[i].L : rows[i].A;
      // Rows without a number for this kind are passed over, and insert reports false for a number
      // met before, so only its first row is looked up and its row index i compared.
      if (n == kNoFeatureNumber || !numbers.insert(n).second) continue;
      std::size_t at = 0;
      ASSERT_TRUE(SearchJosmIdx(*tables[k], n, at)) << "kind " << k << " number " << n;
      EXPECT_EQ((*tables[k])[at].ImageIndex, i) << "kind " << k << " number " << n;
    }
    // The loop above finds every number of the catalogue in the table; equal sizes then show that
    // the table holds no entry besides.
    EXPECT_EQ(tables[k]->size(), numbers.size()) << "kind " << k;
    // Drawing orders 0..n-1.
    std::vector<std::uint16_t> orders;
    for (const TJosm& e : *tables[k]) orders.push_back(e.Ordre);
    std::sort(orders.begin(), orders.end());
    // After sorting, position and value must agree: 0, 1, 2 passes, while 0, 2, 2 fails at
    // position 1, so gaps and duplicates are both caught.
    for (std::size_t i = 0; i < orders.size(); ++i) ASSERT_EQ(orders[i], i) << "kind " << k;
  }
  // A search is content with one hit; counting also shows that feature 264 has no second node
  // entry.
  const std::size_t n264 = static_cast<std::size_t>(
      std::count_if(style_.NodeRules.begin(), style_.NodeRules.end(), [](const TJosm& e) { return e.Idx == 264; }));
  EXPECT_EQ(n264, 1u);

  // Nothing dropped by the packing, every image index names a symbol, every
  // symbol is known by its drawing's root id.
  const std::vector<TSymbolPngRawSVG> written = ReadSymbolFile(Config("a") / "Default.cfg" / kSymbolFileName);
  TSvgImageList list;
  LoadSvgImageList(Config("a") / "Default.cfg" / kSvgImageListFileName, list);
  EXPECT_EQ(SymbolTable.size(), written.size());
  const std::string listBytes = Read(Config("a") / "Default.cfg" / kSvgImageListFileName);
  const std::vector<std::uint8_t> listFile(listBytes.begin(), listBytes.end());
  // Decoding and encoding again must give the file's own bytes, so the codec loses nothing that
  // the tool wrote.
  EXPECT_EQ(EncodeSvgImageList(DecodeSvgImageList(listFile, "generated")), listFile)
      << "the list is not written back byte for byte";
  ASSERT_EQ(SymbolTable.size(), list.Items.size());
  for (std::size_t i = 0; i < SymbolTable.size(); ++i) {
    const TSymbolPngRawSVG& s = SymbolTable[i];
    EXPECT_TRUE(s.HasImage()) << i;
    EXPECT_LT(s.pngWidth, 256);
    // Checked with ASSERT because the next line indexes the list; the cast turns a negative index
    // into a huge number, which fails too.
    ASSERT_LT(static_cast<std::size_t>(s.IndexSVG), list.Items.size());
    EXPECT_EQ(s.Name, SvgItemIdentifier(list.Items[static_cast<std::size_t>(s.IndexSVG)])) << i;
  }
  // One index for each zoom: it is either the no-symbol mark or a position in SymbolTable.
  const auto valid = [](const TZoomImageIndex& indexes) {
    return std::all_of(indexes.begin(), indexes.end(),
                       [](std::uint16_t i) { return i == kNoSymbolIndex || i < SymbolTable.size(); });
  };
  for (const auto& r : style_.NodeRuleRecords) {
    // A slot of the node records may be null and has no indexes to check then.
    if (r) {
      EXPECT_TRUE(valid(r->ImageIndex));
    }
  }
  for (const auto& r : style_.PlaceRuleRecords) EXPECT_TRUE(valid(r->ImageIndex));
  for (const auto& r : style_.AreaRuleRecords) EXPECT_TRUE(valid(r->ImageIndex));

  // A tree image for every entry's ImageIndex.
  const TImageBGRA strip = LoadTreeImageStrip(root_ / "a" / kTreeImageFile);
  EXPECT_EQ(TreeImageCount(strip), rows.size());
  for (const TabJosm* table : tables)
    for (const TJosm& e : *table) {
      const TImageBGRA cell = TreeImage(strip, e.ImageIndex);
      bool drawn = false;
      // The fourth byte of each pixel is its alpha, so the loop starts at 3 and steps by 4; one
      // pixel that is not fully transparent is enough.
      for (std::size_t p = 3; p < cell.Pixels.size(); p += 4) drawn = drawn || cell.Pixels[p] != 0;
      EXPECT_TRUE(drawn) << "no tree image for row " << e.ImageIndex;
    }

  // Special kinds: the coast line, boundaries, places.
  const PTJosm coast = style_.CoastLineRule();
  ASSERT_NE(coast, nullptr);
  EXPECT_EQ(coast->Idx, kCoastLineFeature);
  EXPECT_TRUE(coast->TypeKVSpecial.Has(TTypeKVSpecial::typewayCoastline));
  for (const std::uint16_t boundary : {95, 100, 105, 107, 188}) {
    std::size_t at = 0;
    ASSERT_TRUE(SearchJosmIdx(style_.LineRules, boundary, at));
    EXPECT_TRUE(style_.LineRules[at].TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary)) << boundary;
  }
  std::size_t at = 0;
  ASSERT_TRUE(SearchJosmIdx(style_.NodeRules, 149, at));  // place=city, graded by population
  EXPECT_TRUE(style_.NodeRules[at].TypeKVSpecial.Has(TTypeKVSpecial::typenodeplacepop));
  ASSERT_NE(style_.NodeRules[at].RuleNodePlacePop, nullptr);
  // The first index is the zoom less kRuleMinZoom, the second the population class: at one zoom
  // class 3 must be larger than class 0.
  EXPECT_LT(style_.NodeRules[at].RuleNodePlacePop->Pop[9][0].Size,
            style_.NodeRules[at].RuleNodePlacePop->Pop[9][3].Size);

  // The look, in the records' byte order (blue first, fourth byte 0).
  ASSERT_TRUE(SearchJosmIdx(style_.LineRules, 80, at));  // highway=motorway
  // A reference to the record itself, so it still means the motorway in the halo check below,
  // after at has moved on to other entries.
  const Type_RuleLineNew& motorway = *style_.LineRules[at].RuleLine;
  EXPECT_EQ(motorway.FillColor[13 - kRuleMinZoom], Bgra(0xE892A2));
  EXPECT_GT(motorway.WidthSize[16 - kRuleMinZoom], motorway.WidthSize[10 - kRuleMinZoom]);
  EXPECT_EQ(motorway.SizeCasing[13 - kRuleMinZoom], 1);
  ASSERT_TRUE(SearchJosmIdx(style_.AreaRules, kReliefAreaRuleIdx, at));  // natural=water, also the relief's
  EXPECT_EQ(style_.AreaRules[at].RuleArea->FillColor[10 - kRuleMinZoom], Bgra(0xAAD3DF));
  // Compares pointers: the relief must use the very record of the water rule, not a second one
  // with equal values.
  EXPECT_EQ(style_.ReliefAreaRule, style_.AreaRules[at].RuleArea);

  // A bridge keeps its line's colour inside a darker casing: a black body
  // hid the road it carries.
  for (const std::uint16_t bridged : {80, 68}) {  // highway=motorway, highway=pedestrian
    ASSERT_TRUE(SearchJosmIdx(style_.LineRules, bridged, at));
    const Type_RuleLineNew& l = *style_.LineRules[at].RuleLine;
    EXPECT_EQ(l.BridgeColor[16 - kRuleMinZoom], l.FillColor[16 - kRuleMinZoom]) << bridged;
    EXPECT_GT(l.BridgePCCasing[16 - kRuleMinZoom], 0) << bridged;
  }
  // Halos are white and opaque: the fourth byte of a halo is its opacity.
  EXPECT_EQ(motorway.HaloColor[15 - kRuleMinZoom], (TRgbQuad{0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_TRUE(SearchJosmIdx(style_.NodeRules, 149, at));
  // Goes over the population classes of zoom 12, so each class needs the opaque halo and a size
  // above zero.
  for (const TUnePop1New& c : style_.NodeRules[at].RuleNodePlacePop->Pop[12 - kRuleMinZoom]) {
    EXPECT_EQ(c.HaloColor, (TRgbQuad{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_GT(c.HaloSize, 0);
  }
  // Crossings, and every node with an access tag (which falls on the access
  // row before its own), draw no mark; bus stops show the bus icon.
  for (const std::uint16_t unmarked : {8, 179}) {
    ASSERT_TRUE(SearchJosmIdx(style_.NodeRules, unmarked, at));
    EXPECT_EQ(style_.NodeRules[at].RuleNode->ImageIndex[17 - kRuleMinZoom], kNoSymbolIndex) << unmarked;
  }
  ASSERT_TRUE(SearchJosmIdx(style_.NodeRules, 102, at));  // highway=bus_stop
  const std::uint16_t busIcon = style_.NodeRules[at].RuleNode->ImageIndex[17 - kRuleMinZoom];
  ASSERT_LT(busIcon, SymbolTable.size());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // what follows bus- is left open.
  EXPECT_EQ(SymbolTable[busIcon].Name.rfind("bus-", 0), 0u) << SymbolTable[busIcon].Name;

  // The factory style loads but is never saved over.
  try {
    // Save has to throw; the failure line below it runs only if it returned.
    folders.Save(params, VSTGlobal);
    ADD_FAILURE() << "the factory style was saved over";
  } catch (const StyleFolderError& e) {
    EXPECT_STREQ(e.what(), "cannot modify restore configuration");
  }
  FreeRules();
}

TEST_F(GeneratedStyle, AMonacoBuildsCountFilesAreReadAndChangeNoRule) {
  const fs::path monaco = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(monaco)) return;
  const fs::path build = root_ / "monaco";
  // TAVSPLIT_COUNT_FILES names the folder that the count files are taken from further down.
  const auto [log, code] = tavra::testing::RunShellCommand(
      "TAVSPLIT_COUNT_FILES='" + (build / "counts").string() + "' '" +
      std::string(::tavra::test::BuiltProgram("tavsplit-batch")) + "' '" + monaco.string() + "' '" +
      (build / "monaco").string() + "' '" + (build / "tmp").string() + "' 2>&1");
  ASSERT_EQ(code, 0) << log;
  // Under the names the viewer opens them by.
  const fs::path utils = build / "utils";
  fs::create_directories(utils);
  const std::pair<const char*, const char*> names[] = {{builder::kNodeCountFile, kNodeCountFile},
                                                       {builder::kWayCountFile, kWayCountFile},
                                                       {builder::kRelationCountFile, kRelationCountFile}};
  // Source and target lie under the same build folder, so a plain rename is enough; it would fail
  // between two file systems.
  for (const auto& [built, viewed] : names) fs::rename(build / "counts" / built, utils / viewed);

  const StyleFolders folders(Config("a"));
  folders.LoadAtStart(EmptyCountFiles(), DefaultStyleParams(), false, style_);
  const auto plain = LoadedEntries();
  // The second load goes into the same style_ without FreeRules in between. Equal lists therefore
  // also show that a load replaces the entries of the one before and does not add to them.
  folders.LoadAtStart(utils, DefaultStyleParams(), false, style_);
  EXPECT_EQ(LoadedEntries(), plain);
  std::uint64_t nodes = 0, lines = 0, areas = 0;
  // Without these sums the comparison above would prove little: equal rules are also what a load
  // that read no counts would give.
  for (const TFeatureBase& row : FeatureBaseTable) {
    nodes += row.ComptNode;
    lines += row.ComptWayLine;
    areas += row.ComptWayArea;
  }
  EXPECT_GT(nodes, 0u);
  EXPECT_GT(lines, 0u);
  EXPECT_GT(areas, 0u);
  FreeRules();
}

TEST_F(GeneratedStyle, VtsDumpReadsTheTreeCleanly) {
  const auto [out, code] =
      tavra::testing::RunShellCommand(Tool("vtsdump") + " " + (Config("a") / "Default.cfg/VTS").string() + " 2>&1");
  EXPECT_EQ(code, 0) << out.substr(0, 500);
  // One line for each catalogue row and one more. Standard error is merged into the output, so a
  // stray warning line would upset this count too.
  EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), kBuiltInCatalogueRowCount + 1);
  EXPECT_NE(out.find("0\tFeatures\t0\t0\t-\t-\t-\n"), std::string::npos);
}

}  // namespace
}  // namespace tavra::tools
