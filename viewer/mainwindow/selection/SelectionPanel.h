// The selection panel's content per object kind, free of GUI types: the
// grid rows of a node, a way, a relation and a shapefile shape (id, style
// rule, name with its Unicode block and font, tags, member relations and
// members), and the state of the panel menu (which items show, their
// captions, the object page and the editor request).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/mainwindow/selection/AttributeGrid.h"
#include "viewer/mainwindow/selection/HitFacts.h"

namespace tavra::viewer {

class MapTileOSM;

// Ids at or above this are objects the converters made, not OpenStreetMap ids.
inline constexpr std::int64_t kOsmIdLimit = 100'000'000'000;

enum class RowStyle : std::uint8_t { Id, Info, Count, Tag, Member, Detail, Blank };
GridRow StyledRow(RowStyle style, std::string key, std::string value, std::int32_t memberIndex = -1);

// What the panel shows of a rule.
struct RuleFacts {
  std::string Feature;                      // the rule's key_value name (its older text from the third character)
  int MinZoom = 0;                          // areas: MinZoomFill; lines: MinZoom
  int MinZoomSymbol = 0, MinZoomLabel = 0;  // nodes (of the place rule for places with populations)
  bool HasNodeRule = false;
};
// The rule of feature number `rule` in a table sorted by feature number; none when absent.
std::optional<RuleFacts> RuleFactsOf(const TabJosm& table, StyleKind kind, std::uint16_t rule);

// The kind buttons of the panel.
enum class KindButton : std::uint8_t { None, Relation, Way, Node, Shape };

// The panel menu's state after a fill.
struct PanelMenu {
  bool FontsEnabled = false;
  bool FeaturechooserVisible = true;
  bool FeaturechooserEnabled = false;
  bool FeatureVisible = false;
  bool ToggleNothingVisible = false;
  bool ToggleNothingChecked = false;
  bool DetailsVisible = false;
  bool UrlVisible = false;
  bool JosmVisible = false;
  std::string UrlCaption, JosmCaption;
};

struct PanelFill {
  bool Written = false;  // false: the grid keeps its rows and the panel its visibility
  std::vector<GridRow> Rows;
  PanelMenu Menu;
  KindButton Button = KindButton::None;
  std::string UrlOsm;           // the object page
  std::string UrlOsmJosm;       // the editor request
  bool NameRows = false;        // the fonts window follows the name
  std::int32_t NameBlock = -1;  // the Unicode block of the name's first character (-1: none)
  std::string NameText;         // the name, UTF-8
};

// What a fill reads besides the selection.
struct PanelContext {
  std::string WebSite = "https://www.openstreetmap.org";
  std::function<std::optional<RuleFacts>(StyleKind kind, std::uint16_t rule)> Rule;
  bool ShowRelationDetails = false;
  // Relations drawn with no style.
  std::function<bool(std::int64_t id)> NoStyle;
  // The name of a member relation entry (RelationNameInTile).
  std::function<std::u16string(const UnRelSelectID& entry)> MemberName;
};

PanelFill FillNode(const TSelectionTavra& selection, const PanelContext& context);
PanelFill FillWay(const TSelectionTavra& selection, const PanelContext& context);
// Also writes the member list's Name, NbSelect and Select0 of the listed entries.
PanelFill FillRelation(TSelectionTavra& selection, std::int32_t nbRelSelect, const PanelContext& context);

// A shape's attribute rows; `unreadable` holds the reason when the table
// could not be read (one row says so).
struct ShapeAttributes {
  std::vector<std::pair<std::string, std::string>> Fields;  // name, non-empty value
  std::string Unreadable;
};
class TShapeCells;
// The non-empty fields of record `record` of the last imported shapefile's
// attribute table; a table that cannot be read says so in Unreadable.
ShapeAttributes ReadShapeAttributes(const TShapeCells& cells, std::int32_t record);

// The OSM object a shape stands for, as the map request answers it.
using ShapeLookup = std::function<OsmObject(std::int64_t id)>;
// The shape fill: attribute rows, and the object page and editor request
// when the first row's value is an object id (ShapeObjectId) that the lookup finds.
PanelFill FillShape(const ShapeAttributes& attributes, const ShapeLookup& lookup, const PanelContext& context);

// The name a member relation has in a tile: the first "name" tag of its
// entry in the tile's boundary, relation-area or line table; "PB****" while
// a tag index lies beyond the string table; empty when the tile lacks it.
std::u16string RelationNameInTile(const MapTileOSM& tile, const pbf::TRelationRecord& relation);

}  // namespace tavra::viewer
