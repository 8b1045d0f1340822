/*
 * Checks how the folder paths follow from the path of the program file, and what setting them up
 * does on disk. The path tests compare strings and need no such folders to exist. The TempRoot
 * tests build a small tree, pass the path of a viewer that is not there, and look at which folders
 * were deleted, made or left alone. Setting up also fills the paths that ProgramFolders() returns
 * to the whole process, so the fixture clears them after each test.
 */
#include "viewer/foundation/ProgramFolders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace tavra::viewer;
namespace fs = std::filesystem;

namespace {

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number gives each test a root of its own, so leftovers or a run at the same time
    // do not get in its way.
    dir_ = fs::temp_directory_path() / ("tavra-folders-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ClearProgramFolders();
    fs::remove_all(dir_);
  }
  static void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // test goes on.
    std::ofstream(p) << "x";
  }
  fs::path dir_;
};

}  // namespace

TEST(ProgramFolders, PathsDeriveFromTheRootAboveThePrgFolder) {
  const TProgramFolders f = ComputeProgramFolders("/Maps/PRG/viewer");
  EXPECT_TRUE(f.InProgramFolder);
  // The case refers to a string inside f instead of copying it, so f must outlive the table.
  struct Case { const std::string& got; const char* want; };
  const Case cases[] = {
      {f.RepRoot, "/Maps/"},
      {f.RepStartData, "/Maps/StartData/"},
      {f.RepOSMHeader, "/Maps/StartData/OSMHeader/"},
      {f.RepOsm, "/Maps/StartData/Osm/"},
      {f.RepFonts, "/Maps/StartData/Fonts/"},
      {f.RepIcons, "/Maps/StartData/Icons/"},
      {f.RepUtils, "/Maps/StartData/Utils/"},
      {f.RepImagesList, "/Maps/StartData/ImagesList/"},
      {f.RepConfig, "/Maps/StartData/Config/"},
      {f.RepDefaultCfg, "/Maps/StartData/Config/Default.cfg/"},
      {f.RepTileData, "/Maps/TileData/"},
      {f.RepPRG, "/Maps/PRG/"},
      {f.RepFilePbf, "/Maps/FilePbf/"},
      {f.RepMemoPos, "/Maps/MemoPos/"},
      {f.RepCache, "/Maps/CACHE_Tavra/"},
      {f.RepTMP, "/Maps/TMP/"},
      {f.RepUpdate, "/Maps/TMP/Update/"},
      {f.RepSHP, "/Maps/TMP/SHP/"},
      {f.RepTmpPbf, "/Maps/TMP/pbf/"},
      {f.RepScreenShot, "/Maps/ScreenShot/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_TRUE(ComputeProgramFolders("/Maps/prg/viewer").InProgramFolder);
  // With PRG at the top of the file system the root is a single slash, not an empty string or two
  // slashes.
  EXPECT_EQ(ComputeProgramFolders("/PRG/viewer").RepRoot, "/");
  // A folder of another name is not taken for the program folder, whatever its length.
  for (const char* file : {"/opt/bin/viewer", "/opt/PRGX/viewer", "/opt/APRG/viewer", "/opt/viewer"}) {
    EXPECT_FALSE(ComputeProgramFolders(file).InProgramFolder) << file;
  }
}

TEST_F(TempRoot, StartDeletesTmpAndCreatesTheWorkingFolders) {
  Touch(dir_ / "tmp" / "old" / "junk.bin");  // any case names the TMP folder
  Touch(dir_ / "TileData" / "Z3Z6" / "keep.pbf");
  const TProgramFoldersReport report = CreateProgramFolders(dir_ / "PRG" / "viewer");
  EXPECT_TRUE(report.TmpDeleted);
  EXPECT_TRUE(report.Refused.empty()) << report.Refused;
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / "old"));
  EXPECT_TRUE(fs::exists(dir_ / "TileData" / "Z3Z6" / "keep.pbf"));
  for (const char* folder : {"ScreenShot", "TMP/SHP", "TMP/pbf", "TMP/Update", "CACHE_Tavra", "MemoPos", "FilePbf",
                             "TileData/Jaxa", "TileData/Fabdem"}) {
    EXPECT_TRUE(fs::is_directory(dir_ / folder)) << folder;
  }
  EXPECT_EQ(ProgramFolders().RepRoot, dir_.generic_string() + "/");
  // Existing folders of another case are reused, not doubled.
  fs::create_directories(dir_ / "memopos");
  // Where case matters, only the lower-case folder is now left. If the second call made its own
  // instead of reusing it, MemoPos would be back.
  fs::remove_all(dir_ / "MemoPos");
  CreateProgramFolders(dir_ / "Prg" / "viewer");
  EXPECT_FALSE(fs::exists(dir_ / "MemoPos"));
}

TEST_F(TempRoot, OutsideAPrgFolderNothingIsDeletedAndTheRefusalIsReported) {
  // The parent folder is bin, so the TMP beside it may belong to somebody else and its file must
  // survive.
  Touch(dir_ / "TMP" / "precious.txt");
  const TProgramFoldersReport report = CreateProgramFolders(dir_ / "bin" / "viewer");
  EXPECT_FALSE(report.TmpDeleted);
  EXPECT_NE(report.Refused.find("PRG"), std::string::npos) << report.Refused;
  EXPECT_TRUE(fs::exists(dir_ / "TMP" / "precious.txt"));
}

TEST(ProgramFolders, RunningProgramIsAnAbsoluteFile) {
  const fs::path self = RunningProgramFile();
  EXPECT_TRUE(self.is_absolute());
  EXPECT_TRUE(fs::is_regular_file(self));
}
