/*
 * Reads tags straight from the parallel key and value index arrays of an element, resolving each
 * index through the string table of its block. Tags are referred to by position, not by copied
 * text: the name, reference and language lookups store a position in the object's NameRef1, and
 * the layer and population lookups store a number. The shared helpers turn a bad index or a
 * missing value into an empty text, so the loops above them need no bounds checks. PlacePopulation
 * also draws on the country table and, when given, on the start data.
 */
#include "viewer/foundation/tiles/TileTagLookups.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "viewer/foundation/tiles/StartDataTables.h"

namespace tavra::viewer {

namespace {

constexpr std::string_view kNameKey = "name";
constexpr std::string_view kRefKey = "ref";
constexpr std::string_view kLayerKey = "layer";
constexpr std::string_view kPopulationKey = "population";
constexpr std::string_view kCountryCodeKeys[] = {"ISO3166-1:alpha2", "ISO3166-1", "country_code"};
constexpr std::int8_t kMaxLayer = std::numeric_limits<std::int8_t>::max();

// Default populations of places without a figure of their own.
constexpr std::uint32_t kVillageFeature = 140, kTownFeature = 146, kCityFeature = 149;
constexpr std::int32_t kVillagePopulation = 200, kTownPopulation = 10'000, kCityPopulation = 50'000;

std::string_view ValueAt(const pbf::TStringTableRecord* str, const pbf::TDynArrayUInt32& vals, std::size_t i) noexcept {
  return i < vals.size() ? StringTableBytes(str, vals[i]) : std::string_view{};
}

// Only complete pairs count: five keys with four values are read as four tags.
std::size_t TagCount(const pbf::TDynArrayUInt32& keys, const pbf::TDynArrayUInt32& vals) noexcept {
  return std::min(keys.size(), vals.size());
}

// The field argument is CurName or CurRef, so one loop serves both searches. An empty value leaves
// the field at its former number instead of resetting it.
void SetFirstTagPosition(TPointStoreBis& object, std::string_view key, std::int16_t TNameRef::*field) {
  if (!object.NameRef1 || object.PtrWayNodePbf == nullptr) return;
  const auto& way = *object.PtrWayNodePbf;
  for (std::size_t i = 0; i < TagCount(way.Keys, way.Vals); ++i) {
    if (StringTableBytes(object.StrPbf, way.Keys[i]) != key) continue;
    if (!ValueAt(object.StrPbf, way.Vals, i).empty()) (*object.NameRef1).*field = static_cast<std::int16_t>(i);
    return;
  }
}

// A country node whose id the country table does not hold is found by the
// code that its tags give.
bool SearchCountryOfTags(const TPointStoreNode& object, std::size_t& row) noexcept {
  // The caller must have checked that the node has a record.
  const pbf::TNodeRecord& node = *object.PtrWayNodePbf;
  for (std::size_t i = 0; i < TagCount(node.Keys, node.Vals); ++i) {
    const std::string_view key = StringTableBytes(object.StrPbf, node.Keys[i]);
    if (std::find(std::begin(kCountryCodeKeys), std::end(kCountryCodeKeys), key) == std::end(kCountryCodeKeys))
      continue;
    // A code that the table does not hold does not end the search, since a later tag may give one
    // that it does.
    if (SearchCountryByCode(ValueAt(object.StrPbf, node.Vals, i), row)) return true;
  }
  return false;
}

}  // namespace

std::string_view StringTableBytes(const pbf::TStringTableRecord* str, std::uint32_t index) noexcept {
  if (str == nullptr || index >= str->S.size()) return {};
  const auto& entry = str->S[index];
  const auto* bytes = reinterpret_cast<const char*>(entry.data());
  // Without a zero byte the text runs to the end of the entry. The view points into the table's
  // own bytes and must not outlive them.
  const auto end = std::find(entry.begin(), entry.end(), std::uint8_t{0});
  return {bytes, static_cast<std::size_t>(end - entry.begin())};
}

std::int32_t FindTagPosition(const pbf::TStringTableRecord* str, const pbf::TDynArrayUInt32& keys,
                             const pbf::TDynArrayUInt32& vals, std::string_view key, bool nonEmptyValue) {
  for (std::size_t i = 0; i < TagCount(keys, vals); ++i) {
    if (StringTableBytes(str, keys[i]) != key) continue;
    // An empty value is passed over and the search goes on, where SetFirstTagPosition would give
    // up: with an empty name at 0 and a filled one at 3, the result is 3.
    if (nonEmptyValue && ValueAt(str, vals, i).empty()) continue;
    return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::optional<std::int64_t> ParseTagInteger(std::string_view text) noexcept {
  // from_chars takes a minus sign but no plus, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12", "+12" and "-3" pass, while "12;13", "1.5", " 5"
  // and a lone "+" give none, as does a number too large for 64 bits.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void FindNameTag(TPointStoreBis& object) {
  SetFirstTagPosition(object, kNameKey, &TNameRef::CurName);
}
void FindRefTag(TPointStoreBis& object) {
  SetFirstTagPosition(object, kRefKey, &TNameRef::CurRef);
}

void FindLayerTag(TPointStoreBis& object) {
  // Set before the checks, so that an object without a record or a layer tag does not keep an old
  // layer.
  object.LayerBridge = 0;
  if (object.PtrWayNodePbf == nullptr) return;
  const auto& way = *object.PtrWayNodePbf;
  for (std::size_t i = 0; i < TagCount(way.Keys, way.Vals); ++i) {
    if (StringTableBytes(object.StrPbf, way.Keys[i]) != kLayerKey) continue;
    const auto value = ParseTagInteger(ValueAt(object.StrPbf, way.Vals, i));
    // The limit is applied in 64 bits before narrowing: 300 becomes 127, where a bare cast to 8
    // bits would give 44.
    if (value && *value > 0) object.LayerBridge = static_cast<std::int8_t>(std::min<std::int64_t>(*value, kMaxLayer));
    return;
  }
}

void PlacePopulation(TPointStoreNodePlace& place, const TStartDataTables* startData) {
  // Zero stands for no figure yet, and each later source is asked only while it is still zero. A
  // tag that says 0 therefore falls through as well: such a village, unknown to the start data,
  // ends with 200.
  place.Population = 0;
  place.AreaPolym = -1.0f;
  const pbf::TNodeRecord* node = place.PtrWayNodePbf;
  if (node == nullptr) return;
  // The tags are searched only when the id is not in the table; row is used only after one of the
  // two searches has succeeded.
  if (std::size_t row = 0; SearchCountry(node->Id, row) || SearchCountryOfTags(place, row))
    place.AreaPolym = static_cast<float>(CountryTable()[row].Area);
  // A node without tags stops here and keeps 0, with neither the start data nor the defaults
  // asked.
  if (node->Keys.empty()) return;
  for (std::size_t i = 0; i < TagCount(node->Keys, node->Vals); ++i) {
    if (StringTableBytes(place.StrPbf, node->Keys[i]) != kPopulationKey) continue;
    if (const auto value = ParseTagInteger(ValueAt(place.StrPbf, node->Vals, i))) {
      place.Population = static_cast<std::int32_t>(static_cast<std::uint64_t>(*value) & 0xFFFFFFFFu);
    }
  }
  if (place.Population == 0 && startData != nullptr) {
    if (const auto pop = startData->Population(node->Id))
      place.Population = static_cast<std::int32_t>(static_cast<std::uint64_t>(*pop) & 0xFFFFFFFFu);
  }
  if (place.Population == 0 && !node->NodeFeature.empty()) {
    switch (node->NodeFeature.front()) {
      case kVillageFeature:
        place.Population = kVillagePopulation;
        break;
      case kTownFeature:
        place.Population = kTownPopulation;
        break;
      case kCityFeature:
        place.Population = kCityPopulation;
        break;
      default:
        break;
    }
  }
}

void PickLabelLanguage(TPointStoreNode& node, std::string_view first, std::string_view second) {
  const pbf::TNodeRecord* record = node.PtrWayNodePbf;
  if (record == nullptr) return;
  // One walk notes all three candidates and the choice follows it, because the order of the tags
  // says nothing of preference. For the keys name, name:en, name:fr with first name:fr and second
  // name:en, a is 2, b is 1 and n is 0, so 2 is chosen; without name:fr it would be 1.
  std::int32_t a = -1, b = -1, n = -1;
  for (std::size_t i = 0; i < TagCount(record->Keys, record->Vals); ++i) {
    if (ValueAt(node.StrPbf, record->Vals, i).empty()) continue;
    const std::string_view key = StringTableBytes(node.StrPbf, record->Keys[i]);
    const auto pos = static_cast<std::int32_t>(i);
    // An empty choice must not be compared: a key whose index lies outside the table also reads as
    // empty and would match it.
    if (!first.empty() && key == first) a = pos;
    if (!second.empty() && key == second) b = pos;
    if (key == kNameKey) n = pos;
  }
  const std::int32_t chosen = a >= 0 ? a : (b >= 0 ? b : n);
  if (chosen < 0) return;
  // Both positions start at -1, so an object that gets its NameRef1 here does not appear to have a
  // reference tag.
  if (!node.NameRef1) node.NameRef1 = std::make_unique<TNameRef>(TNameRef{-1, -1});
  node.NameRef1->CurName = static_cast<std::int16_t>(chosen);
}

}  // namespace tavra::viewer
