// Hand-made work files for the tests of the cut grid and the spreading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/reading/ReadingStage.h"
#include "builder/workfiles/BuilderRecords.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder::test {

template <class T>
void WriteRecords(const std::filesystem::path& path, const std::vector<T>& records) {
  WorkFileWriter out(path, 1 << 16);
  for (const T& record : records) out.AppendRecord(record);
  out.Close();
}

// Records of a cell file; empty when the file does not exist.
template <class T>
std::vector<T> CellRecords(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return {};
  return ReadRecordFile<T>(path);
}

// The stages before the spreading on a real file: `input` read into the work
// folder `work` (with the bucket folders below it), joined, and every element
// given its feature numbers by the rules file `rules`.
WayStepTotals RunStagesBeforeSpreading(const std::filesystem::path& input, const std::filesystem::path& work,
                                       const std::filesystem::path& rules, const ReaderOptions& options = {});

// 1e-7 degree units of `degrees`.
std::int32_t Units(double degrees);

TNodeKV_RulesWord FeaturedNode(std::int64_t id, double lon, double lat, std::uint16_t feature = 1);
TWay_Idx_Box_Rules_NbRelWord FeatureWay(std::int64_t id, double west, double south, double east, double north,
                                        std::uint16_t area, std::uint16_t line);
TREL_Idx_Box_RulesWord FeatureRelation(std::int64_t id, double west, double south, double east, double north);
TRefRoleRelation Member(std::uint8_t kind, std::int64_t id, std::uint64_t idx, char ring = kRingNone);

}  // namespace tavra::builder::test
