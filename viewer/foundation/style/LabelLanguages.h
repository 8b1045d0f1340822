// The languages offered for labels and the two chosen at start. A node is
// labelled with its tag of the first language, else of the second, else its
// "name"; each map's choice is part of its view filters (TViewFilters).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tavra::viewer {

struct TLangPays {
  const char* lang;  // the OSM name key
  const char* Pays;  // the text offered to the user
};
inline constexpr int kLangPaysCount = 86;
extern const std::array<TLangPays, kLangPaysCount> LangPays;
// Indexes into LangPays of the first and second label language at start.
inline constexpr std::uint8_t kDefaultLabelLanguage1 = 6;  // name:fr
inline constexpr std::uint8_t kDefaultLabelLanguage2 = 1;  // name:en

// The tag key of a label language; an index beyond the table gives "name".
std::string_view LabelLanguageKey(std::uint8_t index) noexcept;

}  // namespace tavra::viewer
