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

// The mark of an error that damaged or malformed outside data caused (an
// input file, a store tile, a request), beside its place in the tree: the
// codec's errors and the readers' refusals carry it, and the programs then
// exit with kExitDamagedInput.
class DamagedInput {
 public:
  virtual ~DamagedInput() = default;
};

// The exit code of every program for damaged input.
inline constexpr int kExitDamagedInput = 5;

inline bool IsDamagedInput(const std::exception& e) noexcept {
  return dynamic_cast<const DamagedInput*>(&e) != nullptr;
}

}  // namespace tavra
