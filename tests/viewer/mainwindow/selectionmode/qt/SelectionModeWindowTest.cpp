// The selection mode in the main window, offscreen on a program root made by
// the main job's tools (the start data's world band): the toolbar button
// opens the panel and the mode, "X" closes it and the user's filters and
// checks come back; "City population" is current at the first opening and a
// pointer over a city lists the cities under it with their populations; the
// cycle steps through several candidates; the tree refuses the focus on a
// group; nothing happens while a store file is the map source. Also the
// items of the selection menus; leaving the mode leaves no cyan on the map,
// and closing a fixed country's panel lets the pointer choose countries again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ViewerStartSupport.h"
#include "support/common/RealDataSupport.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/foundation/tiles/StoreNodesPlace.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"
#include "viewer/mainwindow/selection/qt/SelectionEvents.h"
#include "viewer/mainwindow/selection/qt/SelectionPanelWidget.h"
#include "viewer/mainwindow/selectionmode/qt/SelectionModePanel.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/styleeditor/qt/TFormHSV.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

const fs::path kSources = TAVRA_NPM_DATA_DIR;

std::string U8(const QString& s) {
  return s.toStdString();
}

// The checks of the three feature trees in pre-order.
std::vector<TCheckState> Checks(FeatureTrees& trees) {
  std::vector<TCheckState> all;
  for (FeatureTree* t : {&trees.VSTNodes, &trees.VSTWays, &trees.VSTWaysClosed})
    t->ForEach([&](const FeatureNode& n) { all.push_back(n.Check); });
  return all;
}

// A later window that counts its openings and closings (counts shared with the test, since
// the window closes its later windows after the test's body).
struct WindowCounts {
  int opened = 0;
  int closed = 0;
};
class CountingWindow : public TLaterWindowSlot {
 public:
  explicit CountingWindow(std::shared_ptr<WindowCounts> counts) : counts_(std::move(counts)) {}
  void Open() override {
    ++counts_->opened;
    visible_ = true;
  }
  void Close() override {
    ++counts_->closed;
    visible_ = false;
  }
  bool Visible() const override { return visible_; }
  void Refresh() override {}

 private:
  std::shared_ptr<WindowCounts> counts_;
  bool visible_ = false;
};

class SelectionModeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MainJobRootOrSkip(kSources);
    if (!root_) return;
    window_ = StartViewer(*root_, prompts_);
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    ASSERT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > 0; }, 60'000)) << "no complete paint";
  }
  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    root_.reset();
  }
  void Settle() {
    const int paints = window_->CompletePaints();
    window_->Tavra1()->Redraw = true;
    window_->Tavra1()->RedrawTavra();
    ASSERT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > paints; }, 60'000));
    QCoreApplication::processEvents();
  }
  SelectionModePanel& Panel() { return *window_->SelectedPanel(); }
  TMapSelection& Sel() { return *window_->Tavra1()->Selection(); }
  bool Open() const { return !window_->SelectedDock()->isHidden(); }
  // A key as the user types it: to the widget with the focus, else to the window.
  void Key(Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : window_.get(), key);
  }
  void MoveTo(int x, int y) {
    QTest::mouseMove(window_->MapWidget(), QPoint(x, y));
    QCoreApplication::processEvents();
  }
  // The canvas pixel of each drawn city with a name, in drawing order.
  std::vector<std::pair<TPointXY, const TPointStoreNodePlace*>> DrawnCities() {
    std::vector<std::pair<TPointXY, const TPointStoreNodePlace*>> cities;
    for (const auto& d : Sel().TabPlacePopDrawn) {
      if (d.Place == nullptr || d.Place->Count() == 0) continue;
      TPointXY p{};
      if (!window_->Tavra1()->Projection().CoordLL2XY(d.Place->GetCoordLL(0), p)) continue;
      if (p.X < 150 || p.Y < 100 || p.X > window_->MapWidget()->width() - 150 ||
          p.Y > window_->MapWidget()->height() - 100)
        continue;
      cities.emplace_back(p, d.Place);
    }
    return cities;
  }

  ViewerApp app_;
  std::unique_ptr<ViewerRoot> root_;
  RecordedPrompts prompts_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(SelectionModeWindow, ClosingGivesBackTheUsersFiltersAndChecks) {
  if (!root_) return;
  FeatureTrees& trees = window_->Trees();
  // The user switched a line rule off and a relation kind away before opening the mode.
  FeatureNode* leaf = nullptr;
  trees.VSTWays.ForEach([&](FeatureNode& n) {
    if (leaf == nullptr && n.IsLeaf() && n.data.Josm != nullptr) leaf = &n;
  });
  ASSERT_NE(leaf, nullptr);
  trees.VSTWays.SetCheckState(*leaf, TCheckState::Unchecked);
  trees.Filters.Routes &= ~1u;
  PublishDisplayFilters(trees.Filters, window_->Tavra1()->Filters());
  const std::vector<TCheckState> before = Checks(trees);
  const DisplayFilters filters = trees.Filters;

  window_->SelectionButton()->click();
  ASSERT_TRUE(Open());
  EXPECT_TRUE(window_->Tavra1()->ModeSelectFeatureAll);
  EXPECT_EQ(CurrentDisplayFilters(window_->Tavra1()->Filters()), SelectionModeFilters());
  EXPECT_NE(Checks(trees), before);
  EXPECT_FALSE(window_->ComboBox2()->isEnabled());
  EXPECT_TRUE(window_->FeatureDock()->isHidden());
  EXPECT_EQ(U8(window_->StatusPanel(kPanelMessages)), kMoveToSelectText);
  // The panel fits the entries listed at the map's zoom.
  EXPECT_EQ(Panel().height(), SelectedPanelSize(window_->Selected().ListedEntries()).Panel);
  // "Mode Selection" does nothing.
  Panel().ModeButton().click();
  EXPECT_TRUE(Open());

  Panel().CloseButton().click();
  EXPECT_FALSE(Open());
  EXPECT_FALSE(window_->Tavra1()->ModeSelectFeatureAll);
  EXPECT_FALSE(window_->Selected().ModeSelectFeatures);
  EXPECT_EQ(trees.Filters, filters);
  EXPECT_EQ(CurrentDisplayFilters(window_->Tavra1()->Filters()), filters);
  EXPECT_EQ(Checks(trees), before);
  EXPECT_FALSE(leaf->data.Josm->visible);
  EXPECT_TRUE(window_->ComboBox2()->isEnabled());
}

// With a store file as the map's source the selection mode stays shut, and
// the extract dialog opens: its zone is extracted from that store (once the
// button did nothing and said nothing).
TEST_F(SelectionModeWindow, NoSelectionModeButTheExtractDialogWhileAStoreFileIsTheMapSource) {
  if (!root_) return;
  auto extract = std::make_shared<WindowCounts>();
  window_->LaterWindows().Set(TLaterWindow::ExtractPbf, std::make_unique<CountingWindow>(extract));
  window_->ComboBox2()->addItem(QStringLiteral("monaco.osmtile.pbf"));
  window_->ComboBox2()->setCurrentIndex(kFirstStoreItem);
  window_->SelectionButton()->click();
  EXPECT_FALSE(Open());
  EXPECT_FALSE(window_->Tavra1()->ModeSelectFeatureAll);
  window_->ExtractButton()->click();
  EXPECT_EQ(extract->opened, 1);
}

TEST_F(SelectionModeWindow, TheExtractButtonClosesTheModeAndOpensTheExtractDialog) {
  if (!root_) return;
  auto extract = std::make_shared<WindowCounts>();
  window_->LaterWindows().Set(TLaterWindow::ExtractPbf, std::make_unique<CountingWindow>(extract));
  window_->SelectionButton()->click();
  ASSERT_TRUE(Open());
  EXPECT_FALSE(window_->ExtractButton()->isEnabled());
  // The button is disabled in the mode; the handler is also called from elsewhere.
  window_->ToolButton27Click();
  EXPECT_FALSE(Open());
  EXPECT_FALSE(window_->Tavra1()->ModeSelectFeatureAll);
  EXPECT_FALSE(window_->Selected().ModeSelectFeatures);
  EXPECT_EQ(extract->opened, 1);
  EXPECT_TRUE(window_->ExtractButton()->isEnabled());
}

TEST_F(SelectionModeWindow, CityPopulationListsTheCitiesUnderThePointerAndCycles) {
  if (!root_) return;
  int nodePanels = 0;
  window_->ShowSelectionNode = [&] { ++nodePanels; };
  window_->SelectionButton()->click();
  ASSERT_TRUE(Open());
  SelectedFeatures& features = window_->Selected();
  ASSERT_NE(features.VSTSelected.Focused(), nullptr);
  EXPECT_EQ(features.VSTSelected.Focused()->data.Caption, "City population");
  EXPECT_EQ(features.VSTSelected.Focused()->CheckType, TCheckType::RadioButton);
  EXPECT_TRUE(Sel().ModeSelectPopulation);
  EXPECT_GE(Panel().CornerClicks(), 1);
  // Europe at tile zoom 4, still in the world band (cities are listed from zoom 4).
  Ttavra& m = *window_->Tavra1();
  m.SetCenterLongitude(8.0L);
  m.SetCenterLatitude(48.0L);
  for (int i = 0; i < 40 && m.ZoomActif < 4; ++i) {
    m.SetAltitude(m.Projection().Altitude() * 5 / 6);
    Settle();
  }
  ASSERT_GE(m.ZoomActif, 4);
  ASSERT_EQ(m.FctBaseOSMActif(), 6);
  Settle();
  const auto cities = DrawnCities();
  ASSERT_FALSE(cities.empty()) << "the world band drew no city disc";

  // A pointer on a city: its name and the start data's population, in the hint and the list.
  bool named = false;
  int several = -1;
  for (std::size_t i = 0; i < cities.size(); ++i) {
    const auto& [p, place] = cities[i];
    MoveTo(p.X, p.Y);
    const int n = Panel().Cycle().ComptTabSelection;
    ASSERT_GE(n, 1) << "no candidate on a drawn city";
    ASSERT_EQ(Panel().ComboBox6().count(), n);
    if (!named && n == 1) {
      const TSelectionTavra& hit = Panel().Hits()[0];
      EXPECT_EQ(hit.SelectID, place->PtrWayNodePbf->Id);
      EXPECT_FALSE(hit.NameSelect.empty());
      const std::u16string want =
          hit.NameSelect + u" " + PlaceClassWord(hit.IdxSelect) + GroupedPopulation(place->Population);
      EXPECT_EQ(Panel().ComboBox6().itemText(0).toStdU16String(), want);
      EXPECT_EQ(Panel().HintText().toStdU16String(), want + u" inh");
      EXPECT_GT(place->Population, 0);
      named = true;
    }
    if (several < 0 && n >= 2) several = static_cast<int>(i);
    if (named && several >= 0) break;
    MoveTo(p.X + 40, p.Y + 40);
  }
  EXPECT_TRUE(named);
  ASSERT_GE(several, 0) << "no point with several cities";

  // The cycle at 10 ms: 1/n, 2/n, ... n/n, 1/n.
  const TPointXY at = cities[static_cast<std::size_t>(several)].first;
  MoveTo(at.X + 30, at.Y + 30);
  MoveTo(at.X, at.Y);
  const int n = Panel().Cycle().ComptTabSelection;
  ASSERT_GE(n, 2);
  EXPECT_TRUE(Panel().Timer1().isActive());
  // The status bar asks to move, or to fix one of the candidates (set by the move, before any paint).
  Panel().SearchCandidatesAtMouse(at.X + 40, at.Y);
  EXPECT_EQ(U8(window_->StatusPanel(kPanelMessages)), kMoveToSelectText);
  Panel().SearchCandidatesAtMouse(at.X, at.Y);
  Panel().SetCycleInterval(10);
  const auto rank = [n](int k) { return QStringLiteral(" (%1/%2)").arg(k).arg(n); };
  EXPECT_TRUE(Panel().HintText().endsWith(rank(1))) << U8(Panel().HintText());
  for (int k : {2, n, 1}) {
    EXPECT_TRUE(ProcessUntil([&] { return Panel().HintText().endsWith(rank(k)); }, 5000))
        << k << " " << U8(Panel().HintText());
  }
  // The list follows the cycle.
  Panel().Timer1().stop();
  Panel().Timer1Timer();
  const int shown = Panel().Cycle().ComptSelectionMove;
  EXPECT_EQ(Panel().ComboBox6().currentIndex(), shown);
  // One pixel keeps the candidates, two pixels search again.
  MoveTo(at.X + 1, at.Y);
  EXPECT_EQ(Panel().Cycle().ComptSelectionMove, shown);
  EXPECT_EQ(Panel().Cycle().ComptTabSelection, n);
  Panel().SearchCandidatesAtMouse(at.X + 2, at.Y + 2);
  Panel().SearchCandidatesAtMouse(at.X, at.Y);
  EXPECT_EQ(Panel().Cycle().ComptSelectionMove, 0);
  EXPECT_EQ(Panel().Cycle().ComptTabSelection, n);

  // Enter steps to the next candidate; Escape fixes the candidate, a second one leaves it (keys at the window).
  Panel().Timer1().stop();
  Key(Qt::Key_Return);
  EXPECT_EQ(Panel().Cycle().ComptSelectionMove, 1);
  EXPECT_EQ(Panel().ComboBox6().currentIndex(), 1);
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Panel().SubAreaMode);
  EXPECT_FALSE(Panel().Timer1().isActive());
  EXPECT_EQ(U8(window_->StatusPanel(kPanelMessages)), kExitSelectText);
  EXPECT_EQ(nodePanels, 1);  // the fixed place's information
  // Choosing another candidate in the list selects it and shows its information.
  Q_EMIT Panel().ComboBox6().activated(0);
  EXPECT_EQ(Panel().Cycle().ComptSelectionMove, 0);
  ASSERT_FALSE(Panel().Hits().empty());
  EXPECT_EQ(Sel().Selection.SelectID, Panel().Hits()[0].SelectID);
  EXPECT_EQ(nodePanels, 2);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Panel().SubAreaMode);
  EXPECT_EQ(Sel().Selection.TypeSelect, TTypeSelection::TNone);
}

TEST_F(SelectionModeWindow, ACountryBoundaryUnderThePointerIsNamed) {
  if (!root_) return;
  window_->SelectionButton()->click();
  ASSERT_TRUE(Open());
  QTreeView& view = Panel().VSTSelected();
  SelectedNode* level2 = window_->Selected().EntryOfCode(4);  // "Admin_level 2"
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(Panel().RowOf(level2)).center());
  ASSERT_EQ(window_->Selected().VSTSelected.Focused(), level2);
  EXPECT_FALSE(Sel().ModeSelectPopulation);
  EXPECT_EQ(Sel().IndexSelectFeatureAll, 691);
  Ttavra& m = *window_->Tavra1();
  m.SetCenterLongitude(2.5L);
  m.SetCenterLatitude(46.5L);
  Settle();
  TPointXY p{};
  ASSERT_TRUE(m.Projection().CoordLL2XY(
      {static_cast<std::int32_t>(2.5 * kUnitsPerDegree), static_cast<std::int32_t>(46.5 * kUnitsPerDegree)}, p));
  int relationPanels = 0;
  window_->ShowSelectionRelation = [&] { ++relationPanels; };
  MoveTo(p.X, p.Y);
  ASSERT_EQ(Panel().Cycle().ComptTabSelection, 1);
  EXPECT_EQ(U8(Panel().HintText()), "France");
  ASSERT_EQ(Panel().ComboBox6().count(), 1);
  EXPECT_EQ(U8(Panel().ComboBox6().itemText(0)), "France");
  EXPECT_EQ(Sel().Selection.TypeSelect, TTypeSelection::TRelBound);
  EXPECT_FALSE(Panel().Timer1().isActive());  // one candidate: no cycle
  // A double click fixes the boundary and shows its relation; a second one leaves it.
  QTest::mouseDClick(window_->MapWidget(), Qt::LeftButton, {}, QPoint(p.X, p.Y));
  EXPECT_TRUE(Panel().SubAreaMode);
  EXPECT_EQ(relationPanels, 1);
  QTest::mouseDClick(window_->MapWidget(), Qt::LeftButton, {}, QPoint(p.X, p.Y));
  EXPECT_FALSE(Panel().SubAreaMode);
}

TEST_F(SelectionModeWindow, TheTreeRefusesTheFocusOnAGroupAndMarksTheCurrentEntry) {
  if (!root_) return;
  window_->SelectionButton()->click();
  ASSERT_TRUE(Open());
  SelectedFeatures& features = window_->Selected();
  QTreeView& view = Panel().VSTSelected();
  SelectedNode* city = features.VSTSelected.Focused();
  ASSERT_NE(city, nullptr);
  SelectedNode* group = features.EntryOfCode(33);  // "Population"
  const QModelIndex groupRow = Panel().RowOf(group);
  ASSERT_TRUE(groupRow.isValid());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(groupRow).center());
  EXPECT_EQ(features.VSTSelected.Focused(), city);
  EXPECT_EQ(view.currentIndex(), Panel().RowOf(city));
  // Another kind: the radio mark moves, the cycle searches that kind.
  SelectedNode* country = features.EntryOfCode(34);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(Panel().RowOf(country)).center());
  EXPECT_EQ(features.VSTSelected.Focused(), country);
  EXPECT_EQ(country->CheckType, TCheckType::RadioButton);
  EXPECT_EQ(city->CheckType, TCheckType::None);
  EXPECT_EQ(Sel().SetPlacePop, PlacePopulationSet(kCountryPopulation));
  // A click on the mark itself leaves the entry current and checked.
  const QRect countryRect = view.visualRect(Panel().RowOf(country));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(countryRect.left() + 8, countryRect.center().y()));
  EXPECT_EQ(country->Check, TCheckState::Checked);
  EXPECT_EQ(country->CheckType, TCheckType::RadioButton);
  // The delegate draws the mark: the current row is drawn differently from a plain one.
  const QImage marked = view.viewport()->grab(view.visualRect(Panel().RowOf(country))).toImage();
  country->CheckType = TCheckType::None;
  view.viewport()->update();
  QCoreApplication::processEvents();
  const QImage plain = view.viewport()->grab(view.visualRect(Panel().RowOf(country))).toImage();
  EXPECT_NE(marked, plain);
}

TEST_F(SelectionModeWindow, SelectionMenuItems) {
  if (!root_) return;
  TForm1& w = *window_;
  // "Toogle style nothing" on an area relation: twice leaves the list as it was.
  Sel().Selection.TypeSelect = TTypeSelection::TRelPoly;
  Sel().Selection.SelectID = 4242;
  const std::vector<std::int64_t> ids = NoStyleRelationIds;
  const int asked = w.RepaintRequests();
  w.oogletonothing1()->trigger();
  EXPECT_NE(std::find(NoStyleRelationIds.begin(), NoStyleRelationIds.end(), 4242), NoStyleRelationIds.end());
  EXPECT_TRUE(w.oogletonothing1()->isChecked());
  w.oogletonothing1()->trigger();
  EXPECT_EQ(NoStyleRelationIds, ids);
  EXPECT_FALSE(w.oogletonothing1()->isChecked());
  // The selection panel's own menu item does the same.
  QAction& panelItem = w.Selection()->Panel().Action("oogletonothing1");
  panelItem.trigger();
  EXPECT_NE(std::find(NoStyleRelationIds.begin(), NoStyleRelationIds.end(), 4242), NoStyleRelationIds.end());
  EXPECT_TRUE(panelItem.isChecked());
  panelItem.trigger();
  EXPECT_EQ(NoStyleRelationIds, ids);
  EXPECT_FALSE(panelItem.isChecked());
  // Not an area relation: nothing.
  Sel().Selection.TypeSelect = TTypeSelection::TwayLine;
  w.oogletonothing1()->trigger();
  EXPECT_EQ(NoStyleRelationIds, ids);

  // "Infos tile": the tile window opens and the map outlines the selected object's tile until it closes.
  Settle();
  TMapTileOSM& tiles = w.Tavra1()->IMapTileOSM();
  ASSERT_GT(tiles.CountTileReady, 0);
  const MapTileOSM* tile = tiles.TileListReady[0];
  Sel().Selection.CarOsmSelect = tile;
  Sel().Selection.TileRef = TTileRef::Of(tile);
  Settle();
  const QImage plain = w.MapWidget()->Shown();
  auto tileInfo = std::make_shared<WindowCounts>();
  w.LaterWindows().Set(TLaterWindow::TileInfo, std::make_unique<CountingWindow>(tileInfo));
  w.Infostile1()->trigger();
  EXPECT_EQ(tileInfo->opened, 1);
  EXPECT_TRUE(Sel().TileInfoShown);
  EXPECT_GT(w.RepaintRequests(), asked);
  Settle();
  const QImage outlined = w.MapWidget()->Shown();
  w.TileInfoClose();
  EXPECT_EQ(tileInfo->closed, 1);
  EXPECT_FALSE(Sel().TileInfoShown);
  Settle();
  const QImage again = w.MapWidget()->Shown();
  // The outline is pure red along the tile's edges, where the map without it has other colours.
  const auto redNear = [](const QImage& image, const TPointXY& p) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QPoint q(p.X + dx, p.Y + dy);
        if (image.rect().contains(q) && (image.pixel(q) & 0xFFFFFFu) == 0xFF0000u) return true;
      }
    return false;
  };
  int onEdge = 0, inView = 0, before = 0, after = 0;
  for (int i = 1; i < 20; ++i) {
    const std::int32_t lon = tile->DepX + static_cast<std::int32_t>((std::int64_t{tile->FinX} - tile->DepX) * i / 20);
    const std::int32_t lat = tile->DepY + static_cast<std::int32_t>((std::int64_t{tile->FinY} - tile->DepY) * i / 20);
    for (const TCoordLL& c :
         {TCoordLL{lon, tile->DepY}, TCoordLL{lon, tile->FinY}, TCoordLL{tile->DepX, lat}, TCoordLL{tile->FinX, lat}}) {
      TPointXY p{};
      if (!w.Tavra1()->Projection().CoordLL2XY(c, p) || !outlined.rect().contains(QPoint(p.X, p.Y))) continue;
      ++inView;
      onEdge += redNear(outlined, p) ? 1 : 0;
      before += redNear(plain, p) ? 1 : 0;
      after += redNear(again, p) ? 1 : 0;
    }
  }
  ASSERT_GT(inView, 10);
  EXPECT_GT(onEdge, inView / 2);  // some edge points lie on the far side of the globe
  EXPECT_LT(before, inView / 10 + 1);
  EXPECT_LT(after, inView / 10 + 1);

  // "Fonts" and "Features" open their windows.
  auto fonts = std::make_shared<WindowCounts>();
  w.LaterWindows().Set(TLaterWindow::Fonts, std::make_unique<CountingWindow>(fonts));
  w.Fonts3()->trigger();
  EXPECT_EQ(fonts->opened, 1);

  // "Center": the view centres on the selection point.
  Sel().Selection.ptOSMLL = {10 * kUnitsPerDegree, 20 * kUnitsPerDegree};
  w.CenterLoLa1()->trigger();
  EXPECT_NEAR(static_cast<double>(w.Tavra1()->Projection().CenterLongitude()), 10.0, 1e-6);
  EXPECT_NEAR(static_cast<double>(w.Tavra1()->Projection().CenterLatitude()), 20.0, 1e-6);

  // "Feature symbol": the node tree focuses the editor's node rule and the editor opens on it.
  TJosm* rule = nullptr;
  w.Trees().VSTNodes.ForEach([&](FeatureNode& n) {
    if (rule == nullptr && n.IsLeaf() && n.data.Josm != nullptr && n.data.Josm->RuleNode != nullptr) rule = n.data.Josm;
  });
  ASSERT_NE(rule, nullptr);
  w.FormHSV()->PtrJosm = rule;
  w.Feature1()->trigger();
  ASSERT_TRUE(w.Feature1()->isChecked());
  ASSERT_NE(w.Trees().VSTNodes.Focused(), nullptr);
  EXPECT_EQ(w.Trees().VSTNodes.Focused()->data.Josm->Ordre, rule->RuleNode->Ordre);
  ASSERT_TRUE(w.EditorRequested().has_value());
  EXPECT_EQ(w.EditorRequested()->Kind, TTypeFeatures::TNode1);
  w.Feature1()->trigger();
  EXPECT_FALSE(w.FormHSV()->isVisible());
}

}  // namespace
}  // namespace tavra::viewer::test

namespace tavra::viewer::test {
namespace {

// Pixels of the shown map in the selection's cyan.
int SelectionCyanPixels(const TForm1& w) {
  const QImage& shown = w.MapWidget()->Shown();
  const QRgb cyan = w.Tavra1()->Raster().SelectionColor & 0xFFFFFFu;
  int n = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) n += (shown.pixel(x, y) & 0xFFFFFFu) == cyan ? 1 : 0;
  return n;
}

class SelectionModeOverFrance : public SelectionModeWindow {
 protected:
  // The mode open on "Admin_level 2", the globe turned to France and the pointer over it.
  void HoverFrance() {
    window_->SelectionButton()->click();
    ASSERT_TRUE(Open());
    QTreeView& view = Panel().VSTSelected();
    SelectedNode* level2 = window_->Selected().EntryOfCode(4);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(Panel().RowOf(level2)).center());
    Ttavra& m = *window_->Tavra1();
    m.SetCenterLongitude(2.5L);
    m.SetCenterLatitude(46.5L);
    Settle();
    france_ = At(2.5L, 46.5L);
    MoveTo(france_.x(), france_.y());
    ASSERT_EQ(U8(Panel().HintText()), "France");
    Settle();
  }
  // A double click on France fixes it: its second press, then its release
  // (which QTest leaves out).
  void FixFrance() {
    QTest::mouseDClick(window_->MapWidget(), Qt::LeftButton, {}, france_);
    QTest::mouseRelease(window_->MapWidget(), Qt::LeftButton, {}, france_);
  }
  QPoint At(long double lon, long double lat) {
    TPointXY p{};
    EXPECT_TRUE(window_->Tavra1()->Projection().CoordLL2XY(
        {static_cast<std::int32_t>(lon * kUnitsPerDegree), static_cast<std::int32_t>(lat * kUnitsPerDegree)}, p));
    return {p.X, p.Y};
  }
  QPoint france_;
};

// The globe's outline once took the colour of the last line its drawing
// object drew: after the mode's cyan boundary, a cyan ring round the limb
// that stayed through every later paint.
TEST_F(SelectionModeOverFrance, LeavingTheModeLeavesNoCyanOnTheMapAfterAPan) {
  if (!root_) return;
  ASSERT_EQ(SelectionCyanPixels(*window_), 0);
  HoverFrance();
  EXPECT_GT(SelectionCyanPixels(*window_), 100) << "France is not drawn in the selection's colour";
  Panel().CloseButton().click();
  ASSERT_FALSE(Open());
  Settle();
  EXPECT_EQ(SelectionCyanPixels(*window_), 0);
  window_->Tavra1()->SetCenterLongitude(20.5L);
  Settle();
  EXPECT_EQ(SelectionCyanPixels(*window_), 0);
}

// A double click fixes the country and opens its selection panel; closing that
// panel ends the choice of its parts, so the pointer lists and draws the
// country under it again (the start data's names are French).
TEST_F(SelectionModeOverFrance, ClosingTheSelectionPanelEndsTheChoiceOfTheCountrysParts) {
  if (!root_) return;
  HoverFrance();
  FixFrance();
  SelectionPanelWidget& panel = window_->Selection()->Panel();
  ASSERT_TRUE(panel.isVisible());
  ASSERT_TRUE(Panel().SubAreaMode);
  QTest::mouseClick(&panel.CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(panel.isVisible());
  Settle();
  const QPoint spain = At(-3.7L, 40.4L);
  MoveTo(spain.x(), spain.y());
  ASSERT_EQ(Panel().ComboBox6().count(), 1);
  EXPECT_EQ(U8(Panel().ComboBox6().itemText(0)), "Espagne");
  Settle();
  EXPECT_GT(SelectionCyanPixels(*window_), 100) << "Spain is not drawn in the selection's colour";
}

// The mode closed while a fixed country's panel is open drops the selection:
// the paint that follows shows no selection, and the panel goes with it.
TEST_F(SelectionModeOverFrance, APaintWithoutASelectionHidesTheSelectionPanel) {
  if (!root_) return;
  HoverFrance();
  FixFrance();
  SelectionPanelWidget& panel = window_->Selection()->Panel();
  ASSERT_TRUE(panel.isVisible());
  Panel().CloseButton().click();
  ASSERT_FALSE(Open());
  Settle();
  EXPECT_EQ(Sel().Selection.TypeSelect, TTypeSelection::TNone);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(SelectionCyanPixels(*window_), 0);
}

}  // namespace
}  // namespace tavra::viewer::test
