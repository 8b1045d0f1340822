/*
 * Reads and writes store tiles, which are runs of framed blobs: a four-byte header length, the
 * blob header, then the blob. Reading first walks the frames and decodes the header block, then
 * inflates and decodes the data blocks in turn or on a caller's loop, while running totals bound
 * what the tile may inflate to and hold. Codec errors met on the way are raised as the store's
 * error with the place in the tile. Writing encodes a message, compresses it and frames it; the
 * tile writer takes the header first, then data blocks, then Commit.
 */
#include "UnitCommune/StoreTileFile.h"

#include <zlib.h>

#include <atomic>
#include <iterator>

#include "UnitCommune/StoreError.h"
#include "UnitCommune/StoreMemberRef.h"

namespace tavra::pbf {

namespace {

constexpr std::size_t kFrameLengthBytes = 4;

std::string At(std::string_view where, std::size_t offset) {
  return std::string(where) + " at byte " + std::to_string(offset);
}

// Runs one step of reading a tile and raises what the codec throws as the
// store's error: a framing fault keeps its message (it names the place), a
// message that does not decode becomes `fault` at `at` with the codec's
// reason. The one translation of codec errors for store tiles.
template <typename Step>
void AsStoreError(const std::string& at, std::string_view fault, Step step) {
  try {
    step();
  } catch (const EPbfFramingError& e) {
    throw EStoreError(e.what());
  } catch (const EStoreError&) {
    // EStoreError is itself an EpbError, so this clause has to stand before the next one;
    // otherwise a message that already names its place would be wrapped a second time.
    throw;
  } catch (const EpbError& e) {
    throw EStoreError(at + ": " + std::string(fault) + " (" + e.what() + ")");
  }
}

}  // namespace

std::vector<TStoreBlobFrame> FrameStoreBlobs(const std::uint8_t* data, std::size_t size, std::string_view where,
                                             bool strictOrder) {
  std::vector<TStoreBlobFrame> frames;
  std::size_t pos = 0;
  TBlobHeaderRecord header;
  // Each advance of pos is preceded by a check against size - pos. So pos never passes size, the
  // subtraction cannot wrap, and no sum of pos and a length read from the tile is needed that
  // could overflow.
  while (pos < size) {
    // Taken before pos moves, so every fault of this blob is reported at the start of its frame.
    const std::string at = At(where, pos);
    TStoreBlobFrame frame;
    frame.FrameStart = pos;
    AsStoreError(at, "malformed blob header", [&] {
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
    });
    if (strictOrder) {
      // An empty list means this is the first blob. It has to be the header and each later one
      // data, which also refuses a second header.
      const std::string_view expected = frames.empty() ? kBlobTypeHeader : kBlobTypeData;
      if (header.Ttype != expected) {
        throw EStoreError(at + ": blob " + std::to_string(frames.size()) + " has type \"" + header.Ttype.substr(0, 40) +
                          "\", expected \"" + std::string(expected) + "\"");
      }
    }
    // Has to come before the cast, which would turn a negative size into a huge unsigned one.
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

std::string TStoreTileFrames::At(std::size_t i) const {
  // Gives the frame's start, not the blob's, so a fault found while decoding names the same offset
  // as one found while framing.
  return pbf::At(Where, Blocks.at(i).FrameStart);
}

TStoreTileFrames FrameStoreTile(const std::uint8_t* data, std::size_t size, std::string_view where, bool strictOrder) {
  // FrameStoreBlobs takes zero bytes as a tile without frames, so the missing header has to be
  // refused here; in a tile with bytes the check of the first blob does it.
  if (strictOrder && size == 0)
    throw EStoreError(std::string(where) + ": empty tile, no " + std::string(kBlobTypeHeader) + " blob");
  TStoreTileFrames tile;
  // The frames are offsets into the caller's buffer, which is not copied, so the buffer has to
  // stay alive as long as blocks are inflated through this record.
  tile.Data = data;
  tile.Where = std::string(where);
  TByteArray block;
  for (TStoreBlobFrame& frame : FrameStoreBlobs(data, size, where, strictOrder)) {
    if (frame.Type == kBlobTypeData) {
      // Data frames keep their file order, so block i is the i-th data blob even where blobs of
      // other types lie between; the block numbers in member positions count the same way.
      tile.Blocks.push_back(std::move(frame));
      continue;
    }
    if (frame.Type != kBlobTypeHeader) continue;  // only without strictOrder
    const std::string at = At(where, frame.FrameStart);
    AsStoreError(at, "malformed header block", [&] {
      DecodeBlobContent(data + frame.Offset, frame.Size, block, at);
      // Without strictOrder several header blobs may turn up; each is decoded into this same
      // record after a new InitHeaderBlock.
      InitHeaderBlock(tile.Header);
      DecodeHeaderBlock(ViewOfBuffer(block.data(), std::ssize(block)), tile.Header);
    });
    tile.HasHeader = true;
  }
  return tile;
}

namespace {

// What the data blocks of a tile of `size` bytes may inflate to in all:
// `maxInflated`, or the tile's own bound when it is 0.
std::size_t InflateBoundOf(std::size_t size, std::size_t maxInflated) noexcept {
  return maxInflated != 0 ? maxInflated : StoreTileInflateBound(size);
}

// Refuses a tile whose data blocks up to block i inflate to `inflated` bytes,
// more than `bound`.
void CheckInflated(const TStoreTileFrames& tile, std::size_t i, std::size_t inflated, std::size_t size,
                   std::size_t bound) {
  if (inflated > bound) {
    throw EStoreError(tile.At(i) + ": the tile's " + std::to_string(size) + " bytes inflate to more than " +
                      std::to_string(bound));
  }
}

// Refuses a tile whose data blocks up to block i hold `elements` nodes, ways
// and relations, more than a tile of its size may hold.
void CheckElements(const TStoreTileFrames& tile, std::size_t i, std::size_t elements, std::size_t size) {
  const std::size_t bound = StoreTileElementBound(size);
  if (elements > bound) {
    throw EStoreError(tile.At(i) + ": the tile's " + std::to_string(size) + " bytes hold more than " +
                      std::to_string(bound) + " nodes, ways and relations");
  }
}

std::size_t ElementsOf(const TPrimitiveBlockLoLaRecord& block) noexcept {
  std::size_t n = 0;
  for (const TPrimitiveGroupLoLaRecord& group : block.PrimitivegroupLoLa)
    n += group.Nodes.size() + group.Wayslola.size() + group.Relations.size();
  return n;
}

// Block i of `tile` inflated and decoded into `block` (over what it held when
// `reusing`); `counted` sees the inflated size before the block is decoded and
// may refuse it.
void DecodeCountedBlock(const TStoreTileFrames& tile, std::size_t i, TPrimitiveBlockLoLaRecord& block, bool reusing,
                        const std::function<void(std::size_t)>& counted) {
  const TStoreBlobFrame& frame = tile.Blocks.at(i);
  const std::string at = tile.At(i);
  AsStoreError(at, "data block " + std::to_string(i) + " is malformed", [&] {
    // The buffer belongs to this call, so blocks decoded at the same time on a caller's loop do
    // not share it.
    TByteArray bytes;
    DecodeBlobContent(tile.Data + frame.Offset, frame.Size, bytes, at);
    // A refusal thrown here passes through AsStoreError unchanged and comes before anything is
    // decoded into the record.
    counted(bytes.size());
    const TFieldView view = ViewOfBuffer(bytes.data(), std::ssize(bytes));
    if (reusing) {
      DecodePrimitiveBlockLoLaReusing(view, block);
    } else {
      // DecodePrimitiveBlockLoLa keeps the value of a field the payload lacks, so the record is
      // cleared first. The reusing form gives the same result without that and keeps the
      // allocations.
      InitPrimitiveBlockLoLa(block);
      DecodePrimitiveBlockLoLa(view, block);
    }
  });
}

// Decodes data block i of the framed tile into block(i) (over what it held
// when `reusing`), on `how`'s loop. The one walk of DecodeStoreTile and
// DecodeStoreTileInto.
template <typename BlockAt>
void DecodeFramedBlocks(const TStoreTileFrames& tile, std::size_t size, const TStoreTileDecoding& how, bool reusing,
                        BlockAt block) {
  // The totals are atomic because how.Loop may run several bodies at once. += returns the sum with
  // its own addend, so each body checks the total it brought about: with a bound of 100 and blocks
  // of 60 and 50 bytes, whichever adds second sees 110 and is refused.
  std::atomic<std::size_t> inflated = 0;
  std::atomic<std::size_t> elements = 0;
  const std::size_t bound = InflateBoundOf(size, how.MaxInflated);
  const auto body = [&](std::size_t i) {
    std::size_t blockBytes = 0;
    DecodeCountedBlock(tile, i, block(i), reusing, [&](std::size_t n) {
      blockBytes = n;
      CheckInflated(tile, i, inflated += n, size, bound);
    });
    // A block holds at most kStoreBlockElements: the blocks decoded at once
    // pass the bound by that many each at most.
    CheckElements(tile, i, elements += ElementsOf(block(i)), size);
    // Called once the block has passed both bounds. On a caller's loop the calls may come out of
    // block order or at the same time, so the callback has to allow for what that loop does.
    if (how.OnBlock) how.OnBlock(i, block(i), tile.At(i), blockBytes);
  };
  if (how.Loop) {
    // The loop has to call body once for each index below the count and hand on what body throws,
    // since a refused block is reported by that exception alone.
    how.Loop(tile.Blocks.size(), body);
  } else {
    for (std::size_t i = 0; i < tile.Blocks.size(); ++i) body(i);
  }
}

}  // namespace

// Inflates without decoding and keeps no total: a caller that goes through several blocks has to
// add up the sizes itself, as ForEachStoreBlob does.
void InflateStoreBlock(const TStoreTileFrames& tile, std::size_t i, TByteArray& out) {
  const TStoreBlobFrame& frame = tile.Blocks.at(i);
  const std::string at = tile.At(i);
  AsStoreError(at, "data blob " + std::to_string(i) + " is malformed",
               [&] { DecodeBlobContent(tile.Data + frame.Offset, frame.Size, out, at); });
}

TStoreTileFrames DecodeStoreTile(const std::uint8_t* data, std::size_t size, std::string_view where,
                                 std::vector<std::unique_ptr<TPrimitiveBlockLoLaRecord>>& blocks,
                                 const TStoreTileDecoding& how) {
  TStoreTileFrames tile = FrameStoreTile(data, size, where, how.StrictOrder);
  // Runs after framing and before any data block is inflated, so a callback that throws ends the
  // read early.
  if (tile.HasHeader && how.OnHeader) how.OnHeader(tile.Header);
  blocks.clear();
  blocks.reserve(tile.Blocks.size());
  // All records exist before decoding starts, so the vector does not change while bodies fetch
  // their records by index. If decoding throws, the caller is left with records that may be empty
  // or partly filled.
  for (std::size_t i = 0; i < tile.Blocks.size(); ++i) blocks.push_back(std::make_unique<TPrimitiveBlockLoLaRecord>());
  DecodeFramedBlocks(tile, size, how, false, [&](std::size_t i) -> TPrimitiveBlockLoLaRecord& { return *blocks[i]; });
  return tile;
}

TStoreTileFrames DecodeStoreTileInto(const std::uint8_t* data, std::size_t size, std::string_view where,
                                     TStoreTileRecords& records, const TStoreTileDecoding& how) {
  TStoreTileFrames tile = FrameStoreTile(data, size, where, how.StrictOrder);
  if (tile.HasHeader && how.OnHeader) how.OnHeader(tile.Header);
  // The records that remain keep their contents for the reusing decode to work over. Going from 5
  // blocks to 3 destroys the last two along with their allocations.
  records.Blocks.resize(tile.Blocks.size());
  DecodeFramedBlocks(tile, size, how, true,
                     [&](std::size_t i) -> TPrimitiveBlockLoLaRecord& { return records.Blocks[i]; });
  return tile;
}

void ForEachStoreBlob(const std::uint8_t* data, std::size_t size, std::string_view where,
                      const std::function<void(const THeaderBlockRecord&)>& onHeader,
                      const std::function<void(std::uint32_t, const std::vector<std::uint8_t>&)>& onBlock,
                      std::size_t maxInflated) {
  const TStoreTileFrames tile = FrameStoreTile(data, size, where, true);
  // Strict order has already refused a tile whose first blob is not a header, so HasHeader need
  // not be asked.
  if (onHeader) onHeader(tile.Header);
  // One buffer serves all blocks, so a callback that needs the bytes after it returns has to copy
  // them.
  TByteArray block;
  std::size_t inflated = 0;
  const std::size_t bound = InflateBoundOf(size, maxInflated);
  for (std::size_t i = 0; i < tile.Blocks.size(); ++i) {
    InflateStoreBlock(tile, i, block);
    inflated += block.size();
    CheckInflated(tile, i, inflated, size, bound);
    // Blocks are handed out as they are inflated: a fault in block 3 is thrown after blocks 0 to 2
    // have reached the callback.
    if (onBlock) onBlock(static_cast<std::uint32_t>(i), block);
  }
}

TStoreTile ReadStoreTile(const std::uint8_t* data, std::size_t size, std::string_view where, std::size_t maxInflated) {
  std::vector<std::unique_ptr<TPrimitiveBlockLoLaRecord>> blocks;
  TStoreTileDecoding how;
  how.MaxInflated = maxInflated;
  TStoreTile tile;
  tile.Bbox = DecodeStoreTile(data, size, where, blocks, how).Header.Bbox;
  tile.Blocks.reserve(blocks.size());
  for (auto& block : blocks) tile.Blocks.push_back(std::move(*block));
  // Waits until all blocks are in place, because a relation may name a member in a later block
  // than its own.
  CheckRelationMembers(tile.Blocks, where);
  return tile;
}

TStoreTile ReadStoreTileFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EStoreError(path.string() + ": cannot open tile file");
  // The parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EStoreError(path.string() + ": read error");
  return ReadStoreTile(bytes.data(), bytes.size(), path.string());
}

// All four arguments have the same integer type, so a swapped pair compiles unnoticed; mind the
// order west, south, east, north.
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
  // Checked before the size is narrowed to the signed 32-bit RawSize.
  if (size > static_cast<std::size_t>(kMaxBlobSize)) {
    throw EStoreError("store blob \"" + std::string(type) + "\": block of " + std::to_string(size) +
                      " bytes exceeds the limit of " + std::to_string(kMaxBlobSize));
  }
  TBlobRecord blob;
  InitBlob(blob);
  blob.RawSize = static_cast<std::int32_t>(size);
  // compressBound gives the worst case to allocate for. compress2 then sets compressedSize to the
  // bytes it wrote, and the second resize cuts off the unused tail, which would otherwise go into
  // the blob.
  uLongf compressedSize = compressBound(static_cast<uLong>(size));
  blob.ZlibData.resize(compressedSize);
  if (compress2(blob.ZlibData.data(), &compressedSize, payload, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) !=
      Z_OK) {
    throw EStoreError("store blob \"" + std::string(type) + "\": zlib compression failed");
  }
  blob.ZlibData.resize(compressedSize);
  // Without a buffer the encoder only measures. The limit is checked again because data that
  // hardly compresses can come out larger than it went in, and the blob's own fields add to it.
  const std::int32_t blobSize = EncodeBlobData(nullptr, 0, blob);
  if (blobSize > kMaxBlobSize) {
    throw EStoreError("store blob \"" + std::string(type) + "\": " + std::to_string(blobSize) +
                      " bytes exceed the limit of " + std::to_string(kMaxBlobSize));
  }
  TBlobHeaderRecord header;
  InitBlobHeader(header);
  header.Ttype = std::string(type);
  // The blob's size is part of the header message, so the blob has to be measured before the
  // header can be.
  header.Datasize = blobSize;
  const std::int32_t headerSize = EncodeBlobHeaderData(nullptr, 0, header);
  std::vector<std::uint8_t> out(kFrameLengthBytes + static_cast<std::size_t>(headerSize) +
                                static_cast<std::size_t>(blobSize));
  const auto h = static_cast<std::uint32_t>(headerSize);
  // High byte first: a header of 300 bytes is written as 0, 0, 1, 44.
  out[0] = static_cast<std::uint8_t>(h >> 24);
  out[1] = static_cast<std::uint8_t>(h >> 16);
  out[2] = static_cast<std::uint8_t>(h >> 8);
  out[3] = static_cast<std::uint8_t>(h);
  std::uint8_t* p = out.data() + kFrameLengthBytes;
  // The header goes first, and || skips the blob when the header's size is off, since the blob's
  // place depends on it.
  if (EncodeBlobHeaderData(p, headerSize, header) != headerSize ||
      EncodeBlobData(p + headerSize, blobSize, blob) != blobSize) {
    throw EpbInternalError("store blob size differs between measuring and writing");
  }
  return out;
}

namespace {

// Runs the encoder twice, first to learn the size and then into a buffer of exactly that size, so
// the record must not change in between.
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

// path_ needs its copy before path is moved from. Members are initialised in the order of their
// declaration, so path_ has to be declared ahead of out_.
TStoreTileWriter::TStoreTileWriter(std::filesystem::path path) : path_(path), out_(std::move(path), "the tile file") {}

void TStoreTileWriter::Write(const std::vector<std::uint8_t>& bytes) {
  out_.Write(bytes.data(), bytes.size());
}

void TStoreTileWriter::WriteHeader(const THeaderBlockRecord& header) {
  if (headerWritten_) throw EStoreError(path_.string() + ": a tile has one header blob");
  Write(EncodeStoreHeaderBlob(header));
  // Set after the write, so if that throws, the writer still counts as having no header and Commit
  // refuses the tile.
  headerWritten_ = true;
}

void TStoreTileWriter::WriteBlock(const TPrimitiveBlockLoLaRecord& block) {
  if (!headerWritten_) throw EStoreError(path_.string() + ": the header blob comes before any data blob");
  // The blob is complete in memory before the first byte is written, so a block over the size
  // limit throws without leaving a part of itself in the file.
  Write(EncodeStoreDataBlob(block));
}

void TStoreTileWriter::Commit() {
  // A header without data blocks is enough: such a tile reads back with an empty block list.
  if (!headerWritten_) throw EStoreError(path_.string() + ": tile without header blob");
  out_.Commit();
}

}  // namespace tavra::pbf
