// Feature trees built from the catalogue style as a style-folder load leaves
// them: the style tree written and read back through its file, the rule
// tables sorted by feature number with their drawing-order lists.
#pragma once

#include <memory>
#include <vector>

#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/foundation/style/VtsFile.h"
#include "viewer/mainwindow/trees/FeatureTrees.h"
#include "viewer/mainwindow/trees/RenderingOrder.h"

namespace tavra::viewer::test {

struct LoadedTrees {
  TabTFeatureBase1 rows;
  VtsReadResult style;
  PtTabJosm nodeOrder, lineOrder, areaOrder;
  FeatureTrees trees;
  RenderingOrder nodeList{StyleKind::Node}, lineList{StyleKind::Line}, areaList{StyleKind::Area};
  // What a map takes from the trees' hooks.
  TViewFilters viewFilters;
  std::vector<TNodeRuleCheckEntry> nodeRuleChecks;

  TabJosm& Table(StyleKind k) {
    return k == StyleKind::Node   ? style.Style.NodeRules
           : k == StyleKind::Line ? style.Style.LineRules
                                  : style.Style.AreaRules;
  }
  PtTabJosm& Order(StyleKind k) {
    return k == StyleKind::Node ? nodeOrder : k == StyleKind::Line ? lineOrder : areaOrder;
  }
  RenderingOrder& List(StyleKind k) {
    return k == StyleKind::Node ? nodeList : k == StyleKind::Line ? lineList : areaList;
  }
  // Builds the trees and fills the lists from the current style.
  void Build();
};

// The catalogue style, every rule switched on, loaded and built.
std::unique_ptr<LoadedTrees> LoadCatalogueTrees();

}  // namespace tavra::viewer::test
