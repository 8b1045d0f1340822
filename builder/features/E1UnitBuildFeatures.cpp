/*
 * Matches the tags of nodes, ways and relations against the feature rules and writes, for each
 * kind, a binary file with one feature record per input record and a text file of match counts. A
 * step copies the loaded rules, whose rows also hold the counters, reads an element's tag bytes,
 * splits them, matches them and stores the result in input order. The way step must finish before
 * the relation step, which looks up member ways by record number in the way feature file. Ways are
 * matched in parallel with counters per thread that are summed at the end. The count files can be
 * read back against a rule catalogue.
 */
#include "builder/features/E1UnitBuildFeatures.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "UnitCommune/pbPBFMessages.h"
#include "builder/BuilderError.h"
#include "builder/workfiles/BuilderRecords.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {

namespace {

constexpr const char* kNodesKVInput = "NODESKV.bin";
constexpr const char* kNodeTagsInput = "KeyValNode.bin";
constexpr const char* kWayTagsInput = "KeyValWay.bin";
constexpr const char* kRelationTagsInput = "KeyValRel.bin";
constexpr std::string_view kLineEnd = "\r\n";
// ReadCountFile stops at the first of these lines, so the totals written after the marker are
// never parsed as rule rows.
constexpr std::string_view kEndMarker = "***\r\n***\r\n***\r\n";
// An element's tags must fit in the reused tag buffer.
constexpr std::uint32_t kMaxElementTagBytes = 1u << 20;

// The tab follows the field instead of separating it, so a full rule row ends in a tab and splits
// into one extra, empty field at its end.
void AppendField(std::string& out, std::string_view field) {
  out += field;
  out += '\t';
}

void AppendField(std::string& out, std::uint64_t number) {
  AppendField(out, std::to_string(number));
}

std::string RelationTypeName(std::size_t i) {
  return std::string(pbf::EnumName(static_cast<pbf::TTypeRelation>(i)));
}

std::string RouteTypeName(std::size_t i) {
  return std::string(pbf::EnumName(static_cast<pbf::TTypeRelationRoute>(i)));
}

// The tag file of a kind is read through a window: its elements come in file
// order, their tag texts one after the other.
constexpr std::size_t kTagWindow = 1 << 20;

// The tags of one element: `length` bytes at `offset` of its kind's tag file,
// read into the reused `buffer`, split into `count` pairs.
TagList ReadElementTags(WindowedReader& tagFile, std::uint64_t offset, std::uint32_t length, std::uint16_t count,
                        const std::string& where, std::string& buffer) {
  // The offset is tested before the subtraction, which would otherwise wrap around for an offset
  // past the end. With a file of 100 bytes, offset 90 and length 20, the test is 20 > 10 and
  // throws; adding offset and length instead could overflow for a damaged record.
  if (length > kMaxElementTagBytes || offset > tagFile.Size() || length > tagFile.Size() - offset) {
    throw BuilderError(where + ": its " + std::to_string(length) + " tag bytes at " + std::to_string(offset) +
                       " lie outside " + tagFile.Path().string());
  }
  buffer.resize(length);
  tagFile.ReadAt(offset, buffer.data(), buffer.size());
  return SplitElementTags(buffer, count, where);
}

void WriteTextFile(const fs::path& path, std::string_view text) {
  WorkFileWriter writer(path, 1 << 16);
  writer.Append(text);
  writer.Close();
}

}  // namespace

// The bytes hold key, zero, value, zero for one pair after another. For "name", 0, "Rue", 0 and a
// count of 1, the first zero is at 4, so the value starts at 5, and its zero at 8 moves pos to 9.
// A missing terminator throws, also when pos has reached the end. Bytes left over after the last
// pair are ignored, and a count of 0 gives an empty list. The result owns copies, so the caller
// may reuse its buffer for the next element.
TagList SplitElementTags(std::string_view bytes, std::uint16_t count, const std::string& where) {
  TagList tags;
  tags.reserve(count);
  std::size_t pos = 0;
  const auto next = [&]() -> std::string_view {
    const std::size_t zero = bytes.find('\0', pos);
    if (zero == std::string_view::npos) {
      throw BuilderError("tags of " + where + ": " + std::to_string(count) + " pairs do not fit in " +
                         std::to_string(bytes.size()) + " bytes");
    }
    const std::string_view text = bytes.substr(pos, zero - pos);
    pos = zero + 1;
    return text;
  };
  for (std::uint16_t i = 0; i < count; ++i) {
    // Two separate statements fix the order: as arguments of one call, the two next() calls could
    // run in either order and swap key and value.
    const std::string_view key = next();
    const std::string_view value = next();
    tags.emplace_back(std::string(key), std::string(value));
  }
  return tags;
}

// Only the inclusion list is sorted by KV; the wildcard rules stay in the order in which they were
// loaded.
MatchContext LoadMatchContext(const fs::path& rulesFile) {
  MatchContext context;
  LoadFeatureRules(context.inclusion, context.wildcard, rulesFile);
  SortRulesByKV(context.inclusion);
  return context;
}

std::string CountFileRows(const MatchContext& context, bool withRelationTypes) {
  std::string out;
  const auto ruleLine = [&](const NewTNodeRule& row) {
    // A row without KV is a heading of the catalogue. It is written with five fields, the last two
    // empty, and ReadCountFile skips it because it has fewer than 12.
    if (row.KV.empty()) {
      out += std::to_string(row.Num) + '\t' + std::to_string(row.level) + '\t' + row.NoeudText + "\t\t";
      out += kLineEnd;
      return;
    }
    AppendField(out, std::to_string(row.Num));
    AppendField(out, std::to_string(row.level));
    AppendField(out, row.NoeudText);
    AppendField(out, row.KV);
    AppendField(out, row.CheckList);
    AppendField(out, row.N);
    AppendField(out, row.L);
    AppendField(out, row.A);
    AppendField(out, row.Area);
    AppendField(out, row.ComptN);
    AppendField(out, row.ComptL);
    AppendField(out, row.ComptA);
    // ReadCountFile relies on these positions. The twelve fields above have indexes 0 to 11, and
    // type i adds its name at 12 + 2i and its count at 13 + 2i, so the count of type 3 is field
    // 19. New columns must not shift them.
    if (withRelationTypes) {
      for (std::size_t i = 0; i < kRuleRelationTypes; ++i) {
        AppendField(out, RelationTypeName(i));
        AppendField(out, row.ComptTypeRelation[i]);
      }
    }
    out += kLineEnd;
  };
  for (const NewTNodeRule& row : context.inclusion) ruleLine(row);
  for (const NewTNodeRule& row : context.wildcard) ruleLine(row);
  out += kEndMarker;
  return out;
}

std::string WayCountFileTail(const SpecialKeyStatistics& statistics, std::uint64_t ways, std::uint64_t withoutFeature,
                             std::uint64_t inMultipolygon) {
  std::string out;
  for (std::size_t i = 0; i < statistics.counts.size(); ++i) {
    if (i > 0) out += '\t';
    out += std::to_string(statistics.counts[i]);
  }
  out += kLineEnd;
  out += std::to_string(ways) + '\t' + std::to_string(withoutFeature) + '\t' + std::to_string(inMultipolygon);
  out += kLineEnd;
  return out;
}

std::string RelationCountFileTail(const MatchContext& context, std::uint64_t relations,
                                  const std::array<std::uint64_t, kRuleRelationTypes>& withoutFeaturePerType) {
  std::string out;
  // Two lines of the same shape, both starting with the number of relations: first the relations
  // per type, then those per type that got no feature.
  for (const auto* perType : {&context.relationsPerType, &withoutFeaturePerType}) {
    out += std::to_string(relations) + '\t';
    for (std::size_t i = 0; i < kRuleRelationTypes; ++i) {
      if (i > 0) out += '\t';
      out += RelationTypeName(i) + ": " + std::to_string((*perType)[i]);
    }
    out += kLineEnd;
  }
  for (std::size_t j = 0; j < kRouteTypeCount; ++j) {
    if (j > 0) out += '\t';
    out += RouteTypeName(j) + ": " + std::to_string(context.relationsPerRoute[j]);
  }
  out += kLineEnd;
  for (std::size_t i = 0; i < context.statistics.counts.size(); ++i) {
    if (i > 0) out += '\t';
    out += std::to_string(context.statistics.counts[i]);
  }
  out += kLineEnd;
  return out;
}

NodeStepTotals BuildNodeFeatures(const fs::path& rulesFile, const fs::path& workFolder) {
  return BuildNodeFeatures(LoadMatchContext(rulesFile), workFolder);
}

// Works on a private copy of the rules because matching updates the counters in the context. The
// caller's rules stay unchanged, so another step can use them at the same time. One record is
// written per node, also when no rule matches, so a node keeps its record number from the input
// file.
NodeStepTotals BuildNodeFeatures(const MatchContext& rules, const fs::path& workFolder) {
  MatchContext context = rules;  // the counts of this kind start from zero
  NodeStepTotals totals;
  const fs::path input = workFolder / kNodesKVInput;
  const std::uint64_t count = RecordCount<TNodeKV>(input);
  WorkFileReader nodes(input, 30720);
  WindowedReader tagFile(workFolder / kNodeTagsInput, kTagWindow);
  WorkFileWriter output(workFolder / kNodeFeatureFile, 57344);
  std::string buffer;
  for (std::uint64_t i = 0; i < count; ++i) {
    const TNodeKV node = nodes.ReadRecord<TNodeKV>();
    const TagList tags = ReadElementTags(tagFile, node.IdxKeyVal, node.LengthKV, node.ComptKeyVal,
                                         "node " + std::to_string(node.id), buffer);
    const NodeMatch match = MatchNodeRules(context, tags);
    TNodeKV_RulesWord record;
    record.node = node;
    record.IdxFeature = match.IdxFeature;
    record.SpecialFeatures = match.SpecialFeatures;
    record.Population = match.Population;
    output.AppendRecord(record);
    ++totals.nodes;
  }
  output.Close();
  totals.withoutFeature = context.taggedNodesWithoutFeature;
  std::string text = CountFileRows(context, false);
  text += std::to_string(totals.nodes) + '\t' + std::to_string(totals.withoutFeature);
  text += kLineEnd;
  WriteTextFile(workFolder / kNodeCountFile, text);
  return totals;
}

WayStepTotals BuildWayFeatures(const fs::path& rulesFile, const fs::path& workFolder) {
  return BuildWayFeatures(LoadMatchContext(rulesFile), workFolder);
}

namespace {

// The ways are matched in chunks on every core; a batch of chunks is written
// in file order before the next is matched, so the output holds the same
// bytes as one pass over the ways, and a batch's records bound the memory.
constexpr std::uint64_t kWayChunk = 2048;
// A full batch is 32 * 2048 = 65536 ways. A larger batch gives the threads more work between two
// writes but keeps more output records in memory.
constexpr std::size_t kWayChunksPerBatch = 32;

// What one thread matches with: its own counters, tag window and buffers.
struct WayMatcher {
  // The copied context brings along any counts already in the rules; AddCounts subtracts them
  // again when the threads are summed.
  WayMatcher(const MatchContext& rules, const fs::path& tagFile) : context(rules), tags(tagFile, kTagWindow) {}
  MatchContext context;
  WindowedReader tags;
  std::string buffer;
  std::vector<std::uint8_t> input;
};

// The matched records of one chunk, its totals, or the error of its first
// failing way.
struct WayChunk {
  std::vector<std::uint8_t> output;
  WayStepTotals totals;
  std::exception_ptr failure;
};

TWay_Idx_Box_Rules_NbRelWord MatchWay(const TWay_Idx_Box_Multi& in, WayMatcher& matcher, WayStepTotals& totals) {
  const TagList tags = ReadElementTags(matcher.tags, in.way.IdxKeyVal, in.way.LengthKV, in.way.ComptKeyVal,
                                       "way " + std::to_string(in.way.id), matcher.buffer);
  WayMatch match = MatchWayRules(matcher.context, tags, in.Closed);
  // Must run before IdxLine is copied into the record, which would otherwise keep the unfiltered
  // list.
  DropOtherBoundaryBesideAdminLevel(match.IdxLine);
  TWay_Idx_Box_Rules_NbRelWord record;
  record.id = in.way.id;
  record.ComptNodeId = in.way.ComptNodeId;
  record.LengthKV = in.way.LengthKV;
  record.ComptKeyVal = in.way.ComptKeyVal;
  record.IdxNode = in.way.IdxNode;
  record.IdxKeyVal = in.way.IdxKeyVal;
  record.box = in.way.box;
  record.IdxArea = match.IdxArea;
  record.IdxLine = match.IdxLine;
  record.SpecialFeatures = match.SpecialFeatures;
  record.RelMultiPoly = in.RelMultiPoly;
  record.RelBoundary = in.RelBoundary;
  record.In_Rel = in.In_Rel;
  record.Closed = in.Closed;
  ++totals.ways;
  if (record.RelMultiPoly) ++totals.inMultipolygon;
  // Only the first slot of a list is tested, as kNoFeature there means an empty list. Members of a
  // multipolygon are left out, since the relation may supply the feature, and so are ways without
  // tags, which no rule could be expected to match.
  if (record.IdxArea[0] == kNoFeature && record.IdxLine[0] == kNoFeature && !record.RelMultiPoly &&
      record.ComptKeyVal != 0)
    ++totals.withoutFeature;
  return record;
}

// Adds the counts `matched` made beyond those of `rules` to `into`.
void AddCounts(const MatchContext& matched, const MatchContext& rules, MatchContext& into) {
  // Rows are paired by index, so the three contexts must come from the same rules and keep their
  // row order. Subtracting the starting counts stops them from being added once per thread: with a
  // start of 5 and two threads ending at 7 and 8, the sum is 5 + 2 + 3 = 10.
  const auto addRows = [](const RuleList& m, const RuleList& r, RuleList& to) {
    for (std::size_t i = 0; i < to.size(); ++i) {
      to[i].ComptN += m[i].ComptN - r[i].ComptN;
      to[i].ComptL += m[i].ComptL - r[i].ComptL;
      to[i].ComptA += m[i].ComptA - r[i].ComptA;
      for (std::size_t t = 0; t < to[i].ComptTypeRelation.size(); ++t)
        to[i].ComptTypeRelation[t] += m[i].ComptTypeRelation[t] - r[i].ComptTypeRelation[t];
    }
  };
  addRows(matched.inclusion, rules.inclusion, into.inclusion);
  addRows(matched.wildcard, rules.wildcard, into.wildcard);
  for (std::size_t i = 0; i < into.statistics.counts.size(); ++i)
    into.statistics.counts[i] += matched.statistics.counts[i] - rules.statistics.counts[i];
  for (std::size_t i = 0; i < into.relationsPerType.size(); ++i)
    into.relationsPerType[i] += matched.relationsPerType[i] - rules.relationsPerType[i];
  for (std::size_t i = 0; i < into.relationsPerRoute.size(); ++i)
    into.relationsPerRoute[i] += matched.relationsPerRoute[i] - rules.relationsPerRoute[i];
  into.taggedNodesWithoutFeature += matched.taggedNodesWithoutFeature - rules.taggedNodesWithoutFeature;
}

}  // namespace

// Each round matches a batch of chunks in parallel, waits for it, then appends the chunks in
// order. Way totals are kept per chunk and rule counters per thread, so the workers share no
// counter and need no lock. As one output record is stored per input record at the same index, a
// way's record number stays valid in the feature file, which the relation step depends on.
WayStepTotals BuildWayFeatures(const MatchContext& rules, const fs::path& workFolder) {
  MatchContext context = rules;  // the counts of this kind start from zero
  WayStepTotals totals;
  const fs::path input = WorkFile(workFolder, kWayFlagsFile);
  const std::uint64_t count = RecordCount<TWay_Idx_Box_Multi>(input);
  const WorkFileReader ways(input, 0);
  const fs::path tagFile = workFolder / kWayTagsInput;
  WorkFileWriter output(workFolder / kWayFeatureFile, 98304);
  constexpr std::size_t kInSize = RecordFormat<TWay_Idx_Box_Multi>::kSize;
  constexpr std::size_t kOutSize = RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::kSize;

  tbb::enumerable_thread_specific<WayMatcher> matchers([&] { return WayMatcher(rules, tagFile); });
  // Rounds up so that a partial last chunk is counted: 5000 ways give 7047 / 2048 = 3 chunks, the
  // last with 5000 - 4096 = 904 ways. No ways give no chunks, and the output stays empty.
  const std::uint64_t chunks = (count + kWayChunk - 1) / kWayChunk;
  std::vector<WayChunk> batch;
  for (std::uint64_t start = 0; start < chunks;) {
    const std::uint64_t end = std::min<std::uint64_t>(start + kWayChunksPerBatch, chunks);
    // Replaces the chunks of the previous batch, so that their totals and errors cannot carry
    // over.
    batch.assign(static_cast<std::size_t>(end - start), WayChunk{});
    tbb::parallel_for(start, end, [&](std::uint64_t c) {
      WayChunk& chunk = batch[static_cast<std::size_t>(c - start)];
      WayMatcher& matcher = matchers.local();
      try {
        const std::uint64_t first = c * kWayChunk;
        const auto n = static_cast<std::size_t>(std::min(kWayChunk, count - first));
        matcher.input.resize(n * kInSize);
        // The position follows from the chunk number alone, so the chunks can be read in whatever
        // order the threads take them.
        ways.ReadAt(first * kInSize, matcher.input.data(), matcher.input.size());
        chunk.output.resize(n * kOutSize);
        for (std::size_t i = 0; i < n; ++i) {
          const TWay_Idx_Box_Multi in = RecordFormat<TWay_Idx_Box_Multi>::Load(matcher.input.data() + i * kInSize);
          RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::Store(MatchWay(in, matcher, chunk.totals),
                                                            chunk.output.data() + i * kOutSize);
        }
      } catch (...) {
        // Kept instead of thrown, because an exception leaving the loop body would cancel the
        // other chunks, and which error came out would depend on thread timing.
        chunk.failure = std::current_exception();
      }
    });
    for (WayChunk& chunk : batch) {
      // Chunks are checked in file order, so the error reported is that of the earliest failing
      // way. Chunks before it are already appended by then, and the count file is not written.
      if (chunk.failure) std::rethrow_exception(chunk.failure);
      output.Append(chunk.output.data(), chunk.output.size());
      totals.ways += chunk.totals.ways;
      totals.inMultipolygon += chunk.totals.inMultipolygon;
      totals.withoutFeature += chunk.totals.withoutFeature;
    }
    start = end;
  }
  output.Close();
  // Runs after the last parallel loop, when no thread touches its counters any more. Only threads
  // that took a chunk have a matcher here.
  for (const WayMatcher& matcher : matchers) AddCounts(matcher.context, rules, context);
  std::string text = CountFileRows(context, false);
  text += WayCountFileTail(context.statistics, totals.ways, totals.withoutFeature, totals.inMultipolygon);
  WriteTextFile(workFolder / kWayCountFile, text);
  return totals;
}

namespace {

bool HasAdminLevelOrOtherBoundary(const TabRulesWord& lines) noexcept {
  return std::any_of(lines.begin(), lines.end(), [](std::uint16_t n) {
    return (n >= kLineFirstAdminLevel && n <= kLineLastAdminLevel) || n == kLineOtherBoundary;
  });
}

// The first area numbers of a multipolygon's member ways with their ring
// roles, in member order.
std::vector<MemberWayArea> MemberWayAreas(const TREL_Idx_Box_RulesWord& relation, const WorkFileReader& references,
                                          const WorkFileReader& wayFeatures) {
  constexpr std::uint64_t kRefSize = RecordFormat<TRefRoleRelation>::kSize;
  constexpr std::uint64_t kWaySize = RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::kSize;
  const std::uint64_t bytes = std::uint64_t{relation.ComptRef} * kRefSize;
  // IdxTabRef is a byte offset, not a record number. The count was widened to 64 bits before the
  // multiplication, and the offset is tested before it is subtracted, so neither step can wrap
  // around.
  if (relation.IdxTabRef > references.Size() || bytes > references.Size() - relation.IdxTabRef) {
    throw BuilderError("relation " + std::to_string(relation.id) + ": its " + std::to_string(relation.ComptRef) +
                       " member references at " + std::to_string(relation.IdxTabRef) + " lie outside " +
                       references.Path().string());
  }
  std::vector<std::uint8_t> refBytes(bytes);
  references.ReadAt(relation.IdxTabRef, refBytes.data(), refBytes.size());
  const std::uint64_t wayCount = wayFeatures.Size() / kWaySize;
  std::vector<MemberWayArea> members;
  std::uint8_t wayBytes[kWaySize];
  for (std::uint32_t k = 0; k < relation.ComptRef; ++k) {
    const TRefRoleRelation ref = RecordFormat<TRefRoleRelation>::Load(refBytes.data() + k * kRefSize);
    if (ref.type1 != kMemberWay) continue;
    // idx is the way's record number, turned into a byte position below. The check catches a
    // reference that does not belong to this way feature file before anything is read beyond its
    // end.
    if (ref.idx >= wayCount) {
      throw BuilderError("relation " + std::to_string(relation.id) + ": member way " + std::to_string(ref.Id) +
                         " names record " + std::to_string(ref.idx) + " of " + wayFeatures.Path().string() +
                         ", which holds " + std::to_string(wayCount));
    }
    wayFeatures.ReadAt(ref.idx * kWaySize, wayBytes, kWaySize);
    const TWay_Idx_Box_Rules_NbRelWord way = RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::Load(wayBytes);
    members.push_back({ref.InOutput, way.IdxArea[0]});
  }
  return members;
}

}  // namespace

RelationStepTotals BuildRelationFeatures(const fs::path& rulesFile, const fs::path& workFolder) {
  return BuildRelationFeatures(LoadMatchContext(rulesFile), workFolder);
}

// Needs the finished way feature file, because a multipolygon without an area of its own may take
// one from its member ways. Relations are handled one after the other, and one record is written
// for each in input order.
RelationStepTotals BuildRelationFeatures(const MatchContext& rules, const fs::path& workFolder) {
  MatchContext context = rules;  // the counts of this kind start from zero
  RelationStepTotals totals;
  const fs::path input = WorkFile(workFolder, kRelationBoxFile);
  const std::uint64_t count = RecordCount<TRel_Idx_Box>(input);
  WorkFileReader relations(input, 147456);
  const WorkFileReader references(WorkFile(workFolder, kMemberRefFile), 24000);
  const WorkFileReader wayFeatures(workFolder / kWayFeatureFile, 384);
  WindowedReader tagFile(workFolder / kRelationTagsInput, kTagWindow);
  WorkFileWriter output(workFolder / kRelationFeatureFile, 106496);
  std::string buffer;
  for (std::uint64_t i = 0; i < count; ++i) {
    const TRel_Idx_Box in = relations.ReadRecord<TRel_Idx_Box>();
    const TagList tags = ReadElementTags(tagFile, in.IdxKeyVal, in.LengthKV, in.ComptKeyVal,
                                         "relation " + std::to_string(in.id), buffer);
    RelationMatch match = MatchRelationRules(context, tags);
    DropOtherBoundaryBesideAdminLevel(match.IdxLine);
    TREL_Idx_Box_RulesWord record;
    SetRelationHead(record, in);
    record.IdxArea = match.IdxArea;
    record.IdxLine = match.IdxLine;
    record.TypeRelation = match.TypeRelation;
    record.TypeRelationRoute = match.TypeRelationRoute;
    record.SpecialFeatures = match.SpecialFeatures;
    // Member ways are consulted only for a tagged multipolygon that has members, no area of its
    // own and no boundary line. A relation matched as an administrative boundary thus does not
    // turn into, say, a forest because its member ways carry that area. The conditions also spare
    // the file reads for the other relations.
    if (!HasAdminLevelOrOtherBoundary(record.IdxLine) && record.IdxArea[0] == kNoFeature && record.ComptKeyVal >= 1 &&
        record.TypeMultiPoly && record.ComptRef != 0) {
      const std::uint16_t area = AreaFromMemberWays(MemberWayAreas(record, references, wayFeatures));
      if (area != kNoFeature) {
        record.IdxArea[0] = area;
        ++totals.areaFromMembers;
      }
    }
    // Tested after the member lookup, so an area taken from the ways counts as a feature. Unlike
    // in the way step, relations without tags are counted too. The range check keeps an unexpected
    // type from indexing past the array.
    if (record.IdxArea[0] == kNoFeature && record.IdxLine[0] == kNoFeature &&
        record.TypeRelation < totals.withoutFeaturePerType.size())
      ++totals.withoutFeaturePerType[record.TypeRelation];
    ++totals.relations;
    output.AppendRecord(record);
  }
  output.Close();
  std::string text = CountFileRows(context, true);
  text += RelationCountFileTail(context, totals.relations, totals.withoutFeaturePerType);
  WriteTextFile(workFolder / kRelationCountFile, text);
  return totals;
}

// The two steps can overlap because each copies the rules, writes its own files and fills its own
// part of the totals. The way step must be complete before this call, since the relation half
// reads its output. The call returns when both halves have ended.
NodeAndRelationTotals BuildNodeAndRelationFeatures(const MatchContext& rules, const fs::path& workFolder) {
  NodeAndRelationTotals totals;
  tbb::parallel_invoke([&] { totals.nodes = BuildNodeFeatures(rules, workFolder); },
                       [&] { totals.relations = BuildRelationFeatures(rules, workFolder); });
  return totals;
}

// Reads back the rows written by CountFileRows, keyed by rule number, up to the first end marker
// or the end of the text. A row is accepted only if its numbers parse and its number and KV match
// a rule of the catalogue; otherwise its number goes to rejected, when given. If a number occurs
// twice, the later accepted row wins.
std::map<std::int32_t, FeatureCounts> ReadCountFile(std::string_view text, const RuleList& catalogue,
                                                    std::vector<std::int32_t>* rejected) {
  std::map<std::int32_t, const NewTNodeRule*> rows;
  // The map points into the catalogue, which outlives it here. For a repeated number emplace keeps
  // the first row.
  for (const NewTNodeRule& row : catalogue) rows.emplace(row.Num, &row);
  std::map<std::int32_t, FeatureCounts> counts;
  // Accepts a field only if it is a decimal number in full: empty text, a sign, trailing
  // characters or a value beyond 32 bits fail. A failed conversion leaves the value untouched, so
  // a row with an unreadable number is rejected as 0.
  const auto number = [](std::string_view field, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return !field.empty() && error == std::errc{} && end == field.data() + field.size();
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Without a final line break, end is the text's size and start becomes one more, which ends
    // the loop after this last line.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "***") break;
    std::vector<std::string_view> fields;
    for (std::size_t p = 0;;) {
      // Empty fields are kept, as the positions matter: n tabs give n + 1 fields, and an empty
      // line gives one empty field.
      const std::size_t tab = line.find('\t', p);
      fields.push_back(line.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p));
      if (tab == std::string_view::npos) break;
      p = tab + 1;
    }
    if (fields.size() < 12 || fields[3].empty()) continue;  // heading line
    FeatureCounts c;
    std::uint32_t num = 0;
    // Fields 9 to 11 are the node, line and area counts. Node and way rows have 12 fields plus the
    // empty one after the last tab, so ComptBoundary is not read for them. In relation rows field
    // 19 is the count of relation type 3; with its closing tab it needs at least 12 + 4 * 2 + 1 =
    // 21 fields.
    const bool parsed = number(fields[0], num) && number(fields[9], c.ComptN) && number(fields[10], c.ComptL) &&
                        number(fields[11], c.ComptA) && (fields.size() < 21 || number(fields[19], c.ComptBoundary));
    c.Num = static_cast<std::int32_t>(num);
    c.KV = std::string(fields[3]);
    const auto row = rows.find(c.Num);
    // Comparing KV as well as the number keeps counts from a file made with differently numbered
    // rules from being credited to the wrong rule.
    if (!parsed || row == rows.end() || row->second->KV != c.KV) {
      if (rejected) rejected->push_back(c.Num);
      continue;
    }
    counts[c.Num] = std::move(c);
  }
  return counts;
}

}  // namespace tavra::builder
