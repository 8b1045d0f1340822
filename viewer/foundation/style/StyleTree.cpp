/*
 * Grows the style tree and captions its nodes; nodes sit behind unique_ptr, so a returned
 * reference outlives growth of the vector, and the text is made from the caption already cut to
 * its room.
 */
#include "viewer/foundation/style/StyleTree.h"

#include "viewer/foundation/base/EntryText.h"

namespace tavra::viewer {

StyleNode& StyleNode::AddChild() {
  Children.push_back(std::make_unique<StyleNode>());
  Children.back()->Parent = this;
  return *Children.back();
}

StyleNode& StyleTree::AddRoot() {
  Roots.push_back(std::make_unique<StyleNode>());
  return *Roots.back();
}

void SetStyleCaption(StyleNode& node, const std::string& caption) {
  node.Data.Caption = caption.substr(0, kStyleCaptionRoom);
  node.Text =
      StringTableEntryToText(reinterpret_cast<const std::uint8_t*>(node.Data.Caption.data()), node.Data.Caption.size());
}

}  // namespace tavra::viewer
