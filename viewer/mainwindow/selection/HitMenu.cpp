/*
 * Keeps one menu tree for the life of the object and refills it for each click. The constructor
 * lays out the named groups; Build hides and empties them, then walks the hits once, putting each
 * under its group and making that group visible. Items flattens the visible part of the tree into
 * caption paths. Build reaches the groups through Fixed and uses the result without a null check,
 * so its names must match the constructor's exactly.
 */
#include "viewer/mainwindow/selection/HitMenu.h"

#include <map>

#include "UnitCommune/pbPBFMessages.h"

namespace tavra::viewer {

namespace {

HitMenuEntry Group(std::string name, std::string caption, std::vector<HitMenuEntry> children = {}) {
  HitMenuEntry e;
  e.Name = std::move(name);
  e.Caption = std::move(caption);
  e.Children = std::move(children);
  return e;
}

HitMenuEntry Item(std::string caption, int hit) {
  HitMenuEntry e;
  e.Caption = std::move(caption);
  e.Hit = hit;
  return e;
}

// Depth-first search that tests the entry itself first. Only Name is compared, so a hit whose
// caption equals a group's name cannot be mistaken for that group.
HitMenuEntry* FindIn(HitMenuEntry& e, std::string_view name) {
  if (e.Name == name) return &e;
  for (HitMenuEntry& c : e.Children)
    if (HitMenuEntry* f = FindIn(c, name)) return f;
  return nullptr;
}

void Collect(const HitMenuEntry& e, const std::string& path, std::vector<std::pair<std::string, int>>& out) {
  for (const HitMenuEntry& c : e.Children) {
    // A hidden entry takes its whole subtree out of the list, even children that are marked
    // visible.
    if (!c.Visible) continue;
    const std::string p = path.empty() ? c.Caption : path + " > " + c.Caption;
    // Groups carry Hit -1 and add only their caption to the path, as in "Ways > Line > " before a
    // hit's caption.
    if (c.Hit >= 0) out.emplace_back(p, c.Hit);
    Collect(c, p, out);
  }
}

// Adds an item unless the submenu already holds one of that caption.
void AddUnique(HitMenuEntry& submenu, const std::string& caption, int hit) {
  for (const HitMenuEntry& c : submenu.Children)
    if (c.Hit >= 0 && c.Caption == caption) return;
  submenu.Children.push_back(Item(caption, hit));
}

std::string TypeName(pbf::TTypeRelation t) {
  return std::string(pbf::EnumName(t));
}
std::string RouteName(pbf::TTypeRelationRoute t) {
  return std::string(pbf::EnumName(t));
}

}  // namespace

HitMenu::HitMenu() {
  // Captions repeat ("Polygon" stands under both Relations and Ways), so Name is what tells the
  // groups apart.
  root_.Children = {
      Group("Relation1", "Relations",
            {Group("Boundary1", "Boundary"), Group("Polygon1", "Polygon"), Group("Route1", "Route"),
             Group("Waterway1", "Waterway"), Group("Other1", "Other")}),
      Group("Ways1", "Ways", {Group("Polygon2", "Polygon"), Group("Line1", "Line")}),
      Group("Nodes1", "Nodes", {Group("NodePlace2", "Node Place"), Group("Node2", "Node")}),
      Group("Infostile1", "Infos tile"),
      Group("SHPWay1", "SHP Way"),
      Group("CenterLoLa1", "Center"),
  };
}

HitMenuEntry* HitMenu::Fixed(std::string_view name) {
  return FindIn(root_, name);
}

const HitMenuEntry* HitMenu::Find(std::string_view name) const {
  return FindIn(const_cast<HitMenuEntry&>(root_), name);  // NOLINT: the search does not write
}

std::string HitMenu::KindCaption(const std::optional<std::string>& kind, const std::string& name) {
  if (!kind || kind->empty()) return name;
  return name.empty() ? *kind : *kind + " " + name;
}

std::string HitMenu::RouteCaption(const HitFacts& hit) {
  const std::string& name = hit.RelationName;
  const std::string& ref = hit.RelationRef;
  if (name.empty() && ref.empty()) return " ID: " + std::to_string(hit.SelectId);
  // An empty ref is found in every name, so a name without ref stands alone. Ref "A6" with name
  // "Route A6" gives " Route A6", and with name "Sun" gives " A6 Sun".
  if (name.find(ref) != std::string::npos) return " " + name;
  return " " + ref + " " + name;
}

void HitMenu::Build(std::span<const HitFacts> hits, const KindTextLookup& kindText, bool extractDialog) {
  static constexpr const char* kEmptied[] = {"Boundary1", "Polygon1", "Other1",     "Waterway1", "Route1",
                                             "Polygon2",  "Line1",    "NodePlace2", "Node2",     "SHPWay1"};
  // Relation1, Ways1 and Nodes1 are left out of this list because their children are the fixed
  // submenus; clearing them would make later Fixed calls return null.
  for (const char* name : kEmptied) Fixed(name)->Children.clear();
  static constexpr const char* kHidden[] = {"Boundary1", "Polygon1", "Route1",     "Other1", "Waterway1",
                                            "Polygon2",  "Line1",    "NodePlace2", "Node2",  "Relation1",
                                            "Ways1",     "Nodes1",   "SHPWay1"};
  for (const char* name : kHidden) Fixed(name)->Visible = false;
  Fixed("Infostile1")->Visible = !extractDialog;
  // One caption slot per hit, at the hit's own index; the slots of hits that get no rule-based
  // caption stay empty.
  captions_.assign(hits.size(), std::string());
  hasHits_ = !hits.empty();

  // The per-click slots: route-type submenus (by index into Route1's
  // children, -1 for none), relation-type submenus under Other1, and the
  // route items added since the last route submenu was opened.
  std::map<std::uint32_t, std::size_t> routeSlot, typeSlot, otherRouteSlot;
  int routeCount = 0;

  for (std::size_t i = 0; i < hits.size(); ++i) {
    const HitFacts& h = hits[i];
    const int hit = static_cast<int>(i);
    struct Place {
      const char* group;
      const char* submenu;
    };
    Place place{nullptr, nullptr};
    switch (h.Type) {
      case TTypeSelection::TNodePoint:
        place = {"Nodes1", "Node2"};
        break;
      case TTypeSelection::TNodePointPlace:
        place = {"Nodes1", "NodePlace2"};
        break;
      case TTypeSelection::TwayLine:
        place = {"Ways1", "Line1"};
        break;
      case TTypeSelection::TWayPoly:
        place = {"Ways1", "Polygon2"};
        break;
      case TTypeSelection::TRelPoly:
        place = {"Relation1", "Polygon1"};
        break;
      case TTypeSelection::TRelBound:
        place = {"Relation1", "Boundary1"};
        break;
      default:
        break;
    }
    if (place.group != nullptr) {
      std::optional<std::string> kind;
      // The dereference relies on the switch above setting a group only for types that RuleKindOf
      // maps. A type added there must be added to RuleKindOf too.
      if (kindText) kind = kindText(*RuleKindOf(h.Type), h.Rule);
      std::string caption = KindCaption(kind, h.Name);
      if (caption.empty()) caption = "ID: " + std::to_string(h.SelectId);
      // Stored before the duplicate check, so a hit that gets no menu item of its own still has
      // its caption.
      captions_[i] = caption;
      HitMenuEntry& submenu = *Fixed(place.submenu);
      AddUnique(submenu, caption, hit);
      submenu.Visible = true;
      Fixed(place.group)->Visible = true;
      continue;
    }
    if (h.Type == TTypeSelection::TwayShp) {
      HitMenuEntry& shp = *Fixed("SHPWay1");
      shp.Visible = true;
      // Shapes skip the caption check, since every one is called "Infos" and each must stay
      // selectable.
      shp.Children.push_back(Item("Infos", hit));
      continue;
    }
    if (h.Type != TTypeSelection::TRelLine) continue;
    Fixed("Relation1")->Visible = true;
    const std::string caption = RouteCaption(h);
    HitMenuEntry* target = nullptr;
    if (h.RelationType == kWaterwayRelation) {
      target = Fixed("Waterway1");
      target->Visible = true;
    } else if (h.RelationType == kRouteRelation && h.RouteType < kRouteTypeSlots) {
      HitMenuEntry& route = *Fixed("Route1");
      route.Visible = true;
      // The slots hold positions rather than pointers, because push_back may move the children.
      // When all hits are routes of one type, the first eleven fill one submenu; the twelfth opens
      // a second with the same caption and the slot moves on to it.
      const auto slot = routeSlot.find(h.RouteType);
      if (slot == routeSlot.end() || routeCount >= kRouteItemsPerSubmenu) {
        if (routeCount >= kRouteItemsPerSubmenu) routeCount = 0;
        route.Children.push_back(Group("", RouteName(static_cast<pbf::TTypeRelationRoute>(h.RouteType))));
        routeSlot[h.RouteType] = route.Children.size() - 1;
      }
      target = &route.Children[routeSlot[h.RouteType]];
      ++routeCount;
    } else {
      // Other relation types, and the types without a slot (listed by number).
      HitMenuEntry& other = *Fixed("Other1");
      other.Visible = true;
      const bool route = h.RelationType == kRouteRelation;
      // Two maps keep the number ranges apart: route type 30 and relation type 30 get separate
      // submenus. Relation type 59 is titled by its enum name, relation type 60 by "Relation type
      // 60" and route type 27 by "Route type 27".
      auto& slots = route ? otherRouteSlot : typeSlot;
      const std::uint32_t key = route ? h.RouteType : h.RelationType;
      if (!slots.count(key)) {
        std::string title;
        if (route)
          title = "Route type " + std::to_string(key);
        else if (key < kRelationTypeSlots)
          title = TypeName(static_cast<pbf::TTypeRelation>(key));
        else
          title = "Relation type " + std::to_string(key);
        other.Children.push_back(Group("", title));
        slots[key] = other.Children.size() - 1;
      }
      target = &other.Children[slots[key]];
    }
    // Line relations are added without the caption check, so two with the same caption give two
    // items. The target pointer is used before another submenu can be added.
    target->Children.push_back(Item(caption, hit));
  }
}

std::vector<std::pair<std::string, int>> HitMenu::Items() const {
  std::vector<std::pair<std::string, int>> out;
  Collect(root_, "", out);
  return out;
}

}  // namespace tavra::viewer
