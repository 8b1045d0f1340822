// The builder's one error type: every failure of a stage (a work file that
// cannot be opened or written, an input the reader refuses) ends the run with a
// message that says what was wrong and where.
#pragma once

#include <string>

#include "platform/TavraError.h"

namespace tavra::builder {

// A branch of the system's error tree: `TavraError` also catches the framing,
// codec, store and file errors a stage lets through.
class BuilderError : public TavraError {
 public:
  explicit BuilderError(const std::string& message) : TavraError(message) {}
};

// A refusal of the input's content (elements out of order, a block that does
// not decode, values off their range): damaged input for the programs' exit code.
class BuilderInputError : public BuilderError, public DamagedInput {
 public:
  using BuilderError::BuilderError;
};

}  // namespace tavra::builder
