// A work folder for the relation steps: member and cut pieces written as
// the tile pass and the union write them, the way files opened as a run
// opens them, and what the steps wrote read back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Tavjoin/assembly/WayAssembly.h"
#include "Tavjoin/records/LongWaySplit.h"
#include "Tavjoin/relations/ReconstructRelsPoly.h"

namespace tavra::tavjoin::test {

using XY = std::pair<std::int32_t, std::int32_t>;
using Points = std::vector<XY>;

TabUint64 Codes(const Points& points);

TwayClip MemberPiece(std::uint64_t id, std::uint64_t relation, const Points& points, TRoleIO role = TRoleIO::Outer,
                     std::uint16_t part = 0);

TrefRelation1 WayMember(std::uint64_t id, TRoleIO role = TRoleIO::Outer);
TrefRelation1 NodeMember(std::uint64_t id);
TrefRelation1 RelationMember(std::uint64_t id);

struct WrittenWay {
  std::uint64_t id = 0;
  Points points;
};

class RelationFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Call before Open(): pieces of "TabwayClipRel.bin" (indexed by id) and
  // cut pieces of "TabwayClip.bin" (indexed by relation).
  void AddUnited(TwayClip piece) { united_.push_back(std::move(piece)); }
  void AddCut(TwayClip piece) { cuts_.push_back(std::move(piece)); }
  // Writes the files and opens the way files.
  void Open();
  // One relation rebuilt from `records` (one per tile) with `attempt`.
  bool Rebuild(const std::vector<TNewTmpRelation>& records, int attempt);
  // Closes the files; the ways and relations written.
  std::vector<WrittenWay> Ways();
  std::vector<TNewTmpRelation> Relations();

  fs::path dir_;
  TabUint64 keptNodes_;
  TabUint64 lineMembers_;
  std::vector<TwayClip1> relationWays_;
  std::vector<TErrorEntry> errors_;
  RelationFigures figures_;
  std::atomic<std::uint64_t> newIds_{kFirstCounterId};
  std::vector<TwayClip1> unitedIndex_;
  std::vector<TwayClip1> cutIndex_;
  std::unique_ptr<WayAssemblyFiles> files_;
  std::unique_ptr<WorkFileReader> unitedReader_;
  std::unique_ptr<WorkFileWriter> rels_;
  std::unique_ptr<WayAssembly> assembly_;
  std::optional<AreaRelationInputs> inputs_;

 private:
  void CloseAll();
  std::vector<TwayClip> united_;
  std::vector<TwayClip> cuts_;
  std::uint64_t relationsWritten_ = 0;
};

}  // namespace tavra::tavjoin::test
