// Byte layout of the work records and the file utilities of the work folder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "support/builder/PbfFixtureSupport.h"
#include "builder/BuildEstimates.h"
#include "builder/BuildPaths.h"
#include "builder/workfiles/BuilderRecords.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/workfiles/RecordLayout.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {
namespace {

// Pins the on-disk form of the builder's work records byte by byte, then checks the helpers around
// them: work file writers, emptying of the work folder, size and disk estimates, and path rules.
// The record tests store a value with RecordFormat, look at single offsets or the full byte image,
// and load it back to compare. The file tests work in fresh folders of their own, whereas the
// estimates are checked on plain numbers.
template <class T>
std::vector<std::uint8_t> Bytes(const T& record) {
  // The filler makes a skipped byte visible: padding that Store does not write would read back as
  // 0xEE instead of 0.
  std::vector<std::uint8_t> out(RecordFormat<T>::kSize, 0xEE);
  RecordFormat<T>::Store(record, out.data());
  return out;
}

TEST(BuilderRecords, SizesAndFieldOffsets) {
  EXPECT_EQ(RecordFormat<TNodeKV>::kSize, 30u);
  EXPECT_EQ(RecordFormat<TWay_Idx>::kSize, 40u);
  EXPECT_EQ(RecordFormat<TRel>::kSize, 48u);
  EXPECT_EQ(RecordFormat<TRelRef>::kSize, 24u);

  TNodeKV_RulesWord node;
  // The six values follow the order of the fields, so -2 is the id at offset 0 and 7 the last
  // field at offset 28.
  node.node = TNodeKV{-2, 3, 4, 5, 6, 7};
  node.IdxFeature = {1, 2, kNoFeature, kNoFeature, kNoFeature, kNoFeature};
  node.SpecialFeatures = 0x01020304;
  node.Population = 99;
  auto b = Bytes(node);
  // The 30 bytes of the plain node and six two-byte features end at 42; two zero bytes then bring
  // SpecialFeatures to 44, a multiple of four.
  ASSERT_EQ(b.size(), 56u);
  EXPECT_EQ(GetLE<std::int64_t>(&b[0]), -2);
  EXPECT_EQ(GetLE<std::uint16_t>(&b[28]), 7);
  EXPECT_EQ(GetLE<std::uint16_t>(&b[30]), 1);
  EXPECT_EQ(GetLE<std::uint16_t>(&b[34]), kNoFeature);
  EXPECT_EQ(GetLE<std::uint16_t>(&b[42]), 0);  // padding
  EXPECT_EQ(GetLE<std::uint32_t>(&b[44]), 0x01020304u);
  EXPECT_EQ(GetLE<std::uint32_t>(&b[48]), 99u);
  EXPECT_EQ(GetLE<std::uint32_t>(&b[52]), 0u);
  EXPECT_EQ(RecordFormat<TNodeKV_RulesWord>::Load(b.data()), node);

  TWay_Idx_Box_Rules_NbRelWord way;
  way.id = 77;
  way.ComptNodeId = 5;
  way.ComptKeyVal = 3;
  // Too large for 32 bits, so an index cut short on its way to disk would be noticed.
  way.IdxNode = 1ull << 40;
  way.box = {-10, -20, 30, 40};
  way.IdxLine[0] = 12;
  way.Closed = true;
  way.In_Rel = true;
  b = Bytes(way);
  ASSERT_EQ(b.size(), 96u);
  EXPECT_EQ(GetLE<std::uint16_t>(&b[18]), 3);
  EXPECT_EQ(GetLE<std::uint64_t>(&b[24]), 1ull << 40);
  EXPECT_EQ(GetLE<std::int32_t>(&b[40]), -10);
  EXPECT_EQ(GetLE<std::int32_t>(&b[52]), 40);
  EXPECT_EQ(GetLE<std::uint16_t>(&b[68]), 12);
  EXPECT_EQ(b[86], 1);
  EXPECT_EQ(b[87], 1);
  // None of the values set above lands in these bytes. Zero shows that Store wrote them, since the
  // buffer started out filled with 0xEE.
  for (std::size_t i : {16u, 17u, 20u, 88u, 89u, 90u, 95u}) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(RecordFormat<TWay_Idx_Box_Rules_NbRelWord>::Load(b.data()), way);

  TREL_Idx_Box_RulesWord rel;
  rel.box = {1, 2, 3, 4};
  rel.id = 5;
  rel.IdxTabRef = 240;
  rel.TypeBoundary = true;
  rel.TypeRelation = 3;
  rel.TypeRelationRoute = 27;
  rel.SpecialFeatures = 8;
  b = Bytes(rel);
  ASSERT_EQ(b.size(), 104u);
  EXPECT_EQ(GetLE<std::int64_t>(&b[16]), 5);
  EXPECT_EQ(GetLE<std::uint64_t>(&b[40]), 240u);
  // The four type marks take one byte each from offset 64, and this is the second of them.
  EXPECT_EQ(b[65], 1);
  EXPECT_EQ(b[92], 3);
  EXPECT_EQ(b[93], 27);
  EXPECT_EQ(GetLE<std::uint32_t>(&b[96]), 8u);
  EXPECT_EQ(RecordFormat<TREL_Idx_Box_RulesWord>::Load(b.data()), rel);

  const TRefRoleRelation ref{-9, 4, kMemberWay, kRingOuter, 17};
  b = Bytes(ref);
  EXPECT_EQ(b[16], kMemberWay);
  EXPECT_EQ(b[17], 'O');
  EXPECT_EQ(GetLE<std::uint32_t>(&b[20]), 17u);
  EXPECT_EQ(RecordFormat<TRefRoleRelation>::Load(b.data()), ref);
}

// The relation record of the feature files begins with the 68 bytes of the
// relation-box record of "RelKVINDBox.bin"; both byte images are fixed.
TEST(BuilderRecords, RelationRecordsShareTheirFirstBytes) {
  TREL_Idx_Box_RulesWord rel;
  // Negative and many-byte values make a wrong byte order or a swapped field show up in the image:
  // 0x01020304 must appear as 04 03 02 01.
  rel.box = {-1800000000, -850511288, 1800000000, 850511288};
  rel.id = -1234567890123;
  rel.ComptRef = 0x01020304;
  rel.ComptKeyVal = 0xA1B2;
  rel.LengthKV = 0x11223344;
  rel.LengthRole = 0x55667788;
  rel.IdxTabRef = 0x0102030405060708;
  rel.IdxKeyVal = 0x1112131415161718;
  rel.IdxRole = 0x2122232425262728;
  rel.TypeMultiPoly = true;
  rel.TypeWaterWay = true;
  rel.TypeRoute = true;
  rel.IdxArea = {1, 2, 3, 4, 5, 6};
  rel.IdxLine = {0x0708, 0x090A, kNoFeature, kNoFeature, kNoFeature, kNoFeature};
  rel.TypeRelation = 61;
  rel.TypeRelationRoute = 28;
  rel.SpecialFeatures = 0xF00DBEEF;
  const std::vector<std::uint8_t> head = {
      0x00, 0x2e, 0xb6, 0x94, 0x48, 0x3a, 0x4e, 0xcd, 0x00, 0xd2, 0x49, 0x6b, 0xb8, 0xc5, 0xb1, 0x32,  //
      0x35, 0xfb, 0x04, 0x8e, 0xe0, 0xfe, 0xff, 0xff, 0x04, 0x03, 0x02, 0x01, 0xb2, 0xa1, 0x00, 0x00,  //
      0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  //
      0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21,  //
      0x01, 0x00, 0x01, 0x01};
  std::vector<std::uint8_t> full = head;
  // The feature part adds 36 bytes to the 68 of the head, which gives the record's 104. Unused
  // feature slots appear as ff ff.
  full.insert(full.end(), {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00,  //
                           0x08, 0x07, 0x0a, 0x09, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  //
                           0x3d, 0x1c, 0x00, 0x00, 0xef, 0xbe, 0x0d, 0xf0, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(Bytes(rel), full);
  EXPECT_EQ(RecordFormat<TREL_Idx_Box_RulesWord>::Load(full.data()), rel);

  const TRel_Idx_Box box{rel.box,        rel.id,        rel.ComptRef,  rel.ComptKeyVal, rel.LengthKV,
                         rel.LengthRole, rel.IdxTabRef, rel.IdxKeyVal, rel.IdxRole,     true,
                         false,          true,          true};
  std::vector<std::uint8_t> shortImage = head;
  // Four closing zero bytes make the relation-box record 72 bytes long; they are not part of the
  // shared head.
  shortImage.insert(shortImage.end(), {0, 0, 0, 0});
  EXPECT_EQ(Bytes(box), shortImage);
  EXPECT_EQ(RecordFormat<TRel_Idx_Box>::Load(shortImage.data()), box);
  // A relation-box record read as the head of a feature record gives its fields.
  full.resize(RecordFormat<TREL_Idx_Box_RulesWord>::kSize);
  // Exactly 68 bytes are copied. The next four are zeros in the short record, but hold the first
  // two area features in the long one and would wipe them out.
  std::copy(shortImage.begin(), shortImage.begin() + 68, full.begin());
  const TREL_Idx_Box_RulesWord fromHead = RecordFormat<TREL_Idx_Box_RulesWord>::Load(full.data());
  EXPECT_EQ(fromHead.box, box.box);
  EXPECT_EQ(fromHead.IdxRole, box.IdxRole);
  EXPECT_EQ(fromHead.TypeRoute, box.TypeRoute);
}

// The first pair meets only in the corner 10, 10 and still counts. The second shares its whole
// height but lies one unit apart, from 10 to 11. The third box lies inside the first, so no edges
// cross.
TEST(BuilderRecords, BoxOverlapCountsTouchingBoxes) {
  EXPECT_TRUE(BoxOverlap(0, 0, 10, 10, 10, 10, 20, 20));
  EXPECT_FALSE(BoxOverlap(0, 0, 10, 10, 11, 0, 20, 10));
  EXPECT_TRUE(BoxOverlap(0, 0, 10, 10, 2, 2, 3, 3));
}

// Data goes to a ".part" file that takes its final name on Close, so a reader never finds a
// half-written file under the real name.
TEST(WorkFiles, WritersRenameOnCloseAndCountRecords) {
  const fs::path folder = test::FreshFolder("workfiles");
  {
    WorkFileWriter writer(folder / "nodes.bin", 64);  // smaller than the data: flushes on the way
    for (int i = 0; i < 10; ++i) writer.AppendRecord(TNodeKV_RulesWord{});
    EXPECT_TRUE(fs::exists(folder / "nodes.bin.part"));
    writer.Close();
  }
  // Ten records of 56 bytes.
  EXPECT_EQ(FileSizeOf(folder / "nodes.bin"), 560);
  EXPECT_EQ(RecordCount<TNodeKV_RulesWord>(folder / "nodes.bin"), 10u);
  // 560 is not a multiple of the 96 bytes of a way record, so the file cannot hold whole records
  // of that type.
  EXPECT_THROW(RecordCount<TWay_Idx_Box_Rules_NbRelWord>(folder / "nodes.bin"), BuilderError);
  {
    WorkFileWriter abandoned(folder / "broken.bin", 64);
    // Without Close the writer's destructor must remove the partial file and leave the final name
    // unused.
    abandoned.Append("abc");
  }
  EXPECT_FALSE(fs::exists(folder / "broken.bin.part"));
  EXPECT_FALSE(fs::exists(folder / "broken.bin"));
  EXPECT_THROW(FileSizeOf(folder / "missing.bin"), TavraError);
  // A folder or a named pipe has no file size; the pipe must not be waited on.
  EXPECT_THROW(FileSizeOf(folder), TavraError);
  ASSERT_EQ(::mkfifo((folder / "pipe.bin").c_str(), 0600), 0);
  EXPECT_THROW(FileSizeOf(folder / "pipe.bin"), TavraError);
  EXPECT_NO_THROW(DeleteSpent(folder / "missing.bin"));  // an input without relations
}

// Emptying a folder is destructive, so it is allowed only where the builder marked the folder as
// its own or where there is nothing to lose.
TEST(WorkFiles, OnlyAWorkFolderTheBuilderMadeIsEmptied) {
  const fs::path folder = test::FreshFolder("prepare");
  // A missing work folder is made and marked as the builder's own.
  PrepareWorkFolder(folder / "work");
  EXPECT_TRUE(fs::is_directory(folder / "work"));
  fs::create_directories(folder / "work" / "a");
  test::WriteFixture(folder / "work" / "a" / "old.bin", "1");
  PrepareWorkFolder(folder / "work");  // the next run empties it
  EXPECT_FALSE(fs::exists(folder / "work" / "a" / "old.bin"));
  // Emptying must leave the folder in a state that the following call accepts again.
  PrepareWorkFolder(folder / "work");
  // An empty folder of the user's is taken over; one holding files is refused untouched.
  fs::create_directories(folder / "empty");
  EXPECT_NO_THROW(PrepareWorkFolder(folder / "empty"));
  fs::create_directories(folder / "user");
  // A single foreign file is enough for a refusal, and the error must name the folder so that the
  // user can find it.
  test::WriteFixture(folder / "user" / "photo.jpg", "2");
  try {
    PrepareWorkFolder(folder / "user");
    ADD_FAILURE() << "a folder the builder did not make was emptied";
  } catch (const BuilderError& e) {
    EXPECT_NE(std::string(e.what()).find((folder / "user").string()), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::exists(folder / "user" / "photo.jpg"));
  // A plain file at the chosen path is refused as well.
  test::WriteFixture(folder / "file", "3");
  EXPECT_THROW(PrepareWorkFolder(folder / "file"), BuilderError);
  fs::remove_all(folder);
}

// Files go at every depth while the folder tree stays, and a folder that does not exist is not an
// error.
TEST(WorkFiles, DeleteFolderFilesKeepsTheFolders) {
  const fs::path folder = test::FreshFolder("deletefiles");
  fs::create_directories(folder / "a/b");
  test::WriteFixture(folder / "x.bin", "1");
  test::WriteFixture(folder / "a/b/y.bin", "2");
  DeleteFolderFiles(folder);
  EXPECT_TRUE(fs::is_directory(folder / "a/b"));
  EXPECT_TRUE(fs::is_empty(folder / "a/b"));
  EXPECT_FALSE(fs::exists(folder / "x.bin"));
  EXPECT_NO_THROW(DeleteFolderFiles(folder / "missing"));
  // Free space must be known before the folder is made, so a path that does not exist yet still
  // needs an answer.
  EXPECT_GT(FreeDiskMB(folder / "not/yet/made"), 0);
}

TEST(BuildEstimates, SizeTimeAndSpaceLines) {
  struct Case {
    std::int64_t mib;
    const char* size;
    const char* time;
    std::int64_t needed;
  };
  // The input is measured in bytes and shown in units of 1048576. The shorter run is given in
  // seconds and the longer in minutes, and the space needed is 12 times the size: 100 gives 1200.
  for (const Case& c : {Case{100, "File Size osm.pbf :  100 Mo", "Estimate Time :  \u2248 3 mn  on CoreI7+SSD", 1200},
                        Case{50, "File Size osm.pbf :  50 Mo", "Estimate Time :  \u2248 72 s  on CoreI7+SSD", 600}}) {
    const RunEstimates e = EstimateRun(c.mib * 1048576);
    EXPECT_EQ(e.sizeText, c.size);
    EXPECT_EQ(e.timeText, c.time);
    EXPECT_EQ(e.TailleNeeded, c.needed);
    EXPECT_EQ(e.spaceText, "Tmp Disk Space Requirements :  \u2248 " + std::to_string(c.needed) + " Mo");
  }
  // A hash prints a digit only where there is one, so 0.5 loses its leading zero and no zeros fill
  // the open places.
  EXPECT_EQ(FormatHashPattern(0.5L, "####.##"), ".5");
  EXPECT_EQ(FormatHashPattern(12.345L, "####.####"), "12.345");
  // Free space must be greater than the need, so exactly 1200 for 1200 is not enough.
  EXPECT_FALSE(CheckDiskSpace(1200, 1200).GoodTest);
  EXPECT_TRUE(CheckDiskSpace(1200, 1201).GoodTest);
  // A negative amount of free space counts as insufficient and is printed unchanged.
  EXPECT_EQ(CheckDiskSpace(1200, -1).freeText, "Insufficient space on disk: -1 Mo Free");
  EXPECT_EQ(CheckDiskSpace(1200, 5000).adviceText, "No need Change Tmp Directory");
}

// The free-disk guard asks for the work folder's measured peak with its margin:
// 12 times the input's MiB, a started MiB counted whole, without overflow for
// a planet.
TEST(BuildEstimates, WorkDiskPeakIsTwelveTimesTheInputsMiBRoundedUp) {
  struct Case {
    std::int64_t bytes;
    std::int64_t mib;
  };
  // One byte over 1 MiB counts as 2 MiB and gives 24; 114444209 bytes are a little over 109 MiB,
  // count as 110 and give 1320. The last case is typed as 64-bit before the shift, because 80
  // shifted by 30 does not fit a 32-bit int.
  for (const Case& c : {Case{0, 0}, Case{1, 12}, Case{1048576, 12}, Case{1048577, 24}, Case{1759101, 24},
                        Case{114444209, 1320}, Case{std::int64_t{80} << 30, std::int64_t{80} * 1024 * 12}})
    EXPECT_EQ(WorkDiskPeakMiB(c.bytes), c.mib) << c.bytes << " bytes";
}

TEST(BuildPaths, ProgramRootStoreNameAndWorkFolder) {
  // The root is the parent of the PRG folder, whose name is matched in either case. A program
  // lying in any other folder is refused, since no root can be derived from it.
  EXPECT_EQ(ProgramRootFromExecutable("/maps/PRG/Tavsplit"), fs::path("/maps"));
  EXPECT_EQ(ProgramRootFromExecutable("/maps/prg/Tavsplit"), fs::path("/maps"));
  EXPECT_THROW(ProgramRootFromExecutable("/maps/bin/Tavsplit"), BuilderError);
  // Only a trailing ".osm.pbf" or ".pbf" goes; the store lies where the base names it.
  EXPECT_EQ(StoreFilePath("/in", "/maps/france_1"), fs::path("/maps/france_1.osmtile.pbf"));
  EXPECT_EQ(StoreFilePath("/in", "/maps/france.osm.pbf"), fs::path("/maps/france.osmtile.pbf"));
  EXPECT_EQ(StoreFilePath("/in", "/maps/france.OSM.PBF"), fs::path("/maps/france.osmtile.pbf"));
  EXPECT_EQ(StoreFilePath("/in", "/maps/alps.pbf"), fs::path("/maps/alps.osmtile.pbf"));
  // The store's own ending is recognised as a whole. Removing just ".pbf" would turn this name
  // into "monaco.osmtile.osmtile.pbf".
  EXPECT_EQ(StoreFilePath("/in", "/maps/monaco.osmtile.pbf"), fs::path("/maps/monaco.osmtile.pbf"));
  EXPECT_EQ(StoreFilePath("/in", "/maps/monaco.OSMTILE.PBF"), fs::path("/maps/monaco.osmtile.pbf"));
  // Other dots belong to the name, so nothing is cut off here.
  EXPECT_EQ(StoreFilePath("/in", "/maps/alps.east"), fs::path("/maps/alps.east.osmtile.pbf"));
  EXPECT_EQ(StoreFilePath("/in", "/maps/x.v2"), fs::path("/maps/x.v2.osmtile.pbf"));
  // The first argument matters only for a bare name; the absolute paths above ignore it.
  EXPECT_EQ(StoreFilePath("/in", "monaco"), fs::path("/in/monaco.osmtile.pbf"));
  // Nothing is left of this name once the ending is gone, and the next one has no file name at
  // all; both are refused.
  EXPECT_THROW(StoreFilePath("/in", "/maps/.osm.pbf"), BuilderError);
  EXPECT_THROW(StoreFilePath("/in", "/maps/"), BuilderError);
  // The fixed subfolder is added with or without a closing slash, so the work folder is never the
  // chosen folder itself.
  EXPECT_EQ(ChosenWorkFolder("/d/"), fs::path("/d/PBFStandardImport"));
  EXPECT_EQ(ChosenWorkFolder("/d/Work"), fs::path("/d/Work/PBFStandardImport"));
  const fs::path root = test::FreshFolder("root");
  // The root is still empty, so the rules file is missing and the check must throw. The paths are
  // made again once the file exists.
  EXPECT_THROW(CheckRulesFile(MakeBuildPaths(root, "x.osm.pbf").FichierRules), BuilderError);
  test::WriteFixture(root / "newtreeviewzoomfinal.TXT", "1\t0\tx\n");
  EXPECT_NO_THROW(CheckRulesFile(MakeBuildPaths(root, "x.osm.pbf").FichierRules));
}

}  // namespace
}  // namespace tavra::builder
