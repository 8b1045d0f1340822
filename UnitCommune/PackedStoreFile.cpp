#include "UnitCommune/PackedStoreFile.h"

#include <algorithm>
#include <fstream>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreError.h"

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
  if (i >= index_.Count()) {
    throw EStoreError(path_.string() + ": tile " + std::to_string(i) + " requested of " +
                      std::to_string(index_.Count()));
  }
  std::vector<std::uint8_t> bytes(index_.Sizes[i]);
  ReadAt(index_.Offsets[i], bytes.data(), bytes.size());
  return bytes;
}

std::vector<std::uint8_t> TPackedStoreFile::ReadStretch(std::uint64_t offset, std::uint64_t size,
                                                        std::string_view what) const {
  if (offset > fileSize_ || size > fileSize_ - offset) {
    throw EStoreError(path_.string() + ": " + std::string(what) + " of " + std::to_string(size) + " bytes at byte " +
                      std::to_string(offset) + " runs past the file's end (" + std::to_string(fileSize_) + " bytes)");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  ReadAt(offset, bytes.data(), bytes.size());
  return bytes;
}

void WritePackedStoreFile(const std::filesystem::path& output, std::vector<TPackedTileSource> tiles) {
  std::sort(tiles.begin(), tiles.end(),
            [](const TPackedTileSource& a, const TPackedTileSource& b) { return QrstKeyLess(a.Key, b.Key); });
  std::vector<std::string> keys;
  std::vector<std::uint32_t> sizes;
  keys.reserve(tiles.size());
  sizes.reserve(tiles.size());
  for (const auto& t : tiles) {
    std::uint64_t size = t.Bytes.size();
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
  const std::vector<std::uint8_t> head = EncodePackedStoreHead(keys, sizes);

  std::filesystem::path temp = output;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw EStoreError(temp.string() + ": cannot create store file");
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    std::vector<char> buffer;
    for (std::size_t i = 0; i < tiles.size() && out; ++i) {
      const auto& t = tiles[i];
      if (!t.Bytes.empty()) {
        out.write(reinterpret_cast<const char*>(t.Bytes.data()), static_cast<std::streamsize>(t.Bytes.size()));
        continue;
      }
      std::ifstream in(t.File, std::ios::binary);
      if (!in) {
        out.close();
        std::filesystem::remove(temp);
        throw EStoreError(t.File.string() + ": cannot open tile " + t.Key);
      }
      buffer.resize(kCopyBuffer);
      std::uint64_t left = sizes[i];
      while (left > 0 && in) {
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
        in.read(buffer.data(), n);
        out.write(buffer.data(), in.gcount());
        left -= static_cast<std::uint64_t>(in.gcount());
        if (in.gcount() == 0) break;
      }
      if (left != 0) {
        out.close();
        std::filesystem::remove(temp);
        throw EStoreError(t.File.string() + ": tile " + t.Key + " changed size while it was packed");
      }
    }
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp);
      throw EStoreError(temp.string() + ": write error");
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, output, ec);
  if (ec) {
    std::filesystem::remove(temp);
    throw EStoreError(output.string() + ": cannot rename the finished store file (" + ec.message() + ")");
  }
}

}  // namespace tavra::pbf
