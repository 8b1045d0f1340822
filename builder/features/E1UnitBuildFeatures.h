// The "Build Features" steps: each loads the feature rules, matches every
// element of one work file, writes the feature-numbered records and a count
// file telling per rule row how many elements took its numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "builder/features/FeatureMatch.h"

namespace tavra::builder {

namespace fs = std::filesystem;

inline constexpr const char* kNodeFeatureFile = "NEWNODEKVRules.bin";
inline constexpr const char* kWayFeatureFile = "NEWWAYKVINDBoxMultiRules.bin";
inline constexpr const char* kRelationFeatureFile = "NewRelKVINDBoxRules.bin";
inline constexpr const char* kNodeCountFile = "NewNodeKV.txt";
inline constexpr const char* kWayCountFile = "NewWayKV.txt";
inline constexpr const char* kRelationCountFile = "NewRelKV.txt";

// The key/value pairs of one element: `count` pairs of zero-terminated strings
// in `bytes`; BuilderError (naming `where`) when the bytes hold fewer.
TagList SplitElementTags(std::string_view bytes, std::uint16_t count, const std::string& where);

// Loads the rules for one build step: inclusion list sorted, counters at 0.
MatchContext LoadMatchContext(const fs::path& rulesFile);
// The steps below take the rules loaded once; each works on its own copy, so
// its count file holds the counts of its own kind only.

// The rule and heading lines of a count file followed by the end marker; with
// relation types, each rule line goes on with the 60 type names and counts.
std::string CountFileRows(const MatchContext& context, bool withRelationTypes);

struct NodeStepTotals {
  std::uint64_t nodes = 0;
  std::uint64_t withoutFeature = 0;
};

// Matches every record of "NODESKV.bin" (tags in "KeyValNode.bin") in
// `workFolder`, writes "NEWNODEKVRules.bin" and "NewNodeKV.txt" there.
NodeStepTotals BuildNodeFeatures(const fs::path& rulesFile, const fs::path& workFolder);
NodeStepTotals BuildNodeFeatures(const MatchContext& rules, const fs::path& workFolder);

struct WayStepTotals {
  std::uint64_t ways = 0;
  std::uint64_t withoutFeature = 0;  // tagged ways that took no number and are in no multipolygon
  std::uint64_t inMultipolygon = 0;
};

// Matches every record of "WAYKVINDBoxMulti.bin" (tags in "KeyValWay.bin") in
// `workFolder`, writes "NEWWAYKVINDBoxMultiRules.bin" and "NewWayKV.txt" there.
WayStepTotals BuildWayFeatures(const fs::path& rulesFile, const fs::path& workFolder);
WayStepTotals BuildWayFeatures(const MatchContext& rules, const fs::path& workFolder);

struct RelationStepTotals {
  std::uint64_t relations = 0;
  std::uint64_t areaFromMembers = 0;  // multipolygons that took their area from member ways
  std::array<std::uint64_t, kRuleRelationTypes> withoutFeaturePerType{};
};

// Matches every record of "RelKVINDBox.bin" (tags in "KeyValRel.bin"), gives a
// multipolygon without an area of its own the common area of its member ways
// (read from "NEWWAYKVINDBoxMultiRules.bin" through "RelRef.bin"), writes
// "NewRelKVINDBoxRules.bin" and "NewRelKV.txt". Needs BuildWayFeatures' file.
RelationStepTotals BuildRelationFeatures(const fs::path& rulesFile, const fs::path& workFolder);
RelationStepTotals BuildRelationFeatures(const MatchContext& rules, const fs::path& workFolder);

// The node and the relation steps side by side (each reads and writes files
// of its own; both need BuildWayFeatures' file).
struct NodeAndRelationTotals {
  NodeStepTotals nodes;
  RelationStepTotals relations;
};
NodeAndRelationTotals BuildNodeAndRelationFeatures(const MatchContext& rules, const fs::path& workFolder);

// Statistic lines that follow the end marker.
std::string WayCountFileTail(const SpecialKeyStatistics& statistics, std::uint64_t ways, std::uint64_t withoutFeature,
                             std::uint64_t inMultipolygon);
std::string RelationCountFileTail(const MatchContext& context, std::uint64_t relations,
                                  const std::array<std::uint64_t, kRuleRelationTypes>& withoutFeaturePerType);

// Counts of one rule line of a count file.
struct FeatureCounts {
  std::int32_t Num = 0;
  std::string KV;
  std::uint32_t ComptN = 0;
  std::uint32_t ComptL = 0;
  std::uint32_t ComptA = 0;
  std::uint32_t ComptBoundary = 0;  // relation count files only
};

// The counts of a count file keyed by the row number `Num`, kept only where the
// catalogue row of that number has the same KV: a count file written from
// another catalogue never labels the wrong features. Lines that do not match
// are listed in `rejected` (their Num).
std::map<std::int32_t, FeatureCounts> ReadCountFile(std::string_view text, const RuleList& catalogue,
                                                    std::vector<std::int32_t>* rejected = nullptr);

}  // namespace tavra::builder
