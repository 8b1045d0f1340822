// Cutting of long ways: a way of more than 1900 nodes leaves as pieces of at
// most 1501 nodes that share their end nodes, and every relation that lists
// the way lists the later pieces right after it. A closed way of an area
// feature of its own stays whole up to the format's 2000 nodes per way;
// longer, its pieces, untagged, become the outer ring of a multipolygon
// relation that carries the way's tags, so that the area is not lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tavjoin/records/WorkRecords.h"

namespace tavra::tavjoin {

inline constexpr std::size_t kMaxWholeWayRefs = 1900;
inline constexpr std::size_t kMaxWayRefs = 2000;  // the format's limit of nodes per way
inline constexpr std::size_t kPieceDivisor = 1500;
inline constexpr std::uint64_t kPieceIdStep = 10000000000000000ULL;  // 10^16
// Ids the run makes for new ways start here, below the derived piece ids
// (10^16 and up) and low enough that id-indexed readers (osmium's
// check-refs) keep their way tables small.
inline constexpr std::uint64_t kFirstCounterId = 1000000000000000ULL;  // 10^15
// Derived piece ids stay below this.
inline constexpr std::uint64_t kDerivedPieceIdLimit = 1000000000000000000ULL;  // 10^18

// The pieces of a way of `refs` references, as [first, last] reference
// positions (both included); one piece when the way has at most `wholeUpTo`.
std::vector<std::pair<std::size_t, std::size_t>> LongWayPieces(std::size_t refs,
                                                               std::size_t wholeUpTo = kMaxWholeWayRefs);

// Id of piece j (j >= 1) of way `id`: j x 10^16 + id while that stays a
// derived id (a source id, below the counter's first id; result below
// 10^18); else the next id of the run's counter, so that ids never collide.
std::uint64_t PieceId(std::uint64_t id, std::size_t piece, std::atomic<std::uint64_t>& counter);

struct LongWaySplitFiles {
  fs::path waysIn;        // TwayClip, node ids ("Ways1.bin"); deleted when read
  fs::path relationsIn;   // TNewTmpRelation ("Rels.bin"); deleted when read
  fs::path waysOut;       // TWayFinal ("Ways2.bin")
  fs::path relationsOut;  // TNewTmpRelation ("Rels1.bin")
};

struct LongWaySplitResult {
  std::uint64_t ways = 0;           // TWayFinal records written
  std::uint64_t relations = 0;      // relations written, the made ones included
  std::uint64_t splitWays = 0;      // ways cut into pieces
  std::uint64_t areaRelations = 0;  // multipolygons made of long closed area ways
};

// The split fed one way at a time, as the node numbering gives each way its
// node ids, so that the numbered ways need no work file of their own: Add
// each way (in ascending id order for ascending output), FinishWays, then
// SplitRelations. The ways file is created with the first way.
class LongWaySplitter {
 public:
  LongWaySplitter(fs::path waysOut, std::atomic<std::uint64_t>& counter);
  LongWaySplitter(const LongWaySplitter&) = delete;
  LongWaySplitter& operator=(const LongWaySplitter&) = delete;

  // Writes the way or its first piece, and its later pieces once no way of
  // a lower id can follow; a ring cut into pieces gives its tags up to the
  // multipolygon it makes (`way` is left without them).
  void Add(TwayClip& way);
  // Writes the pieces still held and closes the ways file.
  void FinishWays(DiskUsage* usage);
  // Reads exactly `relationCount` relations (none: the file is not opened)
  // and writes them with the later pieces of every split way they list,
  // then the multipolygons made of long area rings (a file is written when
  // there is one relation to write). Returns the run's figures.
  LongWaySplitResult SplitRelations(const fs::path& relationsIn, const fs::path& relationsOut,
                                    std::uint64_t relationCount, DiskUsage* usage);

 private:
  void FlushBelow(std::uint64_t id, bool all);

  fs::path waysOut_;
  std::atomic<std::uint64_t>& counter_;
  std::optional<WorkFileWriter> out_;
  LongWaySplitResult result_;
  // Way id -> ids of its pieces 1 and up, in piece order.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> splitTable_;
  // Multipolygons made of long area rings, written after the relations read.
  std::vector<TNewTmpRelation> made_;
  std::vector<TWayFinal> held_;  // later pieces, ascending ids
  std::size_t nextHeld_ = 0;
  TWayFinal first_;  // the way's first piece, its room kept from way to way
};

// Reads exactly `wayCount` ways and `relationCount` relations (a file whose
// count is 0 is neither opened nor created; the relations file is written
// when a multipolygon is made, after the relations read, its id taken from
// `counter`). Ways are written in ascending
// id order when they come in ascending order: pieces are merged in by id.
LongWaySplitResult SplitLongWays(const LongWaySplitFiles& files, std::uint64_t wayCount, std::uint64_t relationCount,
                                 std::atomic<std::uint64_t>& counter, DiskUsage* usage = nullptr,
                                 const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

}  // namespace tavra::tavjoin
