// The one error type of the store layer: a tile file, a packed store file, its
// index or a tile key that does not follow the store's layout. Its message says
// what was wrong and where (file, tile key, byte offset).
#pragma once

#include <stdexcept>
#include <string>

namespace tavra::pbf {

class EStoreError : public std::runtime_error {
 public:
  explicit EStoreError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tavra::pbf
