/*
 * Turns the catalogue style into bound, ready-built trees for the tests. The style has its rules
 * switched on, passes through its file bytes, and then has its rule tables sorted. The
 * drawing-order lists are taken from the sorted tables and the style nodes are bound to them, so
 * Build comes last and finds all of this in place.
 */
#include "viewer/mainwindow/trees/TreeFixtureSupport.h"

#include "viewer/foundation/style/CatalogueStyleSupport.h"

namespace tavra::viewer::test {

namespace {
void SwitchOn(StyleNode& node) {
  node.Data.KindVisible = {1, 1, 1};
  for (auto& child : node.Children) SwitchOn(*child);
}
}  // namespace

void LoadedTrees::Build() {
  // Catalogue, OrderLists and both hooks keep the address of this object, so it must stay where it
  // is once built.
  trees.Catalogue = &rows;
  trees.hooks.FiltersChanged = [this](const DisplayFilters& filters) { PublishDisplayFilters(filters, viewFilters); };
  trees.hooks.NodeRulesChanged = [this](const std::vector<TNodeRuleCheckEntry>& table) { nodeRuleChecks = table; };
  trees.OrderLists = {&nodeList, &lineList, &areaList};
  trees.BuildAll(style.Tree);
  for (const StyleKind k : {StyleKind::Area, StyleKind::Line, StyleKind::Node}) List(k).Fill(Table(k), Order(k), trees);
}

std::unique_ptr<LoadedTrees> LoadCatalogueTrees() {
  auto loaded = std::make_unique<LoadedTrees>();
  BuildFeatureBase1(loaded->rows);
  auto source = BuildCatalogueStyle();
  // Every rule on, so that the listing alone decides what is shown.
  for (auto& root : source->tree.Roots) SwitchOn(*root);
  loaded->style = ReadVtsBytes(WriteVtsBytes(source->tree));
  TMapStyle& t = loaded->style.Style;
  for (TabJosm* table : {&t.NodeRules, &t.LineRules, &t.AreaRules}) {
    SortJosmByIdx(*table);
    for (TJosm& e : *table) e.StrKVOldTavra = "1_" + e.StrKVOldTavra;
  }
  loaded->nodeOrder = DrawingOrder(t.NodeRules);
  loaded->lineOrder = DrawingOrder(t.LineRules);
  loaded->areaOrder = DrawingOrder(t.AreaRules);
  BindStyleNodes(loaded->style.Tree, t);
  loaded->Build();
  return loaded;
}

}  // namespace tavra::viewer::test
