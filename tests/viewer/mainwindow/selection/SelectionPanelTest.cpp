// The selection panel's rows and menu per object kind: the id row and the
// links at the OSM id limit, the rule rows (none for a rule in no table), a
// place's population, the name rows, relations with and without member
// relations and details, and a shape's attribute rows and object lookup.
#include <gtest/gtest.h>

#include "platform/ShapelibHandles.h"
#include "support/TestFolders.h"
#include "viewer/layers/shapes/ShpCells.h"
#include "viewer/mainwindow/selection/SelectionPanel.h"

namespace fs = std::filesystem;

namespace tavra::viewer {
namespace {

// Fills the panel from hand-made selections, without a window, and compares the rows, menu and
// link texts returned in a PanelFill. Node and Relation build the selections, Context supplies the
// web site and one known rule, and Texts reduces a fill to key and value pairs so that a whole
// grid is compared at once. Shapes take two steps: ReadShapeAttributes reads the table on disk,
// then FillShape turns its result into rows.
std::vector<std::pair<std::string, std::string>> Texts(const PanelFill& fill) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const GridRow& r : fill.Rows) out.emplace_back(r.Key.Text, r.Value.Text);
  return out;
}

// A decoded node with two tags. IdxSelect 7 is the one rule that Context knows, and
// BoolNodeSelectPbf says that the data is there: without it FillNode writes nothing.
// DataComptKeyVal counts the entries of DataKey and DataVal, so a test that changes one has to
// change the others.
TSelectionTavra Node(std::int64_t id) {
  TSelectionTavra s;
  s.TypeSelect = TTypeSelection::TNodePoint;
  s.SelectID = id;
  s.OsmKind = TOsmKind::Node;
  s.OsmId = id;
  s.IdxSelect = 7;
  s.BoolNodeSelectPbf = true;
  s.DataComptKeyVal = 2;
  s.DataKey = {u"amenity", u"name"};
  s.DataVal = {u"restaurant", u"Chez Nous"};
  return s;
}

// The three zooms differ (15, 16, 17), so a row that took the wrong one would show it. Any rule
// but 7 is answered with nullopt, as for a rule in no table.
PanelContext Context() {
  PanelContext c;
  c.WebSite = "https://osm.example";
  c.Rule = [](StyleKind kind, std::uint16_t rule) -> std::optional<RuleFacts> {
    if (rule != 7) return std::nullopt;
    RuleFacts f;
    f.Feature = kind == StyleKind::Node ? "amenity_restaurant" : "building_yes";
    f.MinZoom = 15;
    f.MinZoomSymbol = 16;
    f.MinZoomLabel = 17;
    f.HasNodeRule = true;
    return f;
  };
  return c;
}

TEST(SelectionPanel, ANodeShowsItsIdRuleAndTagsAndLinksBelowTheIdLimit) {
  const PanelFill fill = FillNode(Node(3388800914), Context());
  ASSERT_TRUE(fill.Written);
  // A node shows the zooms of its symbol and label and not MinZoom 15, which appears for
  // relations. The empty pairs are spacer rows and count in the row indexes used below.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ID :", "3388800914"},
      {"", ""},
      {"", ""},
      {"Feature", "amenity_restaurant"},
      {"MinZoom Symbol", "16"},
      {"MinZoom Label", "17"},
      {"", ""},
      {"KeyVals :", "2"},
      {"amenity", "restaurant"},
      {"name", "Chez Nous"},
  };
  EXPECT_EQ(Texts(fill), expected);
  EXPECT_EQ(fill.Button, KindButton::Node);
  EXPECT_TRUE(fill.Menu.UrlVisible);
  EXPECT_TRUE(fill.Menu.JosmVisible);
  EXPECT_EQ(fill.Menu.UrlCaption, "HTTP node/3388800914");
  EXPECT_EQ(fill.Menu.JosmCaption, "JOSM node/3388800914");
  EXPECT_EQ(fill.UrlOsm, "https://osm.example/node/3388800914");
  EXPECT_EQ(fill.UrlOsmJosm, "new_layer=true&objects=n3388800914");
  EXPECT_TRUE(fill.Menu.FeaturechooserEnabled);
  EXPECT_FALSE(fill.Menu.FontsEnabled);  // the label uses no name
  // Row styles: the id row right-aligned on light yellow, the value bold; tags keyed in blue.
  EXPECT_TRUE(fill.Rows[0].Key.RightAlign);
  EXPECT_EQ(fill.Rows[0].Value.FontStyle, kFontBold);
  EXPECT_EQ(fill.Rows[0].Value.BrushColor, kCellLightYellow);
  EXPECT_EQ(fill.Rows[8].Key.FontColor, kCellBlue);
  // -1 marks a row that stands for no member relation.
  EXPECT_EQ(fill.Rows[8].Value.MemberIndex, -1);

  // Both sides of the limit: eleven nines still pass as an id, one more does not. A negative id
  // passes too.
  const std::pair<std::int64_t, const char*> limits[] = {
      {99'999'999'999, "ID :"}, {100'000'000'000, "Not OsmId :"}, {-5, "ID :"}};
  for (const auto& [id, key] : limits) {
    const PanelFill f = FillNode(Node(id), Context());
    EXPECT_EQ(f.Rows[0].Key.Text, key) << id;
    // The link is offered exactly when the key reads "ID :".
    EXPECT_EQ(f.Menu.UrlVisible, std::string(key) == "ID :") << id;
  }
}

TEST(SelectionPanel, PlacesNamesUnknownRulesAndUnfilledRecords) {
  TSelectionTavra place = Node(42);
  place.BoolPointStoreNodePlaceSelect = true;
  place.NodePopulation = 38'300;
  place.DataCurName = 1;
  place.DataName = u"Monaco";
  PanelFill fill = FillNode(place, Context());
  const auto rows = Texts(fill);
  auto has = [&](const std::string& key, const std::string& value) {
    return std::find(rows.begin(), rows.end(), std::make_pair(key, value)) != rows.end();
  };
  EXPECT_TRUE(has("Population", "38300"));
  EXPECT_TRUE(has("Name Used", "Monaco"));
  EXPECT_TRUE(fill.NameRows);
  EXPECT_TRUE(fill.Menu.FontsEnabled);
  // The fonts window follows the name: its block (Basic Latin) and its text.
  EXPECT_EQ(fill.NameBlock, 0);
  EXPECT_EQ(fill.NameText, "Monaco");
  place.DataName = u"Москва";
  fill = FillNode(place, Context());
  EXPECT_EQ(fill.NameBlock, 8);  // Cyrillic
  EXPECT_EQ(fill.NameText, "Москва");
  // -1 means that no name is in use: the name rows and the block go, although DataName still holds
  // its text.
  place.DataCurName = -1;
  fill = FillNode(place, Context());
  EXPECT_FALSE(fill.NameRows);
  EXPECT_EQ(fill.NameBlock, -1);
  place.DataCurName = 1;
  place.DataName = u"Monaco";
  fill = FillNode(place, Context());

  TSelectionTavra unknown = Node(43);
  unknown.IdxSelect = 999;  // in no table: no kind, no rule rows
  fill = FillNode(unknown, Context());
  // The ten rows of a known rule less "Feature", the two zooms and one spacer.
  EXPECT_EQ(fill.Rows.size(), 6u);
  EXPECT_FALSE(fill.Menu.FeaturechooserEnabled);
  EXPECT_EQ(
      std::count_if(fill.Rows.begin(), fill.Rows.end(), [](const GridRow& r) { return r.Key.Text == "Population"; }),
      0);

  TSelectionTavra bare = Node(44);
  bare.BoolNodeSelectPbf = false;  // no decoded data: the grid keeps its rows
  EXPECT_FALSE(FillNode(bare, Context()).Written);
  bare.TypeSelect = TTypeSelection::TNone;
  EXPECT_FALSE(FillWay(bare, Context()).Written);
}

TEST(SelectionPanel, ALabelPointLinksToItsRelation) {
  TSelectionTavra s = Node(1124039);
  // TypeSelect is still a node point; the links follow OsmKind. For a relation the object gets the
  // prefix "r", and its members are requested as well.
  s.OsmKind = TOsmKind::Relation;
  const PanelFill fill = FillNode(s, Context());
  EXPECT_EQ(fill.Menu.UrlCaption, "HTTP relation/1124039");
  EXPECT_EQ(fill.UrlOsmJosm, "new_layer=true&relation_members=true&objects=r1124039");
}

// A relation with two way members in DataRole and DataRef, which feed the details, and room for
// four entries in TabRelSelectID, which feeds the member relations. How many of those four are
// valid is passed to FillRelation separately.
TSelectionTavra Relation(TTypeSelection type) {
  TSelectionTavra s;
  s.TypeSelect = type;
  s.SelectID = 2220322;
  s.OsmKind = TOsmKind::Relation;
  s.OsmId = 2220322;
  s.IdxSelect = 7;
  s.BoolUneRelationSelectPbf = true;
  s.DataComptKeyVal = 1;
  s.DataKey = {u"type"};
  s.DataVal = {u"multipolygon"};
  s.DataComptRef = 2;
  s.DataRole = {u"outer", u"inner"};
  s.DataRef = {u"ID=10 (5)", u"ID=11 (4)"};
  s.TabRelSelectID = std::make_shared<TTabRelSelectID>(4);
  return s;
}

TEST(SelectionPanel, RelationsListMemberRelationsOnceAndTheirMembersOnRequest) {
  TSelectionTavra s = Relation(TTypeSelection::TRelPoly);
  PanelContext c = Context();
  // Only the relation itself in its tile: no member rows.
  (*s.TabRelSelectID)[0].ID = s.SelectID;
  (*s.TabRelSelectID)[0].Main = true;
  // The count 1 makes only entry 0 valid, and that is the relation itself, so "Nb Ref :" shows the
  // two way members.
  PanelFill fill = FillRelation(s, 1, c);
  auto rows = Texts(fill);
  const std::vector<std::pair<std::string, std::string>> plain = {
      {"ID :", "2220322"}, {"", ""}, {"Feature", "building_yes"}, {"MinZoom", "15"},        {"", ""},
      {"Nb Ref :", "2"},   {"", ""}, {"KeyVals :", "1"},          {"type", "multipolygon"},
  };
  EXPECT_EQ(rows, plain);
  EXPECT_TRUE(fill.Menu.DetailsVisible);
  EXPECT_TRUE(fill.Menu.ToggleNothingVisible);
  EXPECT_EQ(fill.Menu.UrlCaption, "HTTP relation/2220322");

  // A member relation seen in three tiles is listed once; the details follow a second "Nb Ref :".
  auto& list = *s.TabRelSelectID;
  for (std::size_t i = 1; i < 4; ++i) {
    list[i].ID = 555;
    list[i].Role = u"subarea";
  }
  // Chosen before the fill, so the fill has to mark the matching entry again.
  s.SelectIDSubArea = 555;
  c.ShowRelationDetails = true;
  c.MemberName = [](const UnRelSelectID& e) { return e.Main ? std::u16string(u"Monaco") : std::u16string(u"Parc"); };
  c.NoStyle = [](std::int64_t id) { return id == 2220322; };
  fill = FillRelation(s, 4, c);
  rows = Texts(fill);
  // The first "Nb Ref :" counts distinct relations: four entries hold the ids 2220322 and 555,
  // which makes 2. The second counts the way members of DataRef, also 2.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"ID :", "2220322"},        {"", ""}, {"Style", "Nothing"}, {"Feature", "building_yes"},
      {"MinZoom", "15"},          {"", ""}, {"Nb Ref :", "2"},    {"primary", "Monaco id:2220322"},
      {"subarea", "Parc id:555"}, {"", ""}, {"Nb Ref :", "2"},    {"outer", "ID=10 (5)"},
      {"inner", "ID=11 (4)"},     {"", ""}, {"KeyVals :", "1"},   {"type", "multipolygon"},
  };
  EXPECT_EQ(rows, members);
  // Three entries carry the id 555; the row points to the first of them, index 1.
  EXPECT_EQ(fill.Rows[8].Value.MemberIndex, 1);
  EXPECT_EQ(fill.Rows[8].Value.Icon, CellIcon::Relation);
  EXPECT_EQ(fill.Rows[11].Value.Icon, CellIcon::WayLine);
  // The fill also writes back into the shared list: the entry learns its row number, 8, and its
  // name.
  EXPECT_EQ(list[1].NbSelect, 8);
  EXPECT_EQ(list[1].Name, u"Parc");
  EXPECT_TRUE(list[1].Select0);
  EXPECT_TRUE(fill.Menu.ToggleNothingChecked);
  // With the style set to nothing, the feature chooser is hidden.
  EXPECT_FALSE(fill.Menu.FeaturechooserVisible);

  // A route shows its type instead of a rule.
  TSelectionTavra route = Relation(TTypeSelection::TRelLine);
  route.DataTypeRelation = 2;
  fill = FillRelation(route, 0, Context());
  // The key ends in a space, which is part of the compared text.
  EXPECT_EQ(Texts(fill)[2], std::make_pair(std::string("Type "), std::string("Troute")));
  EXPECT_FALSE(fill.Menu.ToggleNothingVisible);
}

TEST(SelectionPanel, AnObjectOfMoreThanTenThousandTagsGetsARowForEach) {
  TSelectionTavra s = Node(7);
  constexpr std::size_t kTags = 12'345;
  s.DataComptKeyVal = static_cast<std::int32_t>(kTags);
  s.DataKey.assign(kTags, u"k");
  s.DataVal.assign(kTags, u"v");
  // The last value differs from the rest, so a fill that stops early or repeats a row is noticed.
  s.DataVal.back() = u"last";
  const PanelFill fill = FillNode(s, Context());
  // Eight rows come before the tags: the id, two spacers, "Feature", two zooms, a spacer and
  // "KeyVals :". That makes 12,353 rows.
  ASSERT_EQ(fill.Rows.size(), kTags + 8);
  EXPECT_EQ(fill.Rows.back().Value.Text, "last");
  EXPECT_EQ(fill.Rows.back().Key.FontColor, kCellBlue);
}

TEST(SelectionPanel, AShapeRecordReadsItsNonEmptyFieldsOrSaysWhyNot) {
  const fs::path folder = ::tavra::testing::FreshTestFolder("shape-record");
  const fs::path base = folder / "shapes";
  {
    // The handle lives in its own block so that the table is closed, and thus fully written,
    // before it is read below.
    const platform::DbfHandle dbf(DBFCreate((base.string() + ".dbf").c_str()));
    ASSERT_TRUE(dbf);
    DBFAddField(dbf.get(), "osm_id", FTString, 20, 0);
    DBFAddField(dbf.get(), "name", FTString, 30, 0);
    DBFAddField(dbf.get(), "note", FTString, 10, 0);
    DBFWriteStringAttribute(dbf.get(), 0, 0, "94399421");
    DBFWriteStringAttribute(dbf.get(), 0, 1, "Villa");
    DBFWriteStringAttribute(dbf.get(), 0, 2, "");
    // Writing to record 1 while the table has one record appends a second, whose fields are all
    // empty.
    DBFWriteStringAttribute(dbf.get(), 1, 0, "");
    DBFWriteStringAttribute(dbf.get(), 1, 1, "");
    DBFWriteStringAttribute(dbf.get(), 1, 2, "");
  }
  TShapeCells cells;
  EXPECT_FALSE(ReadShapeAttributes(cells, 0).Unreadable.empty());  // nothing imported
  cells.Source = base;
  ShapeAttributes first = ReadShapeAttributes(cells, 0);
  EXPECT_TRUE(first.Unreadable.empty());
  // "note" is empty in this record and is left out, so the fields may be fewer than the table's
  // columns.
  EXPECT_EQ(first.Fields,
            (std::vector<std::pair<std::string, std::string>>{{"osm_id", "94399421"}, {"name", "Villa"}}));
  // A record of empty fields shows no rows, and its lookup gets no id.
  const ShapeAttributes empty = ReadShapeAttributes(cells, 1);
  EXPECT_TRUE(empty.Unreadable.empty());
  EXPECT_TRUE(empty.Fields.empty());
  // The table has the records 0 and 1, so 2 lies just past the end. That is reported as
  // unreadable, unlike an empty record.
  EXPECT_FALSE(ReadShapeAttributes(cells, 2).Unreadable.empty());
  // A table that cannot be read: one row saying so.
  fs::remove(base.string() + ".dbf");
  // The same cells were readable before; the table is looked for again at each call.
  const ShapeAttributes gone = ReadShapeAttributes(cells, 0);
  EXPECT_FALSE(gone.Unreadable.empty());
  const PanelFill fill = FillShape(gone, {}, Context());
  ASSERT_EQ(fill.Rows.size(), 1u);
  EXPECT_EQ(fill.Rows[0].Value.Text, gone.Unreadable);
}

TEST(SelectionPanel, AShapeShowsItsAttributesAndLinksOnlyForAnObjectId) {
  int lookups = 0;
  std::int64_t asked = 0;
  // Counts its calls and keeps the last id, so the test can tell whether an id was looked up at
  // all.
  const ShapeLookup lookup = [&](std::int64_t id) {
    ++lookups;
    asked = id;
    return OsmObject{TOsmKind::Way, id};
  };
  ShapeAttributes attrs;
  attrs.Fields = {{"osm_id", "94399421"}, {"name", "Villa"}};
  PanelFill fill = FillShape(attrs, lookup, Context());
  EXPECT_EQ(Texts(fill), (std::vector<std::pair<std::string, std::string>>{{"osm_id", "94399421"}, {"name", "Villa"}}));
  EXPECT_EQ(fill.Button, KindButton::Shape);
  EXPECT_TRUE(fill.Menu.JosmVisible);
  EXPECT_EQ(asked, 94399421);
  // The prefix "w" comes from the kind that the lookup returned; the attributes name no kind.
  EXPECT_EQ(fill.UrlOsmJosm, "new_layer=true&relation_members=true&objects=w94399421");
  EXPECT_EQ(fill.Menu.UrlCaption, "HTTP way/94399421");

  // Digits followed by a letter, twenty digits, which exceed the 64-bit maximum of
  // 9,223,372,036,854,775,807, and no digits at all.
  for (const char* bad : {"12a", "12345678901234567890", ""}) {
    attrs.Fields = {{"osm_id", bad}};
    fill = FillShape(attrs, lookup, Context());
    EXPECT_FALSE(fill.Menu.UrlVisible) << bad;
    EXPECT_FALSE(fill.Menu.JosmVisible) << bad;
  }
  // Still the one call from the valid id: a bad text is turned down before the lookup.
  EXPECT_EQ(lookups, 1);
  attrs.Fields.clear();
  attrs.Unreadable = "the attribute table cannot be read";
  fill = FillShape(attrs, lookup, Context());
  ASSERT_EQ(fill.Rows.size(), 1u);
  EXPECT_EQ(fill.Rows[0].Value.Text, "the attribute table cannot be read");
}

}  // namespace
}  // namespace tavra::viewer
