// What the main window decides for the labels of one map and the label pass
// reads at each paint: the margins and modes of its placers, and which node
// rules are ticked at the active zoom band. The map control owns one and
// hands it to the pass through TLabelMapView; the window changes it between
// paints.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"

namespace tavra::viewer {

struct TLabelViewSettings {
  // Copied into each placer of the pass when it is wired.
  TLabelSettings Placement;
  // In ascending key order; the feature tree gives a new table with each
  // listing of the node rules (read with NodeRuleCheckState).
  std::vector<TNodeRuleCheckEntry> NodeRuleChecks;
};

}  // namespace tavra::viewer
