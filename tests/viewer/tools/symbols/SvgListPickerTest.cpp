// The SVG symbol list picker's model: the current item's clamping, deleting
// the last and the only item, the usage report line for line (symbol names
// compared in their first 40 bytes, node and area rules with their zooms),
// symbols re-linked by name after each delete, move and clear, and SVG files
// refused unless they are bounded UTF-8 SVG documents.
#include "viewer/tools/symbols/SvgListPicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/TestFolders.h"
#include "platform/TavraError.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

using namespace tavra::viewer;

namespace {

std::vector<std::string> Drawing(const std::string& id) {
  return {"<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + id + "\" width=\"16\" height=\"16\">",
          "<rect width=\"16\" height=\"16\" fill=\"red\"/>", "</svg>"};
}

TSymbolPngRawSVG Symbol(const std::string& name, std::int32_t indexSvg = 0) {
  TSymbolPngRawSVG s;
  s.Name = name;
  s.IndexSVG = indexSvg;
  return s;
}

// A picker over the items `ids` (in order) and the symbols `names`.
struct PickerFixture {
  std::vector<TSymbolPngRawSVG> symbols;
  TMapStyle style;
  TSvgListPicker picker{symbols, &style};

  PickerFixture(const std::vector<std::string>& ids, const std::vector<std::string>& names) {
    for (const std::string& id : ids) {
      TSvgListItem item;
      item.Lines = Drawing(id);
      picker.SVGImageList1.Items.push_back(item);
    }
    for (const std::string& name : names) symbols.push_back(Symbol(name));
  }
  std::vector<std::int32_t> Links() const {
    std::vector<std::int32_t> links;
    for (const TSymbolPngRawSVG& s : symbols) links.push_back(s.IndexSVG);
    return links;
  }
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const TSvgListItem& item : picker.SVGImageList1.Items) ids.push_back(SvgItemIdentifier(item));
    return ids;
  }
};

TZoomImageIndex NoSymbols() {
  TZoomImageIndex indexes;
  indexes.fill(65535);
  return indexes;
}

}  // namespace

TEST(SvgListPicker, CurrentIsClampedAndTheSameValueDoesNothing) {
  struct Case {
    std::int32_t items, before, write, expected;
    bool changed;
  };
  const std::vector<Case> cases = {
      {3, -1, 5, 2, true},     // past the end: the last item
      {3, 1, -7, -1, true},    // below -1: none
      {3, 1, 1, 1, false},     // the value held: nothing
      {3, -1, -1, -1, false},  // none held, none written
      {3, 2, 5, 2, true},      // clamped to the value held: still shown
      {0, -1, 0, -1, true},    // empty list: nothing can be current
      {3, 0, 2, 2, true},
  };
  for (const Case& c : cases) {
    PickerFixture f(std::vector<std::string>(static_cast<std::size_t>(c.items), "a"), {});
    f.picker.SetCurrent(c.before);
    ASSERT_EQ(f.picker.Current(), c.before);
    EXPECT_EQ(f.picker.SetCurrent(c.write), c.changed) << c.items << " " << c.before << " " << c.write;
    EXPECT_EQ(f.picker.Current(), c.expected) << c.items << " " << c.before << " " << c.write;
  }
  EXPECT_EQ(TSvgListPicker().SVGImageList1.Width, 128);
  EXPECT_EQ(TSvgListPicker().SVGImageList1.Height, 128);
  EXPECT_EQ(TSvgListPicker().Current(), -1);
}

TEST(SvgListPicker, DeleteMovesTheCurrentItemOnlyWhenItFellOffTheEnd) {
  struct Case {
    std::vector<std::string> ids;
    std::int32_t current, expectedCurrent;
    std::vector<std::string> expectedIds;
  };
  const std::vector<Case> cases = {
      {{"a", "b", "c"}, 2, 1, {"a", "b"}},  // the last: the new last
      {{"a", "b", "c"}, 0, 0, {"b", "c"}},  // the first: its follower takes its place
      {{"a", "b", "c"}, 1, 1, {"a", "c"}},
      {{"a"}, 0, -1, {}},  // the only one: none
  };
  for (const Case& c : cases) {
    PickerFixture f(c.ids, {});
    f.picker.SetCurrent(c.current);
    ASSERT_EQ(f.picker.RunReport().front(), "Not used");
    EXPECT_TRUE(f.picker.Delete());
    EXPECT_EQ(f.picker.Current(), c.expectedCurrent);
    EXPECT_EQ(f.Ids(), c.expectedIds);
  }
}

TEST(SvgListPicker, DeleteNeedsAReportSayingNotUsed) {
  PickerFixture f({"a", "b"}, {"x", "b"});
  f.picker.SetCurrent(1);
  EXPECT_FALSE(f.picker.Delete()) << "no report run yet";
  EXPECT_EQ(f.picker.RunReport(), (std::vector<std::string>{"Name: b b"}));
  EXPECT_FALSE(f.picker.Delete()) << "symbol 1 uses the item";
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"a", "b"}));

  // A report of another item (the current one changed since) allows nothing.
  f.picker.SetCurrent(0);
  EXPECT_EQ(f.picker.RunReport().front(), "Not used");
  f.picker.SetCurrent(1);
  EXPECT_FALSE(f.picker.Delete()) << "the report is item 0's, the current item is used";
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"a", "b"}));

  f.picker.SetCurrent(0);
  EXPECT_TRUE(f.picker.Delete());
  // The report is the memo as the user saw it: a new one must run before the next delete.
  f.picker.SetCurrent(-1);
  EXPECT_TRUE(f.picker.RunReport().empty());
  EXPECT_FALSE(f.picker.Delete());
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"b"}));
}

TEST(SvgListPicker, UsageReportNamesTheSymbolAndTheRulesZoomByZoom) {
  PickerFixture f({"star", "gear"}, {"other", "star", "star"});
  auto node = std::make_unique<Type_RuleNodeNew>();
  node->Filter = "N001 Peak\r\nnatural=peak";
  node->ImageIndex = NoSymbols();
  for (int zoom : {12, 13, 20}) node->ImageIndex[static_cast<std::size_t>(zoom - kRuleMinZoom)] = 1;
  node->ImageIndex[0] = 0;  // zoom 3: a symbol of another name
  auto unused = std::make_unique<Type_RuleNodeNew>();
  unused->Filter = "N002 Spring";
  unused->ImageIndex = NoSymbols();
  auto area = std::make_unique<Type_RuleAreaNew>();
  area->Filter = "A001 Park";
  area->ImageIndex = NoSymbols();
  area->ImageIndex[2] = 2;                     // zoom 5, the second symbol of the same name
  area->ImageIndex[17] = 999;                  // outside the table
  f.style.NodeRuleRecords.push_back(nullptr);  // an empty entry is passed over
  f.style.NodeRuleRecords.push_back(std::move(node));
  f.style.NodeRuleRecords.push_back(std::move(unused));
  f.style.AreaRuleRecords.push_back(std::move(area));
  auto place = std::make_unique<Type_RuleNodePlaceNew>();
  place->Filter = "P001 Town";
  place->ImageIndex.fill(1);
  f.style.PlaceRuleRecords.push_back(std::move(place));  // place rules are not reported

  f.picker.SetCurrent(0);
  EXPECT_EQ(f.picker.RunReport(),
            (std::vector<std::string>{"Name: star star", "NODE Peak", "Zoom: 12 13 20", "AREA Park", "Zoom: 5"}));
  EXPECT_EQ(f.picker.Report(), f.picker.UsageReport());

  f.picker.SetCurrent(1);
  EXPECT_EQ(f.picker.RunReport(), (std::vector<std::string>{"Not used", "Name SVG: gear"}));

  f.picker.SetStyle(nullptr);
  f.picker.SetCurrent(0);
  EXPECT_EQ(f.picker.RunReport(), (std::vector<std::string>{"Name: star star"}));
}

TEST(SvgListPicker, NamesAreComparedInTheirFirstFortyBytes) {
  const std::string longId(45, 'x');
  struct Case {
    std::string name, identifier;
    bool same;
  };
  const std::vector<Case> cases = {
      {std::string(40, 'x'), longId, true},  // the table keeps 40 bytes of the name
      {longId, std::string(40, 'x'), true},
      {std::string(39, 'x'), longId, false},
      {"star", "star", true},
      {"star", "Star", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameSymbolName(c.name, c.identifier), c.same) << c.name << " " << c.identifier;

  PickerFixture f({longId}, {std::string(40, 'x')});
  f.picker.SetCurrent(0);
  EXPECT_EQ(f.picker.RunReport().front(), "Name: " + std::string(40, 'x') + " " + longId);
}

TEST(SvgListPicker, RuleNamesAreTheFirstFilterLineAfterFiveBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"N001 Peak\r\nnatural=peak", "Peak"}, {"N001 Peak", "Peak"}, {"N01", ""}, {"", ""}, {"A012 Lake\nx", "Lake"},
  };
  for (const auto& [filter, name] : cases) EXPECT_EQ(RuleDisplayName(filter), name) << filter;
}

// Symbols follow their drawings by name after every change: the first item of
// their name, -1 when no item has it (never the item count, a position the
// next Add would fill with another drawing).
TEST(SvgListPicker, SymbolsAreRelinkedByNameAfterDeleteMoveAndClear) {
  struct Case {
    const char* what;
    void (*act)(TSvgListPicker&);
    std::vector<std::int32_t> links;  // of symbols a, b, c, gone, dup
  };
  const std::vector<Case> cases = {
      {"delete a", [](TSvgListPicker& p) { p.SetCurrent(0), p.RunReport(), p.Delete(); }, {-1, 0, 1, -1, 2}},
      {"delete dup", [](TSvgListPicker& p) { p.SetCurrent(3), p.RunReport(), p.Delete(); }, {0, 1, 2, -1, -1}},
      {"move a last", [](TSvgListPicker& p) { p.Move(0, -1); }, {3, 0, 1, -1, 2}},
      {"move c first", [](TSvgListPicker& p) { p.Move(2, 0); }, {1, 2, 0, -1, 3}},
      {"move b onto c", [](TSvgListPicker& p) { p.Move(1, 2); }, {0, 2, 1, -1, 3}},
      {"clear", [](TSvgListPicker& p) { p.Clear(); }, {-1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    // "a" is not used by a symbol only in the case that deletes it.
    PickerFixture f({"a", "b", "c", "dup"}, {"a", "b", "c", "gone", "dup"});
    if (std::string(c.what) == "delete a") f.symbols.erase(f.symbols.begin());
    if (std::string(c.what) == "delete dup") f.symbols.pop_back();
    for (std::size_t i = 0; i < f.symbols.size(); ++i) f.symbols[i].IndexSVG = static_cast<std::int32_t>(i);
    c.act(f.picker);
    std::vector<std::int32_t> expected = c.links;
    if (std::string(c.what) == "delete a") expected.erase(expected.begin());
    if (std::string(c.what) == "delete dup") expected.pop_back();
    EXPECT_EQ(f.Links(), expected) << c.what;
  }
}

TEST(SvgListPicker, ItemsAreFoundByNameFirstMatchFirst) {
  PickerFixture f({"a", "b", "a", std::string(45, 'x')}, {});
  EXPECT_EQ(f.picker.ItemOfName("a"), 0);
  EXPECT_EQ(f.picker.ItemOfName("b"), 1);
  EXPECT_EQ(f.picker.ItemOfName(std::string(40, 'x')), 3);
  EXPECT_EQ(f.picker.ItemOfName("c"), -1);
  EXPECT_EQ(TSvgListPicker().ItemOfName(""), -1);
}

TEST(SvgListPicker, MoveKeepsTheMovedItemCurrent) {
  PickerFixture f({"a", "b", "c"}, {});
  f.picker.SetCurrent(0);
  EXPECT_TRUE(f.picker.Move(0, 7));  // dropped on empty space: the last place
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(f.picker.Current(), 2);
  EXPECT_TRUE(f.picker.Move(2, 1));
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(f.picker.Current(), 1);
  EXPECT_FALSE(f.picker.Move(3, 0));
  EXPECT_FALSE(f.picker.Move(-1, 0));
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(SvgListPicker, RandomChangesKeepEverySymbolOnTheFirstItemOfItsName) {
  std::mt19937 random(20261216);
  // Items "g" and "h" have no symbol: deleting them is allowed.
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  PickerFixture f({"a", "b", "c"}, {"a", "b", "c", "d", "e", "f"});
  f.symbols.push_back(Symbol(""));  // an empty entry: no item has an empty identifier
  int deleted = 0;
  for (int step = 0; step < 2000; ++step) {
    const auto count = static_cast<std::int32_t>(f.picker.SVGImageList1.Items.size());
    const int op = std::uniform_int_distribution<int>(0, 20)(random);
    if (op == 0) {
      f.picker.Clear();
    } else if (op < 8) {
      f.picker.Add(Drawing(names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(random)]));
    } else if (op < 14 && count > 0) {
      f.picker.SetCurrent(std::uniform_int_distribution<std::int32_t>(0, count - 1)(random));
      f.picker.RunReport();
      deleted += f.picker.Delete() ? 1 : 0;
    } else if (count > 0) {
      f.picker.Move(std::uniform_int_distribution<std::int32_t>(0, count - 1)(random),
                    std::uniform_int_distribution<std::int32_t>(-1, count)(random));
    }
    const std::vector<std::string> ids = f.Ids();
    ASSERT_GE(f.picker.Current(), -1);
    ASSERT_LT(f.picker.Current(), static_cast<std::int32_t>(ids.size()));
    for (const TSymbolPngRawSVG& s : f.symbols) {
      const auto first = std::find(ids.begin(), ids.end(), s.Name);
      const std::int32_t expected = first == ids.end() ? -1 : static_cast<std::int32_t>(first - ids.begin());
      ASSERT_EQ(s.IndexSVG, expected) << "step " << step << " symbol \"" << s.Name << "\"";
    }
  }
  EXPECT_GT(deleted, 50);
}

TEST(SvgListPicker, AddAndReplaceTakeOnlySvgDocuments) {
  PickerFixture f({"a"}, {"a", "n"});
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  };
  const std::vector<Case> refused = {
      {"empty", {}},
      {"not XML", {"hello"}},
      {"cut short", {"<svg id=\"n\">"}},
      {"other root", {"<html id=\"n\"></html>"}},
  };
  for (const Case& c : refused) {
    EXPECT_THROW(f.picker.Add(c.lines), ETavraException) << c.what;
    f.picker.SetCurrent(0);
    EXPECT_THROW(f.picker.Replace(c.lines), ETavraException) << c.what;
    EXPECT_EQ(f.Ids(), (std::vector<std::string>{"a"})) << c.what;
    EXPECT_EQ(f.picker.Current(), 0) << c.what;
  }
  f.picker.Add({"<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" id=\"n\"/>"});
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"a", "n"}));
  EXPECT_EQ(f.picker.Current(), 1);
  EXPECT_EQ(f.Links(), (std::vector<std::int32_t>{0, 1}));

  f.picker.SetCurrent(0);
  f.picker.Replace(Drawing("z"));
  EXPECT_EQ(f.Ids(), (std::vector<std::string>{"z", "n"}));
  EXPECT_EQ(f.Links(), (std::vector<std::int32_t>{-1, 1}));
}

TEST(SvgListPicker, SvgFilesAreReadBoundedAndChecked) {
  const auto folder = tavra::testing::FreshTestFolder("svg_list_picker");
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return folder / name;
  };
  EXPECT_EQ(ReadSvgFileLines(write("good.svg", "<svg id=\"g\">\r\n</svg>\r\n")),
            (std::vector<std::string>{"<svg id=\"g\">", "</svg>"}));
  EXPECT_THROW(ReadSvgFileLines(write("bad.svg", "<p/>")), ETavraException);
  EXPECT_THROW(ReadSvgFileLines(write("latin1.svg", "<svg id=\"caf\xE9\"/>")), ETavraException);
  EXPECT_THROW(ReadSvgFileLines(folder / "missing.svg"), tavra::TavraError);
  std::filesystem::resize_file(write("huge.svg", "<svg/>"), kMaxSvgFileBytes + 1);
  EXPECT_THROW(ReadSvgFileLines(folder / "huge.svg"), ETavraException);
}
