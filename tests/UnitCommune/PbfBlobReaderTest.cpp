// PBF file framing: blobs read one by one, raw and zlib blocks, and a table
// of corrupt inputs that must be refused with a clear message before any
// allocation of an outside size.
#include "UnitCommune/PbfBlobReader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/UnitCommune/CodecTestSupport.h"

using namespace tavra::pbf;

namespace {

using codec_test::Bytes;
using codec_test::Encode;

// compressBound gives the worst-case length, so the buffer has room whatever the data. compress2
// then overwrites size with the length it really wrote, and the buffer is cut to that, leaving no
// stray bytes after the checksum.
Bytes Zlib(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

// RawSize holds the length before compression, as a reader needs it to check what it inflates. The
// corrupt cases start from this consistent pair and then falsify one side of it.
TBlobRecord ZlibBlob(const Bytes& block) {
  TBlobRecord blob;
  blob.RawSize = static_cast<std::int32_t>(block.size());
  blob.ZlibData = Zlib(block);
  return blob;
}

// One framed blob: length, header, blob; `datasize` overrides the header's size.
Bytes Frame(const std::string& type, const Bytes& blobBytes, std::int64_t datasize = -1) {
  TBlobHeaderRecord header;
  header.Ttype = type;
  // The default -1 stands for the true size of the blob bytes; zero or more replaces it, so a
  // header can claim 33554433 bytes while nothing follows.
  header.Datasize = static_cast<std::int32_t>(datasize >= 0 ? datasize : static_cast<std::int64_t>(blobBytes.size()));
  // Values below -1 go into the header as they are, which is how the -5 case gets a negative size.
  // An override of exactly -1 cannot be expressed, as it means "use the real size".
  if (datasize < -1) header.Datasize = static_cast<std::int32_t>(datasize);
  const Bytes headerBytes = Encode(EncodeBlobHeaderData, header);
  const auto n = static_cast<std::uint32_t>(headerBytes.size());
  // The header length is written as four bytes, highest first: a header of 11 bytes gives 0, 0, 0,
  // 11.
  Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
  out.reserve(out.size() + headerBytes.size() + blobBytes.size());
  out.insert(out.end(), headerBytes.begin(), headerBytes.end());
  out.insert(out.end(), blobBytes.begin(), blobBytes.end());
  return out;
}

// The first argument is taken by value, so the caller's bytes stay as they were and calls can be
// nested.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string AsString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Reads every block of a stream; returns the error text, or "" when all went well.
std::string ReadAll(const Bytes& file, std::vector<Bytes>* blocks = nullptr) {
  // The stream must outlive the reader built on it. The name given to the reader is the one
  // CorruptInputsAreRefused looks for in each message.
  std::istringstream stream(AsString(file));
  TPbfBlobReader reader(stream, "test.osm.pbf");
  try {
    std::string type;
    Bytes block;
    while (reader.ReadNextBlock(type, block)) {
      if (blocks != nullptr) blocks->push_back(block);
    }
  } catch (const EPbfFramingError& e) {
    // Only framing errors become text. Another type of exception leaves this function and fails
    // the test, so a corrupt input must end in this one type.
    return e.what();
  }
  return "";
}

}  // namespace

TEST(PbfBlobReader, ReadsRawAndZlibBlobsInOrder) {
  const Bytes first{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // 100000 equal bytes deflate to a small fraction of that, so the framed size and the block size
  // differ widely and cannot be mistaken for each other.
  const Bytes second(100000, 0x42);
  TBlobRecord raw;
  raw.Raw = first;
  raw.RawSize = static_cast<std::int32_t>(first.size());
  const Bytes file = Concat(Frame("OSMHeader", Encode(EncodeBlobData, raw)),
                            Frame("OSMData", Encode(EncodeBlobData, ZlibBlob(second))));

  std::istringstream stream(AsString(file));
  TPbfBlobReader reader(stream, "two.osm.pbf");
  TFramedBlob blob;
  // ReadNext and ReadNextBlock move the same position: the first blob is taken here in its framed
  // form, so the ReadNextBlock below must return the second one.
  ASSERT_TRUE(reader.ReadNext(blob));
  EXPECT_EQ(blob.Type, "OSMHeader");
  EXPECT_EQ(blob.Offset, 0);
  const std::int64_t secondOffset = reader.Offset();
  std::string type;
  Bytes block;
  ASSERT_TRUE(reader.ReadNextBlock(type, block));
  EXPECT_EQ(type, "OSMData");
  EXPECT_EQ(block, second);
  // The end of the file right after a whole blob is a normal end, told by false and not by an
  // exception, and the offset then equals the file's length.
  EXPECT_FALSE(reader.ReadNextBlock(type, block));
  EXPECT_EQ(reader.Offset(), static_cast<std::int64_t>(file.size()));
  EXPECT_GT(secondOffset, 0);

  std::vector<Bytes> blocks;
  EXPECT_EQ(ReadAll(file, &blocks), "");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], first);
  EXPECT_EQ(ReadAll(Bytes{}), "");  // an empty file has no blob
}

TEST(PbfBlobReader, CorruptInputsAreRefused) {
  const Bytes block(1000, 0x11);
  const Bytes good = Encode(EncodeBlobData, ZlibBlob(block));
  const Bytes framed = Frame("OSMData", good);

  // The change is made before encoding and framing, so the header's size still fits the altered
  // blob. The framing stays valid and the refusal must come from the blob's content.
  auto blobWith = [&](auto change) {
    TBlobRecord blob = ZlibBlob(block);
    change(blob);
    return Frame("OSMData", Encode(EncodeBlobData, blob));
  };
  Bytes corruptZlib = ZlibBlob(block).ZlibData;
  // A byte in the middle lies in the deflate data, clear of the 2-byte header and the 4-byte
  // trailer, which have cases of their own.
  corruptZlib[corruptZlib.size() / 2] ^= 0xFF;
  // zlib data is a 2-byte header, deflate data and the block's 4-byte checksum.
  const auto zlibWith = [&](auto change) { return blobWith([&](TBlobRecord& b) { change(b.ZlibData); }); };
  // Stored deflate data (no compression) whose bytes can be changed without
  // making the deflate data invalid: only the checksum tells.
  Bytes stored(block.size() + 11);
  // The 11 extra bytes are 2 of zlib header, 5 of header for one stored block and 4 of checksum,
  // so 1000 bytes of data need 1011. On input storedSize is the room available, on output the
  // length used.
  uLongf storedSize = stored.size();
  compress2(stored.data(), &storedSize, block.data(), static_cast<uLong>(block.size()), Z_NO_COMPRESSION);
  stored.resize(storedSize);
  stored[20] ^= 0x01;  // a byte of the first stored block, after its 2 + 5 header bytes

  // In the framing cases the length bytes 00 01 00 01 read as 65537, one above 64 KiB, and 32 *
  // 1024 * 1024 + 1 is 33554433, one above 32 MiB. The malformed header opens with 0x0B, field 1
  // with the group wire type; the malformed blob 1A 7F announces 127 bytes of field 3 and then
  // ends.
  struct Case {
    const char* name;
    Bytes file;
    const char* expected;  // part of the message
  };
  // The zlib header cases change 78 9C. The low half of the first byte is the method, so 0x79
  // gives 9; the high half plus 8 is the window exponent, so 0x88 gives 16. Both bytes read as one
  // number must divide by 31: 0x789C is 31 * 996, and flipping the last bit breaks that. 0x78BB is
  // 31 * 997, so it passes the check and only its dictionary bit is left to refuse. The method and
  // window cases break the check too, so their messages also pin that those two are examined
  // before it.
  const Case cases[] = {
      {"cut inside the length", Bytes{0, 0}, "file ends inside a blob header length"},
      // Only the 4 length bytes are present: refusing before reading proves no allocation.
      {"header above 64 KiB", Bytes{0x00, 0x01, 0x00, 0x01}, "blob header of 65537 bytes is above the limit"},
      {"header length 4 GiB", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, "above the limit"},
      {"blob above 32 MiB", Frame("OSMData", {}, 32 * 1024 * 1024 + 1), "blob size 33554433 is outside"},
      {"negative blob size", Frame("OSMData", {}, -5), "blob size -5 is outside"},
      {"header cut short", Bytes(framed.begin(), framed.begin() + 8), "file ends inside a blob header"},
      {"blob cut short", Bytes(framed.begin(), framed.end() - 1), "file ends inside a blob ("},
      {"malformed header", Bytes{0, 0, 0, 2, 0x0B, 0x00}, "malformed blob header (Invalid buffer)"},
      {"malformed blob", Frame("OSMData", Bytes{0x1A, 0x7F}), "malformed blob (Invalid buffer)"},
      {"raw_size too small", blobWith([](TBlobRecord& b) { b.RawSize -= 1; }), "inflates to more than raw_size"},
      {"raw_size too large", blobWith([](TBlobRecord& b) { b.RawSize += 1; }), "raw_size says 1001"},
      {"raw_size above 32 MiB", blobWith([](TBlobRecord& b) { b.RawSize = 32 * 1024 * 1024 + 1; }),
       "raw_size 33554433 is outside"},
      {"negative raw_size", blobWith([](TBlobRecord& b) { b.RawSize = -1; }), "raw_size -1 is outside"},
      {"corrupt zlib", blobWith([&](TBlobRecord& b) { b.ZlibData = corruptZlib; }), "zlib data is corrupt"},
      {"zlib cut short", blobWith([](TBlobRecord& b) { b.ZlibData.resize(b.ZlibData.size() / 2); }),
       "zlib data is corrupt or cut short"},
      {"zlib header alone", zlibWith([](Bytes& z) { z.resize(1); }), "zlib data of 1 bytes is cut short"},
      {"not deflate", zlibWith([](Bytes& z) { z[0] = 0x79; }), "names the compression method 9, not deflate"},
      {"window above 32 KiB", zlibWith([](Bytes& z) { z[0] = 0x88; }), "asks for a window of 2^16 bytes"},
      {"header check", zlibWith([](Bytes& z) { z[1] ^= 0x01; }), "fails its check"},
      {"preset dictionary", zlibWith([](Bytes& z) { z[1] = 0xBB; }), "asks for a preset dictionary"},
      {"trailer cut short", zlibWith([](Bytes& z) { z.resize(z.size() - 1); }), "3 of the 4 bytes of its checksum"},
      {"trailer missing", zlibWith([](Bytes& z) { z.resize(z.size() - 4); }), "0 of the 4 bytes of its checksum"},
      {"trailer damaged", zlibWith([](Bytes& z) { z.back() ^= 0x10; }), "zlib data is corrupt: the inflated block's"},
      {"block damaged", zlibWith([&](Bytes& z) { z = stored; }), "zlib data is corrupt: the inflated block's"},
      {"lzma", blobWith([](TBlobRecord& b) {
         // The zlib data is removed so that lzma is the only data the blob carries.
         b.ZlibData.clear();
         b.LzmaData = {1, 2, 3};
       }),
       "unsupported blob compression: lzma"},
      {"zstd", Frame("OSMData", Bytes{0x10, 0x01, 0x3A, 0x01, 0x00}), "unsupported blob compression: zstd"},
      {"no data", Frame("OSMData", Bytes{0x10, 0x05}), "blob holds no data"},
      {"zlib without raw_size",
       Frame("OSMData", Concat(Bytes{0x1A, static_cast<std::uint8_t>(Zlib(block).size())}, Zlib(block))),
       "zlib blob without raw_size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = ReadAll(c.file);
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    // Whatever the cause, the message also has to name the stream and a byte position, so that a
    // damaged spot can be found in a large file.
    EXPECT_NE(message.find("test.osm.pbf at byte"), std::string::npos) << message;
  }
}

// The start of a block is inflated alone: as many bytes as asked for (all
// when the block is shorter) and the whole block's size, from raw and zlib
// blobs; a damaged blob is refused as far as its start shows it.
TEST(BlobContentStart, InflatesOnlyTheStartOfTheBlock) {
  Bytes block(100000);
  // The pattern repeats only every 251 bytes, so a start copied from a slightly wrong place would
  // differ. For example, byte 35 is 245 and byte 36 is 252 % 251 = 1.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 % 251);
  TBlobRecord raw;
  raw.Raw = block;
  raw.RawSize = static_cast<std::int32_t>(block.size());
  // Both encodings run through the same checks: a raw block is merely cut, a zlib one has to stop
  // inflating early, and callers must see no difference.
  for (const Bytes& blob : {Encode(EncodeBlobData, raw), Encode(EncodeBlobData, ZlibBlob(block))}) {
    for (const std::size_t bytes :
         {std::size_t{0}, std::size_t{1}, std::size_t{4096}, block.size() - 1, block.size(), 2 * block.size()}) {
      SCOPED_TRACE(bytes);
      // The output begins with old bytes to show that it is replaced, not appended to; when 0
      // bytes are asked for it must end up empty.
      Bytes start{9, 9, 9};
      // The result is the size of the whole block, 100000, even when 0 or 1 bytes are asked for,
      // and not the number of bytes delivered.
      EXPECT_EQ(DecodeBlobContentStart(blob.data(), blob.size(), bytes, start), block.size());
      EXPECT_EQ(start,
                Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, block.size()))));
    }
  }
  Bytes empty{1};
  // The bytes are raw_size 0 and an empty zlib field. This counts as an empty block, although an
  // empty field is no valid zlib stream. The temporary lives until the full expression ends, so
  // its pointer is valid during the call.
  EXPECT_EQ(DecodeBlobContentStart(Bytes{0x10, 0x00, 0x1A, 0x00}.data(), 4, 10, empty), 0u);
  EXPECT_TRUE(empty.empty());

  // Unlike the helper in CorruptInputsAreRefused this adds no frame, because
  // DecodeBlobContentStart takes the blob's bytes alone.
  const auto blobWith = [&](auto change) {
    TBlobRecord blob = ZlibBlob(block);
    change(blob);
    return Encode(EncodeBlobData, blob);
  };
  struct Case {
    const char* name;
    Bytes blob;
    std::size_t bytes;
    const char* expected;  // part of the message, "" when the start is not refused
  };
  // How much is asked for decides what can be noticed. With 4096 bytes, damage 20 bytes before the
  // end goes unseen, while damage to byte 3, just behind the zlib header, is met at once. A
  // raw_size one too large shows only when the stream's end is reached, so that case asks for
  // 100001 bytes.
  const Case cases[] = {
      {"damage past the start", blobWith([](TBlobRecord& b) { b.ZlibData[b.ZlibData.size() - 20] ^= 0xFF; }), 4096, ""},
      {"damage at the start", blobWith([](TBlobRecord& b) { b.ZlibData[3] ^= 0xFF; }), 4096, "zlib data is corrupt"},
      {"cut short", blobWith([](TBlobRecord& b) { b.ZlibData.resize(b.ZlibData.size() / 2); }), block.size(),
       "zlib data is corrupt or cut short"},
      {"raw_size too large", blobWith([](TBlobRecord& b) { b.RawSize += 1; }), block.size() + 1,
       "raw_size says 100001"},
      {"raw_size above the limit", blobWith([](TBlobRecord& b) { b.RawSize = kMaxUncompressedBlobSize + 1; }), 10,
       "raw_size 33554433 is outside"},
      {"lzma", blobWith([](TBlobRecord& b) {
         b.ZlibData.clear();
         b.LzmaData = {1, 2, 3};
       }),
       10, "unsupported blob compression: lzma"},
      {"malformed blob", Bytes{0x1A, 0x7F}, 10, "malformed blob (Invalid buffer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes start;
    std::string message;
    try {
      DecodeBlobContentStart(c.blob.data(), c.blob.size(), c.bytes, start, "blob 7");
    } catch (const EPbfFramingError& e) {
      message = e.what();
    }
    // An empty expectation means the start must decode without error and hold exactly the bytes
    // asked for, even though later data is damaged.
    if (*c.expected == '\0') {
      EXPECT_EQ(message, "");
      EXPECT_EQ(start, Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(c.bytes)));
    } else {
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      // rfind with position 0 matches only at the beginning, so the caller's label has to open the
      // message.
      EXPECT_EQ(message.rfind("blob 7: ", 0), 0u) << message;
    }
  }
}

TEST(PbfBlobReader, ErrorsNameTheBlobsOffset) {
  const Bytes good = Frame("OSMData", Encode(EncodeBlobData, ZlibBlob(Bytes(10, 1))));
  // The second frame's length reads as 0x00100000, 1 MiB, above the header limit. The position
  // reported must be where that blob begins, which is the size of the first frame, not where
  // reading stopped.
  const Bytes file = Concat(good, Bytes{0x00, 0x10, 0x00, 0x00});
  const std::string message = ReadAll(file);
  EXPECT_NE(message.find("at byte " + std::to_string(good.size()) + ":"), std::string::npos) << message;
}

TEST(PbfBlobReader, MissingFileIsAClearError) {
  try {
    // The constructor taking a path opens the file itself, so the error must come from here and
    // not from a first read.
    TPbfBlobReader reader(std::filesystem::path("/nonexistent/none.osm.pbf"));
    FAIL() << "opened a missing file";
  } catch (const tavra::TavraError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open /nonexistent/none.osm.pbf"), std::string::npos);
  }
}

// The size read from a blob's first bytes, before the rest is read, bounds
// what decoding it makes: raw_size when it comes first, a raw field's length,
// else the limit. A blob whose start under-states its block is refused.
TEST(InflatedSizeBound, BoundsTheBlockFromTheBlobsStart) {
  constexpr std::int64_t kLimit = kMaxUncompressedBlobSize;
  // 1000 equal bytes deflate to fewer than 128, so the length of the zlib field fits the single
  // varint byte used in the cases below.
  const Bytes zlib = Zlib(Bytes(1000, 7));
  struct Case {
    const char* name;
    Bytes blob;
    std::int64_t bound;
  };
  // Key 0x10 is field 2, raw_size, and E8 07 is 0x68 + 7 * 128 = 1000. 81 80 80 10 is 1 + 16 *
  // 2^21 = 33554433, above the limit, so the limit is the bound. Key 0x0A is field 1, raw data: a
  // length of 127 in a blob of 4 bytes is bounded by the blob, giving 4. An empty raw field says
  // nothing about the zlib data behind it, so the limit applies again.
  const Case cases[] = {
      {"raw_size first", Concat(Bytes{0x10, 0xE8, 0x07, 0x1A, static_cast<std::uint8_t>(zlib.size())}, zlib), 1000},
      {"raw_size 0", Bytes{0x10, 0x00, 0x1A, 0x00}, 0},
      {"negative raw_size", Bytes{0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, kLimit},
      {"raw_size above the limit", Bytes{0x10, 0x81, 0x80, 0x80, 0x10}, kLimit},
      {"raw data first", Bytes{0x0A, 0x05, 1, 2, 3, 4, 5}, 5},
      {"raw data longer than the blob", Bytes{0x0A, 0x7F, 1, 2}, 4},
      {"zlib data before raw_size", Concat(Bytes{0x1A, static_cast<std::uint8_t>(zlib.size())}, zlib), kLimit},
      {"empty", Bytes{}, kLimit},
      {"cut inside the key", Bytes{0x80}, kLimit},
      {"cut after raw_size's key", Bytes{0x10}, kLimit},
      {"cut inside raw_size", Bytes{0x10, 0xE8}, kLimit},
      {"an empty raw field, then zlib data", Bytes{0x0A, 0x00, 0x1A, 0x01, 0x00, 0x10, 0x05}, kLimit},
      {"an unknown fixed64 field first", Bytes{0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0x10, 0x05}, kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the head of the blob is handed over, while its full size is passed separately, as it is
    // known from the framing before the rest is read. The minimum keeps blobs shorter than the
    // head from being read past their end.
    const std::size_t head = std::min(c.blob.size(), kBlobHeadBytes);
    EXPECT_EQ(InflatedSizeBound(c.blob.data(), head, static_cast<std::int32_t>(c.blob.size())), c.bound);
  }

  // raw_size 1 first and the true one last; one raw byte first and zlib data after.
  const Bytes twice =
      Concat(Concat(Bytes{0x10, 0x01, 0x1A, static_cast<std::uint8_t>(zlib.size())}, zlib), Bytes{0x10, 0xE8, 0x07});
  // The raw field comes first with one byte, so the start suggests a bound of 1 while the zlib
  // data behind it would inflate to 1000.
  const Bytes twoFields =
      Concat(Bytes{0x0A, 0x01, 0x00, 0x10, 0xE8, 0x07, 0x1A, static_cast<std::uint8_t>(zlib.size())}, zlib);
  for (const Bytes& blob : {twice, twoFields}) {
    const std::int64_t bound = InflatedSizeBound(blob.data(), kBlobHeadBytes, static_cast<std::int32_t>(blob.size()));
    Bytes block;
    try {
      DecodeBlobContent(blob.data(), blob.size(), block, "under-stated");
    } catch (const EPbfFramingError& e) {
      // A refusal settles the case, provided it is reported as a malformed blob; only a blob that
      // decodes goes on to the size comparison.
      EXPECT_NE(std::string(e.what()).find("malformed blob"), std::string::npos) << e.what();
      continue;
    }
    // A block no larger than the blob is accepted even above the bound, since those bytes had to
    // be held anyway. The explicit type is needed because the two arguments differ in type.
    EXPECT_LE(static_cast<std::int64_t>(block.size()), std::max<std::int64_t>(bound, blob.size()));
  }
}
