/*
 * Converts between the index bytes of a packed store file and a checked in-memory index, and looks
 * keys up in it. Parsing checks the length, walks the message fields into a THeaderQRST, then
 * validates the keys while adding up the sizes into file offsets. Encoding applies the same key
 * rules before it writes the length and message. Both directions insist on strictly ascending
 * keys, which the binary search in Find depends on.
 */
#include "UnitCommune/PackedStoreIndex.h"

#include <algorithm>
#include <limits>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreError.h"

namespace tavra::pbf {

void DecodePackedText(const TFieldView& field, TDynArrayString& values) {
  RequireLengthDelimited(field);
  values.clear();
  // Each string takes at least its one-byte length, so the payload length
  // bounds the count.
  values.reserve(static_cast<std::size_t>(field.PayloadLength));
  const std::uint8_t* pos = field.PayloadStart;
  std::int64_t left = field.PayloadLength;
  // TextRead returns the bytes it consumed, length prefix included. The payload 02 61 62 01 63
  // yields "ab" (3 bytes used) and then "c" (2 used), which ends the loop. An empty payload leaves
  // an empty array.
  while (left > 0) {
    std::string text;
    const std::int64_t used = TextRead(pos, left, text);
    values.push_back(std::move(text));
    pos += used;
    left -= used;
  }
  // The reservation counted payload bytes, not strings, so it is far too large for long keys, and
  // the parsed index keeps this array.
  values.shrink_to_fit();
}

namespace {

// Called for the fields of the message by the walk in DecodeHeaderQRST, which passes its
// THeaderQRST as userData. A repeated key field replaces the keys read before it.
void HeaderQRSTField(const TFieldView& field, void* userData) {
  auto& r = *static_cast<THeaderQRST*>(userData);
  switch (field.FieldNumber) {
    case field::kQrstKeys:
      DecodePackedText(field, r.Tqrst);
      break;
    case field::kQrstDataSize:
      DecodePackedUInt32(field, r.DataSize);
      break;
    default:
      break;
  }
}

}  // namespace

void DecodeHeaderQRST(const TFieldView& field, THeaderQRST& r) {
  WalkMessageFields(field.PayloadStart, field.PayloadLength, &HeaderQRSTField, &r);
}

std::ptrdiff_t TPackedStoreIndex::Find(std::string_view key) const noexcept {
  const auto it = std::lower_bound(Keys.begin(), Keys.end(), key,
                                   [](const std::string& a, std::string_view b) { return QrstKeyLess(a, b); });
  // lower_bound stops at the first key not less than the wanted one, which may be a different key.
  // A missing key that sorts between the first two lands on position 1, and this comparison turns
  // that into -1.
  if (it == Keys.end() || *it != key) return -1;
  return it - Keys.begin();
}

void CheckPackedIndexLength(std::uint32_t length, std::uint64_t fileSize, std::string_view where) {
  const std::string at(where);
  if (length > kMaxPackedIndexLength) {
    throw EStoreError(at + ": index length " + std::to_string(length) + " exceeds the limit of " +
                      std::to_string(kMaxPackedIndexLength) + " bytes");
  }
  // Equality passes: a 104-byte file may hold an index of 100 bytes and no tile data.
  if (kPackedIndexLengthBytes + std::uint64_t{length} > fileSize) {
    throw EStoreError(at + ": index of " + std::to_string(length) + " bytes runs past the end of the " +
                      std::to_string(fileSize) + "-byte file");
  }
}

TPackedStoreIndex ParsePackedStoreIndex(const std::uint8_t* data, std::uint32_t length, std::uint64_t fileSize,
                                        std::string_view where) {
  const std::string at(where);
  CheckPackedIndexLength(length, fileSize, where);
  THeaderQRST header;
  InitHeaderQRST(header);
  // Codec errors are rethrown as EStoreError so that the message names the file.
  try {
    DecodeHeaderQRST(ViewOfBuffer(data, length), header);
  } catch (const EpbError& e) {
    throw EStoreError(at + ": index message is malformed (" + e.what() + ")");
  }
  // Keys and sizes are paired by position alone, so the loop below may index both only when the
  // counts match.
  if (header.Tqrst.size() != header.DataSize.size()) {
    throw EStoreError(at + ": index lists " + std::to_string(header.Tqrst.size()) + " keys but " +
                      std::to_string(header.DataSize.size()) + " tile sizes");
  }
  TPackedStoreIndex index;
  index.IndexLength = length;
  index.Offsets.reserve(header.Tqrst.size());
  // The first tile starts right after the index. With length 20 and sizes 100 and 50, the offsets
  // become 24 and 124, and the tiles end at 174.
  std::uint64_t offset = kPackedIndexLengthBytes + std::uint64_t{length};
  for (std::size_t i = 0; i < header.Tqrst.size(); ++i) {
    const std::string& key = header.Tqrst[i];
    RequireValidQrstKey(key, at + ": index entry " + std::to_string(i));
    // The previous key passed its validity check one round earlier, so both sides are valid here.
    // Equal keys fail too, as neither is less than the other.
    if (i > 0 && !QrstKeyLess(header.Tqrst[i - 1], key)) {
      throw EStoreError(at + ": index entry " + std::to_string(i) + " key \"" + key +
                        (header.Tqrst[i - 1] == key
                             ? "\" repeats the previous key"
                             : "\" sorts before the previous key \"" + header.Tqrst[i - 1] + "\""));
    }
    index.Offsets.push_back(offset);
    offset += header.DataSize[i];  // at most 2^32 x 2^29 entries: no overflow
  }
  // Offsets never decrease, so checking the final sum covers each tile. Bytes after the last tile
  // are accepted.
  if (offset > fileSize) {
    throw EStoreError(at + ": index and tiles need " + std::to_string(offset) + " bytes but the file holds " +
                      std::to_string(fileSize));
  }
  index.TilesEnd = offset;
  index.Keys = std::move(header.Tqrst);
  index.Sizes = std::move(header.DataSize);
  return index;
}

std::vector<std::uint8_t> EncodePackedStoreHead(const std::vector<std::string>& keys,
                                                const std::vector<std::uint32_t>& sizes) {
  if (keys.size() != sizes.size()) {
    throw EStoreError("packed store index: " + std::to_string(keys.size()) + " keys but " +
                      std::to_string(sizes.size()) + " tile sizes");
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    RequireValidQrstKey(keys[i], "packed store index entry " + std::to_string(i));
    if (i > 0 && !QrstKeyLess(keys[i - 1], keys[i])) {
      throw EStoreError("packed store index: key \"" + keys[i] + "\" does not follow \"" + keys[i - 1] +
                        "\" in ascending order");
    }
  }
  THeaderQRST header;
  InitHeaderQRST(header);
  header.Tqrst = keys;
  header.DataSize = sizes;
  // A null buffer makes this call measure only; the result sizes the head and becomes its length
  // prefix.
  const std::int32_t length = EncodeHeaderQRSTData(nullptr, 0, header);
  // The negative case is tested first, so the cast to unsigned sees only real lengths.
  if (length < 0 || static_cast<std::uint32_t>(length) > kMaxPackedIndexLength) {
    throw EStoreError("packed store index: " + std::to_string(keys.size()) + " tiles exceed the index limit");
  }
  std::vector<std::uint8_t> head(kPackedIndexLengthBytes + static_cast<std::size_t>(length));
  const auto l = static_cast<std::uint32_t>(length);
  // Mirrors the reader's byte order: 300 is stored as 2C 01 00 00.
  for (std::size_t b = 0; b < kPackedIndexLengthBytes; ++b) head[b] = static_cast<std::uint8_t>(l >> (8 * b));
  const std::int32_t written = EncodeHeaderQRSTData(head.data() + kPackedIndexLengthBytes, length, header);
  // The prefix holds the measured length, so a different written length would make readers place
  // the tiles wrongly.
  if (written != length) throw EpbInternalError("packed store index size differs between measuring and writing");
  return head;
}

}  // namespace tavra::pbf
