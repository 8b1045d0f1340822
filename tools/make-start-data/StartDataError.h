// The one error of the start-data maker: what was wrong and in which file.
#pragma once

#include <stdexcept>
#include <string>

namespace tavra::startdata {

class StartDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavra::startdata
