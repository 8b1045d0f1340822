/*
 * Compares a platform button's ordinal with a chosen button; the mzbNone test keeps ordinal 3 from
 * matching.
 */
#include "viewer/foundation/base/TavraBase.h"

namespace tavra::viewer {

bool MouseButtonMatches(TTavraMouseButton chosen, int platformButton) noexcept {
  return chosen != TTavraMouseButton::mzbNone && static_cast<int>(chosen) == platformButton;
}

}  // namespace tavra::viewer
