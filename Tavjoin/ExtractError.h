// The extractor's error type: what was wrong and where (file, byte offset,
// tile key, request line). Decoding failures of the codec keep their own
// types (EpbError and below); both reach the run's end-of-run report.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/TavraError.h"

namespace tavra::tavjoin {

class EExtractError : public TavraError {
 public:
  explicit EExtractError(const std::string& message) : TavraError(message) {}
};

}  // namespace tavra::tavjoin
