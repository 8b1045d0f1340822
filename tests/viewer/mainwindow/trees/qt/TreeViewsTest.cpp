/*
 * Drives the feature trees, the rendering-order lists and the options toolbar with Qt mouse, wheel
 * and key events, then checks both what the widgets show and what the data behind them holds. The
 * tree and list tests each build a Window, which loads the catalogue trees and puts both panels on
 * them. A test finds a row by its caption, scrolls it into view, sends input to the viewport and
 * reads the result from the nodes and rules the views share. The toolbar test needs no trees and
 * works on a folder of favourites.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "support/TestFolders.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/startup/PositionFile.h"
#include "viewer/mainwindow/trees/TreeCommands.h"
#include "viewer/mainwindow/trees/TreeFixtureSupport.h"
#include "viewer/mainwindow/trees/qt/FeatureTreePanel.h"
#include "viewer/mainwindow/trees/qt/RenderingOrderPanel.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"

namespace tavra::viewer {
namespace {

// Member order matters here. The application comes first because no widget may exist without it,
// and the trees come before the commands that refer to them. The top widget is declared last and
// so destroyed first, while the application and the trees are still alive.
struct Window {
  QtApp app;
  std::unique_ptr<test::LoadedTrees> t = test::LoadCatalogueTrees();
  TreeCommands commands{t->trees, t->nodeList, t->lineList, t->areaList};
  FeatureTreePanel* panel = nullptr;
  RenderingOrderPanel* orders = nullptr;
  QWidget top;
  Window() {
    t->trees.UpdateVSTZoom(1, 16);
    panel = CreateFeatureTreePanel(t->trees, commands, &top);
    orders = CreateRenderingOrderPanel(t->trees, {&t->nodeList, &t->lineList, &t->areaList}, &top);
    panel->setGeometry(0, 0, 300, 2000);
    orders->setGeometry(305, 0, kOrderPanelWidth, 600);
    top.resize(520, 2000);
    top.show();
    // The condition is never true, so events are processed for the whole time limit. This lets the
    // show and layout events arrive before a test asks for row rectangles.
    ProcessUntil([] { return false; }, 50);
  }
  QTreeView& View(TreeId id) { return panel->View(id); }
  // Searches the whole tree below the first root for an exact caption and stops at the first hit,
  // so a repeated caption gives the earliest row. An unknown caption gives an invalid index, which
  // callers have to check before using its node.
  QModelIndex IndexOf(TreeId id, const std::string& caption) {
    QAbstractItemModel* m = View(id).model();
    const QModelIndexList found = m->match(m->index(0, 0), Qt::DisplayRole, QString::fromStdString(caption), 1,
                                           Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.front();
  }
  // Press, release, double click, release, as a user's double click arrives.
  static void DoubleClick(QWidget* on, QPoint at) {
    // The events are sent directly rather than queued, so each one is handled before the next and
    // the system's double-click interval plays no part. As Qt defines it, the buttons value is the
    // state after the event: left while pressed, none once released.
    const QPointF global = on->mapToGlobal(QPointF(at));
    const std::pair<QEvent::Type, Qt::MouseButtons> steps[] = {{QEvent::MouseButtonPress, Qt::LeftButton},
                                                               {QEvent::MouseButtonRelease, Qt::NoButton},
                                                               {QEvent::MouseButtonDblClick, Qt::LeftButton},
                                                               {QEvent::MouseButtonRelease, Qt::NoButton}};
    for (const auto& [type, buttons] : steps) {
      QMouseEvent e(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(on, &e);
    }
  }
  void Click(QWidget* on, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(on, button, Qt::NoModifier, at);
  }
};

TEST(TreeViews, ACheckBoxClickPropagatesWithOneRedraw) {
  Window w;
  QTreeView& lines = w.View(TreeId::Ways);
  const QModelIndex highways = w.IndexOf(TreeId::Ways, "Highways");
  ASSERT_TRUE(highways.isValid());
  lines.scrollTo(highways);
  const QRect row = lines.visualRect(highways);
  QSignalSpy layouts(lines.model(), &QAbstractItemModel::layoutChanged);
  QSignalSpy resets(lines.model(), &QAbstractItemModel::modelReset);
  // Press focuses the row; the release on the box checks it.
  QTest::mousePress(lines.viewport(), Qt::LeftButton, Qt::NoModifier, row.topLeft() + QPoint(10, row.height() / 2));
  // The press may change the layout when it moves the focus. Clearing the count here leaves the
  // layout changes of the release, which must add up to a single redraw even though many leaves
  // change.
  layouts.clear();
  QTest::mouseRelease(lines.viewport(), Qt::LeftButton, Qt::NoModifier, row.topLeft() + QPoint(10, row.height() / 2));
  EXPECT_EQ(layouts.count() + resets.count(), 1);
  FeatureNode* node = static_cast<FeatureNode*>(highways.internalPointer());
  EXPECT_EQ(node->Check, TCheckState::Unchecked);
  std::size_t leaves = 0;
  w.t->trees.VSTWays.ForEach([&](FeatureNode& n) {
    // Climbs from the parent, so the group itself is not counted. A node meets the group at most
    // once on its way up, so no leaf is counted twice.
    for (FeatureNode* p = n.Parent; p; p = p->Parent)
      if (p == node && n.IsLeaf()) {
        ++leaves;
        EXPECT_EQ(n.Check, TCheckState::Unchecked);
        // A leaf need not have a rule, so the pointer is tested before its visible flag is read.
        if (n.data.Josm) {
          EXPECT_FALSE(n.data.Josm->visible);
        }
      }
  });
  EXPECT_GT(leaves, 5u);
  EXPECT_EQ(lines.model()->data(highways, Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // The root is partly checked because other groups below it are still on.
  EXPECT_EQ(lines.model()->data(lines.model()->index(0, 0), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
}

TEST(TreeViews, HiddenRowsFollowTheListingAndRootsStayOpen) {
  Window w;
  QTreeView& areas = w.View(TreeId::WaysClosed);
  // The wheel does not scroll the tree.
  ASSERT_GT(areas.verticalScrollBar()->maximum(), 0);
  areas.verticalScrollBar()->setValue(0);
  // A delta of -120 is one notch downwards. The bar starts at 0 and has room to move, so a tree
  // that took the wheel would show a value above 0.
  QWheelEvent wheel(QPointF(20, 20), areas.mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(areas.viewport(), &wheel);
  EXPECT_EQ(areas.verticalScrollBar()->value(), 0);
  w.t->trees.UpdateVSTZoom(6, 4);
  const QModelIndex root = areas.model()->index(0, 0);
  std::size_t hidden = 0, rows = 0;
  w.t->trees.VSTWaysClosed.ForEach([&](FeatureNode& n) {
    // Roots are left out of the comparison; the end of the test covers them.
    if (n.Parent == nullptr) return;
    const QModelIndex i = static_cast<TreeItemModel<TFeatureTreeData>*>(areas.model())->IndexOf(&n);
    EXPECT_EQ(areas.isRowHidden(i.row(), i.parent()), !n.Visible) << n.data.Caption;
    hidden += n.Visible ? 0 : 1;
    ++rows;
  });
  // Both hidden and shown rows must occur, otherwise the comparison above would have tested one
  // state alone.
  EXPECT_GT(hidden, 0u);
  EXPECT_LT(hidden, rows);
  // Collapsing is asked for in code, without a click, and the root must still be open afterwards.
  areas.collapse(root);
  EXPECT_TRUE(areas.isExpanded(root));
}

TEST(TreeViews, ClickingInOneTreeLeavesTheOthersWithoutCurrentRow) {
  Window w;
  const QModelIndex node = w.IndexOf(TreeId::Nodes, "Platform");
  ASSERT_TRUE(node.isValid());
  w.View(TreeId::Nodes).scrollTo(node);
  w.Click(w.View(TreeId::Nodes).viewport(), w.View(TreeId::Nodes).visualRect(node).center());
  // Proves that the node tree had a focused row, so the null found after the second click is the
  // effect of that click and not the starting state.
  ASSERT_NE(w.t->trees.VSTNodes.Focused(), nullptr);
  const QModelIndex line = w.IndexOf(TreeId::Ways, "Motorway");
  w.View(TreeId::Ways).scrollTo(line);
  w.Click(w.View(TreeId::Ways).viewport(), w.View(TreeId::Ways).visualRect(line).center());
  EXPECT_EQ(w.t->trees.VSTNodes.Focused(), nullptr);
  EXPECT_FALSE(w.View(TreeId::Nodes).currentIndex().isValid());
  EXPECT_EQ(w.View(TreeId::Ways).currentIndex(), line);
  // The menu offers the rule items on a leaf; not the node-only ones in the line tree.
  auto menu = w.panel->View(TreeId::Ways).BuildMenu();
  std::map<QString, QAction*> items;
  for (QAction* a : menu->actions()) items[a->text()] = a;
  EXPECT_TRUE(items.at(kMenuRenderingOrder)->isEnabled());
  EXPECT_FALSE(items.at(kMenuOnlyOneNode)->isVisible());
  // On a group the rule items are off.
  const QModelIndex group = w.IndexOf(TreeId::Ways, "Highways");
  w.View(TreeId::Ways).scrollTo(group);
  w.Click(w.View(TreeId::Ways).viewport(), w.View(TreeId::Ways).visualRect(group).center() + QPoint(30, 0));
  // The menu is built again after the click, because the state of its items depends on the row
  // that is current at that moment.
  menu = w.panel->View(TreeId::Ways).BuildMenu();
  for (QAction* a : menu->actions())
    if (a->text() == kMenuRenderingOrder) {
      EXPECT_FALSE(a->isEnabled());
    }
  EXPECT_EQ(w.panel->View(TreeId::Relations).BuildMenu()->actions().size(), 2);
  // A feature row's hint is its feature's counts; rows past the feature table have none.
  const TabTFeatureBase kept = FeatureBaseTable;
  // The table is global, so its contents are kept and put back at the end. It is cut to end at the
  // Motorway row's own feature: an index of 5 would give six entries, with the hint in the last.
  // The checks up to the restoring line are EXPECTs, which do not leave the test early when they
  // fail.
  FeatureBaseTable.assign(
      static_cast<std::size_t>(static_cast<FeatureNode*>(line.internalPointer())->data.FeatureIndex) + 1, {});
  FeatureBaseTable.back().StrHint = "12 ways";
  EXPECT_EQ(w.View(TreeId::Ways).model()->data(line, Qt::ToolTipRole).toString(), QStringLiteral("12 ways"));
  EXPECT_FALSE(w.View(TreeId::Ways).model()->data(w.IndexOf(TreeId::Ways, "Postal Code"), Qt::ToolTipRole).isValid());
  FeatureBaseTable = kept;
}

TEST(TreeViews, ADoubleClickOpensTheEditorOnARuleAndOnlyTogglesAGroup) {
  Window w;
  std::vector<EditorRequest> opened;
  w.commands.OpenEditor = [&](const EditorRequest& r) { opened.push_back(r); };
  QTreeView& nodes = w.View(TreeId::Nodes);
  auto* model = static_cast<TreeItemModel<TFeatureTreeData>*>(nodes.model());
  FeatureNode* group = nullptr;
  w.t->trees.VSTNodes.ForEach([&](FeatureNode& n) {
    // Takes the first visible group at level 1, whatever its caption.
    if (!group && n.Level() == 1 && !n.IsLeaf() && n.Visible) group = &n;
  });
  ASSERT_NE(group, nullptr);
  const QModelIndex g = model->IndexOf(group);
  nodes.scrollTo(g);
  const bool wasExpanded = nodes.isExpanded(g);
  w.DoubleClick(nodes.viewport(), nodes.visualRect(g).center());
  // The state must differ after the whole sequence. If the first press and the double click each
  // toggled the group, it would end up as it began.
  EXPECT_NE(nodes.isExpanded(g), wasExpanded);
  // The node's own flag has to follow the view, since the two are stored separately.
  EXPECT_EQ(group->Expanded, nodes.isExpanded(g));
  EXPECT_TRUE(opened.empty());

  const QModelIndex platform = w.IndexOf(TreeId::Nodes, "Platform");
  nodes.scrollTo(platform);
  w.DoubleClick(nodes.viewport(), nodes.visualRect(platform).center());
  // Exactly one request is expected, although the row receives two presses.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].KeyValue, (RuleKeyValue{"public_transport", "platform"}));
}

TEST(TreeViews, AMouseDragReordersTheListWithAMarkerLine) {
  Window w;
  w.orders->ShowKind(StyleKind::Area);
  OrderListView& list = w.orders->ListView(StyleKind::Area);
  // The pointer names the rule itself, not its place, so the same rule can be looked for at its
  // new position after the drag.
  const TJosm* third = w.t->areaList.RuleAt(3);
  const QRect from = list.visualRect(list.model()->index(3, 0));
  const QRect to = list.visualRect(list.model()->index(7, 0));
  QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, from.center());
  // The drag is sent as two moves, a short one of 6 pixels and one to the centre of row 7. A move
  // has no button of its own, but the left button is reported as held.
  for (const QPoint at : {from.center() + QPoint(0, 6), to.center()}) {
    QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
  }
  // Painting at once, before the release, makes the marker line count while the drag is still
  // going on.
  list.viewport()->repaint();
  EXPECT_GT(list.MarkersDrawn(), 0);
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, to.center());
  EXPECT_EQ(w.t->areaList.RuleAt(7), third);
  EXPECT_EQ(third->Ordre, 7);
  // The number in the caption is padded to three characters and followed by a space, so order 7
  // starts with two spaces.
  EXPECT_EQ(list.model()->data(list.model()->index(7, 0)).toString().left(4), QStringLiteral("  7 "));
  // Ctrl+U moves it back one place.
  QTest::keyClick(&list, Qt::Key_U, Qt::ControlModifier);
  EXPECT_EQ(w.t->areaList.RuleAt(6), third);
}

TEST(TreeViews, OrderFortyIsShownFromItemThirtyFive) {
  Window w;
  FeatureNode* leaf = nullptr;
  w.t->trees.VSTWaysClosed.ForEach([&](FeatureNode& n) {
    if (!leaf && n.data.Josm && n.data.Josm->Ordre == 40) leaf = &n;
  });
  ASSERT_NE(leaf, nullptr);
  // OpenRenderingOrder is given just the tree, so the leaf must be focused first for the command
  // to know which rule is meant.
  w.t->trees.VSTWaysClosed.SetFocused(leaf);
  w.commands.OpenRenderingOrder(TreeId::WaysClosed);
  w.orders->ShowKind(w.commands.OrderPanelKind);
  OrderListView& list = w.orders->ListView(StyleKind::Area);
  ProcessUntil([] { return false; }, 50);
  EXPECT_EQ(w.orders->Title().text(), QStringLiteral("Rendering Order Areas"));
  // The point lies at the top of the list, so its row is the first one shown: 40 - 5 = 35, which
  // leaves five rows of context above the rule.
  EXPECT_EQ(list.indexAt(QPoint(20, 2)).row(), 35);
}

TEST(TreeViews, ToolbarButtonsShowTheirStateAndFavouritesKeepTheirFileNames) {
  QtApp app;
  const auto dir = testing::FreshTestFolder("toolbar");
  for (const char* name : {"A&B.fav", "Nile.fav"}) std::ofstream(dir / name) << "x";
  ViewOptions options;
  std::string selected;
  int zoom = 11;
  ViewOptionsHooks hooks;
  // The hook reads the variable by reference, so setting zoom to 12 further down reaches the
  // existing toolbar at its next click.
  hooks.TileZoom = [&] { return zoom; };
  hooks.SelectFavourite = [&](const std::string& f) { selected = f; };
  hooks.FavouritesFolder = dir;
  auto* bar = CreateViewOptionsToolBar(options, hooks, nullptr);
  // The bar has no parent widget, so this pointer owns it. It is declared after the options, the
  // hooks and the application, and is therefore deleted before them.
  std::unique_ptr<QToolBar> owner(bar);
  EXPECT_EQ(ViewOptionsToolBar::ImageIndex(bar->Relief()), kReliefOnImage);
  bar->Relief().click();
  EXPECT_EQ(ViewOptionsToolBar::ImageIndex(bar->Relief()), kReliefOffImage);
  EXPECT_EQ(options.TypeRelief, TRelief::OnlyMer);
  bar->Hints().click();
  EXPECT_EQ(ViewOptionsToolBar::ImageIndex(bar->Hints()), kHintsOnImage);
  // At zoom 11 the click must change neither the option nor the image. The same click at zoom 12
  // turns the contours on with an interval of 100.
  bar->Isoline().click();
  EXPECT_FALSE(options.Isoline) << "zoom 11";
  EXPECT_EQ(ViewOptionsToolBar::ImageIndex(bar->Isoline()), kIsolineOffImage);
  zoom = 12;
  bar->Isoline().click();
  EXPECT_TRUE(options.Isoline);
  EXPECT_EQ(options.ContourInterval, 100);
  EXPECT_EQ(ViewOptionsToolBar::ImageIndex(bar->Isoline()), kIsolineOnImage);

  const QList<QAction*> favourites = bar->Favourites().actions();
  ASSERT_EQ(favourites.size(), 2);
  // Qt reads a single ampersand in an action's text as a shortcut mark, so it is doubled for
  // display. The hook still has to receive the plain file name.
  EXPECT_EQ(favourites[0]->text(), QStringLiteral("A&&B"));
  EXPECT_EQ(bar->DeleteFavourites().actions().size(), 2);
  favourites[0]->trigger();
  EXPECT_EQ(selected, "A&B.fav");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavra::viewer
