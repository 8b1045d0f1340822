// Matching of one node, way or relation against the feature rules: the
// feature numbers of the rows its tags match, its special-feature bits, and the
// counters of the rows and of the special keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/features/FeatureRules.h"

namespace tavra::builder {

using TagList = std::vector<std::pair<std::string, std::string>>;  // key, value in stored order

// Special-feature bits.
inline constexpr std::uint32_t kSpecialBridge = 2;
inline constexpr std::uint32_t kSpecialTunnel = 4;  // nodes: a valid population
inline constexpr std::uint32_t kSpecialPopulation = 4;
inline constexpr std::uint32_t kSpecialOneway = 8;
inline constexpr std::uint32_t kSpecialName = 16;
inline constexpr std::uint32_t kSpecialRef = 32;
inline constexpr std::uint32_t kSpecialConstruction = 64;
inline constexpr std::uint32_t kSpecialAccess = 128;

// Feature numbers the matchers give themselves.
inline constexpr std::uint16_t kAreaGlobalForest = 23;
inline constexpr std::uint16_t kAreaBay = 24;
inline constexpr std::uint16_t kAreaWater = 25;
inline constexpr std::uint16_t kAreaRiverbank = 58;
inline constexpr std::uint16_t kAreaWoodUntyped = 33;    // natural=wood before its type is known
inline constexpr std::uint16_t kAreaForestUntyped = 40;  // landuse=forest before its type is known
inline constexpr std::uint16_t kLineOtherWay = 108;
inline constexpr std::uint16_t kLineOtherBoundary = 107;
inline constexpr std::uint16_t kLineFirstAdminLevel = 95;
inline constexpr std::uint16_t kLineLastAdminLevel = 105;

inline constexpr std::uint8_t kRelationMultipolygon = 0;
inline constexpr std::uint8_t kRelationRoute = 2;
inline constexpr std::uint8_t kRelationOther = 59;
inline constexpr std::uint8_t kRouteOther = 26;
inline constexpr std::uint8_t kRouteNone = 27;
inline constexpr std::size_t kRouteTypeCount = 28;  // 27 route types and "none"

// The OSM "type" values of the relation types, by position.
extern const std::array<std::string_view, kRuleRelationTypes> kRelationTypeValues;
// The OSM "route" values of the route types, by position ("RouteOther" last).
extern const std::array<std::string_view, 27> kRouteTypeValues;

// Tags of bridge, tunnel, oneway, name, ref, construction and access, in that order.
struct SpecialKeyStatistics {
  std::array<std::uint64_t, 7> counts{};
};

// The rules and counters of one build step.
struct MatchContext {
  RuleList inclusion;  // sorted by KV
  RuleList wildcard;
  SpecialKeyStatistics statistics;
  std::array<std::uint64_t, kRuleRelationTypes> relationsPerType{};
  std::array<std::uint64_t, kRouteTypeCount> relationsPerRoute{};
  std::uint64_t taggedNodesWithoutFeature = 0;
};

struct NodeMatch {
  TabRulesWord IdxFeature = kNoFeatures;
  std::uint32_t SpecialFeatures = 0;
  std::uint32_t Population = 0;
};

struct WayMatch {
  TabRulesWord IdxArea = kNoFeatures;
  TabRulesWord IdxLine = kNoFeatures;
  std::uint32_t SpecialFeatures = 0;
};

struct RelationMatch {
  TabRulesWord IdxArea = kNoFeatures;
  TabRulesWord IdxLine = kNoFeatures;
  std::uint32_t SpecialFeatures = 0;
  std::uint8_t TypeRelation = kRelationOther;
  std::uint8_t TypeRelationRoute = kRouteNone;
};

NodeMatch MatchNodeRules(MatchContext& context, const TagList& tags);
WayMatch MatchWayRules(MatchContext& context, const TagList& tags, bool closed);
RelationMatch MatchRelationRules(MatchContext& context, const TagList& tags);

// A value of "population" with ",", " " and "." removed, when it reads as a
// number from 1 to 4,294,967,295.
bool ParsePopulation(std::string_view value, std::uint32_t& population) noexcept;

// When a line number lies from 95 to 105 (an administrative level), every 107
// (other boundary) is removed.
void DropOtherBoundaryBesideAdminLevel(TabRulesWord& lines) noexcept;

// Water and riverbank count as the same area when members of a multipolygon disagree.
bool SameWaterArea(std::uint16_t a, std::uint16_t b) noexcept;

// One way member of a multipolygon: its ring role ('O', 'I' or 'N') and its first area number.
struct MemberWayArea {
  char role = kRingNone;
  std::uint16_t area = kNoFeature;
};
// The area a multipolygon without an area of its own takes from its member
// ways: the common first area of its outer ways, else of its role-less ways.
std::uint16_t AreaFromMemberWays(const std::vector<MemberWayArea>& members) noexcept;

}  // namespace tavra::builder
