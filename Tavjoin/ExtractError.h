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

// An extractor error that damaged outside data caused (a store tile, a
// request): the run ends with ExtractExit::DamagedInput.
class EExtractDamaged : public EExtractError, public DamagedInput {
 public:
  using EExtractError::EExtractError;
};

}  // namespace tavra::tavjoin
