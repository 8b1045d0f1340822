/*
 * Supplies the registry template's non-template parts: the case-blind order its map searches by,
 * and the two throwers behind failed lookups and clashing registrations.
 */
#include "platform/ClassRegistry.h"

#include <algorithm>

namespace tavra::platform {

namespace {
char LowerAsciiChar(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool NameLessNoCase::operator()(std::string_view a, std::string_view b) const noexcept {
  // Folding both sides makes "Utm" and "UTM" equivalent, neither being less, so they find the same
  // map entry; a proper prefix sorts first.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAsciiChar(x) < LowerAsciiChar(y); });
}

namespace detail {

void ThrowUnknownClass(std::string_view name) {
  throw ClassRegistryError("class registry: no class registered under the name \"" + std::string(name) + "\"");
}

void ThrowNameTaken(std::string_view name) {
  throw ClassRegistryError("class registry: the name \"" + std::string(name) +
                           "\" is already registered for another class");
}

}  // namespace detail

}  // namespace tavra::platform
