// Whole files read by tests: goldens, glyph files and the outputs compared
// with them.
#pragma once

#include <filesystem>
#include <string>

namespace tavra::test {

// The bytes of `file`, read whole through the stream's buffer; empty when it
// cannot be opened. (Read a character at a time through a stream iterator,
// a glyph file took seconds under the address checker.)
std::string WholeFile(const std::filesystem::path& file);

}  // namespace tavra::test
