#include "Tavjoin/nodes/NodeStages.h"

#include <algorithm>
#include <bit>
#include <future>
#include <optional>
#include <vector>

#include "Tavjoin/ExtractError.h"
#include "platform/ProcessMemory.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kSmallBuffer = kMiB;
constexpr std::size_t kWayBuffer = 10 * kMiB;
constexpr std::size_t kNumberedWayBuffer = 20 * kMiB;
constexpr std::size_t kReferenceChunk = 10000;
constexpr std::size_t kPrefetchWays = 64;

// The whole (position, id) file, sorted by id with one record per id: the
// first written of each id is kept. The file is deleted.
std::vector<TwayLink> LoadUniqueLinks(const fs::path& path, DiskUsage* usage, std::uint64_t& dropped) {
  WorkFileReader in(path, kSmallBuffer);
  if (in.Size() % kWayLinkSize != 0) {
    throw EExtractError(in.Where(in.Size() - in.Size() % kWayLinkSize) + "the file ends inside a position record");
  }
  std::vector<TwayLink> links;
  ReadWayLinks(in, static_cast<std::size_t>(in.Size() / kWayLinkSize), links);
  in.CloseAndDelete(usage);
  std::sort(links.begin(), links.end(), [](const TwayLink& a, const TwayLink& b) {
    return a.OsmId != b.OsmId ? a.OsmId < b.OsmId : a.FicPosition < b.FicPosition;
  });
  const std::size_t before = links.size();
  links.erase(
      std::unique(links.begin(), links.end(), [](const TwayLink& a, const TwayLink& b) { return a.OsmId == b.OsmId; }),
      links.end());
  dropped = before - links.size();
  return links;
}

// The coordinate codes of the tagged nodes, sorted, with the smallest id at
// each, and a bit per hashed code in front of them: most references lie on
// no tagged node, and their bit, clear, answers without the binary search.
class TaggedCodes {
 public:
  explicit TaggedCodes(std::vector<std::pair<std::uint64_t, std::uint64_t>> codeIds) : codeIds_(std::move(codeIds)) {
    std::sort(codeIds_.begin(), codeIds_.end());
    std::size_t bits = kMinBits;
    while (bits < codeIds_.size() * kBitsPerCode) bits *= 2;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(bits));
    bits_.assign(bits / 64, 0);
    for (const auto& [code, id] : codeIds_) {
      const std::uint64_t h = Hash(code);
      bits_[h / 64] |= std::uint64_t{1} << (h % 64);
    }
  }

  // True, with the id of the tagged node at `code` (the smallest of those
  // there), when there is one.
  bool Find(std::uint64_t code, std::uint64_t& id) const {
    const std::uint64_t h = Hash(code);
    if ((bits_[h / 64] >> (h % 64) & 1U) == 0) return false;
    const auto hit = std::lower_bound(codeIds_.begin(), codeIds_.end(), std::make_pair(code, std::uint64_t{0}));
    if (hit == codeIds_.end() || hit->first != code) return false;
    id = hit->second;
    return true;
  }

 private:
  static constexpr std::size_t kMinBits = 1 << 16;
  static constexpr std::size_t kBitsPerCode = 16;
  std::uint64_t Hash(std::uint64_t code) const { return (code * 0x9E3779B97F4A7C15ULL) >> shift_; }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> codeIds_;
  std::vector<std::uint64_t> bits_;
  unsigned shift_ = 0;
};

// The tagged nodes' codes and ids, from "NodesKV.bin".
TaggedCodes ReadTaggedCodes(const fs::path& work, const TaggedNodes& tagged) {
  // (coordinate code, tagged node id).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> codeIds;
  if (tagged.count > 0) {
    WorkFileReader in(work / kNodesKVFile, kSmallBuffer);
    codeIds.reserve(static_cast<std::size_t>(tagged.count));
    TNewTmpNodeAll node;
    for (std::uint64_t i = 0; i < tagged.count; ++i) {
      ReadTmpNodeAll(in, node);
      codeIds.emplace_back(PackLoLa(node.Lon, node.Lat), node.OsmId);
    }
  }
  return TaggedCodes(std::move(codeIds));
}

// The new nodes of a one-pass numbering: the codes in the order their ids
// were given, and an open-addressing table from a code to its place in that
// list. A slot holds the place + 1 in its low 24 bits (0: an empty slot) and
// 8 bits of the code's hash above them, so that a search passing other codes'
// slots rarely reads their codes. At least a third of the slots stay empty;
// the table doubles when that would fail.
class NewNodeCodes {
  static constexpr unsigned kPlaceBits = 24;
  static constexpr std::uint32_t kPlaceMask = (std::uint32_t{1} << kPlaceBits) - 1;
  static constexpr std::size_t kMinSlots = std::size_t{1} << 16;

 public:
  // Places up to this many fit a slot.
  static constexpr std::uint64_t kMaxCodes = (std::uint64_t{1} << kPlaceBits) - 2;

  explicit NewNodeCodes(std::uint64_t references) {
    std::size_t slots = kMinSlots;
    while (slots < references + references / 2) slots *= 2;
    Allocate(slots);
    platform::ReserveOnLargePages(codes_, static_cast<std::size_t>(std::min(references, kMaxCodes)));
    // The list's pages are touched here, where the table is made (beside
    // the step before the numbering), instead of one by one as codes come.
    codes_.resize(codes_.capacity());
    codes_.clear();
  }

  // Brings the slot where the search for `code` starts into the cache.
  void Prefetch(std::uint64_t code) const noexcept { __builtin_prefetch(&slots_[Home(Hash(code))]); }

  // The place of `code` in the list, when it has one.
  bool Find(std::uint64_t code, std::uint32_t& place) const noexcept {
    const std::uint32_t tag = Tag(code);
    for (std::size_t s = Home(Hash(code));; s = (s + 1) & mask_) {
      const std::uint32_t slot = slots_[s];
      if (slot == 0) return false;
      if ((slot & ~kPlaceMask) == tag && codes_[(slot & kPlaceMask) - 1] == code) {
        place = (slot & kPlaceMask) - 1;
        return true;
      }
    }
  }

  // Appends a code that Find does not know; returns its place.
  std::uint32_t Add(std::uint64_t code) {
    if (codes_.size() >= kMaxCodes) {
      throw EExtractError("more than " + std::to_string(kMaxCodes) + " new nodes for the numbering in memory");
    }
    if ((codes_.size() + 1) * 3 > slots_.size() * 2) Allocate(slots_.size() * 2);
    codes_.push_back(code);
    Insert(code, static_cast<std::uint32_t>(codes_.size()));
    return static_cast<std::uint32_t>(codes_.size() - 1);
  }

 private:
  static std::uint64_t Hash(std::uint64_t code) noexcept { return code * 0x9E3779B97F4A7C15ULL; }
  std::size_t Home(std::uint64_t h) const noexcept { return static_cast<std::size_t>(h >> shift_); }
  // The top bits of a second hash of the code.
  static std::uint32_t Tag(std::uint64_t code) noexcept {
    return static_cast<std::uint32_t>((code * 0xC2B2AE3D27D4EB4FULL) >> 32) & ~kPlaceMask;
  }

  void Insert(std::uint64_t code, std::uint32_t placePlusOne) noexcept {
    std::size_t s = Home(Hash(code));
    while (slots_[s] != 0) s = (s + 1) & mask_;
    slots_[s] = Tag(code) | placePlusOne;
  }
  void Allocate(std::size_t slots) {
    std::vector<std::uint32_t>().swap(slots_);
    platform::ReserveOnLargePages(slots_, slots);
    slots_.resize(slots, 0);
    mask_ = slots - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
    for (std::size_t k = 0; k < codes_.size(); ++k) Insert(codes_[k], static_cast<std::uint32_t>(k + 1));
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::uint64_t> codes_;
  std::size_t mask_ = 0;
  unsigned shift_ = 0;
};

// Where the numbered ways go: to the caller's sink, or to "Ways1.bin".
class NumberedWayOutput {
 public:
  NumberedWayOutput(const fs::path& work, const NumberedWaySink& sink) : sink_(sink) {
    if (!sink_) file_.emplace(work / kNumberedWaysFile, kNumberedWayBuffer);
  }
  void Add(TwayClip& way) {
    if (sink_) {
      sink_(way);
    } else {
      WriteWayClip(*file_, way);
    }
  }
  void Close(DiskUsage* usage) {
    if (file_) file_->Close(usage);
  }

 private:
  const NumberedWaySink& sink_;
  std::optional<WorkFileWriter> file_;
};

// Where the new nodes go: a chunk at a time to the caller's sink, or to
// "NodesStd1.bin".
class NewNodeOutput {
 public:
  NewNodeOutput(const fs::path& work, const NewNodeSink& sink) : sink_(sink) {
    if (sink_) {
      chunk_.reserve(kNewNodeChunk);
    } else {
      file_.emplace(work / kNewNodesFile, kReferenceChunk);
    }
  }
  void Append(const TNodeStdNum& node) {
    if (!sink_) {
      file_->Append(node);
      return;
    }
    chunk_.push_back(node);
    if (chunk_.size() == kNewNodeChunk) HandOn();
  }
  void Close(DiskUsage* usage) {
    if (file_) file_->Close(usage);
    if (!chunk_.empty()) HandOn();
  }

 private:
  void HandOn() {
    sink_(chunk_);
    chunk_.clear();
  }

  const NewNodeSink& sink_;
  std::optional<NodeRecordSink> file_;
  std::vector<TNodeStdNum> chunk_;
};

// The ways of "Ways.bin" in the order "LinkWays.bin" lists them, those
// without references skipped: the merge reads them so, and the numbering
// again, instead of the merge writing them out in that order for it.
class LinkedWays {
 public:
  explicit LinkedWays(const fs::path& work)
      : links_(work / kLinkWaysFile, kWayBuffer), ways_(work / kWaysFile, kWayBuffer) {
    if (links_.Size() % kWayLinkSize != 0) {
      throw EExtractError(links_.Where(links_.Size() - links_.Size() % kWayLinkSize) +
                          "the file ends inside a position record");
    }
    count_ = links_.Size() / kWayLinkSize;
  }

  std::uint64_t Links() const noexcept { return count_; }
  std::uint64_t WayBytes() const noexcept { return ways_.Size(); }

  // The next way with references; false after the last.
  bool Next(TwayClip& way) {
    TwayLink link;
    while (next_ < count_) {
      ReadWayLink(links_, link);
      if (link.FicPosition < 0) throw EExtractError(links_.Where(next_ * kWayLinkSize) + "a negative way position");
      ++next_;
      ReadWayClipAt(ways_, static_cast<std::uint64_t>(link.FicPosition), way);
      if (!way.Refs.empty()) return true;
    }
    return false;
  }

  void CloseAndDelete(DiskUsage* usage) {
    ways_.CloseAndDelete(usage);
    links_.CloseAndDelete(usage);
  }

 private:
  WorkFileReader links_;
  WorkFileReader ways_;
  std::uint64_t count_ = 0;
  std::uint64_t next_ = 0;
};

// Ends the run when `way` would take the references past `maxReferences`.
void RequireRoomForReferences(const TwayClip& way, std::uint64_t references, std::uint64_t maxReferences) {
  if (way.Refs.size() > maxReferences - references) {
    throw EExtractError("the extract holds more than " + std::to_string(maxReferences) + " way node references (way " +
                        std::to_string(way.OsmId) +
                        "), more than one run can number: choose a smaller area or fewer feature kinds");
  }
}

void DeleteIfPresent(const fs::path& path, DiskUsage* usage) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  WorkFileReader(path, 0).CloseAndDelete(usage);
}

}  // namespace

TaggedNodes BuildNodesKV(const fs::path& work, DiskUsage* usage, const StepProgress& progress) {
  TaggedNodes result;
  std::error_code ec;
  if (!fs::exists(work / kTabNodeKVIdFile, ec)) {
    DeleteIfPresent(work / kTabNodeKVFile, usage);
    return result;
  }
  std::uint64_t repeated = 0;
  const std::vector<TwayLink> nodes = LoadUniqueLinks(work / kTabNodeKVIdFile, usage, repeated);
  if (nodes.empty()) {
    DeleteIfPresent(work / kTabNodeKVFile, usage);
    return result;
  }
  WorkFileReader in(work / kTabNodeKVFile, kWayBuffer);
  WorkFileWriter out(work / kNodesKVFile, kSmallBuffer);
  TNewTmpNodeAll node;
  for (const TwayLink& n : nodes) {
    if (result.count % kStepProgressEvery == 0) progress.Count("Nodes KV", result.count, nodes.size());
    if (n.FicPosition < 0) throw EExtractError(in.Where(0) + "a negative node position");
    ReadTmpNodeAllAt(in, static_cast<std::uint64_t>(n.FicPosition), node);
    WriteTmpNodeAll(out, node);
    ++result.count;
    result.largestId = node.OsmId;
  }
  out.Close(usage);
  in.CloseAndDelete(usage);
  return result;
}

LinkDedup DedupLinkWays(const fs::path& work, DiskUsage* usage) {
  LinkDedup result;
  const std::vector<TwayLink> links = LoadUniqueLinks(work / kLinkWaysFile, usage, result.doublons);
  WorkFileWriter out(work / kLinkWaysFile, kWayBuffer);
  WriteWayLinks(out, links);
  out.Close(usage);
  result.ways = links.size();
  return result;
}

MergedWays MergeNodes(const fs::path& work, DiskUsage* usage, const StepProgress& progress, std::uint64_t maxReferences,
                      std::size_t memoryReferences) {
  MergedWays result;
  LinkedWays ways(work);
  std::optional<NodeRecordSink> refs;
  result.codesInMemory = memoryReferences > 0;
  if (result.codesInMemory) {
    // Every reference takes 8 bytes of "Ways.bin": room for all of them at
    // once, of which only the pages used are ever touched.
    platform::ReserveOnLargePages(
        result.codes, static_cast<std::size_t>(std::min<std::uint64_t>(ways.WayBytes() / 8, memoryReferences)));
  } else {
    refs.emplace(work / kNodesStdFile, kReferenceChunk);
  }
  TwayClip way;
  while (ways.Next(way)) {
    RequireRoomForReferences(way, result.references, maxReferences);
    if (result.codesInMemory && result.codes.size() + way.Refs.size() > memoryReferences) {
      // Too many for one sort block: the codes so far go to the file too.
      refs.emplace(work / kNodesStdFile, kReferenceChunk);
      for (std::size_t k = 0; k < result.codes.size(); ++k) {
        const auto ordinal = static_cast<std::uint32_t>(k);
        refs->Append({result.codes[k].first, ordinal, ordinal});
      }
      std::vector<std::pair<std::uint64_t, std::uint32_t>>().swap(result.codes);
      result.codesInMemory = false;
    }
    if (result.codesInMemory) {
      for (std::uint64_t code : way.Refs)
        result.codes.emplace_back(code, static_cast<std::uint32_t>(result.references++));
    } else {
      for (std::uint64_t code : way.Refs) {
        const auto ordinal = static_cast<std::uint32_t>(result.references++);
        refs->Append({code, ordinal, ordinal});
      }
    }
    if (result.ways % kStepProgressEvery == 0) progress.Count("Merge Nodes ", result.ways, ways.Links());
    ++result.ways;
  }
  if (refs) refs->Close(usage);
  return result;
}

NumberedWays BuildNodesRef(const fs::path& work, const MergedWays& merged, const TaggedNodes& tagged, DiskUsage* usage,
                           const StepProgress& progress, const std::vector<std::uint32_t>* firstOrdinals,
                           const NumberedWaySink& sink, const NewNodeSink& newNodeSink) {
  NumberedWays result;
  const TaggedCodes taggedCodes = ReadTaggedCodes(work, tagged);
  std::vector<std::uint64_t> ids;
  platform::ReserveOnLargePages(ids, static_cast<std::size_t>(merged.references));
  ids.resize(static_cast<std::size_t>(merged.references), 0);
  std::uint64_t nextNew = tagged.largestId + 1;
  LinkedWays waysIn(work);
  std::optional<NodeRecordSource> nodes;
  if (firstOrdinals == nullptr) {
    nodes.emplace(work / kNodesFile, kReferenceChunk);
    if (nodes->Count() != merged.references) {
      throw EExtractError((work / kNodesFile).string() + " holds " + std::to_string(nodes->Count()) +
                          " references where " + std::to_string(merged.references) + " were written");
    }
  } else if (firstOrdinals->size() != merged.references) {
    throw EExtractError("the node sort holds " + std::to_string(firstOrdinals->size()) + " references where " +
                        std::to_string(merged.references) + " were written");
  }
  // The next reference's record: code, ordinal, first ordinal of its code.
  std::uint64_t ordinal = 0;
  const auto next = [&](TNodeStdNum& ref, std::uint64_t code) {
    if (nodes) return nodes->Next(ref);
    if (ordinal >= firstOrdinals->size()) return false;
    ref = {code, static_cast<std::uint32_t>(ordinal), (*firstOrdinals)[static_cast<std::size_t>(ordinal)]};
    ++ordinal;
    return true;
  };
  NumberedWayOutput waysOut(work, sink);
  NewNodeOutput newNodes(work, newNodeSink);
  TwayClip way;
  TNodeStdNum ref;
  for (std::uint64_t w = 0; w < merged.ways; ++w) {
    if (w % kStepProgressEvery == 0) progress.Count("Ways Nodes ", w, merged.ways);
    if (!waysIn.Next(way)) {
      throw EExtractError((work / kWaysFile).string() + " holds fewer ways with references than the " +
                          std::to_string(merged.ways) + " merged");
    }
    for (std::uint64_t& r : way.Refs) {
      if (!next(ref, r) || ref.Idx != r || ref.Num1 >= ids.size()) {
        throw EExtractError((work / kNodesFile).string() + ": the references do not follow the ways (way " +
                            std::to_string(way.OsmId) + ")");
      }
      std::uint64_t& first = ids[static_cast<std::size_t>(ref.Num1)];
      if (first != 0) {
        r = first;
        continue;
      }
      if (taggedCodes.Find(ref.Idx, r)) continue;
      first = nextNew++;
      ref.Num1 = first;
      newNodes.Append(ref);
      ++result.newNodes;
      r = first;
    }
    waysOut.Add(way);
    ++result.ways;
  }
  newNodes.Close(usage);
  waysOut.Close(usage);
  if (nodes) nodes->CloseAndDelete(usage);
  waysIn.CloseAndDelete(usage);
  return result;
}

namespace {

// The tables of a one-pass numbering: the tagged nodes' codes and the empty
// table of the new nodes' codes, sized for `references`.
struct OnePassTables {
  TaggedCodes taggedCodes;
  NewNodeCodes newCodes;
};

OnePassTables MakeOnePassTables(const fs::path& work, const TaggedNodes& tagged, std::uint64_t references) {
  return {ReadTaggedCodes(work, tagged), NewNodeCodes(references)};
}

NumberedWays NumberWithTables(const fs::path& work, const TaggedNodes& tagged, OnePassTables tables, MergedWays& merged,
                              DiskUsage* usage, const StepProgress& progress, const NumberedWaySink& sink,
                              std::uint64_t maxReferences, const NewNodeSink& newNodeSink) {
  NumberedWays result;
  const TaggedCodes& taggedCodes = tables.taggedCodes;
  NewNodeCodes& newCodes = tables.newCodes;
  const std::uint64_t firstNew = tagged.largestId + 1;
  LinkedWays waysIn(work);
  NumberedWayOutput waysOut(work, sink);
  NewNodeOutput newNodes(work, newNodeSink);
  std::uint64_t ordinals = 0;
  // The table's slots are far apart: those of a batch of ways are fetched
  // together before the first is needed.
  std::vector<TwayClip> batch(kPrefetchWays);
  for (;;) {
    std::size_t count = 0;
    while (count < batch.size() && waysIn.Next(batch[count])) {
      RequireRoomForReferences(batch[count], merged.references, maxReferences);
      merged.references += batch[count].Refs.size();
      for (const std::uint64_t code : batch[count].Refs) newCodes.Prefetch(code);
      ++count;
    }
    if (count == 0) break;
    for (std::size_t i = 0; i < count; ++i) {
      TwayClip& way = batch[i];
      if (result.ways % kStepProgressEvery == 0) progress.Count("Ways Nodes ", result.ways, waysIn.Links());
      for (std::uint64_t& r : way.Refs) {
        const std::uint64_t code = r;
        const auto ordinal = static_cast<std::uint32_t>(ordinals++);
        std::uint32_t place = 0;
        if (newCodes.Find(code, place)) {
          r = firstNew + place;
          continue;
        }
        if (taggedCodes.Find(code, r)) continue;
        r = firstNew + newCodes.Add(code);
        newNodes.Append({code, ordinal, r});
        ++result.newNodes;
      }
      waysOut.Add(way);
      ++result.ways;
    }
  }
  merged.ways = result.ways;
  newNodes.Close(usage);
  waysOut.Close(usage);
  waysIn.CloseAndDelete(usage);
  return result;
}

}  // namespace

NumberedWays NumberWaysInOnePass(const fs::path& work, const TaggedNodes& tagged, std::uint64_t references,
                                 MergedWays& merged, DiskUsage* usage, const StepProgress& progress,
                                 const NumberedWaySink& sink, std::uint64_t maxReferences,
                                 const NewNodeSink& newNodeSink) {
  return NumberWithTables(work, tagged, MakeOnePassTables(work, tagged, references), merged, usage, progress, sink,
                          maxReferences, newNodeSink);
}

NodeStagesResult NumberWayNodes(const fs::path& work, const TaggedNodes& tagged, const NodeStageOptions& options,
                                DiskUsage* usage, const StepProgress& progress, const NodeStageHooks& hooks) {
  NodeStagesResult result;
  std::size_t blockFiles = 0;
  std::size_t mergedFiles = 0;
  bool inMemory = false;                     // steps 13 to 16 done at once by step 13
  std::vector<std::uint32_t> firstOrdinals;  // its result
  // References the way steps counted, few enough for the table of one pass:
  // step 17 then numbers the ways alone, and steps 12 to 16 do nothing.
  const bool onePass = options.references > 0 && options.references <= options.blockRecords &&
                       options.references <= NewNodeCodes::kMaxCodes;
  // The one-pass tables are made (their memory first touched) on a thread
  // of their own while the way ids are sorted.
  std::future<OnePassTables> tables;
  struct Stage {
    int step;
    const char* title;
    const char* name;
    std::function<void()> run;
  };
  const Stage stages[] = {
      {11, "Build Nodes", "Debut NodeRef",
       [&] {
         if (onePass) {
           tables = std::async(std::launch::async, [&] { return MakeOnePassTables(work, tagged, options.references); });
         }
         result.links = DedupLinkWays(work, usage);
       }},
      {12, "Merge Nodes", "Merge Nodes",
       [&] {
         if (!onePass) result.merged = MergeNodes(work, usage, progress, options.maxReferences, options.blockRecords);
       }},
      {13, "Build Nodes 1", "Nodes 1",
       [&] {
         if (onePass) {
           inMemory = true;
         } else if (result.merged.codesInMemory) {
           SortCodesInMemory(std::move(result.merged.codes), firstOrdinals, progress);
           inMemory = true;
         } else {
           inMemory = SortNodesInMemory(work, options.blockRecords, firstOrdinals, usage, progress);
         }
         if (!inMemory) blockFiles = BuildNodesNOT_KVNew(work, options.blockRecords, usage, progress);
       }},
      {14, "Build Nodes 2", "Nodes 2",
       [&] {
         if (!inMemory) mergedFiles = MergeNodeBlocks(work, blockFiles, options.blockRecords, usage, progress);
       }},
      {15, "Build Nodes 3", "Nodes 3",
       [&] {
         if (!inMemory) TrierFicBlockNodesNum(work, mergedFiles, usage, progress);
       }},
      {16, "Build Nodes 4", "Nodes 4",
       [&] {
         if (!inMemory) MergeNodeFiles(work, mergedFiles, usage, progress);
       }},
      {17, "Build NodesRef", "Build NodesRef",
       [&] {
         if (onePass) {
           result.numbered = NumberWithTables(work, tagged, tables.get(), result.merged, usage, progress,
                                              options.numberedWays, options.maxReferences, options.newNodes);
           return;
         }
         result.numbered = BuildNodesRef(work, result.merged, tagged, usage, progress,
                                         inMemory ? &firstOrdinals : nullptr, options.numberedWays, options.newNodes);
         std::vector<std::uint32_t>().swap(firstOrdinals);
       }},
  };
  for (const Stage& s : stages) {
    if (hooks.begin) hooks.begin(s.title, s.step);
    s.run();
    if (hooks.done) hooks.done(s.name, s.step);
    if (progress.Cancelled()) {
      result.cancelled = true;
      break;
    }
  }
  return result;
}

}  // namespace tavra::tavjoin
