/*
 * Checks the byte images of the style rule records, the rule tables sorted by feature number, and
 * the count files and hint texts of the feature catalogue. The record tests write seeded samples
 * to images, look at fixed offsets and read the images back. Line patterns are shared through a
 * list outside the records, so the tests that build them empty that list before and after. The
 * table tests sort before they search. The count-file tests write small files into a folder named
 * after the process and read them into a table, and the hint tests sum such counts up the levels.
 */
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/SymbolTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "viewer/foundation/style/RuleRecordSamples.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

using test::Fill;
using test::SampleArea;
using test::SampleLine;
using test::SamplePlace;

// Reads eight bytes as a little-endian number whatever the byte order of the host: p[7] goes in
// first and ends up on top. The bytes 01 02 followed by six zeros give 0x0201.
std::uint64_t U64At(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

TEST(RuleRecords, LineRecordRoundTripsAndLaysFieldsAtTheirOffsets) {
  // Starts from an empty pattern list, so nothing built by an earlier test is shared with this
  // record.
  FreePatternBitsList();
  Type_RuleLineNew r = SampleLine(1);
  BuildLineRulePatterns(r);  // pointers in memory never reach the file
  const TRuleLineImage image = WriteRuleLine(r);
  // Ordre is 0xBEEF and is stored low byte first, hence EF before BE.
  EXPECT_EQ(image[0], 0xEF);
  EXPECT_EQ(image[1], 0xBE);
  // The length byte counts bytes and not characters: 16 ASCII characters plus the two UTF-8 bytes
  // of the last letter make 18. The text starts at 3 and has room for 255 bytes, so the first zoom
  // value sits at 3 + 255 = 258.
  EXPECT_EQ(image[2], 18);
  EXPECT_EQ(image[3], 'h');
  EXPECT_EQ(image[258], 7);
  EXPECT_EQ(image[262], 11);
  EXPECT_EQ(image[263], static_cast<std::uint8_t>(r.GraphStyle[0]));
  EXPECT_EQ(U64At(&image[464]), r.PatternUint64[0]);
  // The last of 18 codes starts at 464 + 136 = 600 and ends at 608, where the pattern slots begin.
  // Checking the first and last elements pins both the start and the stride of an array.
  EXPECT_EQ(U64At(&image[464 + 17 * 8]), r.PatternUint64[17]);
  const std::pair<std::size_t, std::size_t> zeros[] = {{608, 72}, {1152, 72}, {1568, 72},              // pattern slots
                                                       {461, 3},  {1004, 4},  {1422, 2},  {1892, 4}};  // pad
  // Each slot run is 18 x 4 = 72 bytes. The pads bring the next offset to a multiple of 8, as 461
  // + 3 = 464 and 1422 + 2 = 1424. A failure prints the offset of the byte that is not zero.
  for (const auto& [at, n] : zeros)
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(image[at + k], 0) << at + k;
  // Colours are stored blue first and reserved last, so red is the third byte of a quad, as the
  // halo check at 1820 + 68 + 2 shows.
  EXPECT_EQ(image[680], r.FillColor[0].rgbBlue);
  EXPECT_EQ(image[683], r.FillColor[0].rgbReserved);
  EXPECT_EQ(U64At(&image[1008]), r.TunnelCasingPatternUint64[0]);
  EXPECT_EQ(U64At(&image[1424]), r.Uint64Usablesur8Bytes[0]);
  EXPECT_EQ(image[1820 + 17 * 4 + 2], r.HaloColor[17].rgbRed);

  Type_RuleLineNew back = ReadRuleLine(image, "test");
  // The slots were written as zeros, so a record that has just been read holds no patterns until
  // they are built from its codes.
  for (TPatternBits* p : back.PatternBits) EXPECT_EQ(p, nullptr);
  // r had its patterns built before it was written, so back needs the same step before the two are
  // compared. Equal codes share one pattern in the list, which gives both records the same
  // pointers.
  BuildLineRulePatterns(back);
  EXPECT_EQ(back, r);
  EXPECT_EQ(WriteRuleLine(back), image);
  FreePatternBitsList();
}

TEST(RuleRecords, AreaNodeAndPlaceRecordsRoundTrip) {
  const Type_RuleAreaNew a = SampleArea(2);
  const TRuleAreaImage ai = WriteRuleArea(a);
  // The sample filter is 255 bytes long, the most a one-byte length can express.
  EXPECT_EQ(ai[2], 255);
  // DarkLight is signed. Without the cast a stored -1 would come back as 255 and the comparison
  // would fail.
  EXPECT_EQ(static_cast<std::int8_t>(ai[532]), a.DarkLight[0]);
  EXPECT_EQ(ai[568] | (ai[569] << 8), a.ImageIndex[0]);
  // Byte 71 of the halo colours is 17 x 4 + 3, the reserved byte of the last quad.
  EXPECT_EQ(ai[604 + 71], a.HaloColor[17].rgbReserved);
  EXPECT_EQ(ReadRuleArea(ai, "test"), a);

  const Type_RuleNodePlaceNew p = SamplePlace(3);
  const TRuleNodePlaceImage pi = WriteRuleNodePlace(p);
  // Views the place record through its node base, so the node writer gets the same field values
  // and its image can be compared with the start of the place image.
  const Type_RuleNodeNew& n = p;
  const TRuleNodeImage ni = WriteRuleNode(n);
  EXPECT_TRUE(std::equal(ni.begin(), ni.end(), pi.begin()));  // a place record starts as a node record
  EXPECT_EQ(ReadRuleNode(ni, "test"), n);
  // Class 2 of zoom 5 at 480 + 2 x 96 + 2 x 24.
  const std::size_t at = 480 + 2 * 96 + 2 * 24;
  // The offset comes to 480 + 192 + 48 = 720. A zoom takes 96 bytes, four classes of 24, and index
  // 2 is zoom 5 because the arrays start at zoom 3.
  EXPECT_EQ(U64At(&pi[at]), p.Pop[2][2].Pop);
  EXPECT_EQ(pi[at + 8], p.Pop[2][2].Size);
  // The sample gives each class the fixed colours {1, 2, 3, 4} and {5, 6, 7, 8}, so a 1 at +10 and
  // a 5 at +14 mark where the font colour and the halo colour begin.
  EXPECT_EQ(pi[at + 10], 1);
  EXPECT_EQ(pi[at + 14], 5);
  EXPECT_EQ(pi[at + 18], p.Pop[2][2].FontStyle);
  EXPECT_EQ(ReadRuleNodePlace(pi, "test"), p);
}

TEST(RuleRecords, DamagedImagesAreRefused) {
  TRuleLineImage line = WriteRuleLine(SampleLine(4));
  // Valid styles run from 0 to the count minus one, so the count itself is the smallest value that
  // must be refused. Index 5 is zoom 8 and byte 263 + 5 = 268.
  line[263 + 5] = kLineGraphStyleCount;  // GraphStyle of zoom 8
  try {
    ReadRuleLine(line, "style.vts rule 12");
    FAIL() << "no error";
  } catch (const ETavraException& e) {
    // The message has to carry the caller's label, the field name and the byte offset, so that a
    // damaged record can be found in its style file.
    EXPECT_NE(e.Detail().find("style.vts rule 12"), std::string::npos) << e.Detail();
    EXPECT_NE(e.Detail().find("GraphStyle"), std::string::npos) << e.Detail();
    EXPECT_NE(e.Detail().find("268"), std::string::npos) << e.Detail();
  }
  TRuleAreaImage area = WriteRuleArea(SampleArea(5));
  area[262] = 200;
  EXPECT_THROW(ReadRuleArea(area, "t"), ETavraException);
  // One byte short is enough to be refused, even though the bytes present are zeros.
  const std::vector<std::uint8_t> shortImage(kRuleNodeBytes - 1);
  EXPECT_THROW(ReadRuleNode(shortImage, "t"), ETavraException);
  Type_RuleNodeNew tooLong;
  // 256 is the first length that does not fit the length byte. Writing must throw, because a
  // wrapped length would be stored as 0.
  tooLong.Filter.assign(256, 'x');
  EXPECT_THROW(WriteRuleNode(tooLong), ETavraException);
}

TEST(RuleRecords, LinePatternsAreSharedPerCodeAndBridgeLinesHaveNone) {
  FreePatternBitsList();
  Type_RuleLineNew r;
  r.PatternUint64.fill(771);
  // One zoom gets a second code, so the 36 codes of the two arrays hold just two different values.
  r.PatternUint64[4] = 0x0A05000000000000ull;
  r.TunnelCasingPatternUint64.fill(771);
  int dummy = 0;
  // The slots start out non-null to show that building resets them to null. The address is only a
  // marker and is never read through.
  r.BridgeCenterLinePatternBits.fill(reinterpret_cast<TPatternBits*>(&dummy));
  BuildLineRulePatterns(r);
  EXPECT_EQ(r.PatternBits[0], r.PatternBits[17]);
  EXPECT_EQ(r.PatternBits[0], r.TunnelCasingPatternBits[3]);
  EXPECT_NE(r.PatternBits[0], r.PatternBits[4]);
  EXPECT_EQ(r.PatternBits[4]->Code, 0x0A05000000000000ull);
  for (TPatternBits* p : r.BridgeCenterLinePatternBits) EXPECT_EQ(p, nullptr);
  // One list entry for each distinct code, 771 and the other one, however many slots refer to it.
  EXPECT_EQ(PatternBitsList().size(), 2u);
  FreePatternBitsList();
}

TEST(RuleTables, TheCoastLineIsFoundByItsNumberWhereverItSits) {
  TMapStyle style;
  const struct {
    std::vector<std::uint16_t> numbers;
    bool found;
  } cases[] = {
      {{}, false},
      {{1, 2, 105, 107}, false},
      {{106}, true},
      {{300, 5, kCoastLineFeature, 7}, true},
  };
  for (const auto& c : cases) {
    style.LineRules.clear();
    std::vector<std::uint16_t> numbers = c.numbers;
    // More than 81 numbers below it: position 81 holds another line rule.
    if (c.found)
      for (std::uint16_t idx = 10; idx < 100; ++idx) numbers.push_back(idx);
    // The filler adds 10 to 99. With {106} the table has 91 entries and 106 lands at index 90,
    // while index 81 holds 91. A lookup by fixed position would therefore return the wrong rule.
    for (std::uint16_t idx : numbers) {
      TJosm j;
      j.Idx = idx;
      style.LineRules.push_back(j);
    }
    // The check of position 81 below means something only once the table is in number order.
    SortJosmByIdx(style.LineRules);
    const PTJosm coast = style.CoastLineRule();
    // Fatal on a mismatch, because the block below dereferences the pointer.
    ASSERT_EQ(coast != nullptr, c.found);
    if (c.found) {
      EXPECT_EQ(coast->Idx, kCoastLineFeature);
      EXPECT_NE(style.LineRules[81].Idx, kCoastLineFeature);
    }
  }
}

TEST(RuleTables, SearchAndSortCompareUnsignedFeatureNumbers) {
  TabJosm table;
  // Starts at 99 so that the check below proves the search sets the index to 0 for an empty table
  // and does not leave it alone.
  std::size_t index = 99;
  EXPECT_FALSE(SearchJosmIdx(table, 5, index));
  EXPECT_EQ(index, 0u);
  // The numbers from 32768 up have the top bit set. A signed 16-bit comparison would place them
  // before 3. The repeated 100 must survive the sort as two entries.
  for (std::uint16_t idx : {40000, 100, 7, 65535, 32768, 100, 3}) {
    TJosm j;
    j.Idx = idx;
    table.push_back(j);
  }
  SortJosmByIdx(table);
  std::vector<std::uint16_t> order;
  for (const TJosm& j : table) order.push_back(j.Idx);
  EXPECT_EQ(order, (std::vector<std::uint16_t>{3, 7, 100, 100, 32768, 40000, 65535}));
  ASSERT_TRUE(SearchJosmIdx(table, 40000, index));
  EXPECT_EQ(index, 5u);
  ASSERT_TRUE(SearchJosmIdx(table, 65535, index));
  EXPECT_EQ(index, 6u);
  EXPECT_FALSE(SearchJosmIdx(table, 50, index));
  // After a miss the index still has to lie inside a filled table; its exact value is left open.
  EXPECT_LT(index, table.size());

  // Bits 1, 2 and 4 are set, which gives the three members expected below; the clear bits 0 and 3
  // match the two absent ones.
  const SetOfTypeKVSpecial set = KVSpecialFromByte(0b10110);
  EXPECT_FALSE(set.Has(TTypeKVSpecial::typenodeplace));
  EXPECT_TRUE(set.Has(TTypeKVSpecial::typenodeplacepop));
  EXPECT_TRUE(set.Has(TTypeKVSpecial::typewayboundary));
  EXPECT_FALSE(set.Has(TTypeKVSpecial::typewayafter));
  EXPECT_TRUE(set.Has(TTypeKVSpecial::typewayCoastline));
}

TEST(RuleTables, FreeRuleRecordsReleasesEveryRecord) {
  TMapStyle style;
  style.AreaRuleRecords.push_back(std::make_unique<Type_RuleAreaNew>());
  style.AreaRuleRecords.push_back(std::make_unique<Type_RuleAreaNew>());  // more records than table entries
  TJosm entry;
  entry.Idx = 1;
  // The style owns the records; a table entry only borrows a raw pointer.
  entry.RuleArea = style.AreaRuleRecords[0].get();
  style.AreaRules.push_back(entry);
  // Taken after the push_back, because growing AreaRules could move its entries and leave this
  // pointer dangling.
  style.AreaRuleOrder.push_back(&style.AreaRules[0]);
  style.PlaceRuleRecords.push_back(std::make_unique<Type_RuleNodePlaceNew>());
  SymbolTable.resize(3);
  FreeRuleRecords(style);
  EXPECT_TRUE(SymbolTable.empty());
  EXPECT_TRUE(style.AreaRuleRecords.empty());
  EXPECT_TRUE(style.PlaceRuleRecords.empty());
  EXPECT_TRUE(style.AreaRuleOrder.empty());
  // The entry itself stays in the table, but its pointer must be cleared, since the record it
  // referred to is gone.
  EXPECT_EQ(style.AreaRules[0].RuleArea, nullptr);
}

// --- Count files and hints ------------------------------------------------------

class CountFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("tavra-counts-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    // Binary mode keeps CR LF and LF exactly as given. The temporary stream closes at the end of
    // this statement, so the file is complete when the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Num is ten times the index, so code that mixes up a position with a number shows. KV is left
  // for the tests that need it.
  static TabTFeatureBase Table(std::size_t n) {
    TabTFeatureBase t(n);
    for (std::size_t i = 0; i < n; ++i) t[i].Num = static_cast<std::int32_t>(10 * i);
    return t;
  }
  fs::path dir;
};

// Joins fields with tabs. The first field must not be empty, because a tab is added only once
// there is text: {"", "a"} would give "a" and shift the columns.
std::string Cols(std::initializer_list<std::string> fields) {
  std::string s;
  for (const std::string& f : fields) s += (s.empty() ? "" : "\t") + f;
  return s;
}

TEST_F(CountFiles, LinesAreReadToTheEndMarkAndSortedByNumber) {
  TabFeatureBasePrem lines;
  ReadCountFile(lines, Write("a.txt", "30\tc\r\n10\ta\n20\tb\n***\tend\n5\tafter\n"));
  // The line numbered 5 comes after the *** mark and is not read, which leaves three.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Num, 10);
  EXPECT_EQ(lines[0].S, "10\ta");
  EXPECT_EQ(lines[2].S, "30\tc");  // the CR of a CR LF line is not part of it

  ReadCountFile(lines, Write("b.txt", "2\tx\n1\ty"));  // no end mark, no final line end
  // Reading replaces the earlier contents; appending would give five lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].S, "1\ty");

  EXPECT_THROW(ReadCountFile(lines, Write("c.txt", "1\tx\nabc\ty\n")), ETavraException);
  EXPECT_THROW(ReadCountFile(lines, dir / "missing.txt"), ETavraException);
}

TEST_F(CountFiles, CountsGoToTheEntryOfTheSameNumAndRule) {
  TabTFeatureBase t = Table(3);
  // Exactly 10 columns with a count in column 9; a group row with too few columns; one short of 10.
  ReadNEWNodeKV(t, Write("NEWNodeKV.txt", Cols({"0", "", "", "", "", "", "", "", "", "42"}) + "\n" + "10\tgroup\n" +
                                              Cols({"20", "", "", "", "", "", "", "", "7"}) + "\n" +
                                              Cols({"30", "", "", "", "", "", "", "", "", "99"}) + "\n"));
  // Column 3, the rule, is empty in this file and unset in the table, so the number decides the
  // match here.
  EXPECT_EQ(t[0].ComptNode, 42u);
  EXPECT_EQ(t[1].ComptNode, 0u);
  EXPECT_EQ(t[2].ComptNode, 0u);  // the line beyond the table changed nothing

  std::vector<std::string> way(12, "");
  way[0] = "0", way[10] = "5", way[11] = "6";
  std::string wayLine = Cols({way[0], "", "", "", "", "", "", "", "", "", way[10], way[11]});
  ReadNEWWayKV(t, Write("NEWWayKV.txt", wayLine + "\n"));
  EXPECT_EQ(t[0].ComptWayLine, 5u);
  EXPECT_EQ(t[0].ComptWayArea, 6u);

  // Builds 21 columns, 0 to 20, with the line, area and boundary counts in columns 10, 11 and 19.
  std::string rel = "0";
  for (int c = 1; c <= 20; ++c) {
    rel += '\t';
    rel += c == 10 ? "1" : c == 11 ? "2" : c == 19 ? "3" : "";
  }
  ReadNEWRelKV(t, Write("NEWRelKV.txt", rel + "\n"));
  EXPECT_EQ(t[0].ComptRelationLine, 1u);
  EXPECT_EQ(t[0].ComptRelationArea, 2u);
  EXPECT_EQ(t[0].ComptRelationBoundary, 3u);

  EXPECT_THROW(ReadNEWNodeKV(t, Write("bad.txt", Cols({"0", "", "", "", "", "", "", "", "", "x1"}) + "\n")),
               ETavraException);
}

TEST_F(CountFiles, ACountFileOfAnotherCatalogueLabelsNoWrongFeature) {
  TabTFeatureBase t = Table(4);  // Num 0, 10, 20, 30
  t[1].KV = "[amenity]=bench", t[2].KV = "[amenity]=cafe", t[3].KV = "[shop]=bakery";
  // Column 0 is the number, column 3 the rule and column 9 the count, which makes the ten columns
  // a node line needs.
  const auto line = [](const char* num, const char* kv, const char* count) {
    return Cols({num, "3", "0x", kv, "", "", "", "", "", count}) + "\n";
  };
  // Written from a catalogue without row 10, and whose row 30 is another feature.
  ReadNEWNodeKV(t, Write("NEWNodeKV.txt", line("20", "[amenity]=cafe", "7") + line("30", "[shop]=florist", "9") +
                                              line("40", "[shop]=toys", "11")));
  EXPECT_EQ(t[1].ComptNode, 0u);  // the cafe count does not slide onto the bench
  EXPECT_EQ(t[2].ComptNode, 7u);
  EXPECT_EQ(t[3].ComptNode, 0u);  // same number, other rule: not a bakery count
}

// Builds a catalogue row. The text starts with a digit that the hint leaves out: "0Roads" is shown
// as "Roads".
TFeatureBase Row(std::int32_t level, const char* text, std::uint32_t node = 0, std::uint32_t wayLine = 0,
                 std::uint32_t boundary = 0) {
  TFeatureBase f;
  f.level = level;
  f.NoeudText = text;
  f.ComptNode = node;
  f.ComptWayLine = wayLine;
  f.ComptRelationBoundary = boundary;
  return f;
}

TEST(FeatureHints, GroupsSumTheRowsBelowThemOnly) {
  TabTFeatureBase t = {
      Row(0, "0World"),                   // 0: sums everything below
      Row(1, "0Roads"),                   // 1: sums rows 2, 3
      Row(2, "0Motorway", 1000, 234567),  // 2
      Row(2, "1Track", 0, 0, 4),          // 3: boundary only, so its own total is 0
      Row(1, "0Water"),                   // 4: sums row 5 only; row 6 is shallower
      Row(2, "0River", 0, 10),            // 5
      Row(0, "0Other", 3),                // 6
  };
  BuildFeatureHints(t, ",");
  // 1,000 nodes plus 234,567 way lines. The 4 boundaries of Track are summed separately and stay
  // out of the total.
  EXPECT_EQ(t[1].ComptTotal, 235567u);
  EXPECT_EQ(t[1].ComptRelationBoundary, 4u);
  EXPECT_EQ(t[4].ComptTotal, 10u);  // stops at "Other", one level above its own
  // The world row adds 235,567 from Roads and 10 from Water; the 3 of Other, a row on its own
  // level, are not included.
  EXPECT_EQ(t[0].ComptTotal, 235577u);
  EXPECT_EQ(t[6].ComptTotal, 3u);
  // The total follows the name, then one line for each count that is not zero. Track has a total
  // of 0, so its name stands without a number.
  EXPECT_EQ(t[2].StrHint, "Motorway : 235,567\r\nNode: 1,000\r\nWay line: 234,567");
  EXPECT_EQ(t[3].StrHint, "Track\r\nBoundary: 4");
  EXPECT_EQ(FormatThousands(1234567, "."), "1.234.567");
  EXPECT_EQ(FormatThousands(0, ","), "0");
  EXPECT_EQ(FormatThousands(999, ","), "999");
}

TEST(FeatureHints, RowsWithoutCountsAreTheirNameAlone) {
  TabTFeatureBase t = {Row(3, "2Bench")};
  BuildFeatureHints(t, ",");
  EXPECT_EQ(t[0].StrHint, "Bench");
}

TEST(FeatureTable, SortsByNumAndByUtf16Order) {
  TabTFeatureBase t(4);
  t[0].Num = 3, t[0].KV = "\xEF\xBD\x81";       // U+FF41, above the surrogates in UTF-16
  t[1].Num = -1, t[1].KV = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair: before U+FF41
  t[2].Num = 10, t[2].KV = "[amenity]=bench";
  t[3].Num = 0, t[3].KV = "";
  // The pair for U+1F600 starts with the unit D83D, which is below FF41. Comparing UTF-8 bytes
  // would reverse the two, as F0 is above EF.
  SortFeatureBaseByKV(t);
  EXPECT_EQ(t[0].Num, 0);
  EXPECT_EQ(t[1].Num, 10);
  EXPECT_EQ(t[2].Num, -1);
  EXPECT_EQ(t[3].Num, 3);
  SortFeatureBaseByNum(t);
  // Num is compared as a signed number, so -1 comes before 0.
  EXPECT_EQ(t[0].Num, -1);
  EXPECT_EQ(t[3].Num, 10);

  // The built-in catalogue copied and sorted back gives catalogue order.
  TabTFeatureBase1 rows;
  BuildFeatureBase1(rows);
  TabTFeatureBase table;
  for (const TFeatureBase1& r : rows) table.push_back(FeatureBaseFromRow(r));
  // Sorting by rule first disturbs the catalogue order, so the sort by number has real work to do.
  SortFeatureBaseByKV(table);
  SortFeatureBaseByNum(table);
  ASSERT_EQ(table.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(table[i].Num, rows[i].Num);
}

}  // namespace
}  // namespace tavra::viewer
