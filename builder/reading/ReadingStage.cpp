#include "builder/reading/ReadingStage.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include <span>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/pbPBFMessages.h"
#include "builder/BuilderError.h"
#include "builder/reading/FirstStageWriter.h"
#include "platform/PosixFile.h"

namespace tavra::builder {
namespace {

// Dense nodes, ways and relations are decoded; element metadata is not.
constexpr pbf::TDecodeOptions kDecodeOptions{.SkipDenseInfo = true};

// Reads, inflates and decodes one data blob, then prepares its output; any
// fault is kept with the prepared block so that the writer raises it in file
// order.
void PrepareBlob(const platform::PosixFile& input, std::int32_t blobNumber, const FilePosition& position,
                 BlockPreparer& preparer, PreparedBlock& out) {
    try {
        const std::string where = BlobText(blobNumber) + " at byte " + std::to_string(position.SrcPosition);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(position.SrcDataSize));
        input.ReadExactlyAt(position.SrcPosition, raw.data(), raw.size());
        std::vector<std::uint8_t> payload;
        pbf::DecodeBlobContent(raw.data(), raw.size(), payload, where);
        std::vector<std::uint8_t>().swap(raw);
        pbf::TPrimitiveBlockRecord block;
        pbf::InitPrimitiveBlock(block);
        try {
            pbf::DecodePrimitiveBlock(pbf::ViewOfBuffer(payload.data(), static_cast<std::int64_t>(payload.size())),
                                      block, kDecodeOptions);
        } catch (const pbf::EpbError& e) {
            throw BuilderError(where + ": bad PrimitiveBlock: " + e.what());
        }
        preparer.Prepare(block, blobNumber, out);
        pbf::FinalizePrimitiveBlock(block);
    } catch (...) {
        out.blobNumber = blobNumber;
        out.error = std::current_exception();
    }
}

}  // namespace

TBasePbf::TBasePbf(ReaderOptions options) : options_(options) {
    if (options_.blobsPerBatch == 0 || options_.bucketWidth <= 0 || options_.bucketCount <= 0)
        throw BuilderError("reader options need at least one blob per batch and one bucket of one id");
}

void TBasePbf::ReadPbf() {
    // The shared framing loop checks every blob header, the OSMHeader blob
    // first with its required features, and the file's end; a folder or a
    // named pipe is refused when opened.
    pbf::TPbfBlobReader reader(AfileName, pbf::TFramingRules{.StandardFile = true});
    TabFilePosition.clear();
    NbPrimitiveBlock = 0;
    MaxDataSize = 0;
    pbf::TBlobFrame frame;
    while (reader.NextFrame(frame)) {
        if (frame.Type != pbf::kBlobTypeData) continue;
        TabFilePosition.push_back(FilePosition{frame.DataOffset, frame.DataSize});
        if (frame.DataSize > MaxDataSize) MaxDataSize = frame.DataSize;
        ++NbPrimitiveBlock;
    }
}

void TBasePbf::ReadAndBuild_AllPrimitiveBlock(const FirstStageFolders& folders) {
    const platform::PosixFile input = platform::PosixFile::OpenRegular(AfileName, "the input");
    FirstStageWriter writer(folders, options_);
    // One prepared block per blob of a batch: the batch's blobs are read,
    // decoded and prepared in parallel, then written in file order.
    std::vector<PreparedBlock> slots(options_.blobsPerBatch);
    tbb::enumerable_thread_specific<BlockPreparer> preparers(options_);
    std::int32_t IndLDeb = 0;
    while (IndLDeb < NbPrimitiveBlock) {
        const std::int32_t last =
            std::min<std::int32_t>(IndLDeb + static_cast<std::int32_t>(options_.blobsPerBatch), NbPrimitiveBlock);
        // The writer still writes the previous batch meanwhile.
        tbb::parallel_for(IndLDeb, last, [&](std::int32_t i) {
            PreparedBlock& slot = slots[static_cast<std::size_t>(i - IndLDeb)];
            slot.Clear();
            PrepareBlob(input, i, TabFilePosition[static_cast<std::size_t>(i)], preparers.local(), slot);
        });
        writer.WriteBatch(std::span<PreparedBlock>(slots.data(), static_cast<std::size_t>(last - IndLDeb)));
        IndLDeb = last;
    }
    writer.Close();
    totals = writer.Totals();
    MaxNbNode = totals.wayNodeRefs;
    MaxNbNode_Way = totals.wayNodeRefs;
}

}  // namespace tavra::builder
