#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/render/text/TextTestSupport.h"
#include "viewer/render/text/TypeText.h"
#include "support/common/FileSupport.h"

using namespace tavra::viewer;
using tavra::test::TextTempDir;

namespace {

TStyleOutlines SampleStyle() {
  TStyleOutlines table = tavra::test::EmptyStyle(0);
  TGlyphInfo& a = table['A'];
  a.metrics = {7, 8, 0, 0, 8, 0};
  a.pts = {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, {{-1, -2}, {-65536, 65536}, {0x7FFFFFFF, INT32_MIN}}};
  table[0].metrics = {6, 9, 1, 2, 0, 0};
  return table;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file) {
  const std::string bytes = tavra::test::WholeFile(file);
  return {bytes.begin(), bytes.end()};
}

void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class GlyphFileTest : public ::testing::Test {
 protected:
  // The glyph tables are shared by the process: a test run in one program with the window's tests starts from
  // whatever they loaded, so each case starts and ends with the tables empty.
  void SetUp() override { ClearTables(); }
  void TearDown() override { ClearTables(); }
  static void ClearTables() {
    for (auto& style : GlyphOutlineCache) style.clear();
  }
  TextTempDir dir_{"glyphs"};
};

TEST_F(GlyphFileTest, RecordOfTwoPolygonsTakesNinetySixBytesAndTheFileRoundTrips) {
  const TStyleOutlines table = SampleStyle();
  const auto record = EncodeGlyphRecord(table['A'].pts, table['A'].metrics);
  ASSERT_EQ(record.size(), 96u);  // 20 + 4 + (4 + 40) + (4 + 24)
  EXPECT_EQ(record[16], 8);       // advance, little-endian
  EXPECT_EQ(record[20], 2);       // polygon count

  const auto file = dir_ / "NormalFont.bin";
  SaveFontFile(table, file);
  EXPECT_EQ(std::filesystem::file_size(file), 65535u * 24 + 96);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NormalFont.bin.tmp"));
  LoadFontFile(file, TStyle::GBold);
  const TStyleOutlines& loaded = GlyphOutlineCache[static_cast<int>(TStyle::GBold)];
  ASSERT_EQ(loaded.size(), 65536u);
  EXPECT_EQ(loaded['A'].pts, table['A'].pts);
  EXPECT_EQ(loaded['A'].metrics, table['A'].metrics);
  EXPECT_EQ(loaded[0].metrics, table[0].metrics);
  // A record without polygons loads as a cached glyph with an empty list.
  ASSERT_NE(GetGlyphOutline(TStyle::GBold, 'B'), nullptr);
  EXPECT_TRUE(GetGlyphOutline(TStyle::GBold, 'B')->pts.empty());
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 'B'), nullptr);  // style not loaded
}

TEST_F(GlyphFileTest, SavingReplacesALongerOldFileWhole) {
  const auto file = dir_ / "BoldFont.bin";
  WriteBytes(file, std::vector<std::uint8_t>(4'000'000, 0xAB));
  SaveFontFile(tavra::test::EmptyStyle(3), file);
  EXPECT_EQ(std::filesystem::file_size(file), 65536u * 24);
}

// Damaged files fail with a clear error and leave the loaded style untouched.
TEST_F(GlyphFileTest, DamagedFilesAreRefusedAndTheOldTableStays) {
  const auto good = dir_ / "good.bin";
  SaveFontFile(SampleStyle(), good);
  LoadFontFile(good, TStyle::GNormal);
  const std::vector<std::uint8_t> bytes = FileBytes(good);
  const std::size_t recordA = 65 * 24;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  auto withInt = [&](std::size_t at, std::uint32_t v) {
    auto b = bytes;
    for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  std::vector<Case> cases = {
      {"short", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), "ends early"},
      {"empty", {}, "ends early"},
      {"huge polygon count", withInt(recordA + 20, 0x7FFFFFFF), "polygon count"},
      {"negative polygon count", withInt(recordA + 20, 0xFFFFFFFF), "polygon count"},
      {"huge point count", withInt(recordA + 24, 0x10000000), "point count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir_ / "bad.bin";
    WriteBytes(file, c.bytes);
    try {
      LoadFontFile(file, TStyle::GNormal);
      ADD_FAILURE() << "no error";
    } catch (const EGlyphFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.bin"), std::string::npos) << e.what();
    }
    ASSERT_NE(GetGlyphOutline(TStyle::GNormal, 'A'), nullptr);
    EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 'A')->pts.size(), 2u);
  }
  EXPECT_THROW(LoadFontFile(dir_ / "missing.bin", TStyle::GNormal), EGlyphFileError);
}

// Random damage to the first records either decodes or fails cleanly.
TEST_F(GlyphFileTest, RandomDamageNeverCrashesTheReader) {
  const auto file = dir_ / "sample.bin";
  SaveFontFile(SampleStyle(), file);
  const std::vector<std::uint8_t> bytes = FileBytes(file);
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int refused = 0;
  for (int round = 0; round < 60; ++round) {
    auto damaged = bytes;
    for (int k = 0; k < 4; ++k) damaged[next() % 2000] = static_cast<std::uint8_t>(next());
    try {
      (void)DecodeGlyphFile(damaged, "damaged");
    } catch (const EGlyphFileError&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

// A loaded file is decoded glyph by glyph: many threads asking for the same
// glyphs at once get one decode each and the same entries, and a damaged
// record deep in the file is still refused at load, not when first read.
TEST_F(GlyphFileTest, GlyphsDecodeOnceOnFirstUseFromManyThreads) {
  const auto file = dir_ / "NormalFont.bin";
  SaveFontFile(SampleStyle(), file);
  LoadFontFile(file, TStyle::GNormal);
  const TStyleOutlines& table = GlyphOutlineCache[0];
  EXPECT_EQ(table.DecodedCount(), 0u);

  constexpr int kThreads = 8;
  const std::vector<std::uint32_t> asked = {'A', 0, 'B', 0xFFFF};
  std::vector<std::vector<const TGlyphInfo*>> seen(kThreads);
  std::atomic<int> ready{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int round = 0; round < 50; ++round) {
          for (const std::uint32_t cp : asked)
            seen[static_cast<std::size_t>(t)].push_back(GetGlyphOutline(TStyle::GNormal, cp));
        }
      });
    }
  }
  EXPECT_EQ(table.DecodedCount(), asked.size());
  for (const auto& pointers : seen) EXPECT_EQ(pointers, seen[0]);
  const TStyleOutlines sample = SampleStyle();
  ASSERT_NE(seen[0][0], nullptr);
  EXPECT_EQ(seen[0][0]->pts, sample['A'].pts);
  EXPECT_EQ(seen[0][1]->metrics, sample[0].metrics);

  auto damaged = FileBytes(file);
  const std::size_t middle = 0x8000 * 24 + (96 - 24);  // records of 24 bytes, but 'A' of 96, come before it
  for (std::size_t i = 0; i < 4; ++i) damaged.at(middle + 20 + i) = 0xFF;  // a negative polygon count
  WriteBytes(dir_ / "bad.bin", damaged);
  try {
    LoadFontFile(dir_ / "bad.bin", TStyle::GNormal);
    ADD_FAILURE() << "no error";
  } catch (const EGlyphFileError& e) {
    EXPECT_NE(std::string(e.what()).find("code point 32768"), std::string::npos) << e.what();
  }
  EXPECT_EQ(&GlyphOutlineCache[0], &table);
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 'A'), seen[0][0]);  // the old table and its entries stay
}

// A loaded table reads its glyphs from the file when first asked for: a file
// replaced under its name afterwards (as a save does) leaves the loaded glyphs
// as they were, and one cut short in place leaves the glyphs it lost absent,
// without a crash.
TEST_F(GlyphFileTest, AFileChangedAfterLoadingNeverCrashesTheReader) {
  const auto file = dir_ / "NormalFont.bin";
  TStyleOutlines made = SampleStyle();
  made[0x8000].metrics = {5, 5, 0, 0, 6, 0};
  made[0x8000].pts = {{{1, 1}, {2, 2}, {3, 1}}};
  SaveFontFile(made, file);

  LoadFontFile(file, TStyle::GNormal);
  SaveFontFile(tavra::test::EmptyStyle(9), file);  // a new file renamed over the loaded one
  ASSERT_NE(GetGlyphOutline(TStyle::GNormal, 'A'), nullptr);
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 'A')->pts, made['A'].pts);
  ASSERT_NE(GetGlyphOutline(TStyle::GNormal, 0x8000), nullptr);
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 0x8000)->pts, made[0x8000].pts);

  SaveFontFile(made, file);
  LoadFontFile(file, TStyle::GNormal);
  std::filesystem::resize_file(file, 0x100 * 24 + (96 - 24));  // the first 256 records, 'A' among them, are left
  ASSERT_NE(GetGlyphOutline(TStyle::GNormal, 'A'), nullptr);
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 'A')->pts, made['A'].pts);
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 0x8000), nullptr);
  EXPECT_EQ(GetGlyphOutline(TStyle::GNormal, 0xFFFF), nullptr);
}

// Every path that reads a whole table sees every glyph, decoded or not yet:
// a file loaded, saved untouched, gives back the same bytes, and a copy holds
// every glyph.
TEST_F(GlyphFileTest, ALoadedStyleSavesBackByteForByte) {
  const auto file = dir_ / "ItalicFont.bin";
  TStyleOutlines made = SampleStyle();
  for (std::uint32_t cp = 0x400; cp < 0x500; ++cp) {
    made[cp].metrics = {3, 4, static_cast<std::int32_t>(cp) - 0x480, -2, 5, 0};
    made[cp].pts = {{{static_cast<TFixed>(cp), 1}, {2, static_cast<TFixed>(-cp)}}, {}};
  }
  SaveFontFile(made, file);
  LoadFontFile(file, TStyle::GBoldItalic);
  const TStyleOutlines& loaded = GlyphOutlineCache[static_cast<int>(TStyle::GBoldItalic)];
  ASSERT_NE(GetGlyphOutline(TStyle::GBoldItalic, 0x420), nullptr);  // one read before the save
  ASSERT_EQ(loaded.DecodedCount(), 1u);
  SaveFontFile(loaded, dir_ / "again.bin");
  EXPECT_EQ(FileBytes(dir_ / "again.bin"), FileBytes(file));

  LoadFontFile(file, TStyle::GBoldItalic);
  const TStyleOutlines copy = GlyphOutlineCache[static_cast<int>(TStyle::GBoldItalic)];
  EXPECT_EQ(copy.DecodedCount(), 0u);  // a copy is decoded whole, not lazily
  std::size_t same = 0;
  for (const TGlyphInfo& g : copy) same += g.cached ? 1 : 0;
  EXPECT_EQ(same, 65536u);
  for (std::uint32_t cp = 0x3FF; cp < 0x501; ++cp) {
    EXPECT_EQ(copy[cp].pts, made[cp].pts) << cp;
    EXPECT_EQ(copy[cp].metrics, made[cp].metrics) << cp;
  }
  SaveFontFile(copy, dir_ / "copy.bin");
  EXPECT_EQ(FileBytes(dir_ / "copy.bin"), FileBytes(file));
}

// A loaded table holds its glyphs block by block until a whole-table read
// makes it whole: the entries handed out before stay valid and hold the same
// glyphs, and the table's two ends span every glyph whichever end is asked
// for first (arguments such as std::all_of(t.begin(), t.end()) may be
// evaluated in either order).
TEST_F(GlyphFileTest, AWholeTableReadSpansEveryGlyphFromEitherEnd) {
  const auto file = dir_ / "NormalFont.bin";
  const TStyleOutlines made = SampleStyle();
  SaveFontFile(made, file);
  for (const bool endFirst : {true, false}) {
    SCOPED_TRACE(endFirst ? "end first" : "begin first");
    LoadFontFile(file, TStyle::GNormal);
    TStyleOutlines& table = GlyphOutlineCache[0];
    const TGlyphInfo* before = GetGlyphOutline(TStyle::GNormal, 'A');
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(table.size(), 65536u);
    const auto end = endFirst ? table.end() : std::vector<TGlyphInfo>::iterator{};
    const auto begin = table.begin();
    EXPECT_EQ((endFirst ? end : table.end()) - begin, 65536);
    EXPECT_EQ(begin['A'].pts, made['A'].pts);
    EXPECT_EQ(before->pts, made['A'].pts);  // the entry read before stays as it was
    EXPECT_EQ(table[0].metrics, made[0].metrics);
    EXPECT_EQ(table.size(), 65536u);
  }
}

TEST_F(GlyphFileTest, LoadFontsLoadsEveryStyleAndNamesEachFailure) {
  for (int s = 0; s < kStyleCount; ++s) {
    if (s == 2 || s == 4) continue;  // bold and semi-bold italic missing
    SaveFontFile(tavra::test::EmptyStyle(static_cast<std::int16_t>(s + 1)),
                 dir_ / (std::string(StyleFontNames[static_cast<std::size_t>(s)]) + ".bin"));
  }
  try {
    LoadFonts(dir_.Path());
    ADD_FAILURE() << "no error";
  } catch (const EGlyphFileError& e) {
    EXPECT_NE(std::string(e.what()).find("BoldFont.bin"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("SemiBoldItalicFont.bin"), std::string::npos);
  }
  for (int s = 0; s < kStyleCount; ++s) {
    const TGlyphInfo* g = GetGlyphOutline(static_cast<TStyle>(s), 'x');
    if (s == 2 || s == 4) {
      EXPECT_EQ(g, nullptr);
    } else {
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->metrics.gmCellIncX, s + 1);
    }
  }
}

TEST_F(GlyphFileTest, BlockFontLinesSetTheFamilyBetweenTheFirstTwoTabs) {
  const auto saved = UnicodeBlocks;
  {
    std::ofstream out(dir_ / kBlockFontsFileName, std::ios::binary);
    for (int i = 0; i < 170; ++i) {
      if (i == 12) {
        out << "12\tNoto Sans Arabic\tArabic.\tArabic\r\n";
      } else if (i == 13) {
        out << "13\tOnly Family\r\n";
      } else {
        out << i << "\tF" << i << "\tx\ty\r\n";
      }
    }
  }
  LoadBlockFonts(dir_.Path());
  EXPECT_EQ(UnicodeBlocks[12].FamilyFont, "Noto Sans Arabic");
  EXPECT_EQ(UnicodeBlocks[13].FamilyFont, "");
  EXPECT_EQ(UnicodeBlocks[161].FamilyFont, "F161");

  UnicodeBlocks[0].FamilyFont = "DejaVu Sans";
  SaveBlockFonts(dir_.Path());
  std::ifstream in(dir_ / kBlockFontsFileName, std::ios::binary);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "0\tDejaVu Sans\tLatin.\tBasic Latin\r");
  int lines = 1;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, 162);
  UnicodeBlocks = saved;
  EXPECT_THROW(LoadBlockFonts(dir_ / "nowhere"), EGlyphFileError);
}

}  // namespace
