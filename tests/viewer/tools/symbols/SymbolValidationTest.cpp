// The symbol editor's work on the symbol table and the SVG list: names of
// changed drawings, validation (reuse of an identical symbol, a new entry
// built whole before it is appended), the cleaning before a save, and the
// size and preview arithmetic.
#include "viewer/tools/symbols/SymbolValidation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "viewer/foundation/style/ColorsImages.h"

namespace fs = std::filesystem;
using namespace tavra::viewer;
using namespace tavra::viewer::symbols;

namespace {

// Only Name is set; the other fields keep their defaults, so these entries carry no picture that a
// validated PNG could match.
std::vector<TSymbolPngRawSVG> Named(const std::vector<std::string>& names) {
  std::vector<TSymbolPngRawSVG> symbols(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) symbols[i].Name = names[i];
  return symbols;
}

// A w x h PNG of one colour.
std::vector<std::uint8_t> Png(std::int32_t w, std::int32_t h, std::uint8_t red) {
  TImageBGRA image;
  image.Width = w;
  image.Height = h;
  // Pixels are stored blue, green, red, alpha, so the varying byte comes third. Another red value
  // gives another picture, which is how the tests below ask for a symbol the table does not hold
  // yet.
  for (std::int32_t i = 0; i < w * h; ++i) image.Pixels.insert(image.Pixels.end(), {0, 0, red, 255});
  return EncodePngBGRA(image);
}

// The child has an identifier of its own, so a test can tell a change of the root's identifier
// from one that also touches the elements inside.
const char* kGear =
    "<svg id=\"gear\" xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">\n"
    "  <rect id=\"r\" width=\"16\" height=\"16\" fill=\"#ff0000\"/>\n"
    "</svg>\n";

// Picture and drawing text are independent here: red decides the PNG while SvgText stays kGear.
// Two requests with different reds therefore count as different symbols although their drawings
// read the same.
TValidationRequest Request(std::uint8_t red, bool modified, std::string name, std::int32_t listIndex = 0) {
  TValidationRequest r;
  r.Png = Png(16, 16, red);
  r.WPng = r.HPng = 16;
  r.ModifSvg = modified;
  r.NameSVG = std::move(name);
  r.ListIndex = listIndex;
  r.SvgText = kGear;
  return r;
}

}  // namespace

TEST(SymbolValidation, NumbersAChangedDrawingsName) {
  std::vector<std::string> hundredAndOne;
  // The bound is inclusive: z.0 to z.100 are 101 names, which uses up the whole range of numbers
  // tried.
  for (int n = 0; n <= 100; ++n) hundredAndOne.push_back("z." + std::to_string(n));
  struct Case {
    std::vector<std::string> symbols;
    std::string name, expected;
  };
  // The base is the name up to its last ".", or the whole name if it has none, and the lowest free
  // number is appended. With star.0 and star.2 taken, star.0 gives star.1; a.b.1 has the base a.b,
  // and as only 3 is taken it gets 0. When 0 to 100 are all taken, the result is the base and its
  // dot with no number.
  const std::vector<Case> cases = {
      {{}, "gear", "gear.0"},
      {{"gear.0"}, "gear.0", "gear.1"},
      {{"gear.0"}, "gear", "gear.1"},
      {{"gear.0"}, "cog", "cog.0"},
      {{"star.0", "star.2"}, "star.0", "star.1"},
      {{"a.b.3"}, "a.b.1", "a.b.0"},
      // Names of the base with no number after their last "." use none.
      {{"star", "star.x", "star.", "star.0", "star.-1", "star.1e2", "star. 1"}, "star.0", "star.1"},
      // Numbers above 100, or too large to read, are no hindrance.
      {{"w.0", "w.101", "w.99999999999999999999"}, "w", "w.1"},
      {hundredAndOne, "z.4", "z."},
  };
  for (const Case& c : cases) {
    const std::vector<TSymbolPngRawSVG> symbols = Named(c.symbols);
    EXPECT_EQ(NumberedSymbolName(c.name, symbols), c.expected) << c.name;
  }
}

TEST(SymbolValidation, AChangedDrawingBecomesANumberedSymbolAndListItem) {
  std::vector<TSymbolPngRawSVG> symbols = Named({"other"});
  TSvgImageList list;
  // Three items against one symbol make the next list position (3) differ from the next symbol
  // index (1), so mixing up the two indices would fail the checks below.
  list.Items.resize(3);

  const TValidationResult first = ValidateSymbol(Request(200, true, "gear"), symbols, list);
  ASSERT_EQ(symbols.size(), 2u);
  ASSERT_EQ(list.Items.size(), 4u);
  EXPECT_EQ(first.ImageIndex, 1);
  EXPECT_TRUE(first.NewSymbol && first.NewListItem);
  // The result reports the drawing as unmodified, since its changed form now has its own list
  // item.
  EXPECT_FALSE(first.ModifSvg);
  EXPECT_EQ(first.NameSVG, "gear.0");
  EXPECT_EQ(first.ListIndex, 3);
  // This reference points into the vector and may dangle once another symbol is appended. It is
  // read only before the second changed version is validated; later checks index the vector
  // afresh.
  const TSymbolPngRawSVG& s = symbols[1];
  EXPECT_EQ(s.Name, "gear.0");
  EXPECT_EQ(s.IndexSVG, 3);
  EXPECT_EQ(s.pngWidth, 16);
  EXPECT_EQ(s.pngHeight, 16);
  EXPECT_EQ(s.SizePng, static_cast<std::int32_t>(s.Png.size()));
  // The raw picture is kept uncompressed at four bytes a pixel: 16 * 16 * 4 = 1024 bytes.
  EXPECT_EQ(s.RawPng.size(), 16u * 16u * 4u);
  EXPECT_TRUE(s.Pris);
  EXPECT_EQ(SvgItemIdentifier(list.Items[3]), "gear.0");

  // The same picture again: the same index, nothing appended.
  const TValidationResult again = ValidateSymbol(Request(200, true, "gear.0", 3), symbols, list);
  // The match is made on the picture: the request is still marked as modified and carries the name
  // gear.0, yet no gear.1 appears.
  EXPECT_EQ(again.ImageIndex, 1);
  EXPECT_FALSE(again.NewSymbol || again.NewListItem);
  EXPECT_EQ(symbols.size(), 2u);
  EXPECT_EQ(list.Items.size(), 4u);

  // A second changed version while gear.0 exists.
  const TValidationResult second = ValidateSymbol(Request(100, true, "gear.0", 3), symbols, list);
  // The table now holds other, gear.0 and gear.1. The base of gear.0 is gear and number 0 is
  // taken, so the new name gets 1 rather than a second suffix.
  EXPECT_EQ(second.ImageIndex, 2);
  EXPECT_EQ(symbols[2].Name, "gear.1");
  EXPECT_EQ(SvgItemIdentifier(list.Items[4]), "gear.1");
  EXPECT_EQ(symbols[2].IndexSVG, 4);
}

TEST(SymbolValidation, AnUnchangedDrawingKeepsItsNameAndListPosition) {
  std::vector<TSymbolPngRawSVG> symbols;
  TSvgImageList list;
  list.Items.resize(2);
  // With the modified flag off, the name gets no number and the symbol points at the list position
  // passed in, here 1, although the symbol itself is new to the table.
  const TValidationResult r = ValidateSymbol(Request(50, false, "gear", 1), symbols, list);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(r.ImageIndex, 0);
  EXPECT_FALSE(r.NewListItem);
  EXPECT_EQ(symbols[0].Name, "gear");
  EXPECT_EQ(symbols[0].IndexSVG, 1);
  EXPECT_EQ(list.Items.size(), 2u);
}

TEST(SymbolValidation, AFailedValidationChangesNothing) {
  const std::vector<TSymbolPngRawSVG> before = Named({"a.0"});
  TSvgImageList list;
  list.Items.resize(1);
  struct Case {
    const char* what;
    TValidationRequest request;
    // Chooses the exception expected: a size out of range has its own type, while unreadable input
    // raises the general one.
    bool rangeError;
  };
  std::vector<Case> cases;
  cases.push_back({"width 256", Request(1, true, "a"), true});
  // The PNG stays 16 x 16; the size stated in the request is what gets refused. 256 is the first
  // value that does not fit in eight bits.
  cases.back().request.WPng = 256;
  cases.push_back({"height 300", Request(1, false, "a"), true});
  cases.back().request.HPng = 300;
  cases.push_back({"no PNG", Request(1, true, "a"), false});
  cases.back().request.Png = {1, 2, 3};
  cases.push_back({"a drawing that is no XML", Request(1, true, "a"), false});
  // The PNG is good here, so the failure comes from the drawing. A symbol appended before the text
  // was parsed would be left behind and show in the size check.
  cases.back().request.SvgText = "<svg";
  for (const Case& c : cases) {
    // Each case starts from fresh copies, so a change left by one failure cannot hide or cause
    // another.
    std::vector<TSymbolPngRawSVG> symbols = before;
    TSvgImageList got = list;
    if (c.rangeError) {
      EXPECT_THROW(ValidateSymbol(c.request, symbols, got), ESymbolRangeError) << c.what;
    } else {
      EXPECT_THROW(ValidateSymbol(c.request, symbols, got), ETavraException) << c.what;
    }
    ASSERT_EQ(symbols.size(), 1u) << c.what;
    EXPECT_EQ(symbols[0].Name, "a.0") << c.what;
    EXPECT_EQ(got, list) << c.what;
  }
}

TEST(SymbolValidation, CleaningDropsUnusedSymbolsAndRepointsEveryRule) {
  struct Case {
    const char* what;
    // Symbol indices the rules name, one per zoom entry; 0, 1 and 2 stand for A, B and C.
    std::vector<std::uint16_t> areaUses, nodeUses, placeUses;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"B unused", {0, 2}, {2}, {}, {"A", "C"}},
      {"last two unused", {0}, {}, {}, {"A"}},
      {"a place rule keeps C", {}, {}, {2}, {"C"}},
      {"all used", {1}, {0}, {2}, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    std::vector<TSymbolPngRawSVG> symbols = Named({"A", "B", "C"});
    TMapStyle style;
    auto area = std::make_unique<Type_RuleAreaNew>();
    area->ImageIndex.fill(kRuleZoomCount + 1000);  // outside the table: left alone
    for (std::size_t z = 0; z < c.areaUses.size(); ++z) area->ImageIndex[z] = c.areaUses[z];
    style.AreaRuleRecords.push_back(std::move(area));
    style.NodeRuleRecords.push_back(nullptr);  // an empty entry of the node list
    auto node = std::make_unique<Type_RuleNodeNew>();
    node->ImageIndex.fill(65535);
    // Filled from the last of the 18 zoom entries backwards, so a cleaning that looked at the
    // first entries alone would lose these uses.
    for (std::size_t z = 0; z < c.nodeUses.size(); ++z) node->ImageIndex[17 - z] = c.nodeUses[z];
    style.NodeRuleRecords.push_back(std::move(node));
    auto place = std::make_unique<Type_RuleNodePlaceNew>();
    place->ImageIndex.fill(65535);
    // Each case has at most one place use, so the fixed entry 5 is enough.
    for (std::size_t z = 0; z < c.placeUses.size(); ++z) place->ImageIndex[5] = c.placeUses[z];
    style.PlaceRuleRecords.push_back(std::move(place));

    // The return value is the number of symbols removed.
    EXPECT_EQ(CleanSymbolTable(symbols, style), 3 - c.kept.size()) << c.what;
    std::vector<std::string> names;
    for (const auto& s : symbols) names.push_back(s.Name);
    EXPECT_EQ(names, c.kept) << c.what;
    // Turns an index back into a symbol name. An index past the table gives "-", which matches no
    // symbol, so a wrong index fails the comparison instead of reading out of bounds.
    const auto nameAt = [&](std::uint16_t i) { return i < symbols.size() ? symbols[i].Name : std::string("-"); };
    const std::vector<std::string> original = {"A", "B", "C"};
    // Compares by name because the indices move: with B dropped, C goes from 2 to 1, and a rule
    // that named 2 must now hold 1.
    for (std::size_t z = 0; z < c.areaUses.size(); ++z)
      EXPECT_EQ(nameAt(style.AreaRuleRecords[0]->ImageIndex[z]), original[c.areaUses[z]]) << c.what;
    // No case writes entry 17 of the area rule, so it still holds the filler from the setup.
    EXPECT_EQ(style.AreaRuleRecords[0]->ImageIndex[17], kRuleZoomCount + 1000) << c.what;
    for (std::size_t z = 0; z < c.nodeUses.size(); ++z)
      EXPECT_EQ(nameAt(style.NodeRuleRecords[1]->ImageIndex[17 - z]), original[c.nodeUses[z]]) << c.what;
    if (!c.placeUses.empty()) {
      EXPECT_EQ(nameAt(style.PlaceRuleRecords[0]->ImageIndex[5]), original[c.placeUses[0]]) << c.what;
    }
    for (const auto& s : symbols) EXPECT_TRUE(s.Pris) << c.what;
  }
}

// A copy kept outside the style (the style editor's undo history) keeps the
// symbol it names, and its index follows the table like the style's, so an
// undo after a save puts back the symbol the rule had.
TEST(SymbolValidation, CleaningKeepsAndRepointsTheSymbolsOfCopiesKeptOutsideTheStyle) {
  std::vector<TSymbolPngRawSVG> symbols = Named({"A", "B", "C", "D"});
  TMapStyle style;
  auto area = std::make_unique<Type_RuleAreaNew>();
  area->ImageIndex.fill(3);  // D
  style.AreaRuleRecords.push_back(std::move(area));
  Type_RuleAreaNew areaCopy;
  areaCopy.ImageIndex.fill(2);  // C, which no rule of the style names now
  Type_RuleNodeNew nodeCopy;
  nodeCopy.ImageIndex.fill(65535);
  nodeCopy.ImageIndex[4] = 3;
  Type_RuleNodePlaceNew placeCopy;
  placeCopy.ImageIndex.fill(65535);
  TSymbolUsers others;
  // The users are plain pointers: the copies are rewritten in place and must outlive the call. A
  // null entry is skipped.
  others.Areas = {&areaCopy, nullptr};
  others.Nodes = {&nodeCopy};
  others.Places = {&placeCopy};
  // The style uses D and the area copy uses C, so A and B go. C moves from 2 to 0 and D from 3 to
  // 1, in the style and in the copies alike.
  EXPECT_EQ(CleanSymbolTable(symbols, style, others), 2u);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].Name, "C");
  EXPECT_EQ(symbols[1].Name, "D");
  EXPECT_EQ(style.AreaRuleRecords[0]->ImageIndex[0], 1);
  EXPECT_EQ(areaCopy.ImageIndex[7], 0);
  EXPECT_EQ(nodeCopy.ImageIndex[4], 1);
  // 65535 lies outside the table and names no symbol, so it is not shifted.
  EXPECT_EQ(nodeCopy.ImageIndex[5], 65535);
}

TEST(SymbolValidation, CleanSaveWritesTheWholeList) {
  const fs::path folder = fs::path(::testing::TempDir()) / "symbol-clean-save";
  // Clears what an earlier run may have left: a failed ASSERT returns before the removal at the
  // end of the test.
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<TSymbolPngRawSVG> symbols = Named({"A", "B"});
  TMapStyle style;
  auto area = std::make_unique<Type_RuleAreaNew>();
  // The rule names B, so A is dropped and B moves from 1 to 0.
  area->ImageIndex.fill(1);
  style.AreaRuleRecords.push_back(std::move(area));
  TSvgImageList list;
  list.Width = list.Height = 30;
  list.Items.resize(2);
  list.Items[0].Lines = SvgTextLines(kGear);
  list.Items[1].Lines = SvgTextLines(EmptySymbolDrawing("unused"));
  CleanSaveImageIndex(folder / kSvgImageListFileName, symbols, style, list);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(style.AreaRuleRecords[0]->ImageIndex[0], 0);
  TSvgImageList back;
  LoadSvgImageList(folder / kSvgImageListFileName, back);
  ASSERT_EQ(back.Items.size(), 2u);  // the list itself is not cleaned
  EXPECT_EQ(back.Items[0].Lines, list.Items[0].Lines);
  EXPECT_EQ(SvgItemIdentifier(back.Items[1]), "unused");
  fs::remove_all(folder);
}

TEST(SymbolValidation, TextLinesAndRootIdentifier) {
  // A carriage return before the line feed is removed, and a final line break adds no empty last
  // line; an empty line in the middle is kept.
  EXPECT_EQ(SvgTextLines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SvgTextLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SvgTextLines("").empty());

  TSvgListItem item;
  item.Lines = SvgTextLines(WithRootIdentifier(kGear, "gear.3"));
  EXPECT_EQ(SvgItemIdentifier(item), "gear.3");
  EXPECT_NE(SvgItemText(item).find("<rect id=\"r\" width=\"16\" height=\"16\" fill=\"#ff0000\"/>"), std::string::npos);
  EXPECT_EQ(WithRootIdentifier(kGear, "gear"), kGear);  // already so: untouched
  // A root without an identifier is given one.
  item.Lines = SvgTextLines(WithRootIdentifier("<svg width=\"2\"/>", "new"));
  EXPECT_EQ(SvgItemIdentifier(item), "new");
  EXPECT_THROW(WithRootIdentifier("not xml <", "x"), ETavraException);
  item.Lines = SvgTextLines(EmptySymbolDrawing("empty"));
  EXPECT_EQ(SvgItemIdentifier(item), "empty");
}

TEST(SymbolValidation, SizesAndPreviewRectangle) {
  struct LinkCase {
    std::int32_t side;
    float from, to;
    std::int32_t expected;
  };
  // The linked side is side * to / from, rounded: 16 * 12 / 24 = 8. A "from" of zero or less gives
  // 0, which also avoids the division.
  for (const LinkCase& c : std::vector<LinkCase>{{16, 24, 12, 8},
                                                 {16, 12, 24, 32},
                                                 {100, 16, 16, 100},
                                                 {5, 2, 1, 2},  // 2.5: ties to even
                                                 {7, 2, 1, 4},  // 3.5
                                                 {16, 0, 12, 0},
                                                 {16, -3, 12, 0}})
    EXPECT_EQ(LinkedSide(c.side, c.from, c.to), c.expected) << c.side << " " << c.from << " " << c.to;
  // A side of 0 means no size is known yet, and 16 takes its place.
  EXPECT_EQ(OpeningSide(0), 16);
  EXPECT_EQ(OpeningSide(14), 14);

  struct RectCase {
    std::int32_t w, h;
    bool zoom;
    TPreviewRect expected;
  };
  // The box is 150 on a side. Unzoomed, 16 is centred at (150 - 16) / 2 = 67 and ends at 83.
  // Zoomed, the longer side fills the box: 20 x 10 scales by 7.5 to 150 x 75, whose top of 37.5 is
  // cut to 37 and bottom of 112.5 to 112. An empty size collapses to the centre, 75, without
  // dividing by zero.
  for (const RectCase& c : std::vector<RectCase>{{16, 16, false, {67, 67, 83, 83}},
                                                 {16, 16, true, {0, 0, 150, 150}},
                                                 {20, 10, true, {0, 37, 150, 112}},
                                                 {10, 20, true, {37, 0, 112, 150}},
                                                 {15, 7, false, {67, 71, 82, 78}},
                                                 {0, 0, true, {75, 75, 75, 75}}})
    EXPECT_EQ(PreviewRect(c.w, c.h, c.zoom), c.expected) << c.w << "x" << c.h << " " << c.zoom;
}
