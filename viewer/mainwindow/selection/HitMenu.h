// The right click's hit menu, free of GUI types: the fixed groups of the
// selection popup ("Relations", "Ways", "Nodes", "Infos tile", "SHP Way",
// "Center") and under them one item per hit, grouped by kind, each naming the
// index of its hit. Route relations go into submenus per route type of at
// most eleven items each; relation and route types without a slot of their
// own go under "Other" with their number. Hits of one caption share one
// item (selecting the first of them) within one submenu only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "viewer/mainwindow/selection/HitFacts.h"

namespace tavra::viewer {

// Route items per route-type submenu.
inline constexpr int kRouteItemsPerSubmenu = 11;
// Relation and route types with a submenu slot of their own.
inline constexpr std::uint32_t kRelationTypeSlots = 60;
inline constexpr std::uint32_t kRouteTypeSlots = 27;
inline constexpr std::uint32_t kWaterwayRelation = 9;
inline constexpr std::uint32_t kRouteRelation = 2;

struct HitMenuEntry {
  std::string Name;     // the fixed items' names ("Relation1", "Boundary1", ...); empty for hit items
  std::string Caption;  // UTF-8
  int Hit = -1;         // the hit an item selects; -1 for a group or a fixed item
  bool Visible = true;
  std::vector<HitMenuEntry> Children;
};

class HitMenu {
 public:
  HitMenu();

  // Rebuilds the menu for the hits of one click. `extractDialog`: the
  // extract dialog is visible ("Infos tile" hidden).
  void Build(std::span<const HitFacts> hits, const KindTextLookup& kindText, bool extractDialog);

  const HitMenuEntry& Root() const noexcept { return root_; }
  // A fixed item by name (null for none).
  const HitMenuEntry* Find(std::string_view name) const;
  // The caption stored per hit (empty for line relations and shapes).
  const std::vector<std::string>& Captions() const noexcept { return captions_; }
  // Whether a menu pops up (a hit was listed).
  bool HasHits() const noexcept { return hasHits_; }
  // Every selectable item in menu order, as (path of captions joined by " > ", hit).
  std::vector<std::pair<std::string, int>> Items() const;

  // The caption of a hit of a rule kind: kind text, a blank and the name
  // (kind text alone without a name, the name alone without a kind text).
  static std::string KindCaption(const std::optional<std::string>& kind, const std::string& name);
  // The caption of a line relation: " name", " ref name" or " ID: id".
  static std::string RouteCaption(const HitFacts& hit);

 private:
  HitMenuEntry* Fixed(std::string_view name);
  HitMenuEntry root_;
  std::vector<std::string> captions_;
  bool hasHits_ = false;
};

}  // namespace tavra::viewer
