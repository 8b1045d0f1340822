// The style tree: the feature catalogue's hierarchy of groups and features,
// each node carrying the style rule of its feature for the node, line and area
// kinds. It is a plain tree of nodes owned by their parents; the windows show
// it through their own tree widgets. Every node keeps the tree-control state
// it was read with (height, state bits, alignment, check state and type,
// caption text) so that a rewrite gives the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewer/foundation/style/JosmRules.h"

namespace tavra::viewer {

// The three feature kinds of a style node, in their stored order.
enum class StyleKind : std::uint8_t { Node, Line, Area };
inline constexpr std::size_t kStyleKindCount = 3;

// Room of the node data's short strings (bytes after the length byte).
inline constexpr std::size_t kStyleCaptionRoom = 40;
inline constexpr std::size_t kStyleLongTextRoom = 255;
inline constexpr std::size_t kStyleOldKeyRoom = 40;
// RuleIdx and ExtractZoom of a kind without a rule.
inline constexpr std::uint16_t kStyleNoRule = 65535;

// The node data of the style tree.
struct TStyleNodeData {
  std::string Caption;            // the node's text, code-page bytes, at most kStyleCaptionRoom
  std::string LongText;           // kept unchanged, at most kStyleLongTextRoom
  std::int32_t ImageIndex = 0;    // the node's image; the key binding it to its rule entries
  std::int32_t FeatureIndex = 0;  // the node's row in the feature catalogue
  std::uint8_t SpecialKinds = 0;  // bit i: member i of TTypeKVSpecial
  std::array<std::uint16_t, kStyleKindCount> RuleIdx{kStyleNoRule, kStyleNoRule, kStyleNoRule};
  // Low byte: lowest zoom the kind is drawn at; high byte kept unchanged.
  std::array<std::uint16_t, kStyleKindCount> ExtractZoom{kStyleNoRule, kStyleNoRule, kStyleNoRule};
  std::array<std::uint8_t, kStyleKindCount> NodeOnArea{};  // meaningful in the node kind only
  std::array<std::uint8_t, kStyleKindCount> KindVisible{};
  std::array<std::string, kStyleKindCount> OldKeyText;  // at most kStyleOldKeyRoom bytes each
  std::array<std::uint8_t, kStyleKindCount> HasRule{};  // as read; recomputed from KindRule on write
  std::array<TJosm*, kStyleKindCount> KindRule{};       // never stored; bound after every read
};

// Tree-control state bits of a node.
inline constexpr std::uint32_t kNodeInitialized = 1u << 0;
inline constexpr std::uint32_t kNodeExpanded = 1u << 5;
inline constexpr std::uint32_t kNodeHasChildren = 1u << 6;
inline constexpr std::uint32_t kNodeVisible = 1u << 7;
// Transient bits (checking, cut or copy, deleting, free-node call, height
// measured), never stored.
inline constexpr std::uint32_t kNodeTransientStates = 0x2216;

inline constexpr std::uint32_t kStyleNodeHeight = 20;
inline constexpr std::uint8_t kStyleNodeAlign = 50;

struct StyleNode {
  std::uint32_t Height = kStyleNodeHeight;
  std::uint32_t States = kNodeInitialized | kNodeVisible;
  std::uint8_t Align = kStyleNodeAlign;
  std::uint8_t CheckState = 0;
  std::uint8_t CheckType = 0;
  // The tree's text of the node (UTF-16), stored in its own chunk when not empty.
  std::u16string Text;
  // The node carries node data (a node read without a data chunk has none).
  bool HasData = true;
  TStyleNodeData Data;
  StyleNode* Parent = nullptr;
  std::vector<std::unique_ptr<StyleNode>> Children;

  // Appends a new last child and returns it.
  StyleNode& AddChild();
};

struct StyleTree {
  std::vector<std::unique_ptr<StyleNode>> Roots;

  StyleNode& AddRoot();
  // Pre-order over every node with its depth (roots at 0).
  template <typename F>
  void ForEach(F&& visit) const {
    for (const auto& root : Roots) Visit(*root, 0, visit);
  }

 private:
  template <typename F>
  static void Visit(const StyleNode& node, std::size_t depth, F& visit) {
    visit(node, depth);
    for (const auto& child : node.Children) Visit(*child, depth + 1, visit);
  }
};

// Sets the node's caption (code-page bytes, cut to its room) and the tree's
// text of the node from it.
void SetStyleCaption(StyleNode& node, const std::string& caption);

}  // namespace tavra::viewer
