#include "Tavjoin/nodes/NodeStages.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "Tavjoin/ExtractError.h"
#include "support/TestFolders.h"

namespace tavra::tavjoin {
namespace {

constexpr std::size_t kBlock = 5;

struct Way {
  std::uint64_t id;
  TabUint64 refs;  // coordinate codes, then node ids
  friend bool operator==(const Way&, const Way&) = default;
};

struct Tagged {
  std::uint64_t id;
  std::int32_t lon;
  std::int32_t lat;
};

std::uint64_t Code(int n) {
  return PackLoLa(1000 + n, -2000 - n);
}

class NodeStagesTest : public ::testing::Test {
 protected:
  void SetUp() override { work_ = testing::FreshTestFolder("tavjoin-nodes"); }
  void TearDown() override { fs::remove_all(work_); }

  // "Ways.bin" and "LinkWays.bin" as the way assembly leaves them.
  void WriteWays(const std::vector<Way>& ways) {
    WorkFileWriter out(work_ / kWaysFile, kMiB);
    WorkFileWriter links(work_ / kLinkWaysFile, kMiB);
    for (const Way& w : ways) {
      TwayClip rec;
      rec.OsmId = w.id;
      rec.Refs = w.refs;
      WriteWayLink(links, {static_cast<std::int64_t>(out.Position()), w.id});
      WriteWayClip(out, rec);
    }
    out.Close();
    links.Close();
  }

  // The tile pass's tagged nodes, in tile order (an id may come twice).
  void WriteTagged(const std::vector<Tagged>& nodes) {
    WorkFileWriter out(work_ / kTabNodeKVFile, kMiB);
    WorkFileWriter ids(work_ / kTabNodeKVIdFile, kMiB);
    for (const Tagged& n : nodes) {
      TNewTmpNodeAll rec;
      rec.OsmId = n.id;
      rec.Lon = n.lon;
      rec.Lat = n.lat;
      rec.KV = {{1, 2}};
      WriteWayLink(ids, {static_cast<std::int64_t>(out.Position()), n.id});
      WriteTmpNodeAll(out, rec);
    }
    out.Close();
    ids.Close();
  }

  // With `block` records per sort block: the default sorts small lists
  // through several block files; kNodeSortBlock sorts them in memory, or,
  // with `counted` (the references counted as the way steps count them),
  // numbers them in one pass.
  // `handOn` takes the numbered ways from the numbering one by one instead
  // of "Ways1.bin", and the new nodes a chunk at a time instead of
  // "NodesStd1.bin" (the chunks' sizes into `chunks_`).
  NodeStagesResult Run(const std::vector<Way>& ways, const std::vector<Tagged>& tagged, std::size_t block = kBlock,
                       bool handOn = false, bool counted = false) {
    WriteWays(ways);
    if (!tagged.empty()) WriteTagged(tagged);
    tagged_ = BuildNodesKV(work_);
    handed_.clear();
    handedNodes_.clear();
    chunks_.clear();
    handedOn_ = handOn;
    NodeStageOptions options{block, kMaxWayReferences, {}};
    if (handOn) {
      options.numberedWays = [this](TwayClip& w) { handed_.push_back({w.OsmId, w.Refs}); };
      options.newNodes = [this](std::span<const TNodeStdNum> nodes) {
        chunks_.push_back(nodes.size());
        for (const TNodeStdNum& n : nodes) handedNodes_.emplace_back(n.Num1, n.Idx);
      };
    }
    if (counted) {
      for (const Way& w : ways) options.references += w.refs.size();
    }
    return NumberWayNodes(work_, tagged_, options);
  }

  // The numbered ways, from "Ways1.bin" or as handed on.
  std::vector<Way> NumberedWays() {
    if (handedOn_) return handed_;
    std::vector<Way> out;
    WorkFileReader in(work_ / kNumberedWaysFile, kMiB);
    while (!in.AtEnd()) {
      TwayClip w;
      ReadWayClip(in, w);
      out.push_back({w.OsmId, w.Refs});
    }
    return out;
  }

  // (new id, code) of "NodesStd1.bin", or as handed on.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> NewNodes() {
    if (handedOn_) return handedNodes_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    WorkFileReader in(work_ / kNewNodesFile, kMiB);
    while (!in.AtEnd()) {
      TNodeStdNum n;
      ReadNodeStdNum(in, n);
      out.emplace_back(n.Num1, n.Idx);
    }
    return out;
  }

  std::set<std::string> WorkFiles() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(work_)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path work_;
  TaggedNodes tagged_;
  bool handedOn_ = false;
  std::vector<Way> handed_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> handedNodes_;
  std::vector<std::size_t> chunks_;
};

// The numbering done in memory: ways by id (first written of an id kept, no
// empty ways), every coordinate one node, tagged nodes first, new ids in
// order of first reference.
struct Model {
  std::vector<Way> ways;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> newNodes;
};

Model NumberInMemory(const std::vector<Way>& input, const std::vector<Tagged>& tagged) {
  std::map<std::uint64_t, std::uint64_t> taggedAt;  // code -> id (smallest id at one spot)
  std::uint64_t largest = 0;
  for (const Tagged& t : tagged) {
    const std::uint64_t code = PackLoLa(t.lon, t.lat);
    if (!taggedAt.count(code) || taggedAt[code] > t.id) taggedAt[code] = t.id;
    largest = std::max(largest, t.id);
  }
  std::map<std::uint64_t, Way> byId;
  for (const Way& w : input) byId.emplace(w.id, w);
  Model m;
  std::map<std::uint64_t, std::uint64_t> given;
  std::uint64_t next = largest + 1;
  for (auto& [id, w] : byId) {
    if (w.refs.empty()) continue;
    Way out{id, {}};
    for (std::uint64_t code : w.refs) {
      if (given.count(code)) {
        out.refs.push_back(given[code]);
      } else if (taggedAt.count(code)) {
        out.refs.push_back(taggedAt[code]);
      } else {
        given[code] = next;
        m.newNodes.emplace_back(next, code);
        out.refs.push_back(next++);
      }
    }
    m.ways.push_back(out);
  }
  return m;
}

TEST_F(NodeStagesTest, EveryCoordinateGetsOneNode) {
  const std::uint64_t A = Code(1), B = Code(2), C = Code(3), D = Code(4);
  struct Case {
    const char* name;
    std::vector<Way> ways;
    std::vector<Tagged> tagged;
    std::vector<Way> numbered;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> newNodes;
    std::uint64_t doublons;
  };
  std::int32_t bLon = 0, bLat = 0;
  UnpackLoLa(B, bLon, bLat);
  const std::vector<Case> cases = {
      {"a point shared by three ways, ids from 1 without tagged nodes",
       {{3, {B, D}}, {1, {A, B}}, {2, {C, B}}},
       {},
       {{1, {1, 2}}, {2, {3, 2}}, {3, {2, 4}}},
       {{1, A}, {2, B}, {3, C}, {4, D}},
       0},
      {"a tagged node at a vertex keeps its id and makes no new node",
       {{1, {A, B, C}}},
       {{500, bLon, bLat}, {20, 5, 5}, {500, bLon, bLat}},
       {{1, {501, 500, 502}}},
       {{501, A}, {502, C}},
       0},
      {"a repeated way id is written once, a way without references not at all",
       {{7, {A, B}}, {7, {A, B}}, {8, {}}},
       {},
       {{7, {1, 2}}},
       {{1, A}, {2, B}},
       1},
      {"ten references, an exact multiple of the block",
       {{1, {A, B, C, D, Code(5)}}, {2, {Code(6), Code(7), A, Code(8), Code(9)}}},
       {},
       {{1, {1, 2, 3, 4, 5}}, {2, {6, 7, 1, 8, 9}}},
       {{1, A}, {2, B}, {3, C}, {4, D}, {5, Code(5)}, {6, Code(6)}, {7, Code(7)}, {8, Code(8)}, {9, Code(9)}},
       0},
  };
  for (const Case& c : cases) {
    for (const auto& [block, counted] : {std::pair{kBlock, false}, {kNodeSortBlock, false}, {kNodeSortBlock, true}}) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block) + (counted ? ", one pass" : ""));
      const NodeStagesResult r = Run(c.ways, c.tagged, block, false, counted);
      EXPECT_FALSE(r.cancelled);
      EXPECT_EQ(r.links.doublons, c.doublons);
      EXPECT_EQ(NumberedWays(), c.numbered);
      EXPECT_EQ(NewNodes(), c.newNodes);
      EXPECT_EQ(r.numbered.ways, c.numbered.size());
      EXPECT_EQ(r.numbered.newNodes, c.newNodes.size());
      // only the outputs stay
      std::set<std::string> expected = {kNumberedWaysFile, kNewNodesFile};
      if (!c.tagged.empty()) expected.insert(kNodesKVFile);
      EXPECT_EQ(WorkFiles(), expected);
      TearDown();
      SetUp();
    }
  }
}

TEST_F(NodeStagesTest, TaggedNodesComeOncePerIdInIdOrder) {
  WriteTagged({{30, 1, 1}, {10, 2, 2}, {30, 1, 1}, {20, 3, 3}});
  const TaggedNodes t = BuildNodesKV(work_);
  EXPECT_EQ(t.count, 3u);
  EXPECT_EQ(t.largestId, 30u);
  WorkFileReader in(work_ / kNodesKVFile, kMiB);
  std::vector<std::uint64_t> ids;
  while (!in.AtEnd()) {
    TNewTmpNodeAll n;
    ReadTmpNodeAll(in, n);
    ids.push_back(n.OsmId);
    EXPECT_EQ(n.KV, (std::vector<TKV>{{1, 2}}));
  }
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{10, 20, 30}));
  EXPECT_FALSE(fs::exists(work_ / kTabNodeKVFile));
  EXPECT_FALSE(fs::exists(work_ / kTabNodeKVIdFile));

  TearDown();
  SetUp();
  const TaggedNodes none = BuildNodesKV(work_);
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(none.largestId, 0u);
  EXPECT_FALSE(fs::exists(work_ / kNodesKVFile));
}

TEST_F(NodeStagesTest, RandomWaysAreNumberedAsInMemory) {
  std::mt19937 rng(14122026);
  for (int round = 0; round < 40; ++round) {
    // A third of the rounds through block files, a third sorted in one
    // block in memory, a third numbered in one pass; in every other pair of
    // rounds the ways are handed on.
    const std::size_t block = round % 3 == 0 ? kBlock : kNodeSortBlock;
    const bool counted = round % 3 == 2;
    const bool handOn = round % 4 >= 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(block) + (handOn ? ", handed on" : "") +
                 (counted ? ", one pass" : ""));
    const int pool = 5 + static_cast<int>(rng() % 60);
    std::vector<Way> ways(1 + rng() % 40);
    for (Way& w : ways) {
      w.id = 1 + rng() % 50;  // repeats happen
      w.refs.resize(rng() % 12);
      for (std::uint64_t& r : w.refs) r = Code(static_cast<int>(rng() % pool));
    }
    std::vector<Tagged> tagged;
    for (int i = static_cast<int>(rng() % 8); i > 0; --i) {
      const std::uint64_t code = Code(static_cast<int>(rng() % pool));
      Tagged t{100 + rng() % 1000, 0, 0};
      UnpackLoLa(code, t.lon, t.lat);
      tagged.push_back(t);
    }
    // one id per tagged node as the store has it
    std::map<std::uint64_t, Tagged> unique;
    for (const Tagged& t : tagged) unique.emplace(t.id, t);
    tagged.clear();
    for (const auto& [id, t] : unique) tagged.push_back(t);

    std::vector<Way> firstOfEachId;
    std::set<std::uint64_t> seen;
    for (const Way& w : ways) {
      if (seen.insert(w.id).second) firstOfEachId.push_back(w);
    }
    const Model m = NumberInMemory(firstOfEachId, tagged);
    if (m.ways.empty()) continue;
    Run(ways, tagged, block, handOn, counted);
    EXPECT_EQ(NumberedWays(), m.ways);
    EXPECT_EQ(NewNodes(), m.newNodes);
    std::set<std::string> expected;
    if (!handOn) expected = {kNumberedWaysFile, kNewNodesFile};
    if (!tagged.empty()) expected.insert(kNodesKVFile);
    EXPECT_EQ(WorkFiles(), expected);
    TearDown();
    SetUp();
  }
}

// The one-pass table starts from the way steps' count of references; a
// count below the truth (it is only a size hint) makes the table double while
// the codes go in, some already placed. Every code still keeps its first id,
// among them the code of 0, 0, whose slot must not read as empty.
TEST_F(NodeStagesTest, TheOnePassTableGrowsAndKeepsEveryCode) {
  constexpr int kCodes = 120000;  // past two thirds of the smallest table, twice
  std::vector<Way> ways;
  std::vector<Way> expected;
  std::uint64_t id = 1;
  for (int first = 0; first < kCodes; first += 100) {
    Way w{id, {}};
    for (int k = first; k < first + 100; ++k) w.refs.push_back(k == 0 ? PackLoLa(0, 0) : Code(k));
    // and every way once more, reversed: only ids already given
    Way back{id + 1, TabUint64(w.refs.rbegin(), w.refs.rend())};
    ways.push_back(w);
    ways.push_back(back);
    id += 2;
  }
  const Model m = NumberInMemory(ways, {});
  for (const std::uint64_t hint : {std::uint64_t{1}, std::uint64_t{2} * kCodes}) {
    SCOPED_TRACE("counted " + std::to_string(hint));
    WriteWays(ways);
    tagged_ = BuildNodesKV(work_);
    NodeStageOptions options{kNodeSortBlock, kMaxWayReferences, {}};
    options.references = hint;
    const NodeStagesResult r = NumberWayNodes(work_, tagged_, options);
    EXPECT_EQ(r.numbered.newNodes, static_cast<std::uint64_t>(kCodes));
    EXPECT_EQ(r.merged.references, std::uint64_t{2} * kCodes);
    EXPECT_EQ(NumberedWays(), m.ways);
    EXPECT_EQ(NewNodes(), m.newNodes);
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{kNumberedWaysFile, kNewNodesFile}));
    TearDown();
    SetUp();
  }
}

// The new nodes go on in chunks of kNewNodeChunk as they are given: a list
// that ends at a chunk's end hands on no empty chunk after it, one node more
// a chunk of one, and fewer than a chunk one chunk; in every way of
// numbering, the same nodes as the file.
TEST_F(NodeStagesTest, NewNodesGoOnInChunksToTheirEnd) {
  for (const std::size_t count : {kNewNodeChunk * 2, kNewNodeChunk * 2 + 1, std::size_t{3}}) {
    std::vector<Way> ways;
    for (std::size_t first = 0; first < count; first += 1000) {
      Way w{ways.size() + 1, {}};
      for (std::size_t k = first; k < std::min(count, first + 1000); ++k) w.refs.push_back(Code(static_cast<int>(k)));
      ways.push_back(w);
    }
    const Model m = NumberInMemory(ways, {});
    std::vector<std::size_t> chunks(count / kNewNodeChunk, kNewNodeChunk);
    if (count % kNewNodeChunk != 0) chunks.push_back(count % kNewNodeChunk);
    for (const auto& [block, counted] :
         {std::pair{std::size_t{4096}, false}, {kNodeSortBlock, false}, {kNodeSortBlock, true}}) {
      SCOPED_TRACE(std::to_string(count) + " nodes, block " + std::to_string(block) + (counted ? ", one pass" : ""));
      const NodeStagesResult r = Run(ways, {}, block, true, counted);
      EXPECT_EQ(r.numbered.newNodes, count);
      EXPECT_EQ(chunks_, chunks);
      EXPECT_EQ(NewNodes(), m.newNodes);
      EXPECT_EQ(NumberedWays(), m.ways);
      EXPECT_TRUE(WorkFiles().empty());
      TearDown();
      SetUp();
    }
  }
}

std::vector<TNodeStdNum> ReadAll(const fs::path& path) {
  std::vector<TNodeStdNum> out;
  WorkFileReader in(path, kMiB);
  while (!in.AtEnd()) {
    TNodeStdNum n;
    ReadNodeStdNum(in, n);
    out.push_back(n);
  }
  return out;
}

void WriteAll(const fs::path& path, const std::vector<TNodeStdNum>& records) {
  WorkFileWriter out(path, kMiB);
  for (const TNodeStdNum& r : records) WriteNodeStdNum(out, r);
  out.Close();
}

TEST_F(NodeStagesTest, AnExactMultipleOfTheBlockLeavesAnEmptyLastFile) {
  std::vector<TNodeStdNum> input;
  for (std::uint32_t i = 0; i < 10; ++i) input.push_back({Code(static_cast<int>((i * 7) % 10)), i, i});
  WriteAll(work_ / kNodesStdFile, input);
  ASSERT_EQ(BuildNodesNOT_KVNew(work_, kBlock), 3u);
  EXPECT_FALSE(fs::exists(work_ / kNodesStdFile));
  std::multiset<std::uint32_t> ordinals;
  std::vector<std::size_t> sizes;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::vector<TNodeStdNum> block = ReadAll(NodeBlockFile(work_, 'N', k));
    sizes.push_back(block.size());
    EXPECT_TRUE(std::is_sorted(block.begin(), block.end(),
                               [](const TNodeStdNum& a, const TNodeStdNum& b) { return a.Idx < b.Idx; }));
    for (const TNodeStdNum& r : block) ordinals.insert(r.Num);
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 5, 5}));
  EXPECT_EQ(ordinals.size(), 10u);
  EXPECT_EQ(std::set<std::uint32_t>(ordinals.begin(), ordinals.end()).size(), 10u);
}

TEST_F(NodeStagesTest, AMergedFileGrowsRatherThanSplitARunOfOneCode) {
  // N0: codes 1, 2 and a long run of code 7; N1: more of code 7, and 9.
  std::vector<TNodeStdNum> n0 = {{Code(1), 0, 0}, {Code(2), 1, 1}};
  std::vector<TNodeStdNum> n1;
  std::uint32_t ordinal = 2;
  for (int i = 0; i < 1500; ++i, ++ordinal) n0.push_back({Code(7), ordinal, ordinal});
  for (int i = 0; i < 1500; ++i, ++ordinal) n1.push_back({Code(7), ordinal, ordinal});
  n1.push_back({Code(9), ordinal, ordinal});
  auto byCode = [](const TNodeStdNum& a, const TNodeStdNum& b) { return a.Idx < b.Idx; };
  std::sort(n0.begin(), n0.end(), byCode);
  std::sort(n1.begin(), n1.end(), byCode);
  WriteAll(NodeBlockFile(work_, 'N', 0), n0);
  WriteAll(NodeBlockFile(work_, 'N', 1), n1);
  const std::size_t merged = MergeNodeBlocks(work_, 2, kBlock);
  std::map<std::uint64_t, std::set<std::size_t>> filesOfCode;
  std::map<std::uint64_t, std::set<std::uint64_t>> firstOfCode;
  std::size_t total = 0;
  for (std::size_t m = 0; m < merged; ++m) {
    for (const TNodeStdNum& r : ReadAll(NodeBlockFile(work_, 'M', m))) {
      filesOfCode[r.Idx].insert(m);
      firstOfCode[r.Idx].insert(r.Num1);
      ++total;
    }
  }
  EXPECT_EQ(total, n0.size() + n1.size());
  for (const auto& [code, files] : filesOfCode) EXPECT_EQ(files.size(), 1u) << code;
  EXPECT_EQ(firstOfCode[Code(7)], std::set<std::uint64_t>{2});
  EXPECT_FALSE(fs::exists(NodeBlockFile(work_, 'N', 0)));
  EXPECT_FALSE(fs::exists(NodeBlockFile(work_, 'N', 1)));
}

TEST_F(NodeStagesTest, AFailedBlockEndsTheWaitAndTheStep) {
  std::vector<TNodeStdNum> input;
  for (std::uint32_t i = 0; i < 12; ++i) input.push_back({Code(static_cast<int>(i)), i, i});
  WriteAll(work_ / kNodesStdFile, input);
  fs::create_directories(NodeBlockFile(work_, 'N', 1));  // block 1 cannot be written
  try {
    BuildNodesNOT_KVNew(work_, kBlock);
    FAIL() << "a block that cannot be written must end the step";
  } catch (const EExtractError& e) {
    EXPECT_NE(std::string(e.what()).find("N1.bin"), std::string::npos) << e.what();
  }
}

TEST_F(NodeStagesTest, TooManyReferencesAreRefused) {
  EXPECT_EQ(kMaxWayReferences, 2147483646u);  // fewer than 2^31 - 1
  WriteWays({{1, {Code(1), Code(2), Code(3)}}, {2, {Code(4), Code(5), Code(6)}}});
  try {
    MergeNodes(work_, nullptr, {}, 5);
    FAIL() << "six references over a limit of five must be refused";
  } catch (const EExtractError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 5 way node references"), std::string::npos) << e.what();
  }
}

TEST_F(NodeStagesTest, ACancelEndsTheChainAfterTheStepInProgress) {
  WriteWays({{1, {Code(1), Code(2)}}});
  StepProgress progress;
  progress.cancelled = [] { return true; };
  std::vector<int> begun;
  std::vector<std::string> done;
  NodeStageHooks hooks;
  hooks.begin = [&](const std::string&, int step) { begun.push_back(step); };
  hooks.done = [&](const std::string& name, int) { done.push_back(name); };
  const NodeStagesResult r = NumberWayNodes(work_, {}, {kBlock, kMaxWayReferences, {}}, nullptr, progress, hooks);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(begun, std::vector<int>{11});
  EXPECT_EQ(done, std::vector<std::string>{"Debut NodeRef"});
  EXPECT_FALSE(fs::exists(work_ / kNumberedWaysFile));
}

}  // namespace
}  // namespace tavra::tavjoin
