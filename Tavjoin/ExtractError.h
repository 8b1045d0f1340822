// The extractor's error type: what was wrong and where (file, byte offset,
// tile key, request line). Decoding failures of the codec keep their own
// types (EpbError and below); both reach the run's end-of-run report.
#pragma once

#include <stdexcept>
#include <string>

namespace tavra::tavjoin {

class EExtractError : public std::runtime_error {
 public:
  explicit EExtractError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tavra::tavjoin
