#include <tbb/parallel_for.h>

#include <atomic>
#include <stdexcept>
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
    pbf::DecodePrimitiveBlock(pbf::ViewOfBuffer(block.data(), static_cast<std::int64_t>(block.size())), primitive);
  } catch (const pbf::EpbError& e) {
    throw std::runtime_error(reader.Where(blob.Offset) + ": malformed data block (" + e.what() + ")");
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
  // Counting needs no metadata.
  pbf::SkipDenseInfo = true;
  pbf::TPbfBlobReader reader(file);
  TCounts counts;
  std::vector<pbf::TFramedBlob> batch(kBatchBlobs);
  std::size_t filled = 0;
  bool first = true;
  while (reader.ReadNext(batch[filled])) {
    const pbf::TFramedBlob& blob = batch[filled];
    if (first) {
      if (blob.Type != pbf::kBlobTypeHeader) {
        throw std::runtime_error(reader.Where(blob.Offset) + ": the first blob is \"" + blob.Type +
                                 "\", not \"OSMHeader\"");
      }
      first = false;
      continue;
    }
    if (blob.Type != pbf::kBlobTypeData) continue;  // unknown blob types are skipped, as the format allows
    if (++filled == kBatchBlobs) {
      CountBatch(batch, filled, reader, counts);
      filled = 0;
    }
  }
  CountBatch(batch, filled, reader, counts);
  if (first) throw std::runtime_error(file.string() + ": no blob in the file");
  out << "nodes " << counts.Nodes << "\nways " << counts.Ways << "\nrelations " << counts.Relations << "\n";
}

}  // namespace tavra::tools
