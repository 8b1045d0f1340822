// The selection mode's tree of feature kinds ("Selected" panel): 43 fixed
// entries under "Selection" (relations, routes, geography, populations and
// the place names), each linked to the feature-tree row it drives, and the
// mode's state: what opening saves and replaces (display filters, the rule
// checks of the feature trees), what choosing an entry switches, and the
// panel's size. The map control's side of a choice (the kind its searches
// look for) is set by SelectRel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UnitCommune/pbPBFMessages.h"
#include "viewer/mainwindow/trees/FeatureTrees.h"
#include "viewer/foundation/base/VirtualTree.h"

namespace tavra::viewer {

class Ttavra;

// Place population kinds of an entry.
inline constexpr std::uint8_t kCountryPopulation = 1;
inline constexpr std::uint8_t kCapitalPopulation = 2;
inline constexpr std::uint8_t kCityPopulation = 4;
inline constexpr std::uint8_t kNoPopulation = 5;
// Place rule numbers: village, town, city, capital, country.
inline constexpr std::uint16_t kVillageRule = 140;
inline constexpr std::uint16_t kTownRule = 146;
inline constexpr std::uint16_t kCityRule = 149;
inline constexpr std::uint16_t kCapitalRule = 152;
inline constexpr std::uint16_t kCountryRule = 158;

inline constexpr std::size_t kSelectedEntries = 43;
inline constexpr std::size_t kSelectedRecords = 36;

// The row of the selected-features tree.
struct TSelectedTreeData {
  std::string Caption;
  std::uint16_t MinZoom = 0;
  bool Shown = true;
  std::int32_t Code = 0;
  std::int32_t IndexSelectFeatureAll = -1;
  std::int32_t IndexSelectBoundaryOther = -1;
  pbf::TTypeRelation TypeRelationSelect = pbf::TTypeRelation::TNoneRelationSelected;
  pbf::TTypeRelationRoute TypeRelationSelectRoute = pbf::TTypeRelationRoute::TroutenoneSelected;
  std::uint8_t PopulationKind = kNoPopulation;
  FeatureTree* LinkedTree = nullptr;
  FeatureNode* LinkedNode = nullptr;
  std::int32_t ImageIndex = 0;  // the code; -1 for "Names"
};
using SelectedTree = VirtualTree<TSelectedTreeData>;
using SelectedNode = SelectedTree::Node;

// A selectable entry and the feature-tree row of its caption.
struct TNodeSelected {
  std::string Nom;
  FeatureNode* NodeTavra = nullptr;
  SelectedNode* NodeSelect = nullptr;
  FeatureTree* Sender = nullptr;
};

// Entries whose check drives their linked feature-tree row.
bool DrivingCode(std::int32_t code) noexcept;
// Entries the focus never moves to (groups and the "Names" entries).
bool RefusesFocus(std::int32_t code) noexcept;
// The set of place rules of a population kind (bit i: rule i); empty for any other kind.
std::array<std::uint64_t, 4> PlacePopulationSet(std::uint8_t kind) noexcept;

// The panel's height and its tree's for a number of listed entries.
struct TSelectedPanelSize {
  int Panel = 0;
  int Tree = 0;
};
TSelectedPanelSize SelectedPanelSize(int listedEntries) noexcept;

// The display filters of the mode: relations and nodes; multipolygons, routes,
// boundaries, route masters, waterways and railways; no route type.
DisplayFilters SelectionModeFilters() noexcept;

// What SelectRel hands to the map control's searches.
struct TSelectRequest {
  bool Search = false;          // an entry of a kind was chosen: the cycle searches it
  bool RestoreFilters = false;  // no entry: the filters came back
  std::int32_t IndexSelectFeatureAll = -1;
  std::int32_t IndexSelectBoundaryOther = -1;
  pbf::TTypeRelation TypeRelationSelect = pbf::TTypeRelation::TNoneRelationSelected;
  pbf::TTypeRelationRoute TypeRelationSelectRoute = pbf::TTypeRelationRoute::TroutenoneSelected;
  std::array<std::uint64_t, 4> SetPlacePop{};
  bool ModeSelectPopulation = false;
};

class SelectedFeatures {
 public:
  struct Hooks {
    std::function<void()> RequestRedraw;            // set the map's Redraw and ask for a paint
    std::function<void()> RebuildAllObjectVisible;  // tiles take the new rule and filter states
  };

  explicit SelectedFeatures(FeatureTrees& trees);
  SelectedFeatures(const SelectedFeatures&) = delete;
  SelectedFeatures& operator=(const SelectedFeatures&) = delete;

  SelectedTree VSTSelected;
  std::vector<TNodeSelected> TabNodeSelected;
  bool ToggleSelectTavra = false;  // the panel was opened once
  bool ModeOpen = false;
  bool ModeSelectFeatures = false;
  std::uint16_t CurrentZoom = 0;
  Hooks hooks;

  // Builds the 43 entries and the 36 records on the feature trees as they are now.
  void BuildVSTSelected();
  // The entry of a code; null when none.
  SelectedNode* EntryOfCode(std::int32_t code) const;
  // The first node of a feature tree, pre-order over all nodes, of this caption (first 40 characters); null when none.
  static FeatureNode* SearchVSTSelectedCheckedTag(const std::string& caption, FeatureTree& tree);
  void VSTSelectedCheckedTag(const std::string& caption, FeatureTree& tree, TCheckState state);
  void NewVSTSelectedCheckedTag(TCheckState state);

  // Opening: saves the display filters and the user's checks, sets the mode's
  // filters and rules, makes the focused entry current. Closing gives back
  // the filters and the checks saved at opening.
  void Open();
  void Close();
  void SelectionModeChecks();
  // Lists the entries allowed at CurrentZoom; the number of listed entries (for the panel's size).
  int UpdateVSTSelected();
  int ListedEntries() const;

  // A click: the focused entry becomes the current one (radio mark, checked)
  // and, for an entry of a kind, true is returned (the caller sets the map's
  // select-all mode and runs SelectRel).
  bool VSTSelectedClick();
  // The check event of the tree's rows.
  void VSTSelectedChecked(SelectedNode& node);
  void VSTSelectedCheckedwithoutRebuild(SelectedNode& node);
  // A focus change to `next`: false when refused (the focus stays).
  bool VSTSelectedFocusChanging(SelectedNode* next);
  // Focuses and selects an entry when the focus may move there; false when refused.
  bool FocusEntry(SelectedNode* next);

  // The kind chosen by the focused entry, as the cycle's searches need it;
  // checks the feature rows the searches need and, without a focused entry,
  // gives back the filters saved at opening.
  TSelectRequest SelectRel();

  const DisplayFilters& SavedFilters() const noexcept { return saved_; }

 private:
  void SetFilters(const DisplayFilters& filters);
  void CheckRecord(std::size_t record, TCheckState state);
  void SaveUserChecks();
  void RestoreUserChecks();

  FeatureTrees& trees_;
  DisplayFilters saved_{};
  // The user's checks and rule switches of the three feature trees at opening.
  std::array<std::vector<TCheckState>, kStyleKindCount> savedChecks_;
  std::vector<std::pair<TJosm*, bool>> savedRules_;
};

}  // namespace tavra::viewer
