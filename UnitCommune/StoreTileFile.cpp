#include "UnitCommune/StoreTileFile.h"

#include <zlib.h>

#include <iterator>

#include "UnitCommune/StoreError.h"
#include "UnitCommune/StoreMemberRef.h"

namespace tavra::pbf {

namespace {

constexpr std::size_t kFrameLengthBytes = 4;

std::string At(std::string_view where, std::size_t offset) {
  return std::string(where) + " at byte " + std::to_string(offset);
}

std::vector<std::uint8_t> Inflate(const TByteArray& compressed, std::int32_t rawSize, const std::string& at) {
  // One byte of room beyond raw_size tells a stream that gives more apart.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(rawSize) + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EStoreError(at + ": zlib cannot start");
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const uLong produced = z.total_out;
  inflateEnd(&z);
  if (produced > static_cast<uLong>(rawSize)) {
    throw EStoreError(at + ": blob inflates to more than its raw_size " + std::to_string(rawSize));
  }
  if (rc != Z_STREAM_END) throw EStoreError(at + ": blob's zlib data is corrupt or truncated");
  if (produced != static_cast<uLong>(rawSize)) {
    throw EStoreError(at + ": blob inflates to " + std::to_string(produced) + " bytes, not its raw_size " +
                      std::to_string(rawSize));
  }
  out.pop_back();
  return out;
}

}  // namespace

void ForEachStoreBlob(const std::uint8_t* data, std::size_t size, std::string_view where,
                      const std::function<void(const THeaderBlockRecord&)>& onHeader,
                      const std::function<void(std::uint32_t, const std::vector<std::uint8_t>&)>& onBlock) {
  if (size == 0) throw EStoreError(std::string(where) + ": empty tile, no " + std::string(kHeaderBlobType) + " blob");
  std::size_t pos = 0;
  std::uint32_t blobNumber = 0;
  while (pos < size) {
    const std::size_t blobStart = pos;
    const std::string at = At(where, blobStart);
    if (size - pos < kFrameLengthBytes) throw EStoreError(at + ": truncated blob header length");
    const std::uint32_t headerLength = (std::uint32_t{data[pos]} << 24) | (std::uint32_t{data[pos + 1]} << 16) |
                                       (std::uint32_t{data[pos + 2]} << 8) | std::uint32_t{data[pos + 3]};
    pos += kFrameLengthBytes;
    if (headerLength == 0 || headerLength > kMaxBlobHeaderLength) {
      throw EStoreError(at + ": blob header length " + std::to_string(headerLength) + " outside 1.." +
                        std::to_string(kMaxBlobHeaderLength));
    }
    if (size - pos < headerLength) {
      throw EStoreError(at + ": blob header of " + std::to_string(headerLength) + " bytes runs past the tile's end");
    }
    TBlobHeaderRecord header;
    TBlobRecord blob;
    try {
      DecodeBlobHeader(ViewOfBuffer(data + pos, headerLength), header);
    } catch (const EpbError& e) {
      throw EStoreError(at + ": malformed blob header (" + e.what() + ")");
    }
    pos += headerLength;
    const std::string_view expected = blobNumber == 0 ? kHeaderBlobType : kDataBlobType;
    if (header.Ttype != expected) {
      throw EStoreError(at + ": blob " + std::to_string(blobNumber) + " has type \"" + header.Ttype.substr(0, 40) +
                        "\", expected \"" + std::string(expected) + "\"");
    }
    if (header.Datasize <= 0 || header.Datasize > kMaxBlobSize) {
      throw EStoreError(at + ": blob datasize " + std::to_string(header.Datasize) + " outside 1.." +
                        std::to_string(kMaxBlobSize));
    }
    const auto dataSize = static_cast<std::size_t>(header.Datasize);
    if (size - pos < dataSize) {
      throw EStoreError(at + ": blob of " + std::to_string(dataSize) + " bytes runs past the tile's end (" +
                        std::to_string(size - pos) + " bytes left)");
    }
    try {
      DecodeBlob(ViewOfBuffer(data + pos, static_cast<std::int64_t>(dataSize)), blob);
    } catch (const EpbError& e) {
      throw EStoreError(at + ": malformed blob (" + e.what() + ")");
    }
    pos += dataSize;
    if (!blob.Raw.empty() || !blob.LzmaData.empty()) {
      throw EStoreError(at + ": blob holds raw or lzma data; store tiles hold zlib data only");
    }
    if (blob.RawSize < 0 || blob.RawSize > kMaxBlobSize) {
      throw EStoreError(at + ": blob raw_size " + std::to_string(blob.RawSize) + " outside 0.." +
                        std::to_string(kMaxBlobSize));
    }
    const std::vector<std::uint8_t> block = Inflate(blob.ZlibData, blob.RawSize, at);
    if (blobNumber == 0) {
      THeaderBlockRecord headerBlock;
      try {
        DecodeHeaderBlock(ViewOfBuffer(block.data(), std::ssize(block)), headerBlock);
      } catch (const EpbError& e) {
        throw EStoreError(at + ": malformed header block (" + e.what() + ")");
      }
      if (onHeader) onHeader(headerBlock);
    } else if (onBlock) {
      onBlock(blobNumber - 1, block);
    }
    ++blobNumber;
  }
}

TStoreTile ReadStoreTile(const std::uint8_t* data, std::size_t size, std::string_view where) {
  TStoreTile tile;
  ForEachStoreBlob(
      data, size, where, [&](const THeaderBlockRecord& header) { tile.Bbox = header.Bbox; },
      [&](std::uint32_t number, const std::vector<std::uint8_t>& bytes) {
        auto& block = tile.Blocks.emplace_back();
        InitPrimitiveBlockLoLa(block);
        try {
          DecodePrimitiveBlockLoLa(ViewOfBuffer(bytes.data(), std::ssize(bytes)), block);
        } catch (const EpbError& e) {
          throw EStoreError(std::string(where) + ": data block " + std::to_string(number) + " is malformed (" +
                            e.what() + ")");
        }
      });
  CheckRelationMembers(tile.Blocks, where);
  return tile;
}

TStoreTile ReadStoreTileFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EStoreError(path.string() + ": cannot open tile file");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EStoreError(path.string() + ": read error");
  return ReadStoreTile(bytes.data(), bytes.size(), path.string());
}

THeaderBlockRecord MakeStoreHeaderBlock(std::int64_t west, std::int64_t south, std::int64_t east,
                                        std::int64_t north) {
  THeaderBlockRecord h;
  InitHeaderBlock(h);
  h.Bbox.Left = west;
  h.Bbox.Right = east;
  h.Bbox.Top = north;
  h.Bbox.Bottom = south;
  h.RequiredFeatures = {"OsmSchema-V0.6", "DenseNodes"};
  h.Writingprogram = std::string(kStoreWritingProgram);
  h.OsmosisReplicationTimestamp = kStoreReplicationTimestamp;
  return h;
}

std::vector<std::uint8_t> EncodeStoreBlob(std::string_view type, const std::uint8_t* payload, std::size_t size) {
  if (size > static_cast<std::size_t>(kMaxBlobSize)) {
    throw EStoreError("store blob \"" + std::string(type) + "\": block of " + std::to_string(size) +
                      " bytes exceeds the limit of " + std::to_string(kMaxBlobSize));
  }
  TBlobRecord blob;
  InitBlob(blob);
  blob.RawSize = static_cast<std::int32_t>(size);
  uLongf compressedSize = compressBound(static_cast<uLong>(size));
  blob.ZlibData.resize(compressedSize);
  if (compress2(blob.ZlibData.data(), &compressedSize, payload, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) !=
      Z_OK) {
    throw EStoreError("store blob \"" + std::string(type) + "\": zlib compression failed");
  }
  blob.ZlibData.resize(compressedSize);
  const std::int32_t blobSize = EncodeBlobData(nullptr, 0, blob);
  if (blobSize > kMaxBlobSize) {
    throw EStoreError("store blob \"" + std::string(type) + "\": " + std::to_string(blobSize) +
                      " bytes exceed the limit of " + std::to_string(kMaxBlobSize));
  }
  TBlobHeaderRecord header;
  InitBlobHeader(header);
  header.Ttype = std::string(type);
  header.Datasize = blobSize;
  const std::int32_t headerSize = EncodeBlobHeaderData(nullptr, 0, header);
  std::vector<std::uint8_t> out(kFrameLengthBytes + static_cast<std::size_t>(headerSize) +
                                static_cast<std::size_t>(blobSize));
  const auto h = static_cast<std::uint32_t>(headerSize);
  out[0] = static_cast<std::uint8_t>(h >> 24);
  out[1] = static_cast<std::uint8_t>(h >> 16);
  out[2] = static_cast<std::uint8_t>(h >> 8);
  out[3] = static_cast<std::uint8_t>(h);
  std::uint8_t* p = out.data() + kFrameLengthBytes;
  if (EncodeBlobHeaderData(p, headerSize, header) != headerSize ||
      EncodeBlobData(p + headerSize, blobSize, blob) != blobSize) {
    throw EpbInternalError("store blob size differs between measuring and writing");
  }
  return out;
}

namespace {

template <typename Record, typename Encoder>
std::vector<std::uint8_t> EncodeWholeMessage(const Record& record, Encoder encode, std::string_view what) {
  const std::int32_t size = encode(nullptr, 0, record);
  if (size < 0 || size > kMaxBlobSize) {
    throw EStoreError(std::string(what) + " of " + std::to_string(size) + " bytes exceeds the limit of " +
                      std::to_string(kMaxBlobSize));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (encode(bytes.data(), size, record) != size) {
    throw EpbInternalError(std::string(what) + " size differs between measuring and writing");
  }
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> EncodeStoreHeaderBlob(const THeaderBlockRecord& header) {
  const auto bytes = EncodeWholeMessage(header, &EncodeHeaderBlockData, "store header block");
  return EncodeStoreBlob(kHeaderBlobType, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> EncodeStoreDataBlob(const TPrimitiveBlockLoLaRecord& block) {
  const auto bytes = EncodeWholeMessage(block, &EncodePrimitiveBlockLoLaData, "store data block");
  return EncodeStoreBlob(kDataBlobType, bytes.data(), bytes.size());
}

TStoreTileWriter::TStoreTileWriter(std::filesystem::path path) : path_(std::move(path)) {
  temp_ = path_;
  temp_ += ".tmp";
  out_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!out_) throw EStoreError(temp_.string() + ": cannot create tile file");
}

TStoreTileWriter::~TStoreTileWriter() {
  if (!committed_) {
    out_.close();
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void TStoreTileWriter::Write(const std::vector<std::uint8_t>& bytes) {
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out_) throw EStoreError(temp_.string() + ": write error");
}

void TStoreTileWriter::WriteHeader(const THeaderBlockRecord& header) {
  if (headerWritten_) throw EStoreError(path_.string() + ": a tile has one header blob");
  Write(EncodeStoreHeaderBlob(header));
  headerWritten_ = true;
}

void TStoreTileWriter::WriteBlock(const TPrimitiveBlockLoLaRecord& block) {
  if (!headerWritten_) throw EStoreError(path_.string() + ": the header blob comes before any data blob");
  Write(EncodeStoreDataBlob(block));
}

void TStoreTileWriter::Commit() {
  if (!headerWritten_) throw EStoreError(path_.string() + ": tile without header blob");
  out_.close();
  if (!out_) throw EStoreError(temp_.string() + ": write error on closing");
  std::error_code ec;
  std::filesystem::rename(temp_, path_, ec);
  if (ec) throw EStoreError(path_.string() + ": cannot rename the finished tile file (" + ec.message() + ")");
  committed_ = true;
}

}  // namespace tavra::pbf
