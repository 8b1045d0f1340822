/*
 * Reads country codes, country names and major cities out of JSON lists and a binary message
 * catalogue. The JSON readers share one pattern: parse the whole file, walk its array, and pass a
 * description of the entry along so that errors can say where they arose. Translated names come
 * from a join, with the English name from the country list serving as the key into the catalogue.
 * A malformed entry that is needed stops the run with StartDataError instead of being skipped.
 */
#include "tools/make-start-data/sources/PlaceSources.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/LittleEndian.h"
#include "platform/Numeric.h"
#include "platform/PosixFile.h"
#include "tools/make-start-data/StartDataError.h"
#include "tools/make-start-data/sources/JsonValue.h"

namespace tavra::startdata {

namespace {

// The list writes numbers as strings ("35.6897"); a number is accepted too.
double NumberField(const JsonValue& record, const char* key, const std::string& what, bool required) {
  // Absent, null and empty string are treated alike: 0 for an optional field, an error for a
  // required one.
  const JsonValue* v = record.Find(key);
  if (v == nullptr || v->IsNull()) {
    if (required) throw StartDataError(what + " has no " + key);
    return 0;
  }
  if (v->kind() == JsonValue::Kind::Number) return v->Number(what);
  const std::string& text = v->String(what + " " + key);
  if (text.empty()) {
    if (required) throw StartDataError(what + " has an empty " + key);
    return 0;
  }
  // The whole string must be a number, so "12 km" is refused. The finiteness test is needed
  // because strtod also accepts "nan" and "inf".
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(d))
    throw StartDataError(what + ": " + key + " \"" + text + "\" is not a number");
  return d;
}

// Changes ASCII letters only, and so does not depend on the locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// The numeric code stays a string, which keeps leading zeros: "004" and "4" would be different
// keys. If a code occurs twice, the later entry wins.
IsoNumericCodes ReadIsoNumericCodes(const std::string& isoCodesJson) {
  const JsonValue doc = ReadJsonFile(isoCodesJson);
  IsoNumericCodes codes;
  for (const JsonValue& c : doc.At("3166-1", isoCodesJson).Array(isoCodesJson + " 3166-1")) {
    const std::string what = isoCodesJson + " entry";
    codes[c.At("numeric", what).String(what + " numeric")] = Upper(c.At("alpha_2", what).String(what + " alpha_2"));
  }
  if (codes.empty()) throw StartDataError(isoCodesJson + " lists no country codes");
  return codes;
}

std::map<std::string, std::string> ReadIsoEnglishNames(const std::string& isoCodesJson) {
  const JsonValue doc = ReadJsonFile(isoCodesJson);
  std::map<std::string, std::string> names;
  for (const JsonValue& c : doc.At("3166-1", isoCodesJson).Array(isoCodesJson + " 3166-1")) {
    const std::string what = isoCodesJson + " entry";
    names[Upper(c.At("alpha_2", what).String(what + " alpha_2"))] = c.At("name", what).String(what + " name");
  }
  return names;
}

std::map<std::string, std::string> ParseMessageCatalogue(std::span<const std::uint8_t> bytes,
                                                         const std::string& source) {
  constexpr std::uint32_t kMagic = 0x950412DE;
  constexpr std::size_t kHeaderSize = 20, kEntrySize = 8;
  if (bytes.size() < kHeaderSize || platform::GetLE<std::uint32_t>(bytes.data()) != kMagic)
    throw StartDataError(source + " is not a little-endian message catalogue");
  // The header gives the number of strings and where the two tables start, one for the originals
  // and one for the translations.
  const auto count = platform::GetLE<std::uint32_t>(bytes.data() + 8);
  const auto originals = platform::GetLE<std::uint32_t>(bytes.data() + 12);
  const auto translations = platform::GetLE<std::uint32_t>(bytes.data() + 16);
  // Proves that both tables lie inside the file, so the lambda below can read an entry without
  // checking it. The sum is done in 64 bits because a count of 0x20000000 times 8 would wrap to 0
  // in 32.
  for (const std::uint64_t table : {originals, translations})
    if (table + std::uint64_t{count} * kEntrySize > bytes.size())
      throw StartDataError(source + ": string table of " + std::to_string(count) + " entries runs past the file");
  // An entry is a length followed by an offset from the start of the file. The string's own range
  // is checked here, since the table check says nothing about it.
  const auto text = [&](std::uint64_t table, std::uint32_t i) {
    const std::uint64_t entry = table + std::uint64_t{i} * kEntrySize;
    const auto length = platform::GetLE<std::uint32_t>(bytes.data() + entry);
    const auto offset = platform::GetLE<std::uint32_t>(bytes.data() + entry + 4);
    if (std::uint64_t{offset} + length > bytes.size()) throw StartDataError(source + ": a string runs past the file");
    return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, length);
  };
  std::map<std::string, std::string> out;
  // The two tables run in parallel: entry i of one translates entry i of the other.
  for (std::uint32_t i = 0; i < count; ++i) out[text(originals, i)] = text(translations, i);
  return out;
}

std::map<std::string, std::string> ReadTranslatedCountryNames(const std::string& isoCodesJson,
                                                              const std::string& catalogue) {
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(catalogue, "message catalogue");
  const auto translated = ParseMessageCatalogue(bytes, catalogue);
  std::map<std::string, std::string> names;
  // The English name must match the catalogue's original exactly, byte for byte. An empty
  // translation counts as none.
  for (const auto& [code, english] : ReadIsoEnglishNames(isoCodesJson)) {
    const auto found = translated.find(english);
    if (found != translated.end() && !found->second.empty()) names[code] = found->second;
  }
  return names;
}

std::vector<CitySource> ReadMajorCities(const std::string& citiesJson) {
  const JsonValue doc = ReadJsonFile(citiesJson);
  std::vector<CitySource> cities;
  std::size_t index = 0;
  for (const JsonValue& c : doc.Array(citiesJson)) {
    // The index also counts the entries skipped below, so the number in an error is the entry's
    // position in the list, from 0.
    const std::string what = citiesJson + " city " + std::to_string(index++);
    CitySource city;
    const JsonValue* capital = c.Find("capital");
    city.capital =
        capital != nullptr && capital->kind() == JsonValue::Kind::String && capital->String("capital") == "primary";
    city.population = static_cast<std::int64_t>(NumberField(c, "population", what, false));
    // Comes before the other fields are read, so a small place with no name or position does not
    // stop the run. The floor itself is excluded: a city of exactly 1,000,000 that is no capital
    // is left out.
    if (!city.capital && city.population <= kCityPopulationFloor) continue;
    city.name = c.At("city", what).String(what + " city");
    city.iso2 = Upper(c.At("iso2", what).String(what + " iso2"));
    const double lat = NumberField(c, "lat", what, true), lon = NumberField(c, "lng", what, true);
    if (std::fabs(lat) > 90 || std::fabs(lon) > 180) throw StartDataError(what + " lies off the globe");
    // Longitude comes first, in units of 1e-7 degree: 35.6897 becomes 356,897,000. The range check
    // above keeps both values within 32 bits.
    city.at = {platform::RoundEven32(lon * 1e7), platform::RoundEven32(lat * 1e7)};
    cities.push_back(std::move(city));
  }
  return cities;
}

}  // namespace tavra::startdata
