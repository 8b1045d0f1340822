#include "builder/reading/ReadingStage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/pbPBFMessages.h"
#include "builder/BuilderError.h"
#include "builder/reading/FirstStageWriter.h"

namespace tavra::builder {
namespace {

constexpr std::uint32_t kMaxBlobHeaderBytes = pbf::kMaxBlobHeaderSize;
constexpr std::string_view kHeaderType = pbf::kBlobTypeHeader;
constexpr std::string_view kDataType = pbf::kBlobTypeData;
// Required features of the HeaderBlock this reader understands.
const std::set<std::string, std::less<>> kKnownFeatures = {"OsmSchema-V0.6", "DenseNodes"};

// The input opened for positioned reads.
class InputFile {
public:
    explicit InputFile(const std::string& path) : path_(path) {
        // Opened without blocking, so that a named pipe given as input is refused, not waited on.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0)
            throw BuilderError("cannot open the input " + path + ": " + std::generic_category().message(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw BuilderError("the input " + path + " is not a regular file");
        }
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0) throw BuilderError("cannot read the size of the input " + path);
        size_ = end;
    }
    ~InputFile() { ::close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::int64_t Size() const { return size_; }

    void ReadAt(std::int64_t offset, void* out, std::size_t size) const {
        if (offset < 0 || offset > size_ || static_cast<std::int64_t>(size) > size_ - offset)
            throw BuilderError("the input " + path_ + " ends at byte " + std::to_string(size_) +
                               ", inside a blob that needs " + std::to_string(size) + " bytes at byte " +
                               std::to_string(offset) + " (a truncated file?)");
        auto* dest = static_cast<std::uint8_t*>(out);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, dest + done, size - done, static_cast<off_t>(offset) + done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw BuilderError("cannot read the input " + path_ + ": " + std::generic_category().message(errno));
            }
            if (n == 0) throw BuilderError("the input " + path_ + " shrank while being read");
            done += static_cast<std::size_t>(n);
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// One blob's data as plain bytes: decoded from its Blob message and inflated
// by the shared framing code, whose errors are reported as the builder's.
std::vector<std::uint8_t> BlobPayload(const std::vector<std::uint8_t>& raw, const std::string& where) {
    std::vector<std::uint8_t> payload;
    try {
        pbf::DecodeBlobContent(raw.data(), raw.size(), payload, where);
    } catch (const pbf::EPbfFramingError& e) {
        throw BuilderError(e.what());
    } catch (const pbf::EpbError& e) {
        throw BuilderError(where + ": bad Blob message: " + e.what());
    }
    return payload;
}

void CheckHeaderBlock(const std::vector<std::uint8_t>& payload, const std::string& where) {
    pbf::THeaderBlockRecord header;
    pbf::InitHeaderBlock(header);
    try {
        pbf::DecodeHeaderBlock(pbf::ViewOfBuffer(payload.data(), static_cast<std::int64_t>(payload.size())),
                               header);
    } catch (const pbf::EpbError& e) {
        throw BuilderError(where + ": bad HeaderBlock: " + e.what());
    }
    for (const std::string& feature : header.RequiredFeatures)
        if (!kKnownFeatures.contains(feature))
            throw BuilderError("the input requires the feature \"" + feature + "\", which this reader does not support");
}

// Reads, inflates and decodes one data blob, then prepares its output; any
// fault is kept with the prepared block so that the writer raises it in file
// order.
void PrepareBlob(const InputFile& input, std::int32_t blobNumber, const FilePosition& position,
                 BlockPreparer& preparer, PreparedBlock& out) {
    try {
        const std::string where = BlobText(blobNumber) + " at byte " + std::to_string(position.SrcPosition);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(position.SrcDataSize));
        input.ReadAt(position.SrcPosition, raw.data(), raw.size());
        const std::vector<std::uint8_t> payload = BlobPayload(raw, where);
        std::vector<std::uint8_t>().swap(raw);
        pbf::TPrimitiveBlockRecord block;
        pbf::InitPrimitiveBlock(block);
        try {
            pbf::DecodePrimitiveBlock(pbf::ViewOfBuffer(payload.data(), static_cast<std::int64_t>(payload.size())),
                                      block);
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
    // Dense nodes, ways and relations are decoded; element metadata is not.
    pbf::SkipDenseInfo = true;
    pbf::SkipDenseNodes = false;
    pbf::SkipWays = false;
    pbf::SkipRelations = false;
}

void TBasePbf::ReadPbf() {
    InputFile input(AfileName);
    TabFilePosition.clear();
    NbPrimitiveBlock = 0;
    MaxDataSize = 0;
    std::int64_t pos = 0;
    std::int32_t blobIndex = 0;
    std::vector<std::uint8_t> headerBytes;
    while (pos < input.Size()) {
        const std::string where = "blob " + std::to_string(blobIndex) + " at byte " + std::to_string(pos) +
                                  " of " + AfileName;
        std::uint8_t lengthBytes[4];
        input.ReadAt(pos, lengthBytes, sizeof lengthBytes);
        const std::uint32_t headerLength = pbf::DecodeBlobHeaderLength(lengthBytes);
        if (headerLength == 0 || headerLength > kMaxBlobHeaderBytes)
            throw BuilderError(where + ": the blob header length " + std::to_string(headerLength) +
                               " is outside 1 to " + std::to_string(kMaxBlobHeaderBytes) +
                               " (not a PBF file, or damaged)");
        pos += 4;
        headerBytes.resize(headerLength);
        input.ReadAt(pos, headerBytes.data(), headerBytes.size());
        pos += headerLength;
        pbf::TBlobHeaderRecord header;
        pbf::InitBlobHeader(header);
        try {
            pbf::DecodeFramedBlobHeader(headerBytes.data(), headerBytes.size(), header, where);
        } catch (const pbf::EPbfFramingError& e) {
            throw BuilderError(e.what());
        } catch (const pbf::EpbError& e) {
            throw BuilderError(where + ": bad BlobHeader: " + e.what());
        }
        if (header.Datasize > input.Size() - pos)
            throw BuilderError(where + ": the blob of " + std::to_string(header.Datasize) +
                               " bytes runs past the end of the file (a truncated file?)");
        if (header.Ttype == kHeaderType) {
            if (blobIndex != 0) throw BuilderError(where + ": an OSMHeader blob that is not the first blob");
            std::vector<std::uint8_t> raw(static_cast<std::size_t>(header.Datasize));
            input.ReadAt(pos, raw.data(), raw.size());
            CheckHeaderBlock(BlobPayload(raw, where), where);
        } else if (blobIndex == 0) {
            throw BuilderError(AfileName + " does not start with an OSMHeader blob (its first blob is \"" +
                               header.Ttype + "\"): not a standard .osm.pbf file");
        } else if (header.Ttype == kDataType) {
            TabFilePosition.push_back(FilePosition{pos, header.Datasize});
            if (header.Datasize > MaxDataSize) MaxDataSize = header.Datasize;
            ++NbPrimitiveBlock;
        }
        pos += header.Datasize;
        ++blobIndex;
    }
    if (blobIndex == 0) throw BuilderError("the input " + AfileName + " is empty");
}

void TBasePbf::ReadAndBuild_AllPrimitiveBlock(const FirstStageFolders& folders) {
    InputFile input(AfileName);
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
