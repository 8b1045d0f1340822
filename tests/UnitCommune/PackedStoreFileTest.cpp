/*
 * Checks the packed store format from both sides: a four-byte index length, the index of tile keys
 * and sizes, then the tiles' bytes end to end in key order. Sound stores are written by
 * WritePackedStoreFile, opened as TPackedStoreFile and read back tile by tile. Corrupt ones are
 * built with RawHead, put on disk by WriteFile and opened through OpenError, which turns the
 * exception into text to search. Offsets are derived from the index length and the sizes, so the
 * tests work them out by hand. Tests that need files start in a directory emptied by TestDir; the
 * others parse from memory.
 */
#include "UnitCommune/PackedStoreFile.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/UnitCommune/StoreFixtureSupport.h"
#include "UnitCommune/StoreError.h"
#include "UnitCommune/StoreTileFile.h"

using namespace tavra::pbf;
namespace fs = std::filesystem;

namespace {

// Each test passes its own name, since the directory is deleted before it is made again. Clearing
// it first keeps files of an earlier run from deciding the checks that a file does not exist.
fs::path TestDir(const std::string& name) {
  const auto dir = fs::path(::tavra::test::BuildDir()) / "test-out" / "packed-store" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The stream is closed when the function returns, so callers can open the file at once. An
// existing file is cut to nothing first, which lets the corrupt cases reuse one path.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A packed file head written without the writer's checks, for corrupt cases.
std::vector<std::uint8_t> RawHead(const TDynArrayString& keys, const TDynArrayUInt32& sizes) {
  THeaderQRST h;
  InitHeaderQRST(h);
  h.Tqrst = keys;
  h.DataSize = sizes;
  // The first call, with no buffer, only measures; the second writes into a buffer of exactly that
  // size behind the four length bytes.
  const std::int32_t n = EncodeHeaderQRSTData(nullptr, 0, h);
  std::vector<std::uint8_t> out(4 + static_cast<std::size_t>(n));
  // The length goes lowest byte first: an index of 8 bytes gives 08 00 00 00.
  for (int b = 0; b < 4; ++b) out[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(n >> (8 * b));
  EncodeHeaderQRSTData(out.data() + 4, n, h);
  return out;
}

// Only the project's own errors become text; another exception type escapes and fails the test. A
// file that opens without complaint yields "(no error)", which holds none of the expected
// messages, so wrongly accepted files fail too.
std::string OpenError(const fs::path& path) {
  try {
    TPackedStoreFile f(path);
  } catch (const tavra::TavraError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(HeaderQRST, KeysAreOneFieldOfLengthPrefixedStrings) {
  const auto head = RawHead({"tq", "tr"}, {});
  const std::vector<std::uint8_t> index(head.begin() + 4, head.end());
  // 0x0A is field 1 with a length, 0x06 the bytes that follow, and each key brings its own length
  // byte 0x02. Writing one protobuf field per key would give different bytes.
  EXPECT_EQ(index, (std::vector<std::uint8_t>{0x0A, 0x06, 0x02, 't', 'q', 0x02, 't', 'r'}));
  THeaderQRST h;
  InitHeaderQRST(h);
  DecodeHeaderQRST(ViewOfBuffer(index.data(), std::ssize(index)), h);
  EXPECT_EQ(h.Tqrst, (TDynArrayString{"tq", "tr"}));
  EXPECT_TRUE(h.DataSize.empty());
  // A key whose length passes the field's end is malformed.
  const std::vector<std::uint8_t> bad = {0x0A, 0x03, 0x05, 't', 'q'};
  // The field announces 3 bytes, but its key claims 5 letters where only two are left.
  EXPECT_THROW(DecodeHeaderQRST(ViewOfBuffer(bad.data(), std::ssize(bad)), h), EpbError);
}

TEST(PackedStoreFile, PacksTilesInKeyOrderAndReadsEachBack) {
  const auto dir = TestDir("roundtrip");
  store_fixture::TileSpec a, b, c;
  a.nodes = 3;
  b.ways = 2;
  c.nodes = 1;
  c.ways = 1;
  c.relations = {{{TMemberType::membertypeWAY, 0}}};
  const auto bytesA = store_fixture::MakeTileBytes(a), bytesB = store_fixture::MakeTileBytes(b),
             bytesC = store_fixture::MakeTileBytes(c);
  WriteFile(dir / "tq.pbf", bytesB);
  std::vector<TPackedTileSource> sources;
  // The sources are handed over in descending key order, one from a file and two from memory, so
  // both the sorting and the two ways of supplying bytes are exercised.
  sources.push_back({"tqr", {}, bytesC});
  sources.push_back({"tq", dir / "tq.pbf", {}});
  sources.push_back({"t", {}, bytesA});
  const auto path = dir / "store.osmtile.pbf";
  WritePackedStoreFile(path, sources);
  EXPECT_FALSE(fs::exists(dir / "store.osmtile.pbf.tmp"));

  const TPackedStoreFile store(path);
  const auto& index = store.Index();
  ASSERT_EQ(index.Keys, (std::vector<std::string>{"t", "tq", "tqr"}));
  EXPECT_EQ(index.Sizes, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(bytesA.size()),
                                                     static_cast<std::uint32_t>(bytesB.size()),
                                                     static_cast<std::uint32_t>(bytesC.size())}));
  EXPECT_EQ(index.Offsets[0], 4u + index.IndexLength);
  EXPECT_EQ(index.Offsets[1], index.Offsets[0] + bytesA.size());
  EXPECT_EQ(index.Offsets[2], index.Offsets[1] + bytesB.size());
  EXPECT_EQ(index.TilesEnd, store.FileSize());
  EXPECT_EQ(store.ReadTile(0), bytesA);
  EXPECT_EQ(store.ReadTile(1), bytesB);
  EXPECT_EQ(store.ReadTile(2), bytesC);
  EXPECT_THROW(store.ReadTile(3), EStoreError);
  // One list read into in turn, larger and smaller tiles mixed: each read
  // holds that tile's bytes and nothing of the one before.
  std::vector<std::uint8_t> reused;
  for (const std::size_t i : std::vector<std::size_t>{2, 0, 1, 2, 1, 0}) {
    SCOPED_TRACE(i);
    store.ReadTileInto(i, reused);
    EXPECT_EQ(reused, store.ReadTile(i));
  }
  EXPECT_THROW(store.ReadTileInto(3, reused), EStoreError);
  EXPECT_EQ(index.Find("tq"), 1);
  // "tqq" would sort between "tq" and "tqr", so a search that returned the nearest key would be
  // caught.
  EXPECT_EQ(index.Find("tqq"), -1);
  const auto tile = store.ReadTile(2);
  EXPECT_EQ(ReadStoreTile(tile.data(), tile.size(), "tqr").Blocks.size(), 1u);
}

TEST(PackedStoreFile, OffsetsFollowTheIndexLengthInSixtyFourBits) {
  // Two tiles of 100 and 50 bytes behind an index of L bytes start at 4 + L and 4 + L + 100.
  const auto head = RawHead({"tq", "tr"}, {100, 50});
  const auto length = static_cast<std::uint32_t>(head.size() - 4);
  // The parser is given the index and the file size, not the tiles. That allows the case below to
  // describe a file of over 8 GiB without making one.
  const auto index = ParsePackedStoreIndex(head.data() + 4, length, head.size() + 150, "store");
  EXPECT_EQ(index.Offsets, (std::vector<std::uint64_t>{4u + length, 4u + length + 100}));
  // Sizes beyond 4 GiB in total still sum exactly.
  const auto big = RawHead({"tq", "tr", "ts"}, {0xFFFFFFFFu, 0xFFFFFFFFu, 1});
  const auto bigLength = static_cast<std::uint32_t>(big.size() - 4);
  const std::uint64_t bigFile = 4ull + bigLength + 2ull * 0xFFFFFFFFull + 1;
  const auto bigIndex = ParsePackedStoreIndex(big.data() + 4, bigLength, bigFile, "store");
  // The third tile starts 8589934590 bytes behind the index. Summed in 32 bits this would wrap to
  // 4294967294 and point into the second tile.
  EXPECT_EQ(bigIndex.Offsets[2], 4ull + bigLength + 2ull * 0xFFFFFFFFull);
  // One byte less and the last tile no longer fits, so the index is refused.
  EXPECT_THROW(ParsePackedStoreIndex(big.data() + 4, bigLength, bigFile - 1, "store"), EStoreError);
}

TEST(PackedStoreFile, CorruptFilesFailWithTheirReason) {
  const auto dir = TestDir("corrupt");
  // Appends filler as tile data. The key cases get just as many bytes as their sizes add up to, so
  // the key is the only fault; "tiles past end" gets 19 where 20 are needed.
  auto file = [&](const std::vector<std::uint8_t>& head, std::size_t tileBytes) {
    auto bytes = head;
    for (std::size_t i = 0; i < tileBytes; ++i) bytes.push_back(0xAB);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // The entries without RawHead are whole files whose first four bytes are the index length, as
  // far as they go. A length of 0xFFFFFFFF is also past the end of its file, yet the limit must be
  // the reason given.
  const Case cases[] = {
      {"three bytes", {1, 0, 0}, "too few for the index length"},
      {"index past end", {50, 0, 0, 0, 0x0A}, "runs past the end"},
      {"index length above limit", {0xFF, 0xFF, 0xFF, 0xFF}, "exceeds the limit"},
      {"tiles past end", file(RawHead({"tq", "tr"}, {10, 10}), 19), "need"},
      {"descending keys", file(RawHead({"tr", "tq"}, {10, 10}), 20), "sorts before the previous key"},
      {"duplicate keys", file(RawHead({"tq", "tq"}, {10, 10}), 20), "repeats the previous key"},
      {"longer key first", file(RawHead({"tqq", "tq"}, {10, 10}), 20), "sorts before"},
      {"bad letter", file(RawHead({"tq", "tx"}, {10, 10}), 20), "invalid tile key \"tx\""},
      {"path in key", file(RawHead({"t/../q"}, {10}), 10), "invalid tile key"},
      {"empty key", file(RawHead({""}, {10}), 10), "invalid tile key"},
      {"more keys than sizes", file(RawHead({"tq", "tr"}, {10}), 20), "2 keys but 1 tile sizes"},
      {"garbage index", {3, 0, 0, 0, 0x0B, 0xFF, 0xFF}, "malformed"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "bad.osmtile.pbf";
    WriteFile(path, c.bytes);
    const std::string error = OpenError(path);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("bad.osmtile.pbf"), std::string::npos) << c.name << ": " << error;
  }
  EXPECT_NE(OpenError(dir / "missing.osmtile.pbf").find("cannot open"), std::string::npos);
}

TEST(PackedStoreFile, WriterRefusesBadKeysAndLeavesNoFile) {
  const auto dir = TestDir("writer");
  const std::vector<std::uint8_t> tile(10, 1);
  // In order: a repeated key, a letter that keys may not have, a source with neither path nor
  // bytes, and a path to a file that does not exist.
  const std::vector<std::vector<TPackedTileSource>> bad = {
      {{"tq", {}, tile}, {"tq", {}, tile}},
      {{"tx", {}, tile}},
      {{"tq", {}, {}}},
      {{"tq", dir / "absent.pbf", {}}},
  };
  for (const auto& sources : bad) {
    EXPECT_THROW(WritePackedStoreFile(dir / "out.osmtile.pbf", sources), EStoreError);
    EXPECT_FALSE(fs::exists(dir / "out.osmtile.pbf"));
    // The temporary file has to be gone as well, at whatever point of the writing the fault came
    // up.
    EXPECT_FALSE(fs::exists(dir / "out.osmtile.pbf.tmp"));
  }
}

// The index is measured before its buffer is made: 800,000 keys of 21 letters
// need more than 16 MiB and still come out whole.
TEST(PackedStoreFile, AnIndexOfMoreThanSixteenMiBIsMeasuredThenWritten) {
  constexpr std::size_t kTiles = 800000;
  std::vector<std::string> keys;
  std::vector<std::uint32_t> sizes(kTiles, 1);
  keys.reserve(kTiles);
  for (std::size_t i = 0; i < kTiles; ++i) {
    std::string key = "t";
    // Writes i as twenty base-4 digits, highest first, with q, r, s, t for 0 to 3; i = 6 ends in
    // "rs". As these letters ascend, the keys come out unique and already sorted, as the index
    // requires.
    for (int d = 19; d >= 0; --d) key += "qrst"[(i >> (2 * d)) & 3];
    keys.push_back(std::move(key));
  }
  const std::vector<std::uint8_t> head = EncodePackedStoreHead(keys, sizes);
  // A key takes 21 letters and a length byte, so the keys alone need 22 * 800000 = 17600000 bytes,
  // against 16777216 for 16 MiB.
  EXPECT_GT(head.size(), std::size_t{16} << 20);
  const std::uint32_t length = static_cast<std::uint32_t>(head.size() - kPackedIndexLengthBytes);
  // The top byte is widened to unsigned before the shift, since as an int a value of 128 or more
  // would reach the sign bit.
  EXPECT_EQ(head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t{head[3]} << 24), length);
  const TPackedStoreIndex index =
      ParsePackedStoreIndex(head.data() + kPackedIndexLengthBytes, length, head.size() + kTiles, "big index");
  ASSERT_EQ(index.Count(), kTiles);
  EXPECT_EQ(index.Keys.back(), keys.back());
  EXPECT_EQ(index.TilesEnd, head.size() + kTiles);
}
