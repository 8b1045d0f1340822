// A style tree of every catalogue row with rules of each kind, and the owner
// of the entries and records that hand-built trees point to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/style/StyleTree.h"

namespace tavra::viewer::test {

inline constexpr std::size_t kNodeKind = 0, kLineKind = 1, kAreaKind = 2;

// Owns the entries and records that a hand-built tree's nodes point to.
struct OwnedRules {
  std::deque<TJosm> entries;
  std::vector<std::unique_ptr<Type_RuleNodeNew>> nodes;
  std::vector<std::unique_ptr<Type_RuleNodePlaceNew>> places;
  std::vector<std::unique_ptr<Type_RuleLineNew>> lines;
  std::vector<std::unique_ptr<Type_RuleAreaNew>> areas;

  TJosm& Bind(StyleNode& node, std::size_t kind, std::uint16_t idx, std::uint16_t extractZoom, std::uint16_t ordre);
  Type_RuleNodeNew& Node(StyleNode& n, std::uint16_t idx, std::uint8_t z, std::uint64_t seed, std::uint16_t ordre);
  Type_RuleNodePlaceNew& Place(StyleNode& n, std::uint16_t idx, std::uint16_t extractZoom, std::uint64_t seed,
                               std::uint16_t ordre);
  Type_RuleLineNew& Line(StyleNode& n, std::uint16_t idx, std::uint8_t z, std::uint64_t seed, std::uint16_t ordre);
  Type_RuleAreaNew& Area(StyleNode& n, std::uint16_t idx, std::uint8_t z, std::uint64_t seed, std::uint16_t ordre);
};

// A style tree of every catalogue row (captions the rows' display names,
// FeatureIndex the row), each feature number with a rule of its kind (places
// for a few node numbers, 140 and 146 among them); entries point to the
// style node they belong to, as a read sets them.
struct CatalogueStyle {
  StyleTree tree;
  OwnedRules rules;
  std::size_t nodeRules = 0, placeRules = 0, lineRules = 0, areaRules = 0;
};
std::unique_ptr<CatalogueStyle> BuildCatalogueStyle();

}  // namespace tavra::viewer::test
