/*
 * Keeps the program's symbol table and turns it into the bytes of a symbol file and back. A file
 * is a run of entries with no header or count: a 64-byte record, then the raw pixels, then the
 * PNG, with both lengths worked out from the record. Saving gathers the entire file in memory
 * before it is written. Loading fills a separate table, checks each entry against the bytes left,
 * and swaps the table in at the end. An entry's place in the file is its index in the table, so no
 * entry may be dropped or reordered.
 */
#include "viewer/foundation/style/SymbolTable.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/LittleEndian.h"
#include "platform/OutputFile.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// No lock guards it here, so replacing or freeing it must not overlap with code that is reading
// it.
std::vector<TSymbolPngRawSVG> SymbolTable;

namespace {

inline constexpr std::size_t kFileBufferBytes = 5u << 20;

void PutI32(std::uint8_t* at, std::int32_t v) {
  platform::PutLE<std::int32_t>(at, v);
}
std::int32_t GetI32(const std::uint8_t* at) {
  return platform::GetLE<std::int32_t>(at);
}

}  // namespace

// The array starts zeroed, so the unused name bytes and the three in-memory fields reach the file
// as 0 without being set.
std::array<std::uint8_t, kSymbolRecordBytes> WriteSymbolRecord(const TSymbolPngRawSVG& symbol) {
  std::array<std::uint8_t, kSymbolRecordBytes> r{};
  // A 45-byte name is stored as length 40 and its first 40 bytes.
  const std::size_t length = std::min(symbol.Name.size(), kSymbolNameMax);
  r[kSymbolNameAt] = static_cast<std::uint8_t>(length);
  std::copy_n(symbol.Name.begin(), length, r.begin() + kSymbolNameAt + 1);
  r[kSymbolPrisAt] = 0;
  r[kSymbolWidthAt] = symbol.pngWidth;
  r[kSymbolHeightAt] = symbol.pngHeight;
  PutI32(&r[kSymbolIndexSVGAt], symbol.IndexSVG);
  PutI32(&r[kSymbolSizePngAt], symbol.SizePng);
  return r;
}

TSymbolPngRawSVG ReadSymbolRecord(const std::array<std::uint8_t, kSymbolRecordBytes>& r) {
  TSymbolPngRawSVG s;
  const std::size_t length = r[kSymbolNameAt];
  // A length of 41 would already take in the byte at kSymbolPrisAt, so it is refused before the
  // copy.
  if (length > kSymbolNameMax)
    throw ETavraException("symbol record: name length " + std::to_string(length) + " above 40");
  s.Name.assign(reinterpret_cast<const char*>(&r[kSymbolNameAt + 1]), length);
  s.Pris = false;
  s.pngWidth = r[kSymbolWidthAt];
  s.pngHeight = r[kSymbolHeightAt];
  s.IndexSVG = GetI32(&r[kSymbolIndexSVGAt]);
  s.SizePng = GetI32(&r[kSymbolSizePngAt]);
  return s;
}

// The changes to the table's own entries are made while the bytes are gathered, before the write,
// so they remain even when the write throws.
void SaveSymbolFile(const std::filesystem::path& file) {
  // Under a temporary name of its own (never through a link planted beside
  // the file), synced, then renamed over the file.
  std::vector<std::uint8_t> bytes;
  const auto append = [&bytes](const std::uint8_t* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
  };
  for (std::size_t i = 0; i < SymbolTable.size(); ++i) {
    TSymbolPngRawSVG& entry = SymbolTable[i];
    const std::size_t pixelBytes = std::size_t{entry.pngWidth} * entry.pngHeight * 4;
    // The reader works out the pixel length from width and height alone. An entry whose RawPng had
    // another length would shift every record after it, so it is written as a placeholder instead.
    const bool complete = entry.HasImage() && entry.RawPng.size() == pixelBytes &&
                          entry.Png.size() <= static_cast<std::size_t>(INT32_MAX);
    if (complete) {
      entry.SizePng = static_cast<std::int32_t>(entry.Png.size());
      entry.SVG1 = nullptr;
      entry.Pris = false;
      const auto record = WriteSymbolRecord(entry);
      append(record.data(), record.size());
      append(entry.RawPng.data(), entry.RawPng.size());
      append(entry.Png.data(), entry.Png.size());
    } else {
      // Placeholder: the position stays taken, with nothing to draw.
      TSymbolPngRawSVG placeholder;
      // Name and IndexSVG survive; width, height and SizePng stay 0, which tells the reader that
      // the next record follows at once.
      placeholder.Name = entry.Name;
      placeholder.IndexSVG = entry.IndexSVG;
      const auto record = WriteSymbolRecord(placeholder);
      append(record.data(), record.size());
    }
  }
  try {
    platform::RemoveOrphanedTemporaries(file);
    platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "the symbol file");
  } catch (const platform::FileError& e) {
    throw ETavraException(std::string("SaveSymbolFile: ") + e.what());
  }
}

// The size taken here bounds all later reads, and the loop ends when position reaches it.
std::vector<TSymbolPngRawSVG> ReadSymbolFile(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t fileSize = std::filesystem::file_size(file, ec);
  if (ec) throw ETavraException("LoadSymbolFile: cannot read " + file.string() + ": " + ec.message());
  std::vector<char> buffer(kFileBufferBytes);
  std::ifstream in;
  // The buffer is set before open because the standard library may ignore it afterwards. It is
  // declared before the stream, so it also outlives it.
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  in.open(file, std::ios::binary);
  if (!in) throw ETavraException("LoadSymbolFile: cannot open " + file.string());

  std::vector<TSymbolPngRawSVG> table;
  table.reserve(kSymbolInitialRoom);
  std::uintmax_t position = 0;
  // Captures position by reference, so a message gives the offset reached so far: a bad name
  // length in the first record is reported at offset 64, not 0.
  auto where = [&](std::size_t entry) {
    return " (" + file.string() + ", symbol " + std::to_string(entry) + " at offset " + std::to_string(position) + ")";
  };
  auto readExactly = [&](void* into, std::uintmax_t bytes, std::size_t entry, const char* what) {
    // Position never passes fileSize, so this subtraction cannot wrap, while adding a large length
    // to position could.
    if (fileSize - position < bytes) {
      throw ETavraException(std::string("LoadSymbolFile: the file ends inside the ") + what + where(entry));
    }
    in.read(static_cast<char*>(into), static_cast<std::streamsize>(bytes));
    if (!in) throw ETavraException(std::string("LoadSymbolFile: reading the ") + what + " failed" + where(entry));
    position += bytes;
  };

  while (position < fileSize) {
    const std::size_t entry = table.size();
    std::array<std::uint8_t, kSymbolRecordBytes> record{};
    readExactly(record.data(), record.size(), entry, "record");
    TSymbolPngRawSVG symbol;
    try {
      symbol = ReadSymbolRecord(record);
    } catch (const ETavraException& e) {
      throw ETavraException("LoadSymbolFile: " + e.Detail() + where(entry));
    }
    // Must come before the casts to unsigned types below, where a negative size would turn into a
    // huge one.
    if (symbol.SizePng < 0) throw ETavraException("LoadSymbolFile: negative PNG size" + where(entry));
    // At most 255 x 255 x 4 = 260100 bytes, since each side is a single byte.
    const std::size_t pixelBytes = std::size_t{symbol.pngWidth} * symbol.pngHeight * 4;
    const bool placeholder = pixelBytes == 0 && symbol.SizePng == 0;
    if (!placeholder) {
      // Pixels and PNG must come together: 16 x 16 with SizePng 0 is refused, and so is 0 x 16
      // with a PNG. A 0 x 16 record without a PNG has no pixels and passes as a placeholder.
      if (pixelBytes == 0 || symbol.SizePng == 0) {
        throw ETavraException("LoadSymbolFile: symbol of " + std::to_string(symbol.pngWidth) + " x " +
                              std::to_string(symbol.pngHeight) + " pixels with a PNG of " +
                              std::to_string(symbol.SizePng) + " bytes" + where(entry));
      }
      // Sizes are checked against what the file still holds before allocating.
      if (fileSize - position < pixelBytes + static_cast<std::uintmax_t>(symbol.SizePng)) {
        throw ETavraException("LoadSymbolFile: the file ends inside the pixels or the PNG" + where(entry));
      }
      symbol.RawPng.resize(pixelBytes);
      readExactly(symbol.RawPng.data(), pixelBytes, entry, "pixels");
      symbol.Png.resize(static_cast<std::size_t>(symbol.SizePng));
      readExactly(symbol.Png.data(), symbol.Png.size(), entry, "PNG");
      try {
        // The decoded picture serves only to compare its size with the record; RawPng is kept as
        // stored.
        const TImageBGRA check = DecodePngBGRA(symbol.Png, kMaxSymbolSide);
        if (check.Width != symbol.pngWidth || check.Height != symbol.pngHeight) {
          throw ETavraException("PNG of " + std::to_string(check.Width) + " x " + std::to_string(check.Height) +
                                " pixels for a symbol of " + std::to_string(symbol.pngWidth) + " x " +
                                std::to_string(symbol.pngHeight));
        }
      } catch (const ETavraException& e) {
        throw ETavraException("LoadSymbolFile: " + e.Detail() + where(entry));
      }
    }
    table.push_back(std::move(symbol));
  }
  table.shrink_to_fit();
  return table;
}

// The old entries end up in the local table and are destroyed on return, so pointers into the
// previous SymbolTable must not be kept across a load.
void LoadSymbolFile(const std::filesystem::path& file) {
  std::vector<TSymbolPngRawSVG> table = ReadSymbolFile(file);
  SymbolTable.swap(table);
}

void FreeSymbolTable() noexcept {
  // Clearing alone would keep the allocated room; the next call asks for it to be given back.
  SymbolTable.clear();
  SymbolTable.shrink_to_fit();
}

}  // namespace tavra::viewer
