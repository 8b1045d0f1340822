// The error type of the store layer: a tile file, a packed store file, its
// index or a tile key that does not follow the store's layout. It belongs to
// the codec's error family, so a caller that drops a tile on any decoding
// failure catches EpbError alone. The message says what was wrong and where
// (file, tile key, byte offset).
#pragma once

#include <string>

#include "UnitCommune/cProtoBufUtils.h"

namespace tavra::pbf {

class EStoreError : public EpbError {
 public:
  explicit EStoreError(const std::string& message) : EpbError(message) {}
};

}  // namespace tavra::pbf
