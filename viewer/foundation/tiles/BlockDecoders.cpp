/*
 * Turns a string-table entry into display text through the pointer-and-length overload.
 */
#include "viewer/foundation/tiles/BlockDecoders.h"

namespace tavra::viewer {

std::u16string StringTableEntryToText(const pbf::TByteArray& entry) {
  return StringTableEntryToText(entry.data(), entry.size());
}

}  // namespace tavra::viewer
