/*
 * Loads a file unaltered in binary mode, then moves the collected string out instead of copying
 * it.
 */
#include "support/common/FileSupport.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace tavra::test {

std::string WholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

}  // namespace tavra::test
