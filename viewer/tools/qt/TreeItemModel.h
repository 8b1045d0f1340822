// The item model over one of the panel's trees: rows are the tree's nodes,
// with their caption and check state. The tree stays the one owner of the
// state: a check from the view goes to the tree, whose check event does the
// rest, and every refresh of the tree (one per update bracket) reaches the
// view as one layout change, or one reset after the tree was rebuilt.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <functional>
#include <string>

#include "viewer/foundation/base/VirtualTree.h"

namespace tavra::viewer {

template <typename Data>
class TreeItemModel : public QAbstractItemModel {
 public:
  using Tree = VirtualTree<Data>;
  using Node = typename Tree::Node;

  explicit TreeItemModel(Tree& tree, QObject* parent = nullptr) : QAbstractItemModel(parent), tree_(tree) {
    tree_.OnCleared = [this](Tree&) {
      if (!resetting_) {
        resetting_ = true;
        beginResetModel();
      }
    };
    tree_.OnUpdated = [this](Tree&) { Refresh(); };
  }
  ~TreeItemModel() override {
    tree_.OnCleared = nullptr;
    tree_.OnUpdated = nullptr;
  }

  // Called after each refresh (the view brings hidden rows, expansion and
  // the current row in line with the tree).
  std::function<void()> AfterRefresh;
  // The hint of a row (empty: none).
  std::function<std::string(const Data&)> HintOf;
  // The image of a row (an empty value: none).
  std::function<QVariant(const Data&)> ImageOf;
  // How often the view was told to refresh.
  int Refreshes() const noexcept { return refreshes_; }

  Node* NodeOf(const QModelIndex& index) const noexcept {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
  }
  QModelIndex IndexOf(const Node* node) const {
    if (node == nullptr) return {};
    const auto& siblings = node->Parent != nullptr ? node->Parent->Children : tree_.Roots();
    for (std::size_t i = 0; i < siblings.size(); ++i)
      if (siblings[i].get() == node) return createIndex(static_cast<int>(i), 0, const_cast<Node*>(node));
    return {};
  }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
    const Node* p = NodeOf(parent);
    const auto& list = p != nullptr ? p->Children : tree_.Roots();
    if (row < 0 || column != 0 || static_cast<std::size_t>(row) >= list.size()) return {};
    return createIndex(row, 0, list[static_cast<std::size_t>(row)].get());
  }
  QModelIndex parent(const QModelIndex& child) const override {
    const Node* n = NodeOf(child);
    return n != nullptr ? IndexOf(n->Parent) : QModelIndex();
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    if (resetting_) return 0;
    const Node* p = NodeOf(parent);
    return static_cast<int>(p != nullptr ? p->Children.size() : tree_.Roots().size());
  }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }

  QVariant data(const QModelIndex& index, int role) const override {
    const Node* n = NodeOf(index);
    if (n == nullptr) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(n->data.Caption);
    if (role == Qt::DecorationRole && ImageOf) return ImageOf(n->data);
    if (role == Qt::ToolTipRole && HintOf) {
      const std::string hint = HintOf(n->data);
      return hint.empty() ? QVariant() : QVariant(QString::fromStdString(hint));
    }
    if (role == Qt::CheckStateRole && n->CheckType != TCheckType::None) {
      switch (n->Check) {
        case TCheckState::Checked:
          return Qt::Checked;
        case TCheckState::Mixed:
          return Qt::PartiallyChecked;
        case TCheckState::Unchecked:
          return Qt::Unchecked;
      }
    }
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const Node* n = NodeOf(index);
    if (n == nullptr) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (n->CheckType != TCheckType::None) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    Node* n = NodeOf(index);
    if (n == nullptr || role != Qt::CheckStateRole) return false;
    // A user's click on a mixed box checks it.
    const auto state = static_cast<Qt::CheckState>(value.toInt());
    tree_.SetCheckState(*n, state == Qt::Unchecked ? TCheckState::Unchecked : TCheckState::Checked);
    return true;
  }

 private:
  void Refresh() {
    ++refreshes_;
    if (resetting_) {
      resetting_ = false;
      endResetModel();
    } else {
      Q_EMIT layoutAboutToBeChanged();
      Q_EMIT layoutChanged();
    }
    if (AfterRefresh) AfterRefresh();
  }

  Tree& tree_;
  bool resetting_ = false;
  int refreshes_ = 0;
};

}  // namespace tavra::viewer
