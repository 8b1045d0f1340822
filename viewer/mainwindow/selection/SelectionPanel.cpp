/*
 * Turns a selection record or a shape's attribute table into grid rows and panel menu state. The
 * node, way and relation fills first check the record's type and its own flag, and return with
 * Written false when either fails. Otherwise they append rows through a shared Writer, so the
 * order of the helper calls is the order on screen: id and links first, tags last. FillRelation
 * also writes into the selection's member list, while FillShape shows what ReadShapeAttributes
 * collected and asks a lookup for the object behind the shape.
 */
#include "viewer/mainwindow/selection/SelectionPanel.h"

#include <set>

#include "viewer/foundation/base/UnicodeBlockRanges.h"
#include "platform/ShapelibHandles.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/layers/shapes/ShpCells.h"
#include "viewer/mainwindow/selection/WebLinks.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/render/text/TypeText.h"

namespace tavra::viewer {

GridRow StyledRow(RowStyle style, std::string key, std::string value, std::int32_t memberIndex) {
  GridRow r;
  r.Key.Text = std::move(key);
  r.Value.Text = std::move(value);
  switch (style) {
    case RowStyle::Id:
      r.Key.RightAlign = true;
      r.Key.BrushColor = r.Value.BrushColor = kCellLightYellow;
      r.Value.FontStyle = kFontBold;
      break;
    case RowStyle::Info:
      r.Key.BrushColor = kCellSkyBlue;
      break;
    case RowStyle::Count:
      r.Key.RightAlign = true;
      r.Key.FontStyle = kFontBold;
      r.Key.BrushColor = r.Value.BrushColor = kCell3DLight;
      break;
    case RowStyle::Tag:
      r.Key.BrushColor = kCellSkyBlue;
      r.Key.FontColor = kCellBlue;
      break;
    case RowStyle::Member:
      r.Key.BrushColor = kCell3DLight;
      r.Key.FontColor = kCellBlue;
      // The only style that uses memberIndex; the others ignore it.
      r.Key.MemberIndex = r.Value.MemberIndex = memberIndex;
      r.Value.Icon = CellIcon::Relation;
      break;
    case RowStyle::Detail:
      r.Key.BrushColor = kCellSkyBlue;
      r.Key.FontColor = kCellBlue;
      r.Value.Icon = CellIcon::WayLine;
      break;
    case RowStyle::Blank:
      r.Key.Text.clear();
      r.Value.Text.clear();
      break;
  }
  return r;
}

std::optional<RuleFacts> RuleFactsOf(const TabJosm& table, StyleKind kind, std::uint16_t rule) {
  std::size_t i = 0;
  if (!SearchJosmIdx(table, rule, i)) return std::nullopt;
  const TJosm& e = table[i];
  RuleFacts f;
  // Drops the first two characters, so "abcde" gives "cde"; a text of two characters or fewer
  // gives an empty name.
  f.Feature = e.StrKVOldTavra.size() > 2 ? e.StrKVOldTavra.substr(2) : std::string();
  f.HasNodeRule = e.RuleNode != nullptr || e.RuleNodePlacePop != nullptr;
  // Only the fields of the asked kind are filled. The others, and those of a rule that lacks that
  // part, stay 0.
  switch (kind) {
    case StyleKind::Area:
      if (e.RuleArea) f.MinZoom = e.RuleArea->MinZoomFill;
      break;
    case StyleKind::Line:
      if (e.RuleLine) f.MinZoom = e.RuleLine->MinZoom;
      break;
    case StyleKind::Node: {
      const Type_RuleNodeNew* n = e.RuleNode;
      // The place rule replaces the node rule only when the entry is flagged for it and has one;
      // otherwise RuleNode is kept.
      if (e.TypeKVSpecial.Has(TTypeKVSpecial::typenodeplacepop) && e.RuleNodePlacePop) n = e.RuleNodePlacePop;
      if (n) {
        f.MinZoomSymbol = n->MinZoomSymbol;
        f.MinZoomLabel = n->MinZoomLabel;
      }
      break;
    }
  }
  return f;
}

namespace {

std::string Utf8(const std::u16string& text) {
  return SelectionTextUtf8(text);
}

// Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
// A lone surrogate is returned as it stands, and empty text gives 0.
std::uint32_t FirstCodePoint(const std::u16string& text) {
  if (text.empty()) return 0;
  const char16_t a = text[0];
  if (a >= 0xD800 && a < 0xDC00 && text.size() > 1 && text[1] >= 0xDC00 && text[1] < 0xE000)
    return 0x10000u + ((static_cast<std::uint32_t>(a) - 0xD800u) << 10) +
           (static_cast<std::uint32_t>(text[1]) - 0xDC00u);
  return a;
}

// Holds a reference to the fill, so it must not outlive the PanelFill it writes to.
struct Writer {
  PanelFill& fill;
  void Row(RowStyle style, std::string key, std::string value, std::int32_t member = -1) {
    fill.Rows.push_back(StyledRow(style, std::move(key), std::move(value), member));
  }
  void Blank() { Row(RowStyle::Blank, {}, {}); }
};

// Frame steps 4 and 5: the kind button, the id row and the links.
void IdRows(Writer& w, const TSelectionTavra& s, KindButton button, const PanelContext& c) {
  PanelFill& f = w.fill;
  f.Written = true;
  f.Button = button;
  f.Menu.UrlVisible = f.Menu.JosmVisible = false;
  const bool osm = s.SelectID < kOsmIdLimit;  // negative ids included
  w.Row(RowStyle::Id, osm ? "ID :" : "Not OsmId :", std::to_string(s.SelectID));
  // The links name the object the search recorded (a label point its way or relation).
  const OsmObject object = OsmObjectOf(s);
  // The object's id can differ from SelectID, so both are held against the limit, and the links
  // show only when both pass. With SelectID 100000000000 the row reads "Not OsmId :" and the links
  // stay hidden.
  const bool linkable = object.Kind != TOsmKind::None && object.Id < kOsmIdLimit;
  f.Menu.UrlVisible = f.Menu.JosmVisible = osm && linkable;
  // Addresses and captions are filled in even when the links are hidden, so the visibility flags
  // decide whether they may be offered.
  f.UrlOsm = ObjectPageUrl(c.WebSite, object);
  f.UrlOsmJosm = JosmLoadQuery(object);
  f.Menu.UrlCaption = ObjectCaption("HTTP ", object);
  f.Menu.JosmCaption = ObjectCaption("JOSM ", object);
  w.Blank();
}

void NameRows(Writer& w, const TSelectionTavra& s) {
  // A negative DataCurName means no name rows; the fonts item then stays disabled and NameBlock
  // stays -1.
  if (s.DataCurName < 0) return;
  w.fill.NameRows = true;
  w.fill.Menu.FontsEnabled = true;
  w.Row(RowStyle::Info, "Name Used", Utf8(s.DataName));
  std::int32_t index = 0;
  std::string block;
  UnicodeBlockOf(FirstCodePoint(s.DataName), index, block);
  std::string font;
  // The index is checked before it is used on the block table. Outside the table the font row is
  // written with an empty value.
  if (!block.empty() && index >= 0 && index < kUnicodeBlockCount) {
    font = UnicodeBlocks[static_cast<std::size_t>(index)].FamilyFont;
    w.fill.NameBlock = index;
  }
  w.fill.NameText = Utf8(s.DataName);
  w.Row(RowStyle::Info, "Block unicode", block);
  w.Row(RowStyle::Info, "Name Font", font);
}

void TagRows(Writer& w, const TSelectionTavra& s) {
  w.Blank();
  // Shows the record's own count, which can be larger than the number of pairs listed below it.
  w.Row(RowStyle::Count, "KeyVals :", std::to_string(s.DataComptKeyVal));
  // The shortest of the three wins, and a negative count is raised to 0 before the cast to an
  // unsigned size.
  const std::size_t n =
      std::min({s.DataKey.size(), s.DataVal.size(), static_cast<std::size_t>(std::max(s.DataComptKeyVal, 0))});
  for (std::size_t i = 0; i < n; ++i) w.Row(RowStyle::Tag, Utf8(s.DataKey[i]), Utf8(s.DataVal[i]));
}

void FeatureRows(Writer& w, const TSelectionTavra& s, const PanelContext& c) {
  std::optional<RuleFacts> rule;
  // A line relation shows its relation type in place of a style rule. Its rule stays empty, which
  // disables the chooser and hides the feature item below.
  if (s.TypeSelect == TTypeSelection::TRelLine) {
    const auto type = static_cast<pbf::TTypeRelation>(std::min<std::uint32_t>(s.DataTypeRelation, 255));
    w.Row(RowStyle::Info, "Type ",
          s.DataTypeRelation < pbf::kTypeRelationCount ? std::string(pbf::EnumName(type))
                                                       : std::to_string(s.DataTypeRelation));
  } else {
    // Every type that is not an area counts as a line here, boundary relations included.
    const StyleKind kind = s.TypeSelect == TTypeSelection::TWayPoly || s.TypeSelect == TTypeSelection::TRelPoly
                               ? StyleKind::Area
                               : StyleKind::Line;
    if (c.Rule) rule = c.Rule(kind, s.IdxSelect);
    if (rule) {
      w.Row(RowStyle::Info, "Feature", rule->Feature);
      w.Row(RowStyle::Info, "MinZoom", std::to_string(rule->MinZoom));
    }
  }
  w.fill.Menu.FeaturechooserEnabled = rule.has_value();
  w.fill.Menu.FeatureVisible = rule && rule->HasNodeRule;
}

}  // namespace

PanelFill FillNode(const TSelectionTavra& s, const PanelContext& c) {
  PanelFill f;
  f.Menu.FeaturechooserVisible = true;
  // An early return leaves Written false, which tells the caller to keep the grid as it is.
  if (s.TypeSelect == TTypeSelection::TNone || !s.BoolNodeSelectPbf) return f;
  Writer w{f};
  IdRows(w, s, KindButton::Node, c);
  std::optional<RuleFacts> rule;
  if (c.Rule) rule = c.Rule(StyleKind::Node, s.IdxSelect);
  if (rule) {
    w.Blank();
    w.Row(RowStyle::Info, "Feature", rule->Feature);
    w.Row(RowStyle::Info, "MinZoom Symbol", std::to_string(rule->MinZoomSymbol));
    w.Row(RowStyle::Info, "MinZoom Label", std::to_string(rule->MinZoomLabel));
  }
  if (s.BoolPointStoreNodePlaceSelect) w.Row(RowStyle::Info, "Population", std::to_string(s.NodePopulation));
  NameRows(w, s);
  TagRows(w, s);
  f.Menu.FeaturechooserEnabled = rule.has_value();
  return f;
}

PanelFill FillWay(const TSelectionTavra& s, const PanelContext& c) {
  PanelFill f;
  f.Menu.FeaturechooserVisible = true;
  if (s.TypeSelect == TTypeSelection::TNone || !s.boolWaySelectPbf) return f;
  Writer w{f};
  IdRows(w, s, KindButton::Way, c);
  w.Blank();
  FeatureRows(w, s, c);
  NameRows(w, s);
  TagRows(w, s);
  return f;
}

PanelFill FillRelation(TSelectionTavra& s, std::int32_t nbRelSelect, const PanelContext& c) {
  PanelFill f;
  if (s.TypeSelect == TTypeSelection::TNone || !s.BoolUneRelationSelectPbf) return f;
  Writer w{f};
  IdRows(w, s, KindButton::Relation, c);
  f.Menu.DetailsVisible = true;
  // Only area relations can be switched to no style. While one is, the chooser is hidden and a
  // "Style" row says "Nothing".
  f.Menu.ToggleNothingVisible = s.TypeSelect == TTypeSelection::TRelPoly;
  bool nothing = false;
  if (f.Menu.ToggleNothingVisible) {
    nothing = c.NoStyle && c.NoStyle(s.SelectID);
    f.Menu.FeaturechooserVisible = !nothing;
    f.Menu.ToggleNothingChecked = nothing;
    if (nothing) w.Row(RowStyle::Info, "Style", "Nothing");
  }
  FeatureRows(w, s, c);
  if (s.TypeSelect == TTypeSelection::TRelPoly) NameRows(w, s);
  w.Blank();
  w.Row(RowStyle::Count, "Nb Ref :", std::to_string(s.DataComptRef));
  // Member relations, each relation once.
  TTabRelSelectID* list = s.TabRelSelectID.get();
  // A missing list or a negative nbRelSelect gives 0, so the loops below do not run.
  const std::size_t n =
      list ? std::min(list->size(), static_cast<std::size_t>(std::max(nbRelSelect, 0))) : std::size_t{0};
  bool anyMember = false;
  // A list that holds only main entries gets no member rows; one other entry is enough to list
  // them all, the main ones as "primary".
  for (std::size_t i = 0; i < n; ++i) anyMember = anyMember || !(*list)[i].Main;
  if (anyMember) {
    std::set<std::int64_t> listed;
    for (std::size_t i = 0; i < n; ++i) {
      UnRelSelectID& e = (*list)[i];
      const std::int64_t id = e.Rel ? e.Rel->Id : e.ID;
      // A repeated id is skipped before anything is written, so that entry keeps its earlier Name,
      // NbSelect and Select0.
      if (!listed.insert(id).second) continue;
      e.Select0 = id == s.SelectIDSubArea;
      e.Name = c.MemberName ? c.MemberName(e) : std::u16string();
      const std::string name = Utf8(e.Name);
      // Must be taken before the row is added: the current row count is the index the new row will
      // get.
      e.NbSelect = static_cast<std::int32_t>(f.Rows.size());
      // The row carries the entry's position in the list, not its row number, so it still finds
      // the entry when repeats were skipped.
      w.Row(RowStyle::Member, e.Main ? "primary" : Utf8(e.Role), name + " id:" + std::to_string(id),
            static_cast<std::int32_t>(i));
    }
  }
  // The count is known to be positive here, so its cast to an unsigned size below needs no clamp.
  if (s.DataComptRef > 0 && c.ShowRelationDetails) {
    w.Blank();
    w.Row(RowStyle::Count, "Nb Ref :", std::to_string(s.DataComptRef));
    const std::size_t m = std::min({s.DataRole.size(), s.DataRef.size(), static_cast<std::size_t>(s.DataComptRef)});
    for (std::size_t i = 0; i < m; ++i) w.Row(RowStyle::Detail, Utf8(s.DataRole[i]), Utf8(s.DataRef[i]));
  }
  TagRows(w, s);
  return f;
}

PanelFill FillShape(const ShapeAttributes& attributes, const ShapeLookup& lookup, const PanelContext& c) {
  PanelFill f;
  f.Written = true;
  f.Button = KindButton::Shape;
  f.Menu.FeaturechooserVisible = false;
  Writer w{f};
  // Written is already set, so the reason appears in the grid as its only row.
  if (!attributes.Unreadable.empty()) {
    w.Row(RowStyle::Info, "Attributes", attributes.Unreadable);
    return f;
  }
  for (const auto& [name, value] : attributes.Fields) w.Row(RowStyle::Tag, name, value);
  // Fields holds no empty values, so this may come from a later column when the record's first
  // ones are blank.
  const std::string first = attributes.Fields.empty() ? std::string() : attributes.Fields.front().second;
  const std::optional<std::int64_t> id = ShapeObjectId(first);
  if (!id || !lookup) return f;  // no object id: no lookup, the links stay hidden
  const OsmObject object = lookup(*id);
  // Without an object the attribute rows remain and the links keep their hidden default.
  if (object.Kind == TOsmKind::None) return f;
  f.Menu.UrlVisible = f.Menu.JosmVisible = true;
  f.UrlOsm = ObjectPageUrl(c.WebSite, object);
  f.UrlOsmJosm = JosmShapeQuery(object);
  f.Menu.UrlCaption = ObjectCaption("HTTP ", object);
  f.Menu.JosmCaption = ObjectCaption("JOSM ", object);
  return f;
}

ShapeAttributes ReadShapeAttributes(const TShapeCells& cells, std::int32_t record) {
  ShapeAttributes out;
  if (cells.Source.empty()) {
    out.Unreadable = "no shapefile imported";
    return out;
  }
  const platform::DbfHandle dbf(DBFOpen((cells.Source.string() + ".dbf").c_str(), "rb"));
  if (!dbf) {
    out.Unreadable = "the attribute table cannot be read";
    return out;
  }
  // Records count from 0, so the last valid one is the record count minus 1.
  if (record < 0 || record >= DBFGetRecordCount(dbf.get())) {
    out.Unreadable = "no such record in the attribute table";
    return out;
  }
  TShpTextDecoder decoder(cells.CodePage);
  const int fields = DBFGetFieldCount(dbf.get());
  for (int f = 0; f < fields; ++f) {
    // Shapelib writes a field name of up to eleven characters plus the terminator.
    char name[12] = {};
    DBFGetFieldInfo(dbf.get(), f, name, nullptr, nullptr);
    // The returned text lies in shapelib's own buffer and lasts only until the next read, so it is
    // decoded into a string at once.
    const char* raw = DBFReadStringAttribute(dbf.get(), record, f);
    if (raw == nullptr) continue;
    std::string value = decoder.ToUtf8(raw);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // Checked after the trailing blanks are cut, so a value made only of blanks is left out too.
    if (value.empty()) continue;
    out.Fields.emplace_back(decoder.ToUtf8(name), value);
  }
  return out;
}

std::u16string RelationNameInTile(const MapTileOSM& tile, const pbf::TRelationRecord& relation) {
  const TRelationEntry entry = FindRelationEntry(tile, relation);
  if (!entry) return {};
  const pbf::TStringTableRecord* str = entry.StrTable;
  // A missing string table counts as size 0, which makes every tag index invalid.
  const std::size_t table = str ? str->S.size() : 0;
  const std::size_t n = std::min(relation.Keys.size(), relation.Vals.size());
  std::u16string result;
  for (std::size_t i = 0; i < n; ++i) {
    if (relation.Keys[i] >= table || relation.Vals[i] >= table) {
      // Remembered but not returned yet: a valid "name" tag further on still wins. The marker
      // comes back only when none is found.
      result = kBadStringIndex;
      continue;
    }
    if (StringTableText(str, relation.Keys[i]) == u"name") return StringTableText(str, relation.Vals[i]);
  }
  return result;
}

}  // namespace tavra::viewer
