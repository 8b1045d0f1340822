/*
 * Gives access to the id, tags and kind of whichever record a selection refers to, and tells
 * whether its tile may still be read. Id, Keys and Vals return addresses inside the record, so
 * they last no longer than the tile's content. Callers therefore ask Live first, which compares
 * the stamp taken by Of with the tile's current one.
 */
#include "viewer/mapview/SelectionTavra.h"

#include <algorithm>
#include <type_traits>

#include "viewer/foundation/tiles/MapTileOSM.h"

namespace tavra::viewer {

const std::int64_t* TTagsRef::Id() const noexcept {
  return std::visit(
      [](auto p) -> const std::int64_t* {
        if constexpr (std::is_same_v<decltype(p), std::monostate>) {
          return nullptr;
        } else {
          return p ? &p->Id : nullptr;
        }
      },
      r_);
}

const pbf::TDynArrayUInt32* TTagsRef::Keys() const noexcept {
  return std::visit(
      [](auto p) -> const pbf::TDynArrayUInt32* {
        if constexpr (std::is_same_v<decltype(p), std::monostate>) {
          return nullptr;
        } else {
          return p ? &p->Keys : nullptr;
        }
      },
      r_);
}

const pbf::TDynArrayUInt32* TTagsRef::Vals() const noexcept {
  return std::visit(
      [](auto p) -> const pbf::TDynArrayUInt32* {
        if constexpr (std::is_same_v<decltype(p), std::monostate>) {
          return nullptr;
        } else {
          return p ? &p->Vals : nullptr;
        }
      },
      r_);
}

TOsmKind TTagsRef::Kind() const noexcept {
  // The cases are positions in the variant's type list, so reordering its alternatives means
  // changing them too.
  switch (r_.index()) {
    case 1:
      return TOsmKind::Node;
    case 2:
      return TOsmKind::Way;
    case 3:
      return TOsmKind::Relation;
    default:
      return TOsmKind::None;
  }
}

const pbf::TNodeRecord* TTagsRef::Node() const noexcept {
  const auto* p = std::get_if<const pbf::TNodeRecord*>(&r_);
  return p ? *p : nullptr;
}

bool TTileRef::Live(std::span<MapTileOSM* const> ready) const noexcept {
  if (Tile == nullptr) return false;
  // Compared as addresses first: a tile no longer listed is never read.
  const bool listed = std::find(ready.begin(), ready.end(), Tile) != ready.end();
  // The && leaves the stamp of an unlisted tile unread; a listed tile whose content was replaced
  // fails on the stamp.
  return listed && Tile->ContentStamp() == Stamp;
}

TTileRef TTileRef::Of(const MapTileOSM* tile) noexcept {
  return tile ? TTileRef{tile, tile->ContentStamp()} : TTileRef{};
}

}  // namespace tavra::viewer
