/*
 * Puts four trees on screen as stacked Qt views and keeps view and tree in step both ways. Input
 * goes into the tree first: a mouse press sets the tree's focused node, and opening or closing a
 * row writes the node's Expanded flag. Clicks and menu items then go to the shared TreeCommands.
 * FollowTree carries the result back by copying visibility, expansion and focus from the nodes
 * into the view. While it copies, following_ is set so that the signals it causes do not write
 * into the tree again.
 */
#include "viewer/mainwindow/trees/qt/FeatureTreePanel.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <bit>
#include <type_traits>

#include "viewer/foundation/style/TreeImageStrip.h"

namespace tavra::viewer {

namespace {

// One view class serves both kinds of row data; the parts that only feature rows have are compiled
// in by the type test in the constructor.
template <typename Data>
class TreeViewOf final : public PanelTreeView {
 public:
  using Tree = VirtualTree<Data>;
  using Node = typename Tree::Node;

  TreeViewOf(TreeId id, Tree& tree, TreeCommands& commands, const std::vector<QPixmap>& images, QWidget* parent)
      : PanelTreeView(id, commands, parent), tree_(tree), model_(tree, this) {
    setModel(&model_);
    model_.AfterRefresh = [this] { FollowTree(); };
    // The feature trees show the feature's counts as the row's hint and its image.
    if constexpr (std::is_same_v<Data, TFeatureTreeData>) {
      // Both hooks must be set before the first FollowTree at the end of the constructor, so that
      // the rows have their hint and image from the start.
      model_.HintOf = [](const TFeatureTreeData& row) { return FeatureTrees::HintText(row, FeatureBaseTable); };
      model_.ImageOf = [&images](const TFeatureTreeData& row) {
        // A negative ImageIndex turns into a huge unsigned number here, so it is tested on the
        // signed value before the subscript. An index past the end, as with no images set yet,
        // gives an empty QVariant and the row shows no image.
        const auto at = static_cast<std::size_t>(row.ImageIndex);
        return row.ImageIndex >= 0 && at < images.size() ? QVariant(images[at]) : QVariant();
      };
    }
    QObject::connect(this, &QTreeView::clicked, this, [this](const QModelIndex&) { commands_.Click(id_); });
    QObject::connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex&) {
      if (id_ != TreeId::Relations) commands_.DoubleClick(id_);
    });
    QObject::connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) { SetExpandedInTree(i, true); });
    // QTreeView reports a collapse only after it has happened, so a root is opened again rather
    // than kept from closing. The early return keeps false out of the root's Expanded flag.
    QObject::connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
      // The roots stay open.
      if (IsRoot(i)) {
        expand(i);
        return;
      }
      SetExpandedInTree(i, false);
    });
    // The menu is built anew for each request, so it shows the command states of that moment. exec
    // blocks until the menu closes, which is why the local unique_ptr can own it.
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      const auto menu = BuildMenu();
      menu->exec(viewport()->mapToGlobal(at));
    });
    FollowTree();
  }

  TreeItemModel<Data>& Model() noexcept { return model_; }

  // Writes only what differs from the view's present state. The guard stops a nested call, since
  // setExpanded and setCurrentIndex send signals while the walk is still running.
  void FollowTree() override {
    if (following_) return;
    following_ = true;
    tree_.ForEach([&](Node& n) {
      const QModelIndex i = model_.IndexOf(&n);
      // Compares hidden with visible, so equality means a mismatch: a row hidden in the view whose
      // node is Visible gives true == true and is shown again.
      if (isRowHidden(i.row(), i.parent()) == n.Visible) setRowHidden(i.row(), i.parent(), !n.Visible);
      // A node without a parent counts as open whatever its Expanded flag says, in line with the
      // collapse handler.
      const bool open = n.Expanded || n.Parent == nullptr;
      if (!n.IsLeaf() && isExpanded(i) != open) setExpanded(i, open);
    });
    if (Node* f = tree_.Focused()) {
      const QModelIndex current = model_.IndexOf(f);
      if (currentIndex() != current) setCurrentIndex(current);
    } else {
      // With no focused node both the current index and the selection must go, otherwise the old
      // row would stay highlighted.
      selectionModel()->clearCurrentIndex();
      clearSelection();
    }
    following_ = false;
  }

  std::unique_ptr<QMenu> BuildMenu() override {
    auto menu = std::make_unique<QMenu>(this);
    const TreeMenuState& m = commands_.Menu;
    const TreeId id = id_;
    TreeCommands& c = commands_;
    // The lambdas given to add hold the commands by reference and the tree id by value, so they do
    // not depend on the view's members. An unticked item is not checkable at all, so triggering it
    // does not make Qt tick it; the tick comes from the command state when the menu is next built.
    auto add = [&](const char* text, bool enabled, bool visible, bool checked, std::function<void()> run) {
      QAction* a = menu->addAction(QString::fromUtf8(text));
      a->setEnabled(enabled);
      a->setVisible(visible);
      a->setCheckable(checked);
      a->setChecked(checked);
      QObject::connect(a, &QAction::triggered, menu.get(), [run = std::move(run)] { run(); });
    };
    if (id != TreeId::Relations)
      add(kMenuRenderingOrder, m.RenderingOrderEnabled, true, false, [&c, id] { c.OpenRenderingOrder(id); });
    // The number is the deepest level to expand, counted from 0, so the first level is 0 and the
    // second is 1.
    add(kMenuExpandFirst, m.ExpandFirstEnabled, true, false, [&c, id] { c.ExpandLevels(id, 0); });
    add(kMenuExpandSecond, m.ExpandSecondEnabled, true, false, [&c, id] { c.ExpandLevels(id, 1); });
    if (id == TreeId::Relations) return menu;
    add(kMenuFocusedNode, m.FocusedEnabled, true, false, [&c, id] { c.ExpandFocused(id); });
    add(kMenuOnlyOneNode, m.OnlyOneEnabled, m.OnlyOneVisible, m.OnlyOneChecked, [&c] { c.OnlyOneNode(); });
    add(kMenuAllNodes, m.AllNodesEnabled, m.AllNodesVisible, m.AllNodesChecked, [&c] { c.AllNodes(); });
    return menu;
  }

 protected:
  // The old focused row is deselected before the focus moves, because afterwards Focused() would
  // no longer name it. The bracket lives to the end of the method and so encloses all the changes.
  // An index without a node leaves the focus as it was.
  void FocusRowAt(const QModelIndex& index) override {
    Node* n = model_.NodeOf(index);
    if (n == nullptr) return;
    TreeUpdate bracket(tree_);
    if (tree_.Focused() != nullptr && tree_.Focused() != n) tree_.SetSelected(*tree_.Focused(), false);
    tree_.SetFocused(n);
    tree_.SetSelected(*n, true);
  }
  bool IsRoot(const QModelIndex& index) const override {
    const Node* n = model_.NodeOf(index);
    return n != nullptr && !TreeCommands::CanCollapse(*n);
  }
  // Reached through the expanded and collapsed signals; those caused by FollowTree are dropped
  // here, as the node already holds the state being shown.
  void SetExpandedInTree(const QModelIndex& index, bool expanded) override {
    if (following_) return;
    if (Node* n = model_.NodeOf(index)) n->Expanded = expanded;
  }

 private:
  Tree& tree_;
  TreeItemModel<Data> model_;
};

QLabel* Header(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setFixedHeight(kTreeRowHeight);
  label->setIndent(6);
  return label;
}

}  // namespace

PanelTreeView::PanelTreeView(TreeId id, TreeCommands& commands, QWidget* parent)
    : QTreeView(parent), id_(id), commands_(commands) {
  header()->hide();
  setIndentation(kTreeIndent);
  // Lets Qt measure one row and use its height for all, so the rows must not differ in height.
  setUniformRowHeights(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  // Without this policy Qt would not send customContextMenuRequested, on which the pop-up menu
  // depends.
  setContextMenuPolicy(Qt::CustomContextMenu);
}

// Accepting the event without calling the base class also keeps it from passing on to a parent
// widget that could scroll.
void PanelTreeView::wheelEvent(QWheelEvent* event) {
  // The trees do not scroll with the wheel.
  event->accept();
}

// The row is focused before the commands hear of the press, so they find the new focus in the
// tree. This holds for every button, so a right press moves the focus before the menu is built. A
// press on empty space keeps the focus but is still reported.
void PanelTreeView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) FocusRowAt(index);
  commands_.MouseDown(id_);
  QTreeView::mousePressEvent(event);
}

FeatureTreePanel::FeatureTreePanel(FeatureTrees& trees, TreeCommands& commands, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* relations = new TreeViewOf<TRelationTreeData>(TreeId::Relations, trees.VSTRElations, commands, images_, this);
  auto* areas = new TreeViewOf<TFeatureTreeData>(TreeId::WaysClosed, trees.VSTWaysClosed, commands, images_, this);
  auto* lines = new TreeViewOf<TFeatureTreeData>(TreeId::Ways, trees.VSTWays, commands, images_, this);
  auto* nodes = new TreeViewOf<TFeatureTreeData>(TreeId::Nodes, trees.VSTNodes, commands, images_, this);
  // The order must match the TreeId values, since View() uses the id as the index; the order on
  // screen is set separately by the layout calls.
  views_ = {nodes, lines, areas, relations};
  layout->addWidget(Header(kRelationTreeRoot, this));
  layout->addWidget(relations);
  layout->addWidget(Header(FeatureTreeRootCaption(StyleKind::Area), this));
  layout->addWidget(areas);
  layout->addWidget(Header(FeatureTreeRootCaption(StyleKind::Line), this));
  layout->addWidget(lines);
  layout->addWidget(Header(FeatureTreeRootCaption(StyleKind::Node), this));
  layout->addWidget(nodes);
  // A click in one tree leaves the others without a current row.
  for (PanelTreeView* v : views_) QObject::connect(v, &QTreeView::clicked, this, [this] { FollowTrees(); });
}

FeatureTreePanel::~FeatureTreePanel() = default;

void FeatureTreePanel::FollowTrees() {
  for (PanelTreeView* v : views_) v->FollowTree();
}

// The views' image hooks refer to images_ itself, so replacing its contents is enough and a
// repaint shows the new images.
void FeatureTreePanel::SetImages(std::vector<QPixmap> images) {
  images_ = std::move(images);
  for (PanelTreeView* v : views_) v->viewport()->update();
}

std::vector<QPixmap> TreeImagePixmaps(const TImageBGRA& strip) {
  std::vector<QPixmap> cells;
  const std::size_t count = TreeImageCount(strip);
  cells.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const TImageBGRA cell = TreeImage(strip, i);
    // Blue, green, red, alpha in memory is a 32-bit ARGB word on a little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    // This QImage only refers to the pixels of cell, which ends with the loop pass; copy() gives
    // the pixmap conversion data of its own. A row takes four bytes a pixel, so a cell 16 wide has
    // 64 bytes per line.
    const QImage image(cell.Pixels.data(), cell.Width, cell.Height, cell.Width * 4, QImage::Format_ARGB32);
    cells.push_back(QPixmap::fromImage(image.copy()));
  }
  return cells;
}

// The parent owns the panel and deletes it; with a null parent that falls to the caller.
FeatureTreePanel* CreateFeatureTreePanel(FeatureTrees& trees, TreeCommands& commands, QWidget* parent) {
  return new FeatureTreePanel(trees, commands, parent);
}

}  // namespace tavra::viewer
