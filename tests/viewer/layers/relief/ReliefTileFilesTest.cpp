// Base relief files, ".binjls" contents and coast files: what the start data
// writes comes back, and damaged files are refused with the file named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/ReliefFuzzBodies.h"
#include "platform/LittleEndian.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"
#include "viewer/layers/relief/ReliefTileFiles.h"
#include "viewer/layers/relief/TJpegLs16.h"

namespace tavra::viewer {
namespace {

// The message may stand anywhere in the error, but the file name must open it, so the reader under
// test has to be given "base.binjls". An exception of another type is not caught here and fails
// the calling test.
void ExpectRefused(const std::function<void()>& read, const std::string& message) {
  try {
    read();
    ADD_FAILURE() << "accepted; expected: " << message;
  } catch (const ReliefCodecError& e) {
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("base.binjls", 0), 0u) << e.what();
  }
}

TEST(BaseReliefFile, TilesComeBackFromTheirEntriesAndDecode) {
  // A 4 x 6 grid of tiles (rows -2 .. 1, columns -3 .. 2), three of them present.
  std::vector<std::int16_t> heights(256 * 256);
  // Heights run from 0 to 2999 and change from sample to sample, so a shifted or swapped grid
  // would not compare equal.
  for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<std::int16_t>((i * 7) % 3000);
  JlsHeader header;
  header.columns = header.rows = 256;
  header.T1 = 3;
  header.T2 = 7;
  header.T3 = 21;
  const auto block = EncodeJlsBlock(heights, header, "tile");
  const std::vector<std::uint8_t> leading = {1, 2, 3};
  // The third tile has no content: it must read back as empty, not be refused.
  std::vector<BaseReliefTile> tiles = {
      {-3, -2, MakeBinJlsContent({leading}, block)}, {2, 1, MakeBinJlsContent({leading, {9}}, block)}, {0, 0, {}}};
  const auto file = EncodeBaseReliefFile(4, 6, tiles);
  // Rows and columns count from the middle of the grid: (4/2 - 2) * 6 + 6/2 - 3 = 0 for the first
  // entry, (4/2 + 1) * 6 + 6/2 + 2 = 23 for the last of the 24.
  EXPECT_EQ(BaseReliefEntry(4, 6, -3, -2), 0);
  EXPECT_EQ(BaseReliefEntry(4, 6, 2, 1), 23);

  for (const auto& [tile, leadingBlocks] : {std::pair{tiles[0], 1}, std::pair{tiles[1], 2}}) {
    const auto content = BaseReliefTileContent(file, tile.column, tile.row, "base.binjls");
    EXPECT_EQ(content, tile.content);
    std::size_t offset = BinJlsElevationOffset(content, leadingBlocks, "base.binjls");
    // Each leading block costs a 4-byte length plus its own bytes, so the heights start at 4 + 3 =
    // 7 with one block and at 8 + 3 + 1 = 12 with two.
    EXPECT_EQ(offset, 4u * static_cast<unsigned>(leadingBlocks) + 3u + (leadingBlocks == 2 ? 1u : 0u));
    std::vector<std::int16_t> out(256 * 256);
    TJpegLs16().SpeedDecodeStreamNew(content, offset, out);
    EXPECT_EQ(out, heights) << "lossless at MaxPerte 0";
  }
  EXPECT_TRUE(BaseReliefTileContent(file, 0, 0, "base.binjls").empty());
  tavra::fuzz::FuzzReliefFiles(file.data(), file.size());
}

TEST(BaseReliefFile, DamagedFilesAreRefusedNamingTheFile) {
  const auto good = EncodeBaseReliefFile(2, 2, {{0, 0, {1, 2, 3, 4}}});
  // Damages a copy, so each case differs from the good file in one field. The type of the value
  // sets how many bytes are written, which is why the cases spell it out.
  const auto with = [&](std::size_t at, auto value) {
    auto bytes = good;
    platform::PutLE(bytes.data() + at, value);
    return bytes;
  };
  // Tile 0_0 is entry 3 of the 2 x 2 index. Its entry holds a 64-bit position first and a 32-bit
  // length at byte 8.
  const std::size_t entry00 = kBaseReliefHeaderSize + 3 * kBaseReliefEntrySize;  // (2/2 + 0) * 2 + 2/2 + 0
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::int32_t column, row;
    std::string message;
  };
  // The valid columns and rows are -1 and 0, so column 1 and row -2 are each one step outside. A
  // count raised to 1000 moves the entry of tile 0_0 past the end of the index. The length 5 is
  // one byte more than was stored, and the last two cases need the range check done in more than
  // 32 bits.
  const std::vector<Case> cases = {
      {{1, 2, 3}, 0, 0, "shorter than the base file's header"},
      {with(0, std::int32_t{0}), 0, 0, "is empty"},
      {with(4, std::int32_t{-5}), 0, 0, "is empty"},
      {good, 1, 0, "lies outside the file's 2 x 2 tiles"},
      {good, 0, -2, "lies outside"},
      {with(0, std::int32_t{1000}), 0, 0, "index entry of tile 0_0 lies beyond the file"},
      {with(entry00 + 8, std::uint32_t{5}), 0, 0, "lies beyond the file's"},
      {with(entry00, std::uint64_t{1} << 62), 0, 0, "lies beyond the file's"},
      {with(entry00 + 8, std::uint32_t{0xFFFFFFFF}), 0, 0, "lies beyond the file's"},
  };
  for (const Case& c : cases)
    ExpectRefused([&] { BaseReliefTileContent(c.bytes, c.column, c.row, "base.binjls"); }, c.message);

  ExpectRefused(
      [] {
        BinJlsElevationOffset(std::vector<std::uint8_t>{1, 0}, 1, "base.binjls");
      },
      "shorter than its leading");
  // The length says 5 bytes, but only 2 follow it.
  ExpectRefused(
      [] {
        BinJlsElevationOffset(std::vector<std::uint8_t>{5, 0, 0, 0, 1, 2}, 1, "base.binjls");
      },
      "run past the tile");
  // Added in 32 bits, the two lengths and their 8 bytes would wrap round to 6, which seems to fit
  // in the 8 bytes given; the sum has to be wider.
  ExpectRefused(
      [] {
        BinJlsElevationOffset(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2,
                              "base.binjls");
      },
      "run past the tile");
}

TEST(CoastFile, PolylinesComeBackAndClaimsBeyondTheFileAreRefused) {
  // The middle polyline has no points and must keep its place in the list.
  const std::vector<CoastPolyline> lines = {{{1, 2}, {3, -4}, {-5, 6}}, {}, {{7, 8}}};
  const auto bytes = EncodeCoastFile(lines);
  // A 4-byte polyline count, a 4-byte point count for each of the 3 polylines and 8 bytes for each
  // of the 4 points: 48 bytes.
  EXPECT_EQ(bytes.size(), 4u + 3 * 4 + 4 * 8);
  EXPECT_EQ(DecodeCoastFile(bytes, "coast.bin"), lines);
  EXPECT_TRUE(DecodeCoastFile(EncodeCoastFile({}), "coast.bin").empty());

  auto manyLines = bytes;
  // The count has to be checked against the file's size before anything is reserved for it.
  platform::PutLE<std::uint32_t>(manyLines.data(), 1'000'000'000);
  auto manyPoints = bytes;
  // Byte 4, just after the polyline count, holds the point count of polyline 0.
  platform::PutLE<std::uint32_t>(manyPoints.data() + 4, 1000);
  auto shortFile = bytes;
  // Polylines 0 and 1 stay whole; the single point of polyline 2 is left with 7 of its 8 bytes.
  shortFile.pop_back();
  for (const auto& [damaged, message] :
       {std::pair{manyLines, "polylines cannot fit"}, std::pair{manyPoints, "polyline 0 claims 1000 points"},
        std::pair{shortFile, "polyline 2 claims 1 points"},
        std::pair{std::vector<std::uint8_t>{1}, "shorter than its polyline count"}}) {
    // ExpectRefused does not serve here, as it looks for the base file's name.
    try {
      DecodeCoastFile(damaged, "coast.bin");
      ADD_FAILURE() << "accepted: " << message;
    } catch (const ReliefCodecError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("coast.bin: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(CoastFile, NamesCarryHemispheresAndThreeDigits) {
  EXPECT_EQ(CoastFileRelative(7, 45), "N045/N045E007.bin");
  EXPECT_EQ(CoastFileRelative(-12, -1), "S001/S001W012.bin");
  EXPECT_EQ(CoastFileRelative(0, 0), "N000/N000E000.bin");
  // Four digits do occur: at 1" there are 5184 columns, so the westernmost is -2592.
  EXPECT_EQ(CoastFileRelative(-2592, 1234), "N1234/N1234W2592.bin");
}

}  // namespace
}  // namespace tavra::viewer
