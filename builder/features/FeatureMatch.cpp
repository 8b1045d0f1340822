/*
 * Matches the tags of one element against the rule rows, counts the hits and returns the feature
 * numbers and special bits. The three Match functions turn the tags into a Matcher. For ways and
 * relations, the special tags, construction and the wood or forest type are settled first, because
 * these steps mark tags as used, append tags and fill the first area slot. RulePass then tries the
 * exact key and value rows, and WildcardPass offers the leftover tags to the rows that go by key.
 * The counters live in the caller's MatchContext and add up over calls, so one context must not be
 * shared by threads running at once.
 */
#include "builder/features/FeatureMatch.h"

#include <algorithm>
#include <charconv>

namespace tavra::builder {

// The position of a name is the number stored in TypeRelation and the index into the per-type
// counters, so the order is part of the data. kRelationMultipolygon (0), kRelationRoute (2) and
// kRelationOther (59) must keep pointing at "multipolygon", "route" and "other". The comparison is
// case-sensitive, which is why "TMC" and "tmc" are separate entries.
const std::array<std::string_view, kRuleRelationTypes> kRelationTypeValues = {"multipolygon",
                                                                              "restriction",
                                                                              "route",
                                                                              "boundary",
                                                                              "associatedStreet",
                                                                              "public_transport",
                                                                              "site",
                                                                              "destination_sign",
                                                                              "route_master",
                                                                              "waterway",
                                                                              "building",
                                                                              "street",
                                                                              "turnlanes:turns",
                                                                              "enforcement",
                                                                              "TMC",
                                                                              "bridge",
                                                                              "person",
                                                                              "network",
                                                                              "watershed",
                                                                              "turnlanes:lengths",
                                                                              "tmc",
                                                                              "tmc:point",
                                                                              "junction",
                                                                              "collection",
                                                                              "provides_feature",
                                                                              "associated_address",
                                                                              "level",
                                                                              "dual_carriageway",
                                                                              "power",
                                                                              "tmc:link",
                                                                              "tunnel",
                                                                              "stop",
                                                                              "superroute",
                                                                              "traffic_control",
                                                                              "street_number",
                                                                              "roadAccess",
                                                                              "destinationsign",
                                                                              "election",
                                                                              "surveillance",
                                                                              "address",
                                                                              "region",
                                                                              "disused:route",
                                                                              "land_area",
                                                                              "sled",
                                                                              "give_way",
                                                                              "was:route",
                                                                              "traffic_mirror",
                                                                              "multilinestring",
                                                                              "transit",
                                                                              "carriageway",
                                                                              "area",
                                                                              "pipeline",
                                                                              "cluster",
                                                                              "link",
                                                                              "right_of_way",
                                                                              "through_route",
                                                                              "health",
                                                                              "circuit",
                                                                              "railway",
                                                                              "other"};

// Positions are stored as TypeRelationRoute. The last entry must stay at 26, the value of
// kRouteOther; 27 is kRouteNone and has no name here.
const std::array<std::string_view, 27> kRouteTypeValues = {
    "road",          "bicycle", "foot",          "hiking",     "bus",       "trolleybus",     "ferry",
    "detour",        "train",   "railway",       "tram",       "mtb",       "horse",          "ski",
    "inline_skates", "canoe",   "fitness_trail", "light_rail", "motorboat", "nordic_walking", "pipeline",
    "piste",         "power",   "running",       "subway",     "minibus",   "RouteOther"};

namespace {

// Highway classes that "construction"=<class> stands for.
constexpr std::array<std::string_view, 22> kConstructionValues = {
    "motorway",  "motorway_link",  "trunk",     "trunk_link",    "primary",      "primary_link",
    "secondary", "secondary_link", "tertiary",  "tertiary_link", "unclassified", "residential",
    "service",   "bus_guideway",   "bridleway", "living_street", "pedestrian",   "track",
    "path",      "footway",        "cycleway",  "steps"};

// Indexes into SpecialKeyStatistics::counts, so the order must stay the one given at that struct,
// and a new entry needs a larger array there.
enum Statistic { kStatBridge, kStatTunnel, kStatOneway, kStatName, kStatRef, kStatConstruction, kStatAccess };

constexpr std::string_view kGlobalForestSource = "[source]=Treecov/UMD/Google/USGS/NASA";

// One tag while it is being matched. A used tag no longer starts a lookup in RulePass or
// WildcardPass, but its condition still counts when AllConditionsHeld checks a row.
struct TagState {
  std::string key;
  std::string value;
  std::string condition;
  bool used = false;
};

std::string Cut(std::string_view text) {
  return std::string(text.substr(0, kMaxTagBytes));
}

// Builds the form that rule rows are compared with: key "highway" and value "primary" give
// "[highway]=primary". Key and value are cut first and the joined text is cut again, so a long tag
// can have a condition that ends before its value does.
TagState MakeTag(std::string_view key, std::string_view value) {
  TagState tag{Cut(key), Cut(value), {}, false};
  tag.condition = Cut("[" + tag.key + "]=" + tag.value);
  return tag;
}

enum class Kind { Node, Way, Relation };

// The matching of one element: its tag state and the slots being filled.
class Matcher {
 public:
  // Keeps a reference to the context, which must outlive the matcher. Only ways make use of
  // `closed`; the other kinds pass false.
  Matcher(MatchContext& context, Kind kind, bool closed) : context_(context), kind_(kind), closed_(closed) {}

  std::vector<TagState> tags;
  std::size_t storedTags = 0;         // tags read from the element; later ones were appended
  TabRulesWord first = kNoFeatures;   // node numbers, or area numbers of ways and relations
  TabRulesWord second = kNoFeatures;  // line numbers of ways and relations
  // Index of the next free slot in `first`. It counts filled slots, not numbers found, since a
  // node row without a number takes a slot as well.
  std::size_t firstCount = 0;
  std::size_t secondCount = 0;
  bool areaYes = false;
  bool roundabout = false;  // a stored tag junction=roundabout
  std::uint8_t relationType = kRelationOther;

  // Looks up the rows whose first condition is the tag's own. When there are several, the rows
  // after the first are tried before it, and the first one serves as the fallback. Tags appended
  // by ConstructionPass are visited like stored ones. A tag whose rows all fail, for instance
  // because the slots are full, stays unused and goes on to WildcardPass.
  void RulePass() {
    for (std::size_t t = 0; t < tags.size(); ++t) {
      if (tags[t].used) continue;
      const auto range = FindRulesByFirstKV(context_.inclusion, tags[t].condition);
      if (!range) continue;
      if (range->count == 1) {
        if (TryRow(context_.inclusion[range->first], t)) tags[t].used = true;
        continue;
      }
      // The loop does not stop at a hit, so one tag can take numbers from several rows of its
      // range as long as slots are free.
      for (std::size_t r = range->first + 1; r < range->first + range->count; ++r) {
        NewTNodeRule& row = context_.inclusion[r];
        if (!AllConditionsHeld(row) || !TryRow(row, t)) continue;
        tags[t].used = true;
        // The other tags named by the row are spent with it, so that a later one does not add a
        // number of its own for the same combination. Tags before this one have already had their
        // turn.
        for (TagState& other : tags) {
          if (std::find(row.Conditions.begin(), row.Conditions.end(), other.condition) != row.Conditions.end()) {
            other.used = true;
          }
        }
      }
      // Tried only when no row with more conditions took the tag, so a specific match keeps the
      // general one out.
      if (!tags[t].used && TryRow(context_.inclusion[range->first], t)) tags[t].used = true;
    }
  }

  // Goes by the key alone and therefore must run after RulePass. Run earlier, it would take tags
  // and slots that an exact row should get.
  void WildcardPass() {
    for (std::size_t t = 0; t < tags.size(); ++t) {
      if (tags[t].used) continue;
      const auto row = FindWildcardRule(context_.wildcard, tags[t].key);
      if (row && TryRow(context_.wildcard[*row], t)) tags[t].used = true;
    }
  }

 private:
  // Every condition of the row is one of the element's stored conditions, as
  // a whole: "[foot]=yes" is not held by a tag "foot"="yes_x".
  bool AllConditionsHeld(const NewTNodeRule& row) const {
    return std::all_of(row.Conditions.begin(), row.Conditions.end(), [&](const std::string& c) {
      // Only the stored tags are searched. A "highway" tag appended by ConstructionPass can start
      // a lookup, but it cannot fulfil a condition here.
      return std::any_of(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(storedTags),
                         [&](const TagState& tag) { return tag.condition == c; });
    });
  }

  // Puts the row's number into the next free slot and raises the row's counters; false leaves both
  // unchanged. For ways and relations the area is tried before the line, and a row gives at most
  // one of them. For example, a non-highway row with A 30, L 12 and "areayes" gives 30 to a closed
  // way and 12 to an open one.
  bool TryRow(NewTNodeRule& row, std::size_t tag) {
    bool success = false;
    if (kind_ == Kind::Node) {
      if (firstCount < kFeatureSlots) {
        first[firstCount++] = row.N;  // an empty number uses up a slot too
        ++row.ComptN;
        success = true;
      }
      return success;
    }
    if (TryArea(row)) {
      first[firstCount++] = row.A;
      ++row.ComptA;
      success = true;
    } else if (TryLine(row, tag)) {
      second[secondCount++] = row.L;
      ++row.ComptL;
      success = true;
    }
    // Needs relationType to be set before the passes run, as it picks the counter of the row.
    if (success && kind_ == Kind::Relation) ++row.ComptTypeRelation[relationType];
    return success;
  }

  // A relation takes any area number while a slot is free, whatever `closed_` says. The checks
  // after that concern ways only.
  bool TryArea(const NewTNodeRule& row) const {
    if (firstCount >= kFeatureSlots || row.A == kNoFeature) return false;
    if (kind_ == Kind::Relation) return true;
    // A closed way takes the area of a row that has no line number, of a row
    // that allows it ("areayes"), or any row's when the way says area=yes.
    // A closed road is still a road: a highway row gives an area only with
    // area=yes (a pedestrian square), and a roundabout never.
    if (!closed_) return false;
    if (row.L == kNoFeature) return true;
    if (row.Highway) return areaYes && !roundabout;
    return row.Area == "areayes" || areaYes;
  }

  // A multipolygon gets a line number only through its "admin_level" tag; its other tags can give
  // areas only. Relations of other types and ways have no such limit.
  bool TryLine(const NewTNodeRule& row, std::size_t tag) const {
    if (secondCount >= kFeatureSlots || row.L == kNoFeature) return false;
    return kind_ != Kind::Relation || relationType != kRelationMultipolygon || tags[tag].key == "admin_level";
  }

  MatchContext& context_;
  Kind kind_;
  bool closed_;
};

// Also holds for keys with a part in front, such as "alt_name:en", but not for "alt_name", which
// has no colon.
bool IsNameKey(std::string_view key) {
  return key == "name" || key.find("name:") != std::string_view::npos;
}

// The chain of special tags of ways and relations; true when the tag applied.
bool SpecialTag(Matcher& m, TagState& tag, std::uint32_t& bits, SpecialKeyStatistics& stats, Kind kind) {
  if (kind == Kind::Relation && tag.condition == kGlobalForestSource) {
    m.first[0] = kAreaGlobalForest;
    m.firstCount = 1;
    return true;
  }
  if (kind == Kind::Way && tag.condition == "[area]=yes") {
    m.areaYes = true;
    return true;
  }
  // Wood replaces whatever number is in the first slot, while forest below is set only into an
  // empty one. An element with both tags thus counts as wood in either order. If wood came first,
  // the forest tag is not used up here and goes on to the rule passes.
  if (tag.condition == "[natural]=wood") {
    m.first[0] = kAreaWoodUntyped;
    m.firstCount = 1;
    return true;
  }
  if (tag.condition == "[landuse]=forest" && m.first[0] == kNoFeature) {
    m.first[0] = kAreaForestUntyped;
    m.firstCount = 1;
    return true;
  }
  // The bit is set once, but the statistic rises per tag: a way with "name" and "name:en" adds 2
  // to the name count.
  const auto mark = [&](std::uint32_t bit, Statistic stat) {
    bits |= bit;
    ++stats.counts[stat];
    return true;
  };
  if (tag.key == "bridge") return mark(kSpecialBridge, kStatBridge);
  if (tag.key == "tunnel") return mark(kSpecialTunnel, kStatTunnel);
  if (tag.condition == "[oneway]=yes") return mark(kSpecialOneway, kStatOneway);
  if (IsNameKey(tag.key)) return mark(kSpecialName, kStatName);
  if (tag.key == "ref") return mark(kSpecialRef, kStatRef);
  if (tag.key == "access") return mark(kSpecialAccess, kStatAccess);
  return false;
}

// Lets an element under construction match the rules of the road it will become, by appending a
// "highway" tag. It must run before RulePass, which then finds the appended tag.
void ConstructionPass(Matcher& m, std::uint32_t& bits, SpecialKeyStatistics& stats) {
  // The size is taken before anything is appended, so the loop does not visit its own additions.
  const std::size_t present = m.tags.size();
  for (std::size_t t = 0; t < present; ++t) {
    const TagState& tag = m.tags[t];
    if (tag.key == "construction" &&
        std::find(kConstructionValues.begin(), kConstructionValues.end(), tag.value) != kConstructionValues.end()) {
      bits |= kSpecialConstruction;
      const std::string value = tag.value;
      m.tags[t].used = true;
      // The append may move the vector's storage, after which the reference `tag` is no longer
      // valid. Nothing below may read it in this round.
      m.tags.push_back(MakeTag("highway", value));
      ++stats.counts[kStatConstruction];
    } else if (tag.condition == "[highway]=construction") {
      bits |= kSpecialConstruction;
      m.tags[t].used = true;
      // Appended tags are searched too. With construction=primary read first, "highway"="primary"
      // is already there when highway=construction comes up, and no "road" is added.
      const bool otherHighway = std::any_of(m.tags.begin(), m.tags.end(), [&](const TagState& other) {
        return &other != &m.tags[t] && other.key == "highway";
      });
      // Without another highway tag the class is unknown, so the element is matched as
      // highway=road.
      if (!otherHighway) m.tags.push_back(MakeTag("highway", "road"));
      ++stats.counts[kStatConstruction];
    }
  }
}

// Wood and forest areas take their type from the first tag value that names one.
void RefineWoodOrForest(Matcher& m, MatchContext& context) {
  // Leaves elements alone whose first area is not one of the two placeholders, such as one with
  // kAreaGlobalForest.
  if (m.firstCount != 1 || (m.first[0] != kAreaWoodUntyped && m.first[0] != kAreaForestUntyped)) return;
  const bool wood = m.first[0] == kAreaWoodUntyped;
  // The number kept when no tag names a type: 122 for wood, 118 for forest.
  std::uint16_t refined = wood ? 122 : 118;
  // Only values are compared, so the key does not matter. With natural=wood and a tag of value
  // "needleleaved", the placeholder 33 becomes 121; with landuse=forest, 40 becomes 117. The tag
  // that decides is marked used and gives no further number.
  for (TagState& tag : m.tags) {
    const std::string& v = tag.value;
    std::uint16_t type = 0;
    if (v == "mixed")
      type = wood ? 119 : 115;
    else if (v == "coniferous" || v == "needleleaved")
      type = wood ? 121 : 117;
    else if (v == "broadleaved" || v == "broad_leaved" || v == "broad_leafed")
      type = wood ? 120 : 116;
    if (type != 0) {
      refined = type;
      tag.used = true;
      break;
    }
  }
  m.first[0] = refined;
  // This number did not come through TryRow, so its row is counted here. Stopping at the first row
  // with that area number keeps the element from being counted twice.
  for (NewTNodeRule& row : context.inclusion) {
    if (row.A == refined) {
      ++row.ComptA;
      break;
    }
  }
}

// Copies the tags in their stored order and notes how many there are, so that later additions can
// be told apart.
Matcher StartMatcher(MatchContext& context, Kind kind, bool closed, const TagList& tags) {
  Matcher m(context, kind, closed);
  m.tags.reserve(tags.size() + 2);
  for (const auto& [key, value] : tags) m.tags.push_back(MakeTag(key, value));
  m.storedTags = m.tags.size();
  return m;
}

}  // namespace

// "12,500" gives 12500, while "500 (2010)" fails because of the brackets. On failure `population`
// keeps its old value.
bool ParsePopulation(std::string_view value, std::uint32_t& population) noexcept {
  std::string digits;
  for (const char c : value)
    if (c != ',' && c != ' ' && c != '.') digits += c;
  // Wider than the result, so that 4294967296 is read in full and turned down by the range check.
  // Numbers too long even for 64 bits are reported by from_chars.
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Comparing `end` turns down text that only begins with a number.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return false;
  if (number < 1 || number > 4294967295LL) return false;
  population = static_cast<std::uint32_t>(number);
  return true;
}

// Nodes skip the special-tag and construction steps. The population tag is not marked as used, so
// rules can still match it.
NodeMatch MatchNodeRules(MatchContext& context, const TagList& tags) {
  NodeMatch result;
  Matcher m = StartMatcher(context, Kind::Node, false, tags);
  std::string text;
  for (const TagState& tag : m.tags) {
    text += tag.condition;
    text += ' ';
    if (tag.key == "population" && ParsePopulation(tag.value, result.Population)) {
      result.SpecialFeatures |= kSpecialPopulation;
    }
  }
  m.RulePass();
  m.WildcardPass();
  // The brackets make this the plain key "name"; unlike for ways and relations, "name:en" alone
  // does not set the bit. Of name, ref and access, a node gets one bit at most, in that order of
  // preference.
  const bool name = text.find("[name]=") != std::string::npos;
  const bool ref = text.find("[ref]=") != std::string::npos;
  if (name)
    result.SpecialFeatures |= kSpecialName;
  else if (ref)
    result.SpecialFeatures |= kSpecialRef;
  else if (text.find("[access]=") != std::string::npos)
    result.SpecialFeatures |= kSpecialAccess;
  if (!tags.empty() && m.first[0] == kNoFeature) ++context.taggedNodesWithoutFeature;
  result.IdxFeature = m.first;
  CompactFeatures(result.IdxFeature);
  return result;
}

namespace {

// Works on the numbers after the rule passes, since that is when a rule may have given kAreaWater.
// A bay or gulf tag counts here even when it is already used.
void FinishAreas(const Matcher& m, TabRulesWord& areas) {
  areas = m.first;
  const bool bay = std::any_of(m.tags.begin(), m.tags.end(), [](const TagState& t) {
    return t.condition == "[water]=bay" || t.condition == "[water]=gulf";
  });
  if (bay) std::replace(areas.begin(), areas.end(), kAreaWater, kAreaBay);
  CompactFeatures(areas);
}

}  // namespace

WayMatch MatchWayRules(MatchContext& context, const TagList& tags, bool closed) {
  WayMatch result;
  // An untagged way returns with no numbers at all; kLineOtherWay is only for ways that have tags.
  if (tags.empty()) return result;
  Matcher m = StartMatcher(context, Kind::Way, closed, tags);
  m.roundabout = std::any_of(m.tags.begin(), m.tags.end(),
                             [](const TagState& tag) { return tag.condition == "[junction]=roundabout"; });
  // This loop must finish before RulePass: TryArea asks for areaYes, and the area=yes tag may come
  // after the tag that needs it.
  for (TagState& tag : m.tags) {
    if ((tag.key == "building" || tag.key == "building:part") && tag.value == "no") {
      // Both key and condition are replaced, because RulePass looks up the condition and
      // WildcardPass the key. A rule for buildings would otherwise match a way that says it is
      // none.
      tag.key = "xxxxxx";
      tag.condition = "[xxxxxx]=no";
    }
    tag.used = SpecialTag(m, tag, result.SpecialFeatures, context.statistics, Kind::Way);
  }
  ConstructionPass(m, result.SpecialFeatures, context.statistics);
  RefineWoodOrForest(m, context);
  m.RulePass();
  m.WildcardPass();
  // Only when no slot was filled. A wood or forest area set by SpecialTag has raised firstCount
  // and so prevents this number.
  if (m.firstCount == 0 && m.secondCount == 0) m.second[0] = kLineOtherWay;
  result.IdxLine = m.second;
  CompactFeatures(result.IdxLine);
  FinishAreas(m, result.IdxArea);
  return result;
}

RelationMatch MatchRelationRules(MatchContext& context, const TagList& tags) {
  RelationMatch result;
  // Starts without tags because one value is rewritten while they are added below.
  Matcher m = StartMatcher(context, Kind::Relation, false, {});
  for (const auto& [key, value] : tags) {
    m.tags.push_back(MakeTag(key, value == "industrial;retail" ? std::string_view("industrialretail") : value));
  }
  // StartMatcher saw an empty list and noted 0. Without this line AllConditionsHeld would find no
  // tag, and rows with conditions could not be held.
  m.storedTags = m.tags.size();
  for (TagState& tag : m.tags)
    tag.used = SpecialTag(m, tag, result.SpecialFeatures, context.statistics, Kind::Relation);
  ConstructionPass(m, result.SpecialFeatures, context.statistics);
  RefineWoodOrForest(m, context);

  // A missing or unlisted type keeps the default kRelationOther. The tag is used up either way, so
  // no rule row is looked up for "type".
  for (TagState& tag : m.tags) {
    if (tag.key != "type") continue;
    tag.used = true;
    const auto it = std::find(kRelationTypeValues.begin(), kRelationTypeValues.end(), tag.value);
    if (it != kRelationTypeValues.end())
      result.TypeRelation = static_cast<std::uint8_t>(it - kRelationTypeValues.begin());
  }
  ++context.relationsPerType[result.TypeRelation];
  // A route relation without a "route" tag stays at kRouteNone (27), and one with an unlisted
  // value becomes kRouteOther (26). Relations of other types leave "route" to the rule passes and
  // are not counted per route.
  if (result.TypeRelation == kRelationRoute) {
    for (TagState& tag : m.tags) {
      if (tag.key != "route") continue;
      tag.used = true;
      result.TypeRelationRoute = kRouteOther;
      const auto it = std::find(kRouteTypeValues.begin(), kRouteTypeValues.end(), tag.value);
      if (it != kRouteTypeValues.end())
        result.TypeRelationRoute = static_cast<std::uint8_t>(it - kRouteTypeValues.begin());
    }
    ++context.relationsPerRoute[result.TypeRelationRoute];
  }
  // Has to be set before the passes: TryLine limits multipolygons by it and TryRow counts under
  // it.
  m.relationType = result.TypeRelation;
  m.RulePass();
  m.WildcardPass();
  result.IdxLine = m.second;
  CompactFeatures(result.IdxLine);
  FinishAreas(m, result.IdxArea);
  return result;
}

void DropOtherBoundaryBesideAdminLevel(TabRulesWord& lines) noexcept {
  // The whole word is looked at before anything is removed, so 107 goes even when it stands ahead
  // of a level such as 98.
  const bool adminLevel = std::any_of(lines.begin(), lines.end(), [](std::uint16_t n) {
    return n >= kLineFirstAdminLevel && n <= kLineLastAdminLevel;
  });
  if (adminLevel) RemoveFeature(lines, kLineOtherBoundary);
}

bool SameWaterArea(std::uint16_t a, std::uint16_t b) noexcept {
  const auto water = [](std::uint16_t n) { return n == kAreaWater || n == kAreaRiverbank; };
  return a == b || (water(a) && water(b));
}

// Inner ways are not considered, and ways without an area neither help nor conflict. Outer areas
// 25 and 58 give 25, the first one met. Outer areas 25 and 33 conflict, and then the role-less
// ways decide. With no members, or no agreement in either group, the result is kNoFeature.
std::uint16_t AreaFromMemberWays(const std::vector<MemberWayArea>& members) noexcept {
  for (const char role : {kRingOuter, kRingNone}) {
    std::uint16_t found = kNoFeature;
    bool conflict = false;
    for (const MemberWayArea& member : members) {
      if (member.role != role || member.area == kNoFeature) continue;
      // `found` stays at the first number of the role, and later members are compared with that
      // one.
      if (found == kNoFeature)
        found = member.area;
      else if (!SameWaterArea(found, member.area))
        conflict = true;
    }
    if (found != kNoFeature && !conflict) return found;
  }
  return kNoFeature;
}

}  // namespace tavra::builder
