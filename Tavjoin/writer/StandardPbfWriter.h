// The standard PBF writer: the finished work files become one .osm.pbf
// file that other OpenStreetMap tools read. A header blob (the selection's
// box, "OsmSchema-V0.6" and "DenseNodes" required), then blocks of at most
// 8000 entities: tagged nodes, new nodes, ways and relations in that
// order, each block with its own string table. One thread reads the work
// files and decides where each block ends (its entity count and an
// estimate of its bytes, the strings it places counted once); a task of its
// own then fills, encodes and deflates the block while the next one
// gathers, and the blocks are written in order. The file is written under a
// temporary name and renamed when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Tavjoin/records/WorkFileStream.h"
#include "Tavjoin/records/WorkRecords.h"
#include "Tavjoin/writer/RunStringTable.h"

namespace tavra::tavjoin {

inline constexpr std::string_view kWritingProgram = "Tavjoin";
inline constexpr std::string_view kIdTagKey = "OSMID";

struct PbfWriterLimits {
  std::size_t entitiesPerBlock = 8000;
  // A block closes early once its encoded size may pass this figure, so no
  // block nears the readers' 16 MiB limit.
  std::size_t blockBytes = 8 * kMiB;
  // Blocks closed and not yet written, at most (encoded on other threads meanwhile).
  std::size_t batchBlocks = 16;
};

// The work files and how many records each holds; a file whose count is 0
// is not opened (it may never have been made).
struct PbfWriterInputs {
  fs::path nodesKV;  // TNewTmpNodeAll, ascending ids
  std::uint64_t nodesKVCount = 0;
  fs::path nodesStd;  // TNodeStdNum, ascending new ids
  std::uint64_t nodesStdCount = 0;
  fs::path ways;  // TWayFinal
  std::uint64_t wayCount = 0;
  fs::path relations;  // TNewTmpRelation, ascending ids
  std::uint64_t relationCount = 0;
  // Selection box, 1e-7 degree.
  std::int32_t west = 0;
  std::int32_t south = 0;
  std::int32_t east = 0;
  std::int32_t north = 0;
};

struct PbfWriterReport {
  std::uint64_t nodesKV = 0;
  std::uint64_t nodesStd = 0;
  std::uint64_t ways = 0;
  std::uint64_t relations = 0;
  std::uint64_t droppedRelations = 0;  // restrictions without from, via and to
  std::uint64_t blocks = 0;
  bool PbOrdreNode = false;  // a node id not above the one before
  bool PbOrdreWay = false;   // a way id not above the one before
};

// Called with a step title, a count and its total while the file is written.
using PbfWriterProgress = std::function<void(const char* title, std::uint64_t done, std::uint64_t total)>;

// The role a member is written with: "outer" or "inner" for the members of
// rebuilt area relations, else its role string ("To" written "to").
std::string MemberRoleText(const TrefRelation1& member, const RunStringTable& strings);
// True when the roles hold "from", "via" and "to" (any case).
bool IsCompleteRestriction(const std::vector<std::string>& roles);
// A restriction whose members lack one of "from", "via" and "to": the file
// cannot carry it. False for every other relation.
bool IsIncompleteRestriction(const TNewTmpRelation& relation, const RunStringTable& strings);

// The output file written part by part as the run makes its parts: the
// header at once, then the tagged nodes, the new nodes in ascending ids as
// they are handed over (a chunk at a time, while the numbering still
// runs), the ways and the relations, in that order. Each block is encoded
// as soon as it closes; the blocks and the file are those WriteStandardPbf
// makes of the same records. The file is made by Commit; a stream destroyed
// before it leaves no file.
class StandardPbfStream {
 public:
  // The header's box comes from `box`; its files are not read.
  StandardPbfStream(const fs::path& outputFile, const PbfWriterInputs& box, const RunStringTable& strings,
                    const PbfWriterLimits& limits = {}, const PbfWriterProgress& progress = {});
  StandardPbfStream(const StandardPbfStream&) = delete;
  StandardPbfStream& operator=(const StandardPbfStream&) = delete;
  ~StandardPbfStream();

  // Each part after the ones before it (EExtractError otherwise); a file
  // of `count` 0 is not opened.
  void AddTaggedNodes(const fs::path& file, std::uint64_t count);
  void AddNewNodes(std::span<const TNodeStdNum> nodes);
  void AddWays(const fs::path& file, std::uint64_t count);
  void AddRelations(const fs::path& file, std::uint64_t count);
  // Writes the block in progress and the blocks in flight, and makes the file.
  PbfWriterReport Commit();

 private:
  enum class Part { TaggedNodes, NewNodes, Ways, Relations, Done };
  struct State;
  std::unique_ptr<State> state_;
};

PbfWriterReport WriteStandardPbf(const fs::path& outputFile, const PbfWriterInputs& inputs,
                                 const RunStringTable& strings, const PbfWriterLimits& limits = {},
                                 const PbfWriterProgress& progress = {});

}  // namespace tavra::tavjoin
