// Elevation tiles: our encoder and the decoder agree on every bit, samples
// keep within their permitted error and the exact zones are exact, headers
// outside the limits are refused before decoding, and corrupt coded bytes
// give some grid, never a crash or a hang.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/LittleEndian.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"
#include "viewer/layers/relief/JpegLs16Model.h"
#include "viewer/layers/relief/TJpegLs16.h"

namespace tavra::viewer {
namespace {

using Grid = std::vector<std::int16_t>;

JlsHeader Params(std::int32_t columns, std::int32_t rows, std::int32_t maxPerte, std::int32_t basePerte,
                 std::int32_t pcPerte, std::int32_t correction, std::int32_t premLigne) {
  return JlsHeader{columns, rows, 3, 7, 21, maxPerte, basePerte, pcPerte, correction, premLigne};
}

// Hills: smooth relief with ridges, a flat plateau and a sea below zero.
Grid Terrain(std::int32_t columns, std::int32_t rows, std::uint32_t seed, double relief) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  Grid grid(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < columns; ++c) {
      const double x = c / 17.0, y = r / 23.0;
      double h = relief * (std::sin(x) * std::cos(y) + 0.5 * std::sin(2.7 * x + y)) + 4 * noise(random);
      if (c > columns / 2 && r < rows / 3) h = 300;  // a plateau: runs
      if (c < columns / 5) h = -40 - r % 7;          // sea
      grid[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)] =
          static_cast<std::int16_t>(std::lround(h));
    }
  }
  return grid;
}

// Terrain of the header's size, kept within what the header's correction lets
// the tile store.
Grid StoredTerrain(const JlsHeader& h, std::uint32_t seed, double relief) {
  Grid grid = Terrain(h.columns, h.rows, seed, relief);
  for (auto& v : grid)
    v = static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -h.Correction, kJlsSampleMax - h.Correction));
  return grid;
}

Grid Decoded(const std::vector<std::uint8_t>& tile, std::size_t samples) {
  Grid out(samples, -1);
  TJpegLs16().Decode(tile, out, "test");
  return out;
}

// Every sample within MaxPerte, and exact in the border zones and where the
// left neighbour lies below Correction + 490.
void ExpectWithinPermittedError(const Grid& input, const Grid& output, const JlsHeader& h) {
  for (std::int32_t r = 0; r < h.rows; ++r) {
    for (std::int32_t c = 1; c <= h.columns; ++c) {
      const std::size_t at =
          static_cast<std::size_t>(r) * static_cast<std::size_t>(h.columns) + static_cast<std::size_t>(c - 1);
      const std::int32_t error = std::abs(input[at] - output[at]);
      const std::int32_t left =
          c == 1 ? (r == 0 ? h.PremLigne : output[at - static_cast<std::size_t>(h.columns)] + h.Correction)
                 : output[at - 1] + h.Correction;
      const bool exact = r < 6 || r > h.columns - 6 || c < 6 || c > h.columns - 6 || left < h.Correction + 490;
      ASSERT_LE(error, exact ? 0 : h.MaxPerte) << "row " << r << " column " << c;
    }
  }
}

struct RoundTripCase {
  const char* name;
  JlsHeader header;
  double relief;
};

TEST(ElevationCodec, RoundTripsWithinThePermittedError) {
  const RoundTripCase cases[] = {
      {"relief tile, lossy", Params(256, 256, 12, 2, 30, 1000, 1000), 900},
      {"relief tile, lossless", Params(256, 256, 0, 0, 30, 1000, 1000), 900},
      {"no loss growth (PcPerte 0)", Params(256, 256, 20, 3, 0, 2000, 2000), 1500},
      {"steep, largest error", Params(256, 256, 50, 10, 600, 6000, 6000), 5000},
      {"no correction", Params(64, 64, 5, 1, 40, 0, 0), 0},
      {"not square, short rows", Params(40, 9, 6, 1, 30, 500, 500), 300},
      {"one sample", Params(1, 1, 10, 2, 30, 100, 77), 0},
      {"one column", Params(1, 50, 10, 2, 30, 100, 100), 50},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const JlsHeader& h = test.header;
    const Grid input = StoredTerrain(h, 7, test.relief);
    const auto tile = EncodeJlsTile(input, h, test.name);
    ASSERT_LE(tile.size() - kJlsHeaderSize, kJlsMaxCodedBytes);
    const Grid output = Decoded(tile, input.size());
    ExpectWithinPermittedError(input, output, h);
    if (h.MaxPerte == 0) {
      EXPECT_EQ(output, input);
    }
  }
}

// A tile of PremLigne everywhere is one run per row; the run index climbs as
// the runs end exactly at the row's end: 4 + 2 + 2 + 1 one-bits for 4 x 4,
// and the ninth bit lands after a 0xFF byte, in a stuffed byte.
TEST(ElevationCodec, FlatTileIsOneRunPerRowWithByteStuffing) {
  const JlsHeader h = Params(4, 4, 0, 0, 30, 0, 100);
  const Grid flat(16, 100);
  const auto tile = EncodeJlsTile(flat, h, "flat");
  const std::vector<std::uint8_t> coded(tile.begin() + kJlsHeaderSize, tile.end());
  EXPECT_EQ(coded, (std::vector<std::uint8_t>{0xFF, 0x40}));
  EXPECT_EQ(Decoded(tile, 16), flat);

  // The stuffed bit is dropped whatever its value: 0xFF, 0xC0 reads the same.
  auto stuffedOne = tile;
  stuffedOne.back() = 0xC0;
  EXPECT_EQ(Decoded(stuffedOne, 16), flat);
}

TEST(ElevationCodec, FixedTablesPairEachContextWithItsMirror) {
  const auto& tables = FixedTables();
  EXPECT_EQ(tables.classmap[0], 0);
  std::vector<int> seen(kJlsRegularClasses + 1, 0);
  for (int context = 1; context < 729; ++context) {
    const int signedClass = tables.classmap[static_cast<std::size_t>(context)];
    ASSERT_NE(signedClass, 0);
    ASSERT_LE(std::abs(signedClass), kJlsRegularClasses);
    seen[static_cast<std::size_t>(std::abs(signedClass))] += signedClass;  // +1 and -1 cancel
  }
  for (int c = 1; c <= kJlsRegularClasses; ++c) EXPECT_EQ(seen[static_cast<std::size_t>(c)], 0) << "class " << c;
  // Context 1 is (0, 0, -1), its mirror 2 is (0, 0, +1): class 1 with signs -1 and +1.
  EXPECT_EQ(tables.classmap[1], -1);
  EXPECT_EQ(tables.classmap[2], 1);
  EXPECT_EQ(tables.Tquant[50], 101);
}

// The decoder's one-step class lookup gives the class and sign of the
// context number, for any thresholds a header may hold and any neighbours.
TEST(ElevationCodec, ClassLookupAgreesWithTheContextNumber) {
  const std::int32_t thresholdSets[][3] = {{3, 7, 21},        {9, 2, 5},          {0, 0, 0},
                                           {1, 1, 1},         {-5, 4, 30000},     {12000, 20000, 9999},
                                           {INT32_MIN, 0, 3}, {INT32_MAX, 7, 21}, {INT32_MIN, INT32_MIN, INT32_MAX}};
  const std::int16_t edges[] = {INT16_MIN, -20000, -10000, -22, -21, -20, -8, -3,   -1,    0,
                                1,         2,      3,      7,   20,  21,  22, 9999, 10000, INT16_MAX};
  std::mt19937 random(9);
  std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX), near(-40, 40);
  const auto& classmap = FixedTables().classmap;
  for (const auto& t : thresholdSets) {
    SCOPED_TRACE(std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]));
    const JlsModel model(JlsHeader{16, 16, t[0], t[1], t[2], 10, 2, 30, 1000, 1000});
    const auto check = [&](std::int16_t ra, std::int16_t rb, std::int16_t rc, std::int16_t rd) {
      const std::int32_t signedClass = classmap[static_cast<std::size_t>(model.ContextNumber(ra, rb, rc, rd))];
      const std::uint32_t expected = static_cast<std::uint32_t>(std::abs(signedClass) * 2 + (signedClass < 0 ? 1 : 0));
      ASSERT_EQ(model.ClassEntry(model.ClassRow(rb, rc, rd), rc - ra), expected)
          << ra << " " << rb << " " << rc << " " << rd;
    };
    for (const std::int16_t d : edges) {
      check(0, 5, 0, 9);
      check(static_cast<std::int16_t>(-d / 2), 5, static_cast<std::int16_t>(d - d / 2), -7);
      check(INT16_MAX, d, INT16_MIN, d);
    }
    for (int i = 0; i < 20000; ++i) {
      const auto rc = static_cast<std::int16_t>(any(random));
      const auto pick = [&] {
        return static_cast<std::int16_t>(i % 2 == 0 ? any(random) : std::clamp(rc + near(random), -32768, 32767));
      };
      check(pick(), pick(), rc, pick());
    }
  }
}

TEST(ElevationCodec, LossTableFollowsTheActivity) {
  EXPECT_EQ(MaxEcartOf(Params(8, 8, 20, 3, 0, 0, 0)), 1);
  EXPECT_EQ(MaxEcartOf(Params(8, 8, 12, 2, 30, 0, 0)), 101);  // 10 * 100 / 30 * 3 = 100
  const JlsModel model(Params(256, 256, 12, 2, 30, 1000, 1000));
  EXPECT_EQ(model.PermittedError(100, 100, 2000, 0), 2);
  EXPECT_EQ(model.PermittedError(100, 100, 2000, 15), 4);     // 2 + round(1.5), halves to even
  EXPECT_EQ(model.PermittedError(100, 100, 2000, 25), 4);     // 2 + round(2.5)
  EXPECT_EQ(model.PermittedError(100, 100, 2000, 5000), 12);  // beyond MaxEcart
  EXPECT_EQ(model.PermittedError(5, 100, 2000, 100), 0);      // first six rows
  EXPECT_EQ(model.PermittedError(251, 100, 2000, 100), 0);    // last five rows
  EXPECT_EQ(model.PermittedError(100, 251, 2000, 100), 0);    // last six columns
  EXPECT_EQ(model.PermittedError(100, 100, 1489, 100), 0);    // low ground
  EXPECT_GT(model.PermittedError(100, 100, 1490, 100), 0);
}

std::vector<std::uint8_t> HeaderOnly(const JlsHeader& h) {
  std::vector<std::uint8_t> tile(kJlsHeaderSize);
  WriteJlsHeader(h, std::span<std::uint8_t, kJlsHeaderSize>(tile.data(), kJlsHeaderSize));
  return tile;
}

TEST(ElevationCodec, RefusesTilesOutsideTheLimitsBeforeDecoding) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tile;
    std::size_t capacity;
    const char* message;
  };
  const Case cases[] = {
      {"short header", std::vector<std::uint8_t>(39), 16, "cannot hold the 40-byte header"},
      {"no column", HeaderOnly(Params(0, 4, 1, 0, 1, 0, 0)), 16, "has no sample"},
      {"negative rows", HeaderOnly(Params(4, -4, 1, 0, 1, 0, 0)), 16, "has no sample"},
      {"grid beyond the buffer", HeaderOnly(Params(256, 257, 1, 0, 1, 0, 0)), 65536, "do not fit"},
      {"huge grid", HeaderOnly(Params(0x7FFFFFFF, 0x7FFFFFFF, 1, 0, 1, 0, 0)), 65536, "do not fit"},
      {"MaxPerte 51", HeaderOnly(Params(4, 4, 51, 0, 1, 0, 0)), 16, "outside 0 .. 50"},
      {"BasePerte above MaxPerte", HeaderOnly(Params(4, 4, 5, 6, 1, 0, 0)), 16, "outside 0 .. 5"},
      {"negative PcPerte", HeaderOnly(Params(4, 4, 5, 1, -1, 0, 0)), 16, "is negative"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Grid out(test.capacity, 7);
    try {
      TJpegLs16().Decode(test.tile, out, "t1");
      ADD_FAILURE() << "accepted";
    } catch (const ReliefCodecError& e) {
      EXPECT_NE(std::string(e.what()).find(test.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(out, Grid(test.capacity, 7));
  }
  auto tooLong = HeaderOnly(Params(4, 4, 1, 0, 1, 0, 0));
  tooLong.resize(kJlsHeaderSize + kJlsMaxCodedBytes + 1);
  Grid out(16);
  EXPECT_THROW(TJpegLs16().Decode(tooLong, out, "t"), ReliefCodecError);
}

TEST(ElevationCodec, BlocksFollowOneAnotherAndBadLengthsAreRefused) {
  const JlsHeader a = Params(16, 16, 4, 1, 30, 1000, 1000), b = Params(8, 8, 0, 0, 30, 0, 0);
  const Grid gridA = Terrain(16, 16, 1, 400), gridB = Grid(64, 5);
  std::vector<std::uint8_t> stream = EncodeJlsBlock(gridA, a, "a");
  const auto second = EncodeJlsBlock(gridB, b, "b");
  stream.insert(stream.end(), second.begin(), second.end());

  std::size_t offset = 0;
  Grid out(256);
  TJpegLs16 decoder;
  EXPECT_EQ(decoder.SpeedDecodeStreamNew(stream, offset, out).columns, 16);
  ExpectWithinPermittedError(gridA, out, a);
  EXPECT_EQ(offset, stream.size() - second.size());
  decoder.SpeedDecodeStreamNew(stream, offset, out);
  EXPECT_EQ(Grid(out.begin(), out.begin() + 64), gridB);
  EXPECT_EQ(offset, stream.size());

  for (const std::uint32_t length : {0U, 39U, static_cast<std::uint32_t>(second.size())}) {
    auto bad = second;
    platform::PutLE<std::uint32_t>(bad.data(), length);
    std::size_t at = 0;
    EXPECT_THROW(decoder.SpeedDecodeStreamNew(bad, at, out), ReliefCodecError) << length;
    EXPECT_EQ(at, 0U);
  }
  std::size_t end = stream.size();
  EXPECT_THROW(decoder.SpeedDecodeStreamNew(stream, end, out), ReliefCodecError);
}

TEST(ElevationCodec, EncoderRefusesWhatTheFormatCannotCarry) {
  Grid high(64, 16000);
  EXPECT_THROW(EncodeJlsTile(high, Params(8, 8, 0, 0, 30, 1000, 1000), "high"), ReliefCodecError);
  // A lossless jump of 12,000 metres next to flat ground needs a residual
  // beyond the escape code.
  Grid cliff(64, 0);
  for (std::size_t i = 4; i < 64; i += 8) cliff[i] = 12000;
  try {
    EncodeJlsTile(cliff, Params(8, 8, 0, 0, 30, 0, 0), "t0123");
    ADD_FAILURE() << "accepted";
  } catch (const ReliefCodecError& e) {
    EXPECT_NE(std::string(e.what()).find("t0123"), std::string::npos) << e.what();
  }
}

// Corrupt coded bytes give some grid: never a read past the buffer (ASan),
// never a hang, whatever the bits say.
TEST(ElevationCodec, CorruptCodedBytesDecodeToSomeGrid) {
  std::mt19937 random(42);
  const auto good = EncodeJlsTile(Terrain(64, 64, 3, 800), Params(64, 64, 10, 2, 30, 1000, 1000), "g");
  Grid out(64 * 64);
  for (int round = 0; round < 200; ++round) {
    auto tile = good;
    if (round % 3 == 0) tile.resize(kJlsHeaderSize + random() % (good.size() - kJlsHeaderSize));
    for (std::size_t i = kJlsHeaderSize; i < tile.size(); ++i) {
      if (random() % 17 == 0) tile[i] = static_cast<std::uint8_t>(random());
    }
    if (round % 5 == 0) std::fill(tile.begin() + kJlsHeaderSize, tile.end(), std::uint8_t{0});
    if (round % 7 == 0) std::fill(tile.begin() + kJlsHeaderSize, tile.end(), std::uint8_t{0xFF});
    TJpegLs16().Decode(tile, out, "corrupt");
  }
  // Extreme thresholds and corrections in a header are still integers to
  // compare and subtract, never an overflow.
  for (const std::int32_t extreme : {INT32_MIN, INT32_MAX}) {
    auto tile = good;
    WriteJlsHeader(JlsHeader{64, 64, extreme, extreme, extreme, 50, 0, 1, extreme, extreme},
                   std::span<std::uint8_t, kJlsHeaderSize>(tile.data(), kJlsHeaderSize));
    TJpegLs16().Decode(tile, out, "extreme");
  }
}

// Decoded grids pinned sample for sample, as a hash of every decoded value:
// the decoder's inner loop may be reworked for speed, its output may not
// change. Lossy relief, runs and corrupt bytes (stuffing after 0xFF, data
// ending early) each take their own paths through the bit reader and model.
std::uint64_t GridHash(const Grid& grid) {
  std::uint64_t hash = 14'695'981'039'346'656'037ULL;  // FNV-1a, 64-bit
  for (const std::int16_t value : grid) {
    for (const unsigned byte : {static_cast<unsigned>(value) & 0xFFU, (static_cast<unsigned>(value) >> 8) & 0xFFU}) {
      hash = (hash ^ byte) * 1'099'511'628'211ULL;
    }
  }
  return hash;
}

TEST(ElevationCodec, DecodedGridsArePinned) {
  struct PinnedCase {
    const char* name;
    JlsHeader header;
    double relief;
    int corruption;  // 0: none; 1: random bytes; 2: bytes with many 0xFF; 3: cut short
    std::uint64_t hash;
  };
  const PinnedCase cases[] = {
      {"relief, lossy", Params(256, 256, 12, 2, 30, 1000, 1000), 900, 0, 10074063150080633939ULL},
      {"steep, largest error", Params(256, 256, 50, 10, 600, 6000, 6000), 5000, 0, 14307872026719420444ULL},
      {"gentle, low ground exact", Params(256, 256, 6, 1, 30, 11000, 11000), 40, 0, 14005373581169623821ULL},
      {"random bytes", Params(128, 128, 12, 2, 30, 1000, 1000), 900, 1, 13797977240587681942ULL},
      {"bytes with many 0xFF", Params(128, 128, 12, 2, 30, 1000, 1000), 900, 2, 6228139270585884686ULL},
      {"coded bytes cut short", Params(128, 128, 12, 2, 30, 1000, 1000), 900, 3, 8137563962093466532ULL},
      // Rows shorter than the exact borders, and a single column: every
      // sample touches a row's edges.
      {"not square, short rows", Params(40, 9, 6, 1, 30, 500, 500), 300, 0, 10056105727701982731ULL},
      {"one column", Params(1, 50, 10, 2, 30, 100, 100), 50, 0, 1003219379447997105ULL},
      // Thresholds out of order: a difference takes the first region whose
      // threshold it stays below.
      {"thresholds out of order", JlsHeader{96, 96, 9, 2, 5, 12, 2, 30, 1000, 1000}, 900, 0, 6840380366341910276ULL},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const JlsHeader& h = test.header;
    const Grid input = StoredTerrain(h, 11, test.relief);
    auto tile = EncodeJlsTile(input, h, test.name);
    std::mt19937 random(5);
    if (test.corruption == 1 || test.corruption == 2) {
      for (std::size_t i = kJlsHeaderSize; i < tile.size(); ++i) {
        if (random() % 3 == 0) tile[i] = test.corruption == 1 ? static_cast<std::uint8_t>(random()) : 0xFF;
      }
    }
    if (test.corruption == 3) tile.resize(kJlsHeaderSize + (tile.size() - kJlsHeaderSize) / 3);
    EXPECT_EQ(GridHash(Decoded(tile, input.size())), test.hash);
  }
}

}  // namespace
}  // namespace tavra::viewer
