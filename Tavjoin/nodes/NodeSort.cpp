/*
 * Finds, for each node record, the smallest first ordinal among the records sharing its code, and
 * delivers the result in ordinal order. The file route runs as four calls in sequence: the file
 * count returned by BuildNodesNOT_KVNew goes into MergeNodeBlocks, and the count that one returns
 * goes into TrierFicBlockNodesNum and then MergeNodeFiles. The steps share no objects apart from
 * the optional `usage`; they hand data on through numbered files in `work`, and each deletes its
 * input. SortNodesInMemory and SortCodesInMemory replace all four steps with one sort of pairs,
 * filling a vector instead of a file.
 */
#include "Tavjoin/nodes/NodeSort.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <future>
#include <mutex>
#include <queue>
#include <utility>

#include "Tavjoin/ExtractError.h"
#include "platform/ProcessMemory.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kChunkRecords = 65536;       // records moved per read or write call
// Held once per input file during a merge, so merging 40 files buffers up to 655,360 records.
constexpr std::size_t kMergeChunkRecords = 16384;  // read-ahead of each merged file
constexpr std::size_t kNodesChunkRecords = 10000;  // "Nodes.bin" is written in chunks of this
constexpr std::uint64_t kMergeProgressEvery = 1000000;
constexpr std::size_t kWaitBarLength = 80;
constexpr auto kWaitTick = std::chrono::milliseconds(200);

// Records of equal code end up in no fixed order, as parallel_sort is not stable. That does no
// harm, because UnifyFirstOrdinals searches the whole run for its minimum.
bool ByCode(const TNodeStdNum& a, const TNodeStdNum& b) {
  return a.Idx < b.Idx;
}
bool ByOrdinal(const TNodeStdNum& a, const TNodeStdNum& b) {
  return a.Num < b.Num;
}

// Runs a parallel body on its own thread while this thread shows a growing
// bar of "I" every 200 ms. The wait ends when the body has finished in any
// state; a failure is rethrown here.
void RunAndWait(const std::function<void()>& body, const StepProgress& progress) {
  // The async policy is required: a deferred task would never report ready, and the loop below
  // would spin forever.
  std::future<void> done = std::async(std::launch::async, body);
  std::string bar;
  while (done.wait_for(kWaitTick) != std::future_status::ready) {
    bar += 'I';
    if (bar.size() >= kWaitBarLength) bar.clear();
    progress.Text(bar);
  }
  done.get();
}

// Splits the range into calls of at most kChunkRecords: 150,000 records go out as 65,536, 65,536
// and 18,928. A count of 0 writes nothing.
void WriteRecords(WorkFileWriter& out, const std::vector<TNodeStdNum>& records, std::size_t first, std::size_t count) {
  for (std::size_t i = first; i < first + count; i += kChunkRecords) {
    WriteNodeStdNums(out, records.data() + i, std::min(kChunkRecords, first + count - i));
  }
}

std::vector<TNodeStdNum> ReadWholeFile(WorkFileReader& in) {
  // The position reported is the end of the last whole record, which is where the broken one
  // starts.
  if (in.Size() % kNodeStdNumSize != 0) {
    throw EExtractError(in.Where(in.Size() - in.Size() % kNodeStdNumSize) + "the file ends inside a node record");
  }
  std::vector<TNodeStdNum> records(in.Size() / kNodeStdNumSize);
  for (std::size_t i = 0; i < records.size(); i += kChunkRecords) {
    ReadNodeStdNums(in, records.data() + i, std::min(kChunkRecords, records.size() - i));
  }
  return records;
}

// Every run of one code in records [0, count) gets the smallest first ordinal of the run.
void UnifyFirstOrdinals(std::vector<TNodeStdNum>& records, std::size_t count) {
  // Works only if equal codes are adjacent, as the merge by code leaves them. A run whose Num1
  // values are 7, 3 and 9 becomes 3, 3 and 3. Records from `count` on stay untouched.
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i;
    std::uint64_t least = records[i].Num1;
    while (j < count && records[j].Idx == records[i].Idx) least = std::min(least, records[j++].Num1);
    for (std::size_t k = i; k < j; ++k) records[k].Num1 = least;
    i = j;
  }
}

// K-way merge of `files` (opened in order) by `key`, ties to the lower file
// number; `emit` receives every record in merged order.
template <class Key, class Emit>
void MergeFiles(const std::vector<fs::path>& files, Key key, Emit emit) {
  // Each file must already be sorted by `key`. The heap holds at most one entry per file, while
  // the record itself waits in `heads` under the file's number.
  std::vector<std::unique_ptr<NodeRecordSource>> sources;
  std::vector<TNodeStdNum> heads(files.size());
  using Entry = std::pair<std::uint64_t, std::size_t>;  // key, file number
  // std::greater puts the smallest pair on top; equal keys are then decided by the file number,
  // the second member.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  for (std::size_t f = 0; f < files.size(); ++f) {
    sources.push_back(std::make_unique<NodeRecordSource>(files[f], kMergeChunkRecords));
    if (sources[f]->Next(heads[f])) heap.emplace(key(heads[f]), f);
  }
  while (!heap.empty()) {
    const std::size_t f = heap.top().second;
    heap.pop();
    emit(heads[f]);
    // Refilled only after the emit, since Next overwrites the head. A file that has run out gets
    // no new entry, so the heap empties once all files are read.
    if (sources[f]->Next(heads[f])) heap.emplace(key(heads[f]), f);
  }
}

// Serves only as the total of the progress display, so a file whose size can't be read is left out
// rather than ending the step.
std::uint64_t TotalRecords(const std::vector<fs::path>& files) {
  std::uint64_t total = 0;
  for (const fs::path& f : files) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(f, ec);
    if (!ec) total += size / kNodeStdNumSize;
  }
  return total;
}

void DeleteFiles(const std::vector<fs::path>& files, DiskUsage* usage) {
  for (const fs::path& f : files) {
    std::error_code ec;
    // The size has to be taken before the removal, when the file can still be measured.
    const std::uintmax_t size = fs::file_size(f, ec);
    if (!ec && usage != nullptr) usage->Remove(size);
    fs::remove(f, ec);
  }
}

std::vector<fs::path> NumberedFiles(const fs::path& work, char letter, std::size_t count) {
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < count; ++i) files.push_back(NodeBlockFile(work, letter, i));
  return files;
}

}  // namespace

fs::path NodeBlockFile(const fs::path& work, char letter, std::size_t number) {
  // GCC 12 at -O3 reports -Wrestrict inside std::string's operator+: a known
  // false positive of that compiler, the two strings never overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return work / (std::string(1, letter) + std::to_string(number) + ".bin");
#pragma GCC diagnostic pop
}

NodeRecordSource::NodeRecordSource(fs::path path, std::size_t chunkRecords) : in_(std::move(path), 0) {
  if (in_.Size() % kNodeStdNumSize != 0) {
    throw EExtractError(in_.Where(in_.Size() - in_.Size() % kNodeStdNumSize) + "the file ends inside a node record");
  }
  count_ = in_.Size() / kNodeStdNumSize;
  // The capacity reserved here is the batch size Next reads. It is at least 1, because a capacity
  // of 0 would make Next report the end at once.
  chunk_.reserve(std::max<std::size_t>(1, chunkRecords));
}

bool NodeRecordSource::Next(TNodeStdNum& record) {
  // True before the first read (both are 0) and whenever the chunk is used up. At the end of the
  // file nothing changes, so further calls return false again and leave `record` as it was.
  if (next_ == chunk_.size()) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.capacity(), in_.Left() / kNodeStdNumSize));
    if (n == 0) return false;
    chunk_.resize(n);
    ReadNodeStdNums(in_, chunk_.data(), n);
    next_ = 0;
  }
  record = chunk_[next_++];
  return true;
}

NodeRecordSink::NodeRecordSink(fs::path path, std::size_t chunkRecords)
    : out_(std::move(path), 0), chunkRecords_(chunkRecords == 0 ? 1 : chunkRecords) {
  // A chunk size of 0 was raised to 1 above; Append compares after adding, so it would never match
  // 0 and the chunk would grow until Close.
  chunk_.reserve(chunkRecords_);
}

void NodeRecordSink::Append(const TNodeStdNum& record) {
  chunk_.push_back(record);
  if (chunk_.size() == chunkRecords_) {
    WriteNodeStdNums(out_, chunk_.data(), chunk_.size());
    chunk_.clear();
  }
}

void NodeRecordSink::Close(DiskUsage* usage) {
  // Writes the records left over from the last full chunk; without this call they would be missing
  // from the file.
  WriteNodeStdNums(out_, chunk_.data(), chunk_.size());
  chunk_.clear();
  out_.Close(usage);
}

std::size_t BuildNodesNOT_KVNew(const fs::path& work, std::size_t blockRecords, DiskUsage* usage,
                                const StepProgress& progress) {
  if (blockRecords == 0) throw EExtractError("the node sort needs a block size above 0");
  WorkFileReader in(work / kNodesStdFile, 0);
  if (in.Size() % kNodeStdNumSize != 0) {
    throw EExtractError(in.Where(in.Size() - in.Size() % kNodeStdNumSize) + "the file ends inside a node record");
  }
  const std::uint64_t count = in.Size() / kNodeStdNumSize;
  // 12,000,000 records in blocks of 5,000,000 give 3 files. An empty input still gives one file,
  // without records.
  const std::size_t blocks = static_cast<std::size_t>(count / blockRecords) + 1;
  std::mutex lock;
  RunAndWait(
      [&] {
        tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t k) {
          std::vector<TNodeStdNum> block;
          {
            // Each iteration takes the next records of the shared file, so
            // which block lands in which file depends on the lock order.
            const std::lock_guard<std::mutex> guard(lock);
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(blockRecords, in.Left() / kNodeStdNumSize));
            block.resize(n);
            for (std::size_t i = 0; i < n; i += kChunkRecords) {
              ReadNodeStdNums(in, block.data() + i, std::min(kChunkRecords, n - i));
            }
          }
          // Sorting happens outside the lock, so that other iterations can read or sort meanwhile.
          tbb::parallel_sort(block.begin(), block.end(), ByCode);
          WorkFileWriter out(NodeBlockFile(work, 'N', k), 0);
          WriteRecords(out, block, 0, block.size());
          const std::lock_guard<std::mutex> guard(lock);
          out.Close(usage);
        });
      },
      progress);
  // Reached only when every block has been written, since RunAndWait rethrows a failure before
  // this line.
  in.CloseAndDelete(usage);
  return blocks;
}

std::size_t MergeNodeBlocks(const fs::path& work, std::size_t blockFiles, std::size_t blockRecords, DiskUsage* usage,
                            const StepProgress& progress) {
  if (blockRecords == 0) throw EExtractError("the node sort needs a block size above 0");
  const std::vector<fs::path> inputs = NumberedFiles(work, 'N', blockFiles);
  std::vector<TNodeStdNum> buffer;
  // One more than a block: the first record of the next code is already in the buffer when a block
  // is flushed.
  buffer.reserve(blockRecords + 1);
  std::size_t merged = 0;
  std::uint64_t done = 0;
  const std::uint64_t total = TotalRecords(inputs);
  const auto flush = [&](std::size_t count) {
    UnifyFirstOrdinals(buffer, count);
    WorkFileWriter out(NodeBlockFile(work, 'M', merged++), 0);
    WriteRecords(out, buffer, 0, count);
    out.Close(usage);
  };
  MergeFiles(
      inputs, [](const TNodeStdNum& r) { return r.Idx; },
      [&](const TNodeStdNum& r) {
        buffer.push_back(r);  // grows past the block while one code goes on
        // With a block of 3 and codes 1, 2, 2, 2, 5, the fourth record exceeds the block but
        // continues code 2, so it stays. The 5 then flushes the first four and is kept as the
        // start of the next file. The size is at least 2 here, so the index is valid.
        if (buffer.size() > blockRecords && r.Idx != buffer[buffer.size() - 2].Idx) {
          flush(buffer.size() - 1);
          buffer.erase(buffer.begin(), buffer.end() - 1);
        }
        if (++done % kMergeProgressEvery == 0) progress.Count("Nodes 2 ", done, total);
      });
  // Writes the remainder, which no change of code has flushed. It also runs for empty input, so
  // there is always at least one M file.
  flush(buffer.size());
  DeleteFiles(inputs, usage);
  return merged;
}

// Must follow MergeNodeBlocks: sorting by ordinal scatters the runs of equal codes that setting
// the first ordinal depends on. Each file is held whole in memory, and several may be at once.
void TrierFicBlockNodesNum(const fs::path& work, std::size_t mergedFiles, DiskUsage* usage,
                           const StepProgress& progress) {
  RunAndWait(
      [&] {
        tbb::parallel_for(std::size_t{0}, mergedFiles, [&](std::size_t m) {
          const fs::path path = NodeBlockFile(work, 'M', m);
          std::vector<TNodeStdNum> records;
          {
            WorkFileReader in(path, 0);
            records = ReadWholeFile(in);
            // The sorted records go back under the same name, so the old file is closed and
            // deleted before the writer opens the path.
            in.CloseAndDelete(usage);
          }
          tbb::parallel_sort(records.begin(), records.end(), ByOrdinal);
          WorkFileWriter out(path, 0);
          WriteRecords(out, records, 0, records.size());
          out.Close(usage);
        });
      },
      progress);
}

void MergeNodeFiles(const fs::path& work, std::size_t mergedFiles, DiskUsage* usage, const StepProgress& progress) {
  const std::vector<fs::path> inputs = NumberedFiles(work, 'M', mergedFiles);
  NodeRecordSink out(work / kNodesFile, kNodesChunkRecords);
  std::uint64_t done = 0;
  const std::uint64_t total = TotalRecords(inputs);
  MergeFiles(
      inputs, [](const TNodeStdNum& r) { return std::uint64_t{r.Num}; },
      [&](const TNodeStdNum& r) {
        out.Append(r);
        if (++done % kMergeProgressEvery == 0) progress.Count("Nodes 4 ", done, total);
      });
  // The last partial chunk reaches the disk here, so this comes before the inputs are deleted.
  out.Close(usage);
  DeleteFiles(inputs, usage);
}

namespace {

// Sorts the (code, ordinal) pairs and gives every ordinal the smallest
// ordinal of its code; the pairs are freed.
void FirstOrdinals(std::vector<std::pair<std::uint64_t, std::uint32_t>>& byCode, std::vector<std::uint32_t>& first,
                   const StepProgress& progress) {
  // Each ordinal serves as an index into `first`, so the ordinals must run from 0 to size - 1.
  // Pairs (50,0), (20,1), (50,2) sort to (20,1), (50,0), (50,2) and give `first` = 0, 1, 0.
  first.clear();
  platform::ReserveOnLargePages(first, byCode.size());
  first.resize(byCode.size(), 0);
  RunAndWait(
      [&] {
        tbb::parallel_sort(byCode.begin(), byCode.end());
        // The smallest ordinal of a code leads its run.
        for (std::size_t i = 0; i < byCode.size();) {
          std::size_t j = i;
          while (j < byCode.size() && byCode[j].first == byCode[i].first) first[byCode[j++].second] = byCode[i].second;
          i = j;
        }
      },
      progress);
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<std::pair<std::uint64_t, std::uint32_t>>().swap(byCode);
}

}  // namespace

bool SortNodesInMemory(const fs::path& work, std::size_t blockRecords, std::vector<std::uint32_t>& first,
                       DiskUsage* usage, const StepProgress& progress) {
  // (code, ordinal) of every reference, in ordinal order as written.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> byCode;
  TNodeStdNum record;
  NodeRecordSource in(work / kNodesStdFile, kChunkRecords);
  const std::uint64_t count = in.Count();
  // Decided before any record is read or the file deleted, so the caller can still take the file
  // route. The second limit is there because the pairs hold 32-bit ordinals.
  if (count > blockRecords || count > std::numeric_limits<std::uint32_t>::max()) return false;
  byCode.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < byCode.size(); ++i) {
    // Each record's ordinal must equal its position, because FirstOrdinals later writes to `first`
    // at that index; a gap, duplicate or swap ends the run with an error.
    if (!in.Next(record) || record.Num != i) {
      throw EExtractError((work / kNodesStdFile).string() + ": reference " + std::to_string(i) +
                          " is not the one written there");
    }
    byCode[i] = {record.Idx, record.Num};
  }
  // From here on the pairs in memory replace the file, so the file route can no longer be taken.
  in.CloseAndDelete(usage);
  FirstOrdinals(byCode, first, progress);
  return true;
}

void SortCodesInMemory(std::vector<std::pair<std::uint64_t, std::uint32_t>>&& codes, std::vector<std::uint32_t>& first,
                       const StepProgress& progress) {
  // Moving into a local takes over the caller's buffer without copying it; FirstOrdinals then
  // frees it.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> byCode(std::move(codes));
  FirstOrdinals(byCode, first, progress);
}

}  // namespace tavra::tavjoin
