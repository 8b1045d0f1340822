/*
 * Finds the entry on disk that a relative path means even when its case differs. The path is cut
 * at either kind of slash and walked down from the root, each component being looked up in the
 * folder the one before it resolved to. Only ASCII letters are folded, so all other bytes must be
 * equal.
 */
#include "platform/PathNoCase.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace tavra::platform {

namespace {

char LowerAscii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::filesystem::path MatchComponent(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  const auto exact = folder / name;
  if (std::filesystem::exists(exact, ec)) return exact;
  // A folder that is missing or cannot be read sets ec, which ends the scan and leaves the name as
  // spelt.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (SameNameNoCase(entry, name)) return it->path();
  }
  return exact;
}

}  // namespace

bool SameNameNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::filesystem::path ResolveNoCase(const std::filesystem::path& root, std::string_view relative) {
  if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) {
    throw std::invalid_argument("path below the program root must be relative: " + std::string(relative));
  }
  std::filesystem::path result = root;
  std::size_t start = 0;
  // Empty components are skipped, so "a//b/" resolves like "a/b", and an empty path gives the root
  // itself.
  while (start <= relative.size()) {
    std::size_t stop = relative.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = relative.size();
    const std::string component(relative.substr(start, stop - start));
    if (component == "." || component == "..") {
      throw std::invalid_argument("path below the program root may not hold '.' or '..': " + std::string(relative));
    }
    if (!component.empty()) result = MatchComponent(result, component);
    start = stop + 1;
  }
  return result;
}

}  // namespace tavra::platform
