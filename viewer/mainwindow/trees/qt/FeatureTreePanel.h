// The feature panel: the relation tree and the area, line and node trees
// under their headers, each a QTreeView over its tree. The views follow the
// trees (hidden rows, expansion, current row), ignore the wheel and keep
// their roots open; clicks, double clicks and the pop-up menus go to the
// tree commands. The main window adds it with CreateFeatureTreePanel.
#pragma once

#include <QMenu>
#include <QPixmap>
#include <QTreeView>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/mainwindow/trees/FeatureTrees.h"
#include "viewer/mainwindow/trees/TreeCommands.h"
#include "viewer/tools/qt/TreeItemModel.h"

namespace tavra::viewer {

inline constexpr int kTreeRowHeight = 20;
inline constexpr int kTreeIndent = 8;

// A QTreeView over one tree.
class PanelTreeView : public QTreeView {
 public:
  PanelTreeView(TreeId id, TreeCommands& commands, QWidget* parent);
  TreeId Id() const noexcept { return id_; }
  // Brings the view in line with its tree.
  virtual void FollowTree() = 0;
  // The pop-up menu of this tree, in the state the commands give it.
  virtual std::unique_ptr<QMenu> BuildMenu() = 0;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  virtual void FocusRowAt(const QModelIndex& index) = 0;
  virtual bool IsRoot(const QModelIndex& index) const = 0;
  virtual void SetExpandedInTree(const QModelIndex& index, bool expanded) = 0;
  bool following_ = false;
  TreeId id_;
  TreeCommands& commands_;
};

class FeatureTreePanel : public QWidget {
 public:
  FeatureTreePanel(FeatureTrees& trees, TreeCommands& commands, QWidget* parent = nullptr);
  ~FeatureTreePanel() override;

  PanelTreeView& View(TreeId id) const { return *views_[static_cast<std::size_t>(id)]; }
  // Every view follows its tree again (after a build).
  void FollowTrees();
  // The images of the feature trees' rows, by their ImageIndex.
  void SetImages(std::vector<QPixmap> images);
  const std::vector<QPixmap>& Images() const noexcept { return images_; }

 private:
  std::array<PanelTreeView*, 4> views_{};
  std::vector<QPixmap> images_;
};

// The cells of a tree image strip as pixmaps, cell i at index i.
std::vector<QPixmap> TreeImagePixmaps(const TImageBGRA& strip);

// The panel, ready to be placed in the main window.
FeatureTreePanel* CreateFeatureTreePanel(FeatureTrees& trees, TreeCommands& commands, QWidget* parent);

}  // namespace tavra::viewer
