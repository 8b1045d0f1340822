#include <tbb/parallel_for.h>

#include <atomic>
#include <string>
#include <vector>

#include "PbfInfo.h"
#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::tools {

namespace {

// Blobs read in order and then decoded in parallel, this many at a time.
constexpr std::size_t kBatchBlobs = 64;

struct TCounts {
  std::atomic<std::int64_t> Nodes{0};
  std::atomic<std::int64_t> Ways{0};
  std::atomic<std::int64_t> Relations{0};
};

void CountBlob(const pbf::TFramedBlob& blob, const pbf::TPbfBlobReader& reader, TCounts& counts) {
  pbf::TByteArray block;
  pbf::DecodeBlobContent(blob.Blob.data(), blob.Blob.size(), block, reader.Where(blob.Offset));
  pbf::TPrimitiveBlockRecord primitive;
  try {
    // Counting needs no metadata.
    pbf::DecodePrimitiveBlock(pbf::ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size())), primitive,
                              pbf::TDecodeOptions{.SkipDenseInfo = true});
  } catch (const pbf::EpbError& e) {  // the codec's short text gains the blob's place
    throw pbf::EPbfFramingError(reader.Where(blob.Offset) + ": malformed data block (" + e.what() + ")");
  }
  std::int64_t nodes = 0, ways = 0, relations = 0;
  for (const pbf::TPrimitiveGroupRecord& group : primitive.Primitivegroup) {
    nodes += group.ComptNodes + static_cast<std::int64_t>(group.Dense.Id.size());
    ways += group.ComptWays;
    relations += group.ComptRelations;
  }
  counts.Nodes += nodes;
  counts.Ways += ways;
  counts.Relations += relations;
}

void CountBatch(std::vector<pbf::TFramedBlob>& batch, std::size_t size, const pbf::TPbfBlobReader& reader,
                TCounts& counts) {
  tbb::parallel_for(std::size_t{0}, size, [&](std::size_t i) { CountBlob(batch[i], reader, counts); });
}

}  // namespace

void ListStandardFile(const std::filesystem::path& file, std::ostream& out) {
  // The framing refuses a folder or a named pipe at once, and a file that
  // does not start with a header blob of known required features.
  pbf::TPbfBlobReader reader(file, pbf::TFramingRules{.StandardFile = true});
  TCounts counts;
  std::vector<pbf::TFramedBlob> batch(kBatchBlobs);
  std::size_t filled = 0;
  pbf::TBlobFrame frame;
  while (reader.NextFrame(frame)) {
    if (frame.Type != pbf::kBlobTypeData) continue;  // the header, and unknown blob types as the format allows
    pbf::TFramedBlob& blob = batch[filled];
    blob.Type = frame.Type;
    blob.Offset = frame.Offset;
    reader.ReadBlob(frame, blob.Blob);
    if (++filled == kBatchBlobs) {
      CountBatch(batch, filled, reader, counts);
      filled = 0;
    }
  }
  CountBatch(batch, filled, reader, counts);
  out << "nodes " << counts.Nodes << "\nways " << counts.Ways << "\nrelations " << counts.Relations << "\n";
}

}  // namespace tavra::tools
