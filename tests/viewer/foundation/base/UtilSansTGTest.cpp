// The viewer's small routines: the connectivity probe against a loopback
// server, polygon clipping, wrapping, fixed point, texts and image types.
#include "viewer/foundation/base/UtilSansTG.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/HttpClient.h"
#include "platform/LoopbackHttpServer.h"

using namespace tavra::viewer;
using tavra::testing::LoopbackHttpServer;

// The probe answers yes or no and raises nothing here: error replies, a refused connection and a
// scheme other than http all come back as false.
TEST(ConnectivityProbe, ConnectedOnlyOnA2xxReply) {
  LoopbackHttpServer server;
  EXPECT_TRUE(TestInternetURL(server.Url("/ok")));
  EXPECT_TRUE(TestInternetURL(server.Url("/big")));  // a page longer than the probe reads
  EXPECT_NE(server.LastRequest().find("HTTP/1.0"), std::string::npos);
  EXPECT_EQ(server.LastRequest().find("User-Agent"), std::string::npos);  // empty agent name
  // A redirect counts as not connected, even though a server did answer.
  for (const char* path : {"/missing", "/error", "/redirect"}) EXPECT_FALSE(TestInternetURL(server.Url(path))) << path;
  // Without a scheme the address is taken as http.
  EXPECT_TRUE(TestInternetURL("127.0.0.1:" + std::to_string(server.Port()) + "/ok"));
  EXPECT_FALSE(TestInternetURL("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/ok"));
  EXPECT_FALSE(TestInternetURL("ftp://127.0.0.1/ok"));
}

TEST(ConnectivityProbe, CheckInternetAsksUntilTheUserGivesUp) {
  LoopbackHttpServer server;
  int asked = 0;
  std::string informed;
  // The first callback asks whether to try again, and its answer drives the loop. It returns true
  // for the first two questions and false for the third, which ends the check; the second callback
  // then receives the closing message.
  TInternetPrompt prompt{[&](const std::string& text) {
                           EXPECT_EQ(text, kNoInternetRetryText);
                           return ++asked < 3;
                         },
                         [&](const std::string& text) { informed = text; }};
  EXPECT_FALSE(CheckInternet(server.Url("/error"), prompt));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(informed, kNoInternetZoomText);
  // When the first probe succeeds, the user must not be asked at all.
  asked = 0;
  EXPECT_TRUE(CheckInternet(server.Url("/ok"), prompt));
  EXPECT_EQ(asked, 0);
}

TEST(ClipPolygonRect, SquareAgainstACorner) {
  std::vector<TPointXY> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // The points are replaced in place and the vector has to grow: four go in, five come out. The
  // result is a closed ring whose last point repeats the first, and the returned count includes
  // that repetition.
  const std::int32_t n = ClipPolygonRect(square, 4, {5, 5, 20, 20});
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::vector<TPointXY>(square.begin(), square.begin() + n),
            (std::vector<TPointXY>{{10, 5}, {10, 10}, {5, 10}, {5, 5}, {10, 5}}));
  // A triangle whose corners are all cut grows beyond its input.
  std::vector<TPointXY> tri = {{-10, 0}, {20, -15}, {20, 15}};
  EXPECT_GT(ClipPolygonRect(tri, 3, {0, -5, 10, 5}), 3);
  std::vector<TPointXY> one = {{1, 1}};
  EXPECT_EQ(ClipPolygonRect(one, 1, {0, 0, 5, 5}), 1);
  std::vector<TPointXY> outside = {{100, 100}, {110, 100}, {110, 110}};
  // Nothing of the triangle lies in the rectangle; callers must expect a count too small to form a
  // polygon.
  EXPECT_LE(ClipPolygonRect(outside, 3, {0, 0, 5, 5}), 1);
}

// A wrap adds or takes off one turn of 1,944,000,000 units, so 972,000,002 becomes -971,999,998.
// The two functions differ at a single step: 972,000,001 is wrapped by WrapLongitude but left by
// WrapLongitudeAlways. On the negative side both leave -972,000,001 and wrap from -972,000,002 on.
TEST(Wrapping, Longitudes) {
  struct Case {
    std::int32_t in, flagged, always;
  } cases[] = {
      {972'000'001, -971'999'999, 972'000'001},
      {972'000'002, -971'999'998, -971'999'998},
      {-972'000'001, -972'000'001, -972'000'001},
      {-972'000'002, 971'999'998, 971'999'998},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapLongitude(true, c.in), c.flagged) << c.in;
    // With the flag off, even a value out of range passes through unchanged.
    EXPECT_EQ(WrapLongitude(false, c.in), c.in);
    EXPECT_EQ(WrapLongitudeAlways(c.in), c.always) << c.in;
  }
}

TEST(SmallNumbers, FixedPointRectsAndKeys) {
  // The low 16 bits are the fraction, so 0x18000 is 1.5. An exact half rounds down, 1.5 to 1 and
  // -1.5 to -2, and anything above it rounds up.
  EXPECT_EQ(FixedRoundInt(0x18000), 1);
  EXPECT_EQ(FixedRoundInt(0x18001), 2);
  EXPECT_EQ(FixedRoundInt(-0x18000), -2);
  // The smallest negative fraction goes down to -1, not towards zero.
  EXPECT_EQ(FixedToInt(-1), -1);
  // Edges are inclusive: rectangles that share only the corner 10, 10 overlap.
  EXPECT_TRUE(RectsOverlap(0, 0, 10, 10, 10, 10, 20, 20));
  EXPECT_FALSE(RectsOverlap(0, 0, 10, 10, 11, 0, 20, 10));
  // Zigzag coding maps 0, -1, 1 to 0, 1, 2, which keeps negative numbers in unsigned halves. The
  // first value goes to the low 32 bits and the second to the high ones, so 1 becomes 2 below and
  // -1 becomes 1 above.
  EXPECT_EQ(ZigZagPairKey(1, -1), static_cast<std::int64_t>((1ULL << 32) | 2));
  EXPECT_EQ(ZigZagPairKey(INT32_MIN, 0), static_cast<std::int64_t>(0xFFFFFFFFULL));
  const std::int64_t list[] = {5, (std::int64_t{7} << 32) | 3};
  EXPECT_TRUE(PairInList(list, 3, 7));
  // The pair is ordered: 3 sits in the low half and 7 in the high half, so the swapped pair is not
  // found.
  EXPECT_FALSE(PairInList(list, 7, 3));
}

TEST(NodeRuleCheck, BinarySearchWithAbsentKeys) {
  EXPECT_EQ(NodeRuleCheckState({}, 3), 0);
  // The search needs ascending keys in unsigned order. Read as signed 16-bit numbers, 40000 would
  // be -25536 and the table would no longer be sorted. An absent key gives 0, just like a stored
  // state of 0.
  const std::vector<TNodeRuleCheckEntry> table = {{2, 1}, {10, 0}, {40000, 1}, {65535, 1}};
  EXPECT_EQ(NodeRuleCheckState(table, 2), 1);
  EXPECT_EQ(NodeRuleCheckState(table, 10), 0);
  EXPECT_EQ(NodeRuleCheckState(table, 40000), 1);  // keys above 32767 compare unsigned
  EXPECT_EQ(NodeRuleCheckState(table, 65535), 1);
  EXPECT_EQ(NodeRuleCheckState(table, 11), 0);
}

TEST(Texts, TileNamesAndDegreeMinuteSecond) {
  // Longitude is passed first, but the name starts with the latitude.
  EXPECT_EQ(LLToTileName(6, 45), "N045E006");
  EXPECT_EQ(LLToTileName(-120, -3), "S003W120");
  EXPECT_EQ(LatitudeToDMS(-12.5L), "12\xC2\xB0 30' 00.0\"  S");
  EXPECT_EQ(LongitudeToDMS(5.25L), "005\xC2\xB0 15' 00.0\"  E");
  // The sign survives only in the letter, so W must appear even though the degrees are 0. The
  // second argument replaces the decimal point.
  EXPECT_EQ(LongitudeToDMS(-0.5L, ','), "000\xC2\xB0 30' 00,0\"  W");
  // 0.7384 degrees are 44.304 minutes, and 0.304 minutes are 18.24 seconds, shown as 18.2.
  EXPECT_EQ(LatitudeToDMS(43.7384L), "43\xC2\xB0 44' 18.2\"  N");
}

TEST(Texts, Utf16ToUtf8EncodesEveryLengthAndReplacesLoneSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // The cases cover one to four output bytes. A surrogate without its partner becomes U+FFFD, the
  // bytes EF BF BD, and the ordinary character beside it must not be swallowed.
  const Case cases[] = {
      {u"", ""},
      {u"Aa", "Aa"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {std::u16string{char16_t{0xD83D}, u'x'}, "\xEF\xBF\xBDx"},
      {std::u16string{u'x', char16_t{0xDE00}}, "x\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(DegreeTexts, RoundingCarriesIntoMinutesAndDegrees) {
  struct Case {
    long double deg;
    bool latitude;
    const char* text;
  };
  const Case cases[] = {
      {45.0L + 5.0L / 60 + 59.96L / 3600, true, "45\xC2\xB0 06' 00.0\"  N"},   // seconds round up to a minute
      {45.0L + 59.0L / 60 + 59.97L / 3600, true, "46\xC2\xB0 00' 00.0\"  N"},  // and on into the degrees
      {-(12.0L + 29.0L / 60 + 59.96L / 3600), true, "12\xC2\xB0 30' 00.0\"  S"},
      {179.99999L, false, "180\xC2\xB0 00' 00.0\"  E"},
      {7.0L + 25.0L / 60 + 59.94L / 3600, false, "007\xC2\xB0 25' 59.9\"  E"},  // no carry below the half
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.latitude ? LatitudeToDMS(c.deg) : LongitudeToDMS(c.deg), c.text) << static_cast<double>(c.deg);
  }
  // No text ever shows 60 seconds or 60 minutes.
  for (int i = 0; i < 100000; ++i) {
    // Steps of about 6.48 seconds run from -90 to almost 90 degrees and reach many different
    // fractions, including ones just below a full minute.
    const long double deg = -90.0L + i * 0.0017999L;
    const std::string text = LatitudeToDMS(deg);
    EXPECT_EQ(text.find("' 60"), std::string::npos) << text;
    EXPECT_EQ(text.find(" 60'"), std::string::npos) << text;
  }
}

TEST(DegreeTexts, ValuesWithoutAPositionGiveNoText) {
  // Besides NaN and the infinities, finite values far too large for a whole number of degrees must
  // be turned away before any conversion to an integer.
  for (const long double v :
       {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity(), 1e30L, -1e30L}) {
    EXPECT_EQ(LatitudeToDMS(v), "") << static_cast<double>(v);
    EXPECT_EQ(LongitudeToDMS(v), "") << static_cast<double>(v);
  }
}

TEST(Vectors, LightAndNormalise) {
  VectorInt v;
  LightVectorInt(v, 315.0, 45.0);  // north-west light, 45 degrees up
  // The vector is scaled by 10,000: the height is sin 45 = 0.7071, and each horizontal part is
  // 0.7071 * 0.7071 = 0.5, negative towards west and north.
  EXPECT_EQ(v.k, 7071);
  EXPECT_EQ(v.i, -5000);
  EXPECT_EQ(v.j, -5000);
  Vector r;
  NormaliseVector({3, 0, 4}, r);
  EXPECT_NEAR(static_cast<double>(r.i), 0.6, 1e-15);
  EXPECT_NEAR(static_cast<double>(r.k), 0.8, 1e-15);
  // A zero vector has no direction and gives zeros, not a division by zero; r still holds 0.6 from
  // before, so the field must really be written.
  NormaliseVector({}, r);
  EXPECT_EQ(r.i, 0.0L);
  EXPECT_EQ(VectorLength({3, 4, 12}), 13.0L);
}

TEST(FilesAndImageTypes, SniffingAndFolders) {
  // The type comes from the leading bytes alone, never from the file name. Headers cut short, such
  // as a lone B or FF, give 0 for unknown.
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint8_t type;
  } cases[] = {
      {{'G', 'I', 'F', '8', '9', 'a'}, 3},
      {{'G', 'I', 'F', '8', '7', 'a'}, 2},
      {{'B', 'M'}, 1},
      {{0x89, 'P', 'N', 'G'}, 4},
      {{0xFF, 0xD8, 0xFF}, 5},
      {{'B'}, 0},
      {{}, 0},
      {{0xFF}, 0},
  };
  // The process number in the name keeps test runs going on at the same time out of each other's
  // folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tavra_util_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub" / "deeper");
  for (const auto& c : cases) {
    EXPECT_EQ(ImageTypeOfHeader(c.bytes), c.type);
    const auto file = dir / "sub" / "image.bin";
    // The unnamed stream is closed at the end of the statement, so the bytes are on disk before
    // they are read back; opening it again empties the file of the previous case.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(ImageTypeOf(file), c.type);
    EXPECT_EQ(FileSizeOf(file), static_cast<std::int64_t>(c.bytes.size()));
  }
  EXPECT_EQ(ImageTypeOf(dir / "none.png"), 0);
  // A missing file reports 0 just as an empty one does, so the size alone cannot tell them apart.
  EXPECT_EQ(FileSizeOf(dir / "none.png"), 0);
  std::ofstream(dir / "top.txt") << "x";
  std::ofstream(dir / "sub" / "deeper" / "low.txt") << "y";
  // Files go at all depths, while the folders themselves stay.
  DeleteFolderFiles(dir);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub" / "deeper"));
  EXPECT_FALSE(std::filesystem::exists(dir / "top.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub" / "deeper"));
  std::filesystem::remove_all(dir);
}

TEST(MemoryAndTime, FiguresAndTicks) {
  EXPECT_GT(WorkingSetMB(), 0);
  EXPECT_GT(AvailVirtualMB(), 0);
  const std::int64_t start = PerformanceCounter();
  // Two readings may fall on the same tick, so zero is allowed.
  EXPECT_GE(ElapsedTicks(start), 0);
  // A billion ticks a second makes one tick a nanosecond.
  EXPECT_EQ(PerformanceFrequency(), 1'000'000'000);
}
