// The other start-data sources: ISO 3166-1 codes (Debian's iso-codes, by
// numeric code) and the world city list, of which the maker keeps capitals and
// cities over a million inhabitants.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tools/make-start-data/sources/TopoJson.h"

namespace tavra::startdata {

inline constexpr std::int64_t kCityPopulationFloor = 1'000'000;

// Numeric code ("250") to alpha-2 code ("FR").
using IsoNumericCodes = std::map<std::string, std::string>;

struct CitySource {
  std::string name;
  std::string iso2;  // upper case
  GeoPoint at;
  std::int64_t population = 0;  // 0 when the list gives none
  bool capital = false;
};

IsoNumericCodes ReadIsoNumericCodes(const std::string& isoCodesJson);
// Alpha-2 code ("DE") to the list's English name ("Germany").
std::map<std::string, std::string> ReadIsoEnglishNames(const std::string& isoCodesJson);

// A compiled message catalogue (".mo", little-endian): original to
// translation. Raises StartDataError for a file that is not one or whose
// tables point past its end.
std::map<std::string, std::string> ParseMessageCatalogue(std::span<const std::uint8_t> bytes,
                                                         const std::string& source);
// Alpha-2 code to the country's name in a catalogue's language, from the
// iso-codes list and its catalogue; codes without a translation are left out.
std::map<std::string, std::string> ReadTranslatedCountryNames(const std::string& isoCodesJson,
                                                              const std::string& catalogue);
// The cities of the list that are capitals or have more than kCityPopulationFloor inhabitants.
std::vector<CitySource> ReadMajorCities(const std::string& citiesJson);

}  // namespace tavra::startdata
