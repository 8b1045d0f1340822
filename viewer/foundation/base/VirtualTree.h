// A tree of check-box rows with one data record per row, as the feature
// panels show them: each row has its check state (mixed included), its
// visibility, expansion and selection; the tree has one focused row.
//
// Changing a check state through SetCheckState fires the tree's check event
// (OnChecked), as a user's click does; SetCheckStateDirect writes it without
// one. Update brackets (BeginUpdate/EndUpdate) nest; the view that shows the
// tree is told once, when the outermost bracket closes, so a propagation over
// hundreds of rows repaints once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tavra::viewer {

enum class TCheckState : std::uint8_t { Unchecked, Checked, Mixed };
enum class TCheckType : std::uint8_t { None, CheckBox, RadioButton };

inline bool CheckedOrMixed(TCheckState s) noexcept {
  return s != TCheckState::Unchecked;
}

template <typename Data>
struct VirtualNode {
  Data data{};
  TCheckState Check = TCheckState::Unchecked;
  TCheckType CheckType = TCheckType::None;
  bool Visible = true;
  bool Expanded = false;
  bool Selected = false;
  VirtualNode* Parent = nullptr;
  std::vector<std::unique_ptr<VirtualNode>> Children;

  bool IsLeaf() const noexcept { return Children.empty(); }
  // Roots are at level 0.
  std::size_t Level() const noexcept {
    std::size_t level = 0;
    for (const VirtualNode* p = Parent; p != nullptr; p = p->Parent) ++level;
    return level;
  }
  std::size_t IndexInParent() const noexcept {
    const auto& siblings = Parent->Children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
      if (siblings[i].get() == this) return i;
    return 0;
  }
};

template <typename Data>
class VirtualTree {
 public:
  using Node = VirtualNode<Data>;

  // Fired after a row's check state changed through SetCheckState.
  std::function<void(VirtualTree&, Node&)> OnChecked;
  // Fired when the outermost update bracket closes (the view refreshes).
  std::function<void(VirtualTree&)> OnUpdated;
  // Fired when a row is about to be cleared away (views drop their indexes).
  std::function<void(VirtualTree&)> OnCleared;

  const std::vector<std::unique_ptr<Node>>& Roots() const noexcept { return roots_; }
  Node* FirstRoot() const noexcept { return roots_.empty() ? nullptr : roots_.front().get(); }

  void Clear() {
    BeginUpdate();
    if (OnCleared) OnCleared(*this);
    focused_ = nullptr;
    roots_.clear();
    EndUpdate();
  }
  Node& AddChild(Node* parent) {
    auto node = std::make_unique<Node>();
    node->Parent = parent;
    auto& list = parent != nullptr ? parent->Children : roots_;
    list.push_back(std::move(node));
    Changed();
    return *list.back();
  }

  void BeginUpdate() noexcept { ++updates_; }
  void EndUpdate() {
    if (updates_ > 0 && --updates_ == 0 && pending_) {
      pending_ = false;
      ++refreshes_;
      if (OnUpdated) OnUpdated(*this);
    }
  }
  bool Updating() const noexcept { return updates_ > 0; }
  // How often a view was told to refresh.
  std::size_t Refreshes() const noexcept { return refreshes_; }

  // The check state with its event; the view refreshes once for the change
  // and all that its event does.
  void SetCheckState(Node& node, TCheckState state) {
    if (node.Check == state) return;
    BeginUpdate();
    node.Check = state;
    Changed();
    if (OnChecked) OnChecked(*this, node);
    EndUpdate();
  }
  void SetCheckStateDirect(Node& node, TCheckState state) {
    if (node.Check == state) return;
    node.Check = state;
    Changed();
  }
  void SetVisible(Node& node, bool visible) { SetFlag(node.Visible, visible); }
  void SetExpanded(Node& node, bool expanded) { SetFlag(node.Expanded, expanded); }
  void SetSelected(Node& node, bool selected) { SetFlag(node.Selected, selected); }
  Node* Focused() const noexcept { return focused_; }
  void SetFocused(Node* node) {
    if (focused_ == node) return;
    focused_ = node;
    Changed();
  }
  // The focused row when it is a leaf.
  Node* FocusedLeaf() const noexcept { return focused_ != nullptr && focused_->IsLeaf() ? focused_ : nullptr; }
  // Deselects and unfocuses the focused row.
  void DropFocus() {
    if (focused_ != nullptr) SetSelected(*focused_, false);
    SetFocused(nullptr);
  }
  void ExpandAllBelow(Node& node) {
    SetExpanded(node, true);
    for (auto& c : node.Children) ExpandAllBelow(*c);
  }
  void ExpandAll() {
    for (auto& r : roots_) ExpandAllBelow(*r);
  }

  // Pre-order over every row, hidden ones included.
  template <typename F>
  void ForEach(F&& visit) {
    for (auto& r : roots_) Walk(*r, visit);
  }
  template <typename F>
  void ForEach(F&& visit) const {
    for (const auto& r : roots_) Walk(static_cast<const Node&>(*r), visit);
  }
  std::size_t Count() const {
    std::size_t n = 0;
    ForEach([&](const Node&) { ++n; });
    return n;
  }

  // Marks the tree changed for the next bracket end (or tells the view now
  // when no bracket is open).
  void Changed() {
    pending_ = true;
    if (updates_ == 0) {
      pending_ = false;
      ++refreshes_;
      if (OnUpdated) OnUpdated(*this);
    }
  }

 private:
  void SetFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    Changed();
  }
  template <typename N, typename F>
  static void Walk(N& node, F& visit) {
    visit(node);
    for (auto& c : node.Children) Walk(static_cast<N&>(*c), visit);
  }

  std::vector<std::unique_ptr<Node>> roots_;
  Node* focused_ = nullptr;
  std::size_t updates_ = 0;
  bool pending_ = false;
  std::size_t refreshes_ = 0;
};

// A bracket held for a scope.
template <typename Tree>
class TreeUpdate {
 public:
  explicit TreeUpdate(Tree& tree) : tree_(tree) { tree_.BeginUpdate(); }
  ~TreeUpdate() { tree_.EndUpdate(); }
  TreeUpdate(const TreeUpdate&) = delete;
  TreeUpdate& operator=(const TreeUpdate&) = delete;

 private:
  Tree& tree_;
};

}  // namespace tavra::viewer
