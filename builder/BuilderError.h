// The builder's one error type: every failure of a stage (a work file that
// cannot be opened or written, an input the reader refuses) ends the run with a
// message that says what was wrong and where.
#pragma once

#include <stdexcept>
#include <string>

namespace tavra::builder {

class BuilderError : public std::runtime_error {
public:
    explicit BuilderError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tavra::builder
