// The root of the system's error tree. Every failure that outside data or the
// file system can cause (framing, codec, store, builder) derives from it, so a
// caller that stops on any such failure catches `TavraError` alone. Messages
// say what was wrong and where (file, blob, tile key, byte offset).
#pragma once

#include <stdexcept>
#include <string>

namespace tavra {

class TavraError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavra
