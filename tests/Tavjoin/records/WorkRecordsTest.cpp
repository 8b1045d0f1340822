/*
 * Checks that the binary records of the work files read back as written, keep their byte layout
 * and are refused when damaged. Records of different kinds follow one another in a file with
 * nothing between them, so a test must read them in the order it wrote them. Sizes and offsets are
 * checked as well as values, because a reader and writer that changed together would still agree
 * with each other. Later tests cover index files, which loading consumes, and runs of records
 * moved in chunks.
 */
#include "Tavjoin/records/WorkRecords.h"

#include <gtest/gtest.h>

#include "support/TestFolders.h"

#include <fstream>
#include <string>
#include <vector>

#include "Tavjoin/ExtractError.h"

namespace tavra::tavjoin {
namespace {

class WorkRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::FreshTestFolder("tavjoin-records"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Values are chosen so that a narrowed, swapped or sign-losing field shows: FicPosition and OsmId
// need more than 32 bits, RoleSid is negative, and Part, NumQrst1 and NumQrst differ. Two
// references and two tags of 8 bytes each add 32 bytes to the fixed part.
TwayClip SampleWayClip() {
  TwayClip w;
  w.Direction = TSegDirection::TOblique;
  w.PolyClip = true;
  w.Part = 7;
  w.NumQrst1 = 9;
  w.RoleSid = -3;
  w.FicPosition = 123456789012LL;
  w.RoleIO = TRoleIO::InnerOuter;
  w.OsmId = 1000000000000000123ULL;
  w.RelOsmId = 55;
  w.OsmIDOrigWay = 44;
  w.NumQrst = 3;
  w.WayINRelBoundary = true;
  w.Refs = {PackLoLa(-1, 1), PackLoLa(1800000000, -900000000)};
  w.KV = {{1, 2}, {3, 4}};
  return w;
}

TEST_F(WorkRecordsTest, EveryRecordRoundTripsAndKeepsItsLayout) {
  TNewTmpRelation rel;
  rel.OsmID = 77;
  rel.NumRel = -1;
  rel.TypeRelation = 3;
  rel.NumQrst = 2;
  rel.Members = {{10, 88, TWorkMemberType::membertypeWAY, kMadeMemberTile, -1, TRoleIO::Outer},
                 {11, 0, TWorkMemberType::membertypeNODE, 4, 17, TRoleIO::NotIO}};
  rel.KV = {{5, 6}};
  rel.TypeFeature = {2, 65535};
  TNewTmpNodeAll node{4, 99, -74000000, 435000000, 12, 1, {{8, 9}}};
  TWayFinal final{2, 123, 10000000000000123ULL, 1, {5, 6, 7}, {}};
  TNodeStdNum std{PackLoLa(3, 4), 17, 1000};
  {
    WorkFileWriter out(dir_ / "all.bin", 4096);
    WriteWayClip(out, SampleWayClip());
    EXPECT_EQ(out.Position(), kWayClipFixedSize + 2 * kRefSize + 2 * kKVSize);
    WriteWayFinal(out, final);
    EXPECT_TRUE(WriteTmpRelation(out, rel));
    EXPECT_FALSE(WriteTmpRelation(out, TNewTmpRelation{}));  // no members: not written
    WriteTmpNodeAll(out, node);
    WriteNodeStdNum(out, std);
    out.Close();
  }
  WorkFileReader in(dir_ / "all.bin", 4096);
  // Beyond the fixed parts: 32 for the clip, 24 for three references, 64 for two members, 8 for
  // the relation's tag, 8 for its two TypeFeature values and 8 for the node's tag. The relation
  // without members adds nothing.
  EXPECT_EQ(in.Size(), kWayClipFixedSize + 32 + kWayFinalFixedSize + 24 + kTmpRelationFixedSize + 64 + 8 + 8 +
                           kTmpNodeAllFixedSize + 8 + kNodeStdNumSize);
  TwayClip w;
  ReadWayClip(in, w);
  EXPECT_EQ(w, SampleWayClip());
  TWayFinal f;
  ReadWayFinal(in, f);
  EXPECT_EQ(f, final);
  TNewTmpRelation r;
  ReadTmpRelation(in, r);
  EXPECT_EQ(r, rel);
  TNewTmpNodeAll n;
  ReadTmpNodeAll(in, n);
  EXPECT_EQ(n, node);
  TNodeStdNum s;
  ReadNodeStdNum(in, s);
  EXPECT_EQ(s, std);
  EXPECT_TRUE(in.AtEnd());
  // Reading by position must also work once the reader has reached the end.
  ReadWayClipAt(in, 0, w);
  EXPECT_EQ(w.OsmId, SampleWayClip().OsmId);

  // Field positions as the files lay them out: way id at 32, node count at 64, tag count at 60.
  std::ifstream raw(dir_ / "all.bin", std::ios::binary);
  // The clip is the first record, so its field offsets are also file offsets. Numbers are stored
  // low byte first: 10^18 is a multiple of 256, so the lowest byte of the sample's OsmId is 123.
  std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_EQ(static_cast<unsigned char>(bytes[64]), 2);
  EXPECT_EQ(static_cast<unsigned char>(bytes[60]), 2);
  EXPECT_EQ(static_cast<unsigned char>(bytes[32]), 123);
  EXPECT_EQ(static_cast<unsigned char>(bytes[24]), static_cast<unsigned char>(TRoleIO::InnerOuter));
}

// Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, which keeps small values of either sign small. Latitude
// -2 therefore becomes 3 in the upper 32 bits.
TEST(PackLoLa, ZigZagsLongitudeLowAndLatitudeHigh) {
  EXPECT_EQ(PackLoLa(0, 0), 0u);
  EXPECT_EQ(PackLoLa(-1, 0), 1u);
  EXPECT_EQ(PackLoLa(1, 0), 2u);
  EXPECT_EQ(PackLoLa(0, -2), 3ULL << 32);
  // The second pair holds both ends of the 32-bit range, whose codes fill the whole half without
  // spilling into the other. The lowest value is written as a subtraction because 2147483648 does
  // not fit an int literal.
  for (const auto& [lon, lat] : {std::pair{-1800000000, 900000000}, std::pair{2147483647, -2147483647 - 1}}) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    UnpackLoLa(PackLoLa(lon, lat), x, y);
    EXPECT_EQ(x, lon);
    EXPECT_EQ(y, lat);
  }
}

TEST_F(WorkRecordsTest, DamagedFilesAreReportedWithFileAndOffset) {
  {
    WorkFileWriter out(dir_ / "ways.bin", 0);
    WriteWayClip(out, SampleWayClip());
    WriteWayClip(out, SampleWayClip());
    out.Close();
  }
  // Cut the second record inside its node references.
  const std::uint64_t recordSize = kWayClipFixedSize + 32;
  // Leaves the second record's fixed part readable, with its count of 2, but only 4 of the 16
  // bytes its references need.
  fs::resize_file(dir_ / "ways.bin", recordSize + kWayClipFixedSize + 4);
  WorkFileReader in(dir_ / "ways.bin", 0);
  TwayClip w;
  ReadWayClip(in, w);
  try {
    ReadWayClip(in, w);
    FAIL() << "read a cut record";
  } catch (const EExtractError& e) {
    const std::string what = e.what();
    // The offset reported is where the damaged record starts, not where the bytes run out.
    EXPECT_NE(what.find("ways.bin, offset " + std::to_string(recordSize)), std::string::npos) << what;
    EXPECT_NE(what.find("announces 2 node references"), std::string::npos) << what;
  }
  // A huge announced count is refused before anything is allocated.
  {
    WorkFileWriter out(dir_ / "huge.bin", 0);
    TwayClip big = SampleWayClip();
    WriteWayClip(out, big);
    out.Close();
    // The writer has to be closed before the patch, and the patch stream goes out of scope before
    // the reader opens the file, so the reader sees the changed count.
    std::fstream patch(dir_ / "huge.bin", std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(64);
    const char ff[4] = {'\xff', '\xff', '\xff', '\xff'};
    patch.write(ff, 4);
  }
  WorkFileReader huge(dir_ / "huge.bin", 0);
  EXPECT_THROW(ReadWayClip(huge, w), EExtractError);
}

TEST_F(WorkRecordsTest, WayIndexFilesLoadWholeAndAreDeleted) {
  DiskUsage usage;
  // A missing index file counts as an empty one and does not throw.
  EXPECT_TRUE(LoadWayClip1File(dir_ / "absent.bin", &usage).empty());
  {
    WorkFileWriter out(dir_ / "TabwayLine1.bin", 0);
    for (std::uint64_t id = 1; id <= 30; ++id) WriteWayClip1(out, {static_cast<std::int64_t>(id * 100), id, 0, 0, 0});
    out.Close(&usage);
  }
  // 30 records of 40 bytes, rounded down to whole KiB.
  EXPECT_EQ(usage.KiB(), 1);  // 1200 bytes
  const auto records = LoadWayClip1File(dir_ / "TabwayLine1.bin", &usage);
  ASSERT_EQ(records.size(), 30u);
  EXPECT_EQ(records[29].FicPosition, 3000);
  // Loading deletes the file and takes its size off the usage, so a file can be loaded only once.
  EXPECT_FALSE(fs::exists(dir_ / "TabwayLine1.bin"));
  EXPECT_EQ(usage.KiB(), 0);
  {
    WorkFileWriter out(dir_ / "odd.bin", 0);
    // Three bytes are no whole number of 40-byte records.
    out.Write("abc", 3);
    out.Close();
  }
  EXPECT_THROW(LoadWayClip1File(dir_ / "odd.bin"), EExtractError);
}

// Runs of records go through a 4 KiB chunk (256 position records, 102 index
// records): runs that end at, just past and well past a chunk's end read back
// as the records one at a time wrote them, and the reverse.
TEST_F(WorkRecordsTest, RunsOfRecordsReadAndWriteWholeAcrossChunks) {
  // For position records 256 fills one chunk, 257 spills a single record, and 600 makes two chunks
  // and 88 more. For index records 256 is two chunks and 52 more.
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{256}, std::size_t{257}, std::size_t{600}}) {
    SCOPED_TRACE(std::to_string(count) + " records");
    std::vector<TwayLink> links;
    for (std::size_t i = 0; i < count; ++i)
      links.push_back({static_cast<std::int64_t>(i * 37) - 5, 1000000000000ULL + i});
    {
      // Each form is checked against the other: the run written here is read singly, and the
      // records written singly are read as a run, so an error shared by both run functions cannot
      // cancel out.
      WorkFileWriter out(dir_ / "runs.bin", 0);
      WriteWayLinks(out, links);
      out.Close();
      WorkFileWriter single(dir_ / "single.bin", 0);
      for (const TwayLink& l : links) WriteWayLink(single, l);
      single.Close();
    }
    WorkFileReader runs(dir_ / "runs.bin", 0);
    // The exact size also shows that opening the same path for the next count replaces the earlier
    // content.
    EXPECT_EQ(runs.Size(), count * kWayLinkSize);
    for (const TwayLink& l : links) {
      TwayLink back;
      ReadWayLink(runs, back);
      EXPECT_EQ(back.FicPosition, l.FicPosition);
      EXPECT_EQ(back.OsmId, l.OsmId);
    }
    WorkFileReader single(dir_ / "single.bin", 0);
    std::vector<TwayLink> back;
    ReadWayLinks(single, count, back);
    ASSERT_EQ(back.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(back[i].FicPosition, links[i].FicPosition);
      EXPECT_EQ(back[i].OsmId, links[i].OsmId);
    }
    WorkFileReader again(dir_ / "single.bin", 0);
    // Holds for a count of 0 too: one record asked of an empty file must throw.
    EXPECT_THROW(ReadWayLinks(again, count + 1, back), EExtractError);  // more than the file holds

    WorkFileWriter index(dir_ / "index.bin", 0);
    for (std::size_t i = 0; i < count; ++i) {
      // Neighbouring fields differ by one, so two exchanged fields would show.
      WriteWayClip1(index, {static_cast<std::int64_t>(i), i + 1, i + 2, i + 3, static_cast<std::uint16_t>(i % 7)});
    }
    index.Close();
    const std::vector<TwayClip1> records = LoadWayClip1File(dir_ / "index.bin");
    ASSERT_EQ(records.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(records[i].FicPosition, static_cast<std::int64_t>(i));
      EXPECT_EQ(records[i].OsmId, i + 1);
      EXPECT_EQ(records[i].RelOsmId, i + 2);
      EXPECT_EQ(records[i].OsmIDOrigWay, i + 3);
      EXPECT_EQ(records[i].Part, i % 7);
    }
  }
}

}  // namespace
}  // namespace tavra::tavjoin
