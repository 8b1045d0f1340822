// The main window's feature panel with the generated default style,
// offscreen: the trees bind every rule of the style to its catalogue row; on
// monaco a rule switched off in its tree leaves the painted map and comes
// back when switched on again, the node-only mode shows one node rule and
// "All Nodes" gives the map back, the tree rows show the style's image strip,
// and a moved rule keeps its place through a save and reload of the style.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDockWidget>
#include <QImage>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MapViewTestSupport.h"
#include "ViewerStartSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/foundation/style/TreeImageStrip.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"
#include "viewer/startup/PositionFile.h"
#include "viewer/mainwindow/trees/qt/FeatureTreePanel.h"
#include "viewer/mapview/Ttavra.h"
#include "support/paths/BuildTreePaths.h"
#include "support/common/SharedFixturesSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

// The old town and the port at tile zoom 16: primary roads, buildings and many node icons.
constexpr long double kMonacoLon = 7.4200L, kMonacoLat = 43.7350L;
constexpr int kViewZoom = 16;
constexpr std::uint32_t kPrimaryColour = 0xFCD6A4;
constexpr std::uint32_t kBuildingColour = 0xD9D0C9;
// A paint decodes the store's tiles first: minutes in a sanitizer build on a busy machine.
constexpr qint64 kPaintTimeoutMs = 600'000;

const fs::path kMaki = fs::path(TAVRA_NPM_DATA_DIR) / "@mapbox/maki@8.2.0/package/icons";

// A viewer started on a program root that holds the default style.
class StyledWindow {
 public:
  StyledWindow(const ViewerRoot& root, QStringList arguments) : root_(root) {
    window_ = StartViewer(root_, prompts_, std::move(arguments));
  }
  bool Started() const {
    EXPECT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    return window_->Tavra1() != nullptr;
  }
  TForm1& Window() { return *window_; }
  const fs::path& Root() const { return root_.Root(); }

  // The map at the test's view after every tile was drawn (RGB words).
  std::vector<std::uint32_t> Paint() {
    const int before = window_->CompletePaints();
    window_->Tavra1()->Redraw = true;
    window_->Tavra1()->RedrawTavra();
    EXPECT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > before; }, kPaintTimeoutMs))
        << "no paint found every tile ready";
    return Shown();
  }
  // Waits for the paint a tree or list change asked for.
  std::vector<std::uint32_t> PaintAfter(const std::function<void()>& change) {
    const int before = window_->CompletePaints();
    const int asked = window_->RepaintRequests();
    change();
    EXPECT_GT(window_->RepaintRequests(), asked) << "the change asked for no repaint";
    EXPECT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > before; }, kPaintTimeoutMs));
    // The first paint after the request may have been started before it: one more settles the image.
    return Paint();
  }
  void GoToMonaco() { ApplyPosition(*window_->Tavra1(), {ZoomAltitude(kViewZoom), kMonacoLon, kMonacoLat}); }

 private:
  std::vector<std::uint32_t> Shown() const {
    const TavraMapWidget& w = *window_->MapWidget();
    const QImage image =
        w.Shown().copy(kCanvasMarginX, kCanvasMarginY, w.width() - 2 * kCanvasMarginX, w.height() - 2 * kCanvasMarginY);
    std::vector<std::uint32_t> rgb;
    rgb.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) rgb.push_back(image.pixel(x, y) & 0xFFFFFFu);
    return rgb;
  }

  const ViewerRoot& root_;
  RecordedPrompts prompts_;
  std::unique_ptr<TForm1> window_;
};

std::size_t CountColour(const std::vector<std::uint32_t>& image, std::uint32_t colour) {
  return static_cast<std::size_t>(std::count(image.begin(), image.end(), colour));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The bound leaf of a tree whose rule text ends with `rule` ("highway_primary").
FeatureNode* LeafOfRule(FeatureTree& tree, const std::string& rule) {
  FeatureNode* found = nullptr;
  tree.ForEach([&](FeatureNode& n) {
    if (found == nullptr && n.IsLeaf() && n.data.Josm != nullptr && EndsWith(n.data.Josm->StrKVOldTavra, rule))
      found = &n;
  });
  return found;
}

// Checks or unchecks a row as the user's click on its box does: through the view's model.
template <typename Node>
void SetCheckInView(FeatureTreePanel& panel, TreeId id, Node& node, Qt::CheckState state) {
  const QModelIndex row = RowOf(panel, id, node);
  ASSERT_TRUE(row.isValid()) << "no row for " << node.data.Caption;
  ASSERT_TRUE(panel.View(id).model()->setData(row, state, Qt::CheckStateRole));
}

// Records what the window asks of a later window's slot.
class SlotSpy final : public TLaterWindowSlot {
 public:
  explicit SlotSpy(int& opened) : opened_(opened) {}
  void Open() override { ++opened_; }
  void Close() override {}
  bool Visible() const override { return false; }
  void Refresh() override {}

 private:
  int& opened_;
};

std::vector<std::string> ListTexts(const RenderingOrder& list) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < list.Count(); ++i) texts.push_back(list.Item(i).Text);
  return texts;
}

// The default style is made once, into a program root that holds the least start data.
class DefaultStylePanels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::string(::tavra::test::BuiltProgram("make-default-style")).empty() || !fs::is_directory(kMaki)) return;
    app_ = new ViewerApp;
    root_ = new ViewerRoot;
    // The style made once per build tree, copied: the window may write to its own.
    try {
      fs::copy(tavra::test::DefaultStyleRoot(), root_->Root(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    } catch (const std::exception& e) {
      styleFailure_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    if (!tavra::test::RequireOrSkip(!std::string(::tavra::test::BuiltProgram("make-default-style")).empty(),
                                    "make-default-style (a Qt build)"))
      return;
    if (!tavra::test::RequireInputOrSkip(kMaki)) return;
    ASSERT_TRUE(styleFailure_.empty()) << styleFailure_;
    ready_ = true;
  }
  static inline ViewerApp* app_ = nullptr;
  static inline ViewerRoot* root_ = nullptr;
  static inline std::string styleFailure_;
  bool ready_ = false;
};

TEST_F(DefaultStylePanels, EveryRuleIsBoundToTheLeafOfItsCatalogueRow) {
  if (!ready_) return;
  StyledWindow m(*root_, {});
  ASSERT_TRUE(m.Started());
  FeatureTrees& trees = m.Window().Trees();
  ASSERT_TRUE(trees.FeatureTreesReady);
  EXPECT_EQ(trees.VSTRElations.Count(), kRelationTreeRows);
  const TMapStyle& style = m.Window().Style();
  const std::array<const TabJosm*, kStyleKindCount> tables{&style.NodeRules, &style.LineRules, &style.AreaRules};
  for (const StyleKind k : {StyleKind::Node, StyleKind::Line, StyleKind::Area}) {
    SCOPED_TRACE(static_cast<int>(k));
    const TabJosm& rules = *tables[static_cast<std::size_t>(k)];
    ASSERT_FALSE(rules.empty());
    std::size_t bound = 0;
    trees.Tree(k).ForEach([&](FeatureNode& n) {
      if (n.Parent == nullptr) return;
      const TFeatureBase1& row = FeatureBase1Table.at(static_cast<std::size_t>(n.data.FeatureIndex));
      EXPECT_EQ(n.data.Caption, row.NoeudText.substr(1, kTreeCaptionRoom)) << n.data.FeatureIndex;
      if (n.data.Josm == nullptr) return;
      ++bound;
      EXPECT_EQ(n.data.Idx, k == StyleKind::Node ? row.N : k == StyleKind::Line ? row.L : row.A);
      EXPECT_EQ(n.data.Josm->IndexAbsolute, n.data.FeatureIndex);
    });
    EXPECT_EQ(bound, rules.size());
    EXPECT_EQ(m.Window().OrderList(k).Count(), rules.size());
  }
  m.Window().close();
}

TEST_F(DefaultStylePanels, TreeChecksSwitchRulesOnThePaintedMapAndOrdersSurviveAReload) {
  if (!ready_) return;
  if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
  const fs::path store = ::tavra::test::MonacoStore();
  StyledWindow m(*root_, {QString::fromStdString(store.string())});
  ASSERT_TRUE(m.Started());
  TForm1& w = m.Window();
  FeatureTrees& trees = w.Trees();
  ASSERT_TRUE(trees.FeatureTreesReady);
  FeatureTreePanel& panel = *w.FeaturePanel();
  w.ToolButton22Click();
  ASSERT_TRUE(w.FeatureDock()->isVisible());

  // The rows show the cells of the style's image strip.
  const TImageBGRA strip = LoadTreeImageStrip(m.Root() / "StartData/ImagesList/TavraTreeViewImageList2New");
  ASSERT_EQ(panel.Images().size(), TreeImageCount(strip));
  FeatureNode* primary = LeafOfRule(trees.VSTWays, "highway_primary");
  FeatureNode* building = LeafOfRule(trees.VSTWaysClosed, "building_wildcard");
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(building, nullptr);
  {
    const QModelIndex row = RowOf(panel, TreeId::Ways, *primary);
    ASSERT_TRUE(row.isValid());
    const QImage shown = panel.View(TreeId::Ways).model()->data(row, Qt::DecorationRole).value<QPixmap>().toImage();
    const TImageBGRA cell = TreeImage(strip, static_cast<std::size_t>(primary->data.ImageIndex));
    ASSERT_EQ(shown.width(), kTreeImageSide);
    const QImage expected(cell.Pixels.data(), cell.Width, cell.Height, cell.Width * 4, QImage::Format_ARGB32);
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), expected);
  }

  m.GoToMonaco();
  // The first paint of a new view places its labels; the paints after it keep them.
  m.Paint();
  const std::vector<std::uint32_t> full = m.Paint();
  ASSERT_GT(CountColour(full, kPrimaryColour), 50u) << "no primary road on the map";
  ASSERT_GT(CountColour(full, kBuildingColour), 500u) << "no building on the map";

  struct RuleCase {
    const char* name;
    TreeId tree;
    FeatureNode* leaf;
    std::uint32_t colour;
  };
  for (const RuleCase& c : {RuleCase{"primary", TreeId::Ways, primary, kPrimaryColour},
                            RuleCase{"buildings", TreeId::WaysClosed, building, kBuildingColour}}) {
    SCOPED_TRACE(c.name);
    const auto off = m.PaintAfter([&] { SetCheckInView(panel, c.tree, *c.leaf, Qt::Unchecked); });
    EXPECT_FALSE(c.leaf->data.Josm->visible);
    EXPECT_LT(CountColour(off, c.colour) * 20, CountColour(full, c.colour)) << "the rule's pixels stayed on the map";
    const auto on = m.PaintAfter([&] { SetCheckInView(panel, c.tree, *c.leaf, Qt::Checked); });
    EXPECT_TRUE(c.leaf->data.Josm->visible);
    EXPECT_TRUE(on == full) << "switching the rule back does not restore the map";
  }

  // Switching off every object kind in the relation tree empties the map of roads and
  // buildings (the roads of a shown route relation stay with the relation kinds).
  RelationNode* objects = trees.VSTRElations.FirstRoot();
  ASSERT_NE(objects, nullptr);
  const auto none = m.PaintAfter([&] { SetCheckInView(panel, TreeId::Relations, *objects, Qt::Unchecked); });
  EXPECT_EQ(CurrentDisplayFilters(w.Tavra1()->Filters()).Objects, 0);
  EXPECT_LT(CountColour(none, kPrimaryColour) * 20, CountColour(full, kPrimaryColour));
  EXPECT_LT(CountColour(none, kBuildingColour) * 20, CountColour(full, kBuildingColour));
  const auto back = m.PaintAfter([&] { SetCheckInView(panel, TreeId::Relations, *objects, Qt::Checked); });
  EXPECT_TRUE(back == full) << "checking the object kinds again does not restore the map";

  // A double click on a rule opens the style editor's window on it.
  int editorOpened = 0;
  w.LaterWindows().Set(TLaterWindow::FeatureChooser, std::make_unique<SlotSpy>(editorOpened));
  trees.VSTWays.SetFocused(primary);
  Q_EMIT panel.View(TreeId::Ways).doubleClicked(RowOf(panel, TreeId::Ways, *primary));
  EXPECT_EQ(editorOpened, 1);
  ASSERT_TRUE(w.EditorRequested().has_value());
  EXPECT_EQ(w.EditorRequested()->Rule, primary->data.Josm);
  EXPECT_EQ(w.EditorRequested()->KeyValue, (RuleKeyValue{"highway", "primary"}));

  // Only one node rule is drawn in the node-only mode; "All Nodes" gives every check back.
  FeatureNode* lone = nullptr;
  trees.VSTNodes.ForEach([&](FeatureNode& n) {
    if (lone == nullptr && n.IsLeaf() && n.data.Shown && n.data.Josm != nullptr && n.data.Josm->RuleNode != nullptr)
      lone = &n;
  });
  ASSERT_NE(lone, nullptr);
  std::vector<TCheckState> before;
  trees.VSTNodes.ForEach([&](FeatureNode& n) { before.push_back(n.Check); });
  trees.VSTNodes.SetFocused(lone);
  const auto only = m.PaintAfter([&] { ASSERT_TRUE(w.Commands().OnlyOneNode()); });
  EXPECT_TRUE(trees.NodeOnly.OnlyNode);
  trees.VSTNodes.ForEach([&](FeatureNode& n) {
    if (n.IsLeaf() && n.data.Josm != nullptr) {
      EXPECT_EQ(n.data.Josm->visible, &n == lone) << n.data.Caption;
    }
  });
  EXPECT_FALSE(only == full) << "the node-only mode drew the other node rules";
  const auto all = m.PaintAfter([&] { ASSERT_TRUE(w.Commands().AllNodes()); });
  std::vector<TCheckState> after;
  trees.VSTNodes.ForEach([&](FeatureNode& n) { after.push_back(n.Check); });
  EXPECT_EQ(after, before);
  EXPECT_TRUE(all == full) << "\"All Nodes\" does not restore the map";

  // A moved area rule is drawn at its new place and keeps it through a save and reload.
  RenderingOrder& areas = w.OrderList(StyleKind::Area);
  ASSERT_GT(areas.Count(), 10u);
  w.Commands().OpenRenderingOrder(TreeId::WaysClosed);
  EXPECT_TRUE(w.OrderDock()->isVisible());
  const auto movedMap = m.PaintAfter([&] {
    areas.Select(static_cast<int>(building->data.Josm->Ordre));
    ASSERT_TRUE(areas.MoveToPosition(0));
  });
  EXPECT_EQ(building->data.Josm->Ordre, 0);
  const std::vector<std::string> moved = ListTexts(areas);
  const std::vector<std::string> lineOrder = ListTexts(w.OrderList(StyleKind::Line));
  const StyleFolders styles(m.Root() / "StartData/Config");
  StyleParams params = DefaultStyleParams();
  params.Name = kDefaultStyleName;
  styles.Save(params, VSTGlobal);
  w.Loadconfig(QString::fromLatin1(kDefaultStyleName));
  // The rules are replaced at the map's next idle pass, and the trees rebuilt on them.
  ASSERT_TRUE(ProcessUntil([&] { return !w.Navigation()->RuleSwapWaiting(); }, kPaintTimeoutMs));
  ASSERT_TRUE(trees.FeatureTreesReady);
  EXPECT_EQ(ListTexts(w.OrderList(StyleKind::Area)), moved);
  EXPECT_EQ(ListTexts(w.OrderList(StyleKind::Line)), lineOrder);
  m.Paint();
  EXPECT_TRUE(m.Paint() == movedMap) << "the reloaded style draws another map";
  w.close();
}

}  // namespace
}  // namespace tavra::viewer::test
