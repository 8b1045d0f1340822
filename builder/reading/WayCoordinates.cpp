#include "builder/reading/WayCoordinates.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "builder/BuilderError.h"
#include "builder/reading/ReadingStage.h"

namespace tavra::builder {
namespace {

// Write buffers of the files that have no size of their own in JoinOptions.
constexpr std::size_t kWayPointsBufferBytes = 10'485'760;
constexpr std::size_t kWayTextBufferBytes = 1 << 16;

// Reads `count` vertices of "Ways_Nodes_LoLa.bin" into `out`.
void ReadPoints(WorkFileReader& points, std::uint32_t count, std::vector<std::uint8_t>& bytes,
                std::vector<TCarLoLa>& out) {
  constexpr std::size_t kSize = RecordFormat<TCarLoLa>::kSize;
  bytes.resize(std::size_t{count} * kSize);
  points.Read(bytes.data(), bytes.size());
  out.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = RecordFormat<TCarLoLa>::Load(bytes.data() + i * kSize);
}

// Checks that way `id` starts where the ways before it ended and that its
// vertices are inside the point file.
void CheckWayPoints(std::int64_t id, std::uint64_t idxNode, std::uint32_t count, std::uint64_t expected,
                    std::uint64_t pointCount, const fs::path& waysFile) {
  if (idxNode != expected)
    throw BuilderError("way " + std::to_string(id) + " of " + waysFile.string() + " starts at vertex " +
                       std::to_string(idxNode) + " but the ways before it end at vertex " + std::to_string(expected));
  if (count > pointCount - expected)
    throw BuilderError("way " + std::to_string(id) + " of " + waysFile.string() + " needs " + std::to_string(count) +
                       " vertices from vertex " + std::to_string(expected) + " but " + std::string(kWayPointsFile) +
                       " holds only " + std::to_string(pointCount));
}

// Number of the bucket file `name` ("12.bin" -> 12), or nothing.
std::optional<std::int64_t> BucketNumber(const std::string& name) {
  constexpr std::string_view kExtension = ".bin";
  if (name.size() <= kExtension.size() ||
      name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
    return std::nullopt;
  const char* first = name.data();
  const char* last = name.data() + name.size() - kExtension.size();
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(first, last, number);
  if (ec != std::errc() || end != last || number < 0) return std::nullopt;
  return number;
}

// Point bucket `bucket` in ordinal order. Every bucket but the last holds
// exactly `width` ordinals; each ordinal of its range appears once.
std::vector<TCarLoLa> LoadPointBucket(const JoinFolders& folders, std::int64_t width, std::int64_t bucket, bool last) {
  const fs::path path = folders.pointBuckets / BucketFileName(bucket);
  std::error_code ec;
  if (!fs::exists(path, ec))
    throw BuilderError("point bucket " + path.string() + " is missing: the reference ordinals " +
                       std::to_string(bucket * width) + " to " + std::to_string((bucket + 1) * width - 1) +
                       " have no vertices");
  const std::vector<TNode_WayTriKV> records = ReadRecordFile<TNode_WayTriKV>(path);
  const auto count = static_cast<std::int64_t>(records.size());
  if (count == 0 || count > width || (!last && count != width))
    throw BuilderError("point bucket " + path.string() + " holds " + std::to_string(count) + " vertices; a bucket of " +
                       std::to_string(width) + " ordinals must be full" + (last ? "" : " unless it is the last"));
  std::vector<TCarLoLa> points(records.size());
  std::vector<bool> seen(records.size(), false);
  const std::int64_t first = bucket * width;
  for (const TNode_WayTriKV& r : records) {
    const std::int64_t offset = r.OrdreWay - first;
    if (offset < 0 || offset >= count || seen[static_cast<std::size_t>(offset)])
      throw BuilderError("point bucket " + path.string() + " holds reference ordinal " + std::to_string(r.OrdreWay) +
                         (offset >= 0 && offset < count ? " twice" : ", outside its range"));
    seen[static_cast<std::size_t>(offset)] = true;
    points[static_cast<std::size_t>(offset)] = TCarLoLa{r.Lon, r.Lat};
  }
  return points;
}

// The buckets joined at once: at most this many, holding at most this many
// references in all (unless one bucket holds more).
constexpr std::size_t kJoinBatchBuckets = 64;
constexpr std::uint64_t kJoinBatchReferences = 1u << 21;

// One way-reference bucket joined with its node bucket: its points in the
// order of the references sorted by node id, and the references whose node
// is absent (index in that order, node id).
struct JoinedBucket {
  std::vector<TNode_WayTriKV> points;
  std::vector<std::pair<std::size_t, std::int64_t>> missing;
  std::exception_ptr failure;
};

JoinedBucket JoinBucket(const JoinFolders& folders, const JoinOptions& options, std::int64_t k,
                        std::int64_t references) {
  const fs::path path = folders.wayBuckets / BucketFileName(k);
  std::vector<TRefTri> refs = ReadRecordFile<TRefTri>(path);
  const std::int64_t firstId = k * options.nodeBucketWidth;
  const bool outside = k == options.nodeBucketCount;  // no node of the input has these ids
  for (const TRefTri& r : refs) {
    if (outside ? r.Node >= 0 && r.Node / options.nodeBucketWidth < options.nodeBucketCount
                : r.Node < firstId || r.Node - firstId >= options.nodeBucketWidth)
      throw BuilderError("way-reference bucket " + path.string() + " holds node " + std::to_string(r.Node) +
                         ", outside its ids");
    if (r.OrdreWay < 0 || r.OrdreWay >= references)
      throw BuilderError("way-reference bucket " + path.string() + " holds reference ordinal " +
                         std::to_string(r.OrdreWay) + " but the buckets hold only " + std::to_string(references) +
                         " references");
  }
  std::sort(refs.begin(), refs.end(), [](const TRefTri& a, const TRefTri& b) { return a.Node < b.Node; });
  std::vector<TNode> nodes;
  if (!outside) nodes = LoadNodeBucket(folders, options, k);

  JoinedBucket joined;
  joined.points.resize(refs.size());
  std::size_t p = 0;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const TRefTri& r = refs[i];
    while (p < nodes.size() && nodes[p].id < r.Node) ++p;  // never past an equal id
    TNode_WayTriKV& point = joined.points[i];
    point = TNode_WayTriKV{kMissingCoordinate, kMissingCoordinate, r.OrdreWay};
    if (p < nodes.size() && nodes[p].id == r.Node) {
      point.Lon = nodes[p].lon;
      point.Lat = nodes[p].lat;
    } else {
      joined.missing.emplace_back(i, r.Node);
    }
  }
  return joined;
}

}  // namespace

WayNodeJoin PbfWAYS_AvecLOLANew(const JoinFolders& folders, const JoinOptions& options) {
  CheckJoinOptions(options);
  WayNodeJoin result;
  WorkFileWriter problems(WorkFile(folders.work, kMissingWayNodesList), kWayTextBufferBytes);

  // The reference count sizes the point bucket table.
  std::vector<std::int64_t> buckets;
  std::vector<std::uint64_t> bucketReferences;
  // The bucket past the node table's holds the references to ids outside it.
  for (std::int64_t k = 0; k <= options.nodeBucketCount; ++k) {
    std::error_code ec;
    const fs::path path = folders.wayBuckets / BucketFileName(k);
    if (!fs::exists(path, ec)) continue;
    bucketReferences.push_back(RecordCount<TRefTri>(path));
    result.references += static_cast<std::int64_t>(bucketReferences.back());
    buckets.push_back(k);
  }
  std::vector<std::optional<WorkFileWriter>> pointBuckets(
      static_cast<std::size_t>(result.references / options.pointBucketWidth + 1));

  // The buckets of a batch are joined side by side, then written one after
  // the other in bucket order, so the files hold the same bytes as a join of
  // one bucket at a time.
  std::vector<JoinedBucket> joined;
  for (std::size_t start = 0; start < buckets.size();) {
    std::size_t end = start;
    std::uint64_t batchReferences = 0;
    while (end < buckets.size() && end - start < kJoinBatchBuckets &&
           (end == start || batchReferences + bucketReferences[end] <= kJoinBatchReferences))
      batchReferences += bucketReferences[end++];
    joined.assign(end - start, JoinedBucket{});
    tbb::parallel_for(start, end, [&](std::size_t b) {
      JoinedBucket& slot = joined[b - start];
      try {
        slot = JoinBucket(folders, options, buckets[b], result.references);
      } catch (...) {
        slot.failure = std::current_exception();
      }
    });
    for (std::size_t b = start; b < end; ++b) {
      JoinedBucket& slot = joined[b - start];
      if (slot.failure) std::rethrow_exception(slot.failure);
      const std::string bucketLine = std::to_string(buckets[b]);
      const std::string countLine = std::to_string(slot.points.size());
      for (const auto& [index, node] : slot.missing) {
        ++result.missingNodes;
        AppendLine(problems, bucketLine);
        AppendLine(problems, countLine);
        AppendLine(problems, std::to_string(index));
        AppendLine(problems, std::to_string(node));
        AppendLine(problems, " ");
      }
      for (const TNode_WayTriKV& point : slot.points) {
        auto& out = pointBuckets[static_cast<std::size_t>(point.OrdreWay / options.pointBucketWidth)];
        if (!out)
          out.emplace(folders.pointBuckets / BucketFileName(point.OrdreWay / options.pointBucketWidth),
                      options.pointBucketBufferBytes);
        out->AppendRecord(point);
      }
    }
    start = end;
  }
  for (auto& out : pointBuckets)
    if (out) out->Close();
  problems.Close();
  return result;
}

std::int64_t PbfConCatWAYSLOLANew(const JoinFolders& folders, const JoinOptions& options) {
  CheckJoinOptions(options);
  std::int64_t bucketCount = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folders.pointBuckets, ec), end; !ec && it != end; it.increment(ec))
    if (const auto number = BucketNumber(it->path().filename().string()))
      bucketCount = std::max(bucketCount, *number + 1);
  if (ec) throw BuilderError("cannot list the point buckets in " + folders.pointBuckets.string() + ": " + ec.message());

  // One bucket at a time on every thread: each thread reads slices of the
  // bucket file and puts each point at its ordinal's place in the bucket's
  // output bytes (a point record begins with the 8 bytes of its vertex), and
  // the bytes of a bucket are written while the next one is put in order. A
  // damaged bucket is loaded again one record at a time to say what is wrong.
  WorkFileWriter out(WorkFile(folders.work, kWayPointsFile), kWayPointsBufferBytes);
  constexpr std::size_t kPointSize = RecordFormat<TNode_WayTriKV>::kSize;
  constexpr std::size_t kVertexSize = RecordFormat<TCarLoLa>::kSize;
  static_assert(kVertexSize <= kPointSize && kVertexSize == sizeof(std::uint64_t));
  const std::int64_t width = options.pointBucketWidth;
  const std::int64_t sliceRecords = options.concatSliceRecords;
  tbb::enumerable_thread_specific<std::vector<std::uint8_t>> sliceBytes;
  // Left uninitialised: each byte is written before it is read, and the
  // threads touch their pages first, not one thread clearing them all.
  std::unique_ptr<std::uint64_t[]> vertices[2];
  std::size_t capacity[2] = {0, 0};
  std::unique_ptr<std::uint8_t[]> seen;
  std::size_t seenCapacity = 0;
  tbb::task_group writing;
  std::int64_t total = 0;
  try {
    for (std::int64_t bucket = 0; bucket < bucketCount; ++bucket) {
      const bool last = bucket == bucketCount - 1;
      const fs::path path = folders.pointBuckets / BucketFileName(bucket);
      std::error_code existsEc;
      if (!fs::exists(path, existsEc)) LoadPointBucket(folders, width, bucket, last);  // throws
      const auto count = static_cast<std::int64_t>(RecordCount<TNode_WayTriKV>(path));
      if (count == 0 || count > width || (!last && count != width))
        LoadPointBucket(folders, width, bucket, last);  // throws
      const auto records = static_cast<std::size_t>(count);
      const std::size_t side = static_cast<std::size_t>(bucket % 2);
      if (capacity[side] < records) {
        vertices[side].reset(new std::uint64_t[records]);
        capacity[side] = records;
      }
      if (seenCapacity < records) {
        seen.reset(new std::uint8_t[records]);
        seenCapacity = records;
      }
      std::uint64_t* const bytesOut = vertices[side].get();
      std::uint8_t* const marks = seen.get();
      const auto slices = static_cast<std::size_t>((count + sliceRecords - 1) / sliceRecords);
      tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t slice) {
        const std::size_t begin = slice * static_cast<std::size_t>(sliceRecords);
        std::memset(marks + begin, 0, std::min(static_cast<std::size_t>(sliceRecords), records - begin));
      });
      const WorkFileReader reader(path, 0);
      std::atomic<bool> damaged{false};
      const std::int64_t first = bucket * width;
      tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t slice) {
        const std::int64_t begin = static_cast<std::int64_t>(slice) * sliceRecords;
        const std::int64_t n = std::min(sliceRecords, count - begin);
        std::vector<std::uint8_t>& bytes = sliceBytes.local();
        bytes.resize(static_cast<std::size_t>(n) * kPointSize);
        reader.ReadAt(static_cast<std::uint64_t>(begin) * kPointSize, bytes.data(), bytes.size());
        for (std::int64_t i = 0; i < n; ++i) {
          const std::uint8_t* record = bytes.data() + static_cast<std::size_t>(i) * kPointSize;
          const std::int64_t offset = RecordFormat<TNode_WayTriKV>::Load(record).OrdreWay - first;
          if (offset < 0 || offset >= count) {
            damaged.store(true, std::memory_order_relaxed);
            continue;
          }
          // Relaxed stores are plain ones; they only keep a damaged bucket
          // (an ordinal twice) from being a data race.
          std::uint64_t vertex = 0;
          std::memcpy(&vertex, record, kVertexSize);
          std::atomic_ref<std::uint8_t>(marks[offset]).store(1, std::memory_order_relaxed);
          std::atomic_ref<std::uint64_t>(bytesOut[offset]).store(vertex, std::memory_order_relaxed);
        }
      });
      // Every record inside the range and every ordinal marked: each ordinal
      // came once.
      if (!damaged.load())
        damaged = tbb::parallel_reduce(
            tbb::blocked_range<std::size_t>(0, records, static_cast<std::size_t>(sliceRecords)), false,
            [&](const tbb::blocked_range<std::size_t>& range, bool found) {
              return found || std::find(marks + range.begin(), marks + range.end(), 0) != marks + range.end();
            },
            [](bool a, bool b) { return a || b; });
      if (damaged.load()) {
        LoadPointBucket(folders, width, bucket, last);  // throws
        throw BuilderError("point bucket " + path.string() + " does not hold each ordinal of its range once");
      }
      writing.wait();  // the bucket before, written from the other buffer
      writing.run([&out, bytesOut, size = records * kVertexSize] { out.Append(bytesOut, size); });
      total += count;
    }
    writing.wait();
  } catch (...) {
    try {
      writing.wait();
    } catch (...) {  // the first failure is the one reported
    }
    throw;
  }
  out.Close();
  return total;
}

std::int64_t BuildWayBoxes(const JoinFolders& folders, const JoinOptions& options) {
  const fs::path waysPath = WorkFile(folders.work, kWaysFile);
  const fs::path pointsPath = WorkFile(folders.work, kWayPointsFile);
  WorkFileWriter problems(WorkFile(folders.work, kWaysWithoutPointsList), kWayTextBufferBytes);
  WorkFileWriter boxes(WorkFile(folders.work, kWayBoxFile), options.fileBufferBytes);
  // The kept vertices replace the point file when it is closed. Until a way
  // loses a vertex they are the file's own, so the file is rewritten only from
  // the first such way on (its vertices before that copied as they are); an
  // input whose ways all have their nodes keeps its point file untouched.
  std::optional<WorkFileWriter> kept;
  std::int64_t dropped = 0;
  {
    const std::uint64_t wayCount = RecordCount<TWay_Idx>(waysPath);
    const std::uint64_t pointCount = RecordCount<TCarLoLa>(pointsPath);
    WorkFileReader ways(waysPath, options.fileBufferBytes);
    WorkFileReader points(pointsPath, options.fileBufferBytes);
    std::vector<std::uint8_t> bytes;
    std::vector<TCarLoLa> vertices;
    std::uint64_t expected = 0;  // first vertex of the next way in the old point file
    std::uint64_t next = 0;      // first vertex of the next way in the new one
    const auto keepFromHere = [&] {
      // Every way before this one kept all its vertices: the new file starts
      // with the old one's first `next` vertices.
      kept.emplace(pointsPath, options.fileBufferBytes);
      WorkFileReader head(pointsPath, options.fileBufferBytes);
      const std::uint64_t headBytes = next * RecordFormat<TCarLoLa>::kSize;
      std::vector<std::uint8_t> copy(std::max<std::size_t>(
          1, static_cast<std::size_t>(std::min<std::uint64_t>(options.fileBufferBytes, headBytes))));
      for (std::uint64_t left = headBytes; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, copy.size()));
        head.Read(copy.data(), n);
        kept->Append(copy.data(), n);
        left -= n;
      }
    };
    for (std::uint64_t j = 0; j < wayCount; ++j) {
      const TWay_Idx way = ways.ReadRecord<TWay_Idx>();
      CheckWayPoints(way.id, way.IdxNode, way.ComptNodeId, expected, pointCount, waysPath);
      expected += way.ComptNodeId;
      ReadPoints(points, way.ComptNodeId, bytes, vertices);
      std::erase_if(vertices, [](const TCarLoLa& v) { return v.Missing(); });
      const bool drop = way.ComptNodeId == 0 || (vertices.size() < 2 && vertices.size() < way.ComptNodeId);
      if (!kept && (drop ? 0 : vertices.size()) != way.ComptNodeId) keepFromHere();
      if (drop) {
        ++dropped;
        AppendLine(problems, std::to_string(way.id));
        continue;
      }
      TWay_Idx_Box box{
          way.id,   static_cast<std::uint32_t>(vertices.size()), way.LengthKV, way.ComptKeyVal, next, way.IdxKeyVal,
          kEmptyBox};
      bytes.resize(vertices.size() * RecordFormat<TCarLoLa>::kSize);
      for (std::size_t i = 0; i < vertices.size(); ++i) {
        ExtendBox(box.box, vertices[i].lon, vertices[i].lat);
        if (kept) RecordFormat<TCarLoLa>::Store(vertices[i], bytes.data() + i * RecordFormat<TCarLoLa>::kSize);
      }
      if (kept) kept->Append(bytes.data(), bytes.size());
      boxes.AppendRecord(box);
      next += vertices.size();
    }
    if (expected != pointCount)
      throw BuilderError(pointsPath.string() + " holds " + std::to_string(pointCount) + " vertices but the ways of " +
                         waysPath.string() + " have " + std::to_string(expected));
  }
  if (kept) kept->Close();
  boxes.Close();
  problems.Close();
  return dropped;
}

void MarkRelationWays(const JoinFolders& folders, const JoinOptions& options) {
  // Every way membership, from the relations' member references.
  std::vector<WayRel> list;
  {
    const fs::path relPath = WorkFile(folders.work, kRelationBoxFile);
    const fs::path refPath = WorkFile(folders.work, kMemberRefFile);
    const std::uint64_t relCount = RecordCount<TRel_Idx_Box>(relPath);
    RecordCount<TRefRoleRelation>(refPath);
    WorkFileReader rels(relPath, options.fileBufferBytes);
    WorkFileReader refs(refPath, options.fileBufferBytes);
    for (std::uint64_t i = 0; i < relCount; ++i) {
      const TRel_Idx_Box rel = rels.ReadRecord<TRel_Idx_Box>();
      if (rel.ComptRef == 0) continue;
      if (rel.IdxTabRef != refs.Offset())
        throw BuilderError("relation " + std::to_string(rel.id) + " of " + relPath.string() +
                           " has its references at byte " + std::to_string(rel.IdxTabRef) + " of " + refPath.string() +
                           ", expected at byte " + std::to_string(refs.Offset()));
      for (std::uint32_t m = 0; m < rel.ComptRef; ++m) {
        const TRefRoleRelation ref = refs.ReadRecord<TRefRoleRelation>();
        if (ref.type1 != kMemberWay) continue;
        list.push_back(WayRel{ref.idx, rel.TypeMultiPoly, rel.TypeBoundary, rel.TypeWaterWay, rel.TypeRoute, true, 0});
      }
    }
  }
  std::sort(list.begin(), list.end(), [](const WayRel& a, const WayRel& b) { return a.IdxWay < b.IdxWay; });

  const fs::path boxPath = WorkFile(folders.work, kWayBoxFile);
  const fs::path pointsPath = WorkFile(folders.work, kWayPointsFile);
  const std::uint64_t wayCount = RecordCount<TWay_Idx_Box>(boxPath);
  const std::uint64_t pointCount = RecordCount<TCarLoLa>(pointsPath);
  if (!list.empty() && list.back().IdxWay >= wayCount)
    throw BuilderError("a member reference names way record " + std::to_string(list.back().IdxWay) + " but " +
                       boxPath.string() + " holds " + std::to_string(wayCount) + " ways");
  WorkFileReader ways(boxPath, options.fileBufferBytes);
  WorkFileReader points(pointsPath, options.fileBufferBytes);
  WorkFileWriter out(WorkFile(folders.work, kWayFlagsFile), options.fileBufferBytes);
  std::vector<std::uint8_t> bytes;
  std::vector<TCarLoLa> vertices;
  std::size_t cursor = 0;
  std::uint64_t expected = 0;
  for (std::uint64_t j = 0; j < wayCount; ++j) {
    TWay_Idx_Box_Multi record;
    record.way = ways.ReadRecord<TWay_Idx_Box>();
    for (; cursor < list.size() && list[cursor].IdxWay == j; ++cursor) {
      record.RelMultiPoly = record.RelMultiPoly || list[cursor].RelMultiPoly;
      record.RelBoundary = record.RelBoundary || list[cursor].RelBoundary;
      record.In_Rel = true;
    }
    CheckWayPoints(record.way.id, record.way.IdxNode, record.way.ComptNodeId, expected, pointCount, boxPath);
    expected += record.way.ComptNodeId;
    ReadPoints(points, record.way.ComptNodeId, bytes, vertices);
    record.Closed = !vertices.empty() && vertices.front() == vertices.back();
    out.AppendRecord(record);
  }
  out.Close();
}

}  // namespace tavra::builder
