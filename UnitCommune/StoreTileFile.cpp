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

}  // namespace

std::vector<TStoreBlobFrame> FrameStoreBlobs(const std::uint8_t* data, std::size_t size, std::string_view where,
                                             bool strictOrder) {
  std::vector<TStoreBlobFrame> frames;
  std::size_t pos = 0;
  TBlobHeaderRecord header;
  while (pos < size) {
    const std::string at = At(where, pos);
    TStoreBlobFrame frame;
    frame.FrameStart = pos;
    try {
      if (size - pos < kFrameLengthBytes) throw EStoreError(at + ": truncated blob header length");
      const std::uint32_t headerLength = DecodeBlobHeaderLength(data + pos);
      pos += kFrameLengthBytes;
      if (headerLength == 0 || headerLength > kMaxBlobHeaderSize) {
        throw EStoreError(at + ": blob header length " + std::to_string(headerLength) + " outside 1.." +
                          std::to_string(kMaxBlobHeaderSize));
      }
      if (size - pos < headerLength) {
        throw EStoreError(at + ": blob header of " + std::to_string(headerLength) + " bytes runs past the tile's end");
      }
      DecodeFramedBlobHeader(data + pos, headerLength, header, at);
      pos += headerLength;
    } catch (const EPbfFramingError& e) {
      throw EStoreError(e.what());
    }
    if (strictOrder) {
      const std::string_view expected = frames.empty() ? kBlobTypeHeader : kBlobTypeData;
      if (header.Ttype != expected) {
        throw EStoreError(at + ": blob " + std::to_string(frames.size()) + " has type \"" + header.Ttype.substr(0, 40) +
                          "\", expected \"" + std::string(expected) + "\"");
      }
    }
    if (header.Datasize < 0) throw EStoreError(at + ": negative blob size");
    const auto dataSize = static_cast<std::size_t>(header.Datasize);  // at most 32 MiB, checked with the header
    // An empty blob is refused here, so faults are reported in file order.
    if (dataSize == 0) throw EStoreError(at + ": blob holds no data");
    if (size - pos < dataSize) {
      throw EStoreError(at + ": blob of " + std::to_string(dataSize) + " bytes runs past the tile's end (" +
                        std::to_string(size - pos) + " bytes left)");
    }
    frame.Offset = pos;
    frame.Size = dataSize;
    frame.Type = header.Ttype;
    frames.push_back(std::move(frame));
    pos += dataSize;
  }
  return frames;
}

void ForEachStoreBlob(const std::uint8_t* data, std::size_t size, std::string_view where,
                      const std::function<void(const THeaderBlockRecord&)>& onHeader,
                      const std::function<void(std::uint32_t, const std::vector<std::uint8_t>&)>& onBlock,
                      std::size_t maxInflated) {
  if (size == 0) throw EStoreError(std::string(where) + ": empty tile, no " + std::string(kBlobTypeHeader) + " blob");
  const std::vector<TStoreBlobFrame> frames = FrameStoreBlobs(data, size, where, true);
  TByteArray block;
  std::size_t inflated = 0;
  for (std::uint32_t blobNumber = 0; blobNumber < frames.size(); ++blobNumber) {
    const TStoreBlobFrame& frame = frames[blobNumber];
    const std::string at = At(where, frame.FrameStart);
    try {
      DecodeBlobContent(data + frame.Offset, frame.Size, block, at);
    } catch (const EPbfFramingError& e) {
      throw EStoreError(e.what());
    }
    inflated += block.size();
    if (maxInflated != 0 && inflated > maxInflated) {
      throw EStoreError(at + ": the tile's " + std::to_string(size) + " bytes inflate to more than " +
                        std::to_string(maxInflated));
    }
    if (blobNumber == 0) {
      THeaderBlockRecord headerBlock;
      InitHeaderBlock(headerBlock);
      try {
        DecodeHeaderBlock(ViewOfBuffer(block.data(), std::ssize(block)), headerBlock);
      } catch (const EpbError& e) {
        throw EStoreError(at + ": malformed header block (" + e.what() + ")");
      }
      if (onHeader) onHeader(headerBlock);
    } else if (onBlock) {
      onBlock(blobNumber - 1, block);
    }
  }
}

TStoreTile ReadStoreTile(const std::uint8_t* data, std::size_t size, std::string_view where, std::size_t maxInflated) {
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
      },
      maxInflated);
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

THeaderBlockRecord MakeStoreHeaderBlock(std::int64_t west, std::int64_t south, std::int64_t east, std::int64_t north) {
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
  return EncodeStoreBlob(kBlobTypeHeader, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> EncodeStoreDataBlob(const TPrimitiveBlockLoLaRecord& block) {
  const auto bytes = EncodeWholeMessage(block, &EncodePrimitiveBlockLoLaData, "store data block");
  return EncodeStoreBlob(kBlobTypeData, bytes.data(), bytes.size());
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
