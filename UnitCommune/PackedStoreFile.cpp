/*
 * Opens a packed store file for reading and writes new ones. The constructor reads the length
 * prefix and then the index, and the parsed offsets and sizes drive the tile reads that follow.
 * Writing sorts the sources, collects their sizes, encodes the head from them and streams the
 * tiles in that same order. Head and tiles must agree byte for byte, since a tile's position is
 * stored only as the sum of the sizes before it.
 */
#include "UnitCommune/PackedStoreFile.h"

#include <algorithm>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreError.h"
#include "platform/OutputFile.h"

namespace tavra::pbf {

namespace {

// Tiles are copied from their files through a buffer of this size.
constexpr std::size_t kCopyBuffer = 1u << 20;

}  // namespace

TPackedStoreFile::TPackedStoreFile(const std::filesystem::path& path)
    : path_(path), file_(platform::PosixFile::OpenRegular(path, "the store file")) {
  fileSize_ = static_cast<std::uint64_t>(file_.Size());
  if (fileSize_ < kPackedIndexLengthBytes) {
    throw EStoreError(path.string() + ": " + std::to_string(fileSize_) +
                      " bytes are too few for the index length of a store file");
  }
  std::uint8_t lengthBytes[kPackedIndexLengthBytes];
  ReadAt(0, lengthBytes, sizeof lengthBytes);
  std::uint32_t length = 0;
  // Least significant byte first: 2C 01 00 00 gives 0x2C + (0x01 << 8) = 300.
  for (std::size_t b = 0; b < kPackedIndexLengthBytes; ++b) length |= std::uint32_t{lengthBytes[b]} << (8 * b);
  CheckPackedIndexLength(length, fileSize_, path.string());  // before allocating
  std::vector<std::uint8_t> indexBytes(length);
  ReadAt(kPackedIndexLengthBytes, indexBytes.data(), indexBytes.size());
  index_ = ParsePackedStoreIndex(indexBytes.data(), length, fileSize_, path.string());
}

void TPackedStoreFile::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
  file_.ReadExactlyAt(static_cast<std::int64_t>(offset), out, size);
}

std::vector<std::uint8_t> TPackedStoreFile::ReadTile(std::size_t i) const {
  std::vector<std::uint8_t> bytes;
  ReadTileInto(i, bytes);
  return bytes;
}

void TPackedStoreFile::ReadTileInto(std::size_t i, std::vector<std::uint8_t>& bytes) const {
  if (i >= index_.Count()) {
    throw EStoreError(path_.string() + ": tile " + std::to_string(i) + " requested of " +
                      std::to_string(index_.Count()));
  }
  bytes.resize(index_.Sizes[i]);
  // Needs no bounds check against the file: parsing has already rejected an index whose tiles end
  // past fileSize_.
  ReadAt(index_.Offsets[i], bytes.data(), bytes.size());
}

std::vector<std::uint8_t> TPackedStoreFile::ReadStretch(std::uint64_t offset, std::uint64_t size,
                                                        std::string_view what) const {
  // Subtracting avoids the overflow that offset + size could have. In a 100-byte file, offset 90
  // with size 20 fails because 20 > 10, while offset 100 with size 0 passes and gives an empty
  // result.
  if (offset > fileSize_ || size > fileSize_ - offset) {
    throw EStoreError(path_.string() + ": " + std::string(what) + " of " + std::to_string(size) + " bytes at byte " +
                      std::to_string(offset) + " runs past the file's end (" + std::to_string(fileSize_) + " bytes)");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  ReadAt(offset, bytes.data(), bytes.size());
  return bytes;
}

void WritePackedStoreFile(const std::filesystem::path& output, std::vector<TPackedTileSource> tiles) {
  // Sorting puts equal keys side by side, where the head encoder's strict order check rejects
  // them.
  std::sort(tiles.begin(), tiles.end(),
            [](const TPackedTileSource& a, const TPackedTileSource& b) { return QrstKeyLess(a.Key, b.Key); });
  std::vector<std::string> keys;
  std::vector<std::uint32_t> sizes;
  keys.reserve(tiles.size());
  sizes.reserve(tiles.size());
  for (const auto& t : tiles) {
    std::uint64_t size = t.Bytes.size();
    // Bytes win when both are given. A source with neither keeps size 0 and is refused below.
    if (t.Bytes.empty() && !t.File.empty()) {
      std::error_code ec;
      size = std::filesystem::file_size(t.File, ec);
      if (ec)
        throw EStoreError(t.File.string() + ": cannot read the size of tile " + t.Key + " (" + ec.message() + ")");
    }
    if (size == 0) throw EStoreError(output.string() + ": tile " + t.Key + " is empty");
    if (size > UINT32_MAX) throw EStoreError(output.string() + ": tile " + t.Key + " exceeds 4 GiB");
    keys.push_back(t.Key);
    sizes.push_back(static_cast<std::uint32_t>(size));
  }
  // Encoded before the output is opened, so bad keys or an oversized index throw without any file
  // being started.
  const std::vector<std::uint8_t> head = EncodePackedStoreHead(keys, sizes);

  platform::OutputFile out(output, "the store file");
  out.Write(head.data(), head.size());
  std::vector<std::uint8_t> buffer;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const auto& t = tiles[i];
    if (!t.Bytes.empty()) {
      out.Write(t.Bytes.data(), t.Bytes.size());
      continue;
    }
    const platform::PosixFile in = platform::PosixFile::OpenRegular(t.File, "tile " + t.Key);
    // The head already states the earlier size; another length would shift the offset of each
    // later tile.
    if (static_cast<std::uint64_t>(in.Size()) != sizes[i])
      throw EStoreError(t.File.string() + ": tile " + t.Key + " changed size while it was packed");
    buffer.resize(kCopyBuffer);
    for (std::uint64_t done = 0; done < sizes[i];) {
      // A tile of 2.5 MiB is copied as 1 MiB, 1 MiB and 0.5 MiB.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizes[i] - done, buffer.size()));
      in.ReadExactlyAt(static_cast<std::int64_t>(done), buffer.data(), n);
      out.Write(buffer.data(), n);
      done += n;
    }
  }
  // Reached only after the last tile is written; an exception above skips it.
  out.Commit();
}

}  // namespace tavra::pbf
