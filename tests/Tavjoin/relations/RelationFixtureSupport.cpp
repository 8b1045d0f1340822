/*
 * Turns hand-made way pieces into work files, runs the area relation rebuild on them and reads the
 * written records back. Pieces queued in united_ and cuts_ reach the disk in Open(), which also
 * builds the readers, writers and inputs that Rebuild() works with. Ways() and Relations() first
 * close everything through CloseAll(), so a test does its rebuilding before it reads, and may read
 * the two in either order.
 */
#include "RelationFixtureSupport.h"

#include "Tavjoin/records/WorkFileNames.h"
#include "support/TestFolders.h"

namespace tavra::tavjoin::test {

TabUint64 Codes(const Points& points) {
  TabUint64 out;
  for (const auto& [x, y] : points) out.push_back(PackLoLa(x, y));
  return out;
}

TwayClip MemberPiece(std::uint64_t id, std::uint64_t relation, const Points& points, TRoleIO role, std::uint16_t part) {
  TwayClip w;
  w.OsmId = id;
  // Both ids stay equal for later parts too; the number sits in Part alone. The tests expect the
  // rebuild to derive the rest: part 1 of way 10 is written as kWayPartIdStep + 10.
  w.OsmIDOrigWay = id;
  w.RelOsmId = relation;
  w.Part = part;
  w.RoleIO = role;
  w.WayINRelMultiPoly = true;
  w.Refs = Codes(points);
  return w;
}

TrefRelation1 WayMember(std::uint64_t id, TRoleIO role) {
  return {id, -1, TWorkMemberType::membertypeWAY, 0, -1, role};
}
TrefRelation1 NodeMember(std::uint64_t id) {
  return {id, -1, TWorkMemberType::membertypeNODE, 0, 3, TRoleIO::NotIO};
}
TrefRelation1 RelationMember(std::uint64_t id) {
  return {id, -1, TWorkMemberType::membertypeRELATION, 0, 4, TRoleIO::NotIO};
}

void RelationFixture::SetUp() {
  dir_ = testing::FreshTestFolder("tavjoin-relations");
  // Reset by hand because a test may call TearDown() and SetUp() again inside a loop, where the
  // fixture object and its members live on.
  united_.clear();
  cuts_.clear();
  unitedIndex_.clear();
  cutIndex_.clear();
  errors_.clear();
  figures_ = {};
  newIds_ = kFirstCounterId;
  relationsWritten_ = 0;
}

void RelationFixture::TearDown() {
  CloseAll();
  fs::remove_all(dir_);
}

void RelationFixture::Open() {
  {
    WorkFileWriter pieces(dir_ / kWayPiecesFile, 4096);
    for (const TwayClip& w : cuts_) {
      // Position() is taken before the write, so the entry holds the offset where its record
      // starts.
      cutIndex_.push_back({static_cast<std::int64_t>(pieces.Position()), w.OsmId, w.RelOsmId, w.OsmIDOrigWay, 0});
      WriteWayClip(pieces, w);
    }
    pieces.Close();
    WorkFileWriter united(dir_ / kUnitedMemberWaysFile, 4096);
    for (const TwayClip& w : united_) {
      unitedIndex_.push_back(
          {static_cast<std::int64_t>(united.Position()), w.OsmId, w.RelOsmId, w.OsmIDOrigWay, w.Part});
      WriteWayClip(united, w);
    }
    united.Close();
  }
  // Entries were added in file order; sorting moves the entries only, so their offsets still fit
  // the files.
  SortWayIndexById(unitedIndex_);
  SortWayIndexByRel(cutIndex_);
  files_ = std::make_unique<WayAssemblyFiles>(dir_);
  unitedReader_ = std::make_unique<WorkFileReader>(dir_ / kUnitedMemberWaysFile, 4096);
  rels_ = std::make_unique<WorkFileWriter>(dir_ / kRelsFile, 4096);
  assembly_ = std::make_unique<WayAssembly>(
      WayAssembly{files_->pieces, files_->ways, files_->links, lineMembers_, relationWays_});
  inputs_.emplace(AreaRelationInputs{*assembly_, *rels_, keptNodes_, cutIndex_, newIds_, errors_, figures_});
}

bool RelationFixture::Rebuild(const std::vector<TNewTmpRelation>& records, int attempt) {
  // The last index is inclusive, so `records` needs at least one entry: size() - 1 would wrap on
  // an empty vector.
  return RebuildAreaRelation(*inputs_, *unitedReader_, unitedIndex_, records, 0, records.size() - 1, attempt);
}

void RelationFixture::CloseAll() {
  // Makes a second call do nothing, as when Ways(), Relations() and TearDown() follow one another.
  if (files_ == nullptr) return;
  files_->ways.Close();
  files_->links.Close();
  rels_->Close();
  relationsWritten_ = figures_.relations;
  // Released users first: the inputs were built from the assembly, and the assembly from the
  // files.
  inputs_.reset();
  assembly_.reset();
  unitedReader_.reset();
  rels_.reset();
  files_.reset();
}

std::vector<WrittenWay> RelationFixture::Ways() {
  CloseAll();
  std::vector<WrittenWay> out;
  WorkFileReader in(dir_ / kWaysFile, 4096);
  TwayClip w;
  while (!in.AtEnd()) {
    ReadWayClip(in, w);
    WrittenWay way{w.OsmId, {}};
    for (std::uint64_t c : w.Refs) {
      std::int32_t x = 0, y = 0;
      UnpackLoLa(c, x, y);
      way.points.emplace_back(x, y);
    }
    out.push_back(std::move(way));
  }
  return out;
}

std::vector<TNewTmpRelation> RelationFixture::Relations() {
  CloseAll();
  std::vector<TNewTmpRelation> out;
  WorkFileReader in(dir_ / kRelsFile, 4096);
  // Reads by the count that CloseAll() saved, not up to the end of the file.
  for (std::uint64_t i = 0; i < relationsWritten_; ++i) {
    TNewTmpRelation r;
    ReadTmpRelation(in, r);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tavra::tavjoin::test
