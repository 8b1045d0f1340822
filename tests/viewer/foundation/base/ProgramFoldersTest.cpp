#include "viewer/foundation/base/ProgramFolders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace tavra::viewer;
namespace fs = std::filesystem;

namespace {

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavra-folders-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ClearProgramFolders();
    fs::remove_all(dir_);
  }
  static void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  fs::path dir_;
};

}  // namespace

TEST(ProgramFolders, PathsDeriveFromTheRootAboveThePrgFolder) {
  const TProgramFolders f = ComputeProgramFolders("/Maps/PRG/viewer");
  EXPECT_TRUE(f.InProgramFolder);
  struct Case {
    const std::string& got;
    const char* want;
  };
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
  EXPECT_EQ(ComputeProgramFolders("/PRG/viewer").RepRoot, "/");
  // A folder of another name is not taken for the program folder, whatever its length.
  for (const char* file : {"/opt/bin/viewer", "/opt/PRGX/viewer", "/opt/APRG/viewer", "/opt/viewer"}) {
    EXPECT_FALSE(ComputeProgramFolders(file).InProgramFolder) << file;
  }
}

TEST_F(TempRoot, StartCreatesTheWorkingFoldersAndDeletesOnlyItsOwnTmp) {
  Touch(dir_ / "TileData" / "Z3Z6" / "keep.pbf");
  const TProgramFoldersReport first = CreateProgramFolders(dir_ / "PRG" / "viewer");
  EXPECT_FALSE(first.TmpDeleted);
  EXPECT_TRUE(first.Refused.empty()) << first.Refused;
  EXPECT_TRUE(fs::exists(dir_ / "TileData" / "Z3Z6" / "keep.pbf"));
  for (const char* folder : {"ScreenShot", "TMP/SHP", "TMP/pbf", "TMP/Update", "CACHE_Tavra", "MemoPos", "FilePbf",
                             "TileData/Jaxa", "TileData/Fabdem"}) {
    EXPECT_TRUE(fs::is_directory(dir_ / folder)) << folder;
  }
  EXPECT_EQ(ProgramFolders().RepRoot, dir_.generic_string() + "/");
  // The TMP folder the first start made is deleted with its contents by the next one.
  Touch(dir_ / "TMP" / "old" / "junk.bin");
  const TProgramFoldersReport second = CreateProgramFolders(dir_ / "PRG" / "viewer");
  EXPECT_TRUE(second.TmpDeleted);
  EXPECT_FALSE(fs::exists(dir_ / "TMP" / "old"));
  EXPECT_TRUE(fs::is_directory(dir_ / "TMP" / "SHP"));
  // Existing folders of another case are reused, not doubled.
  fs::create_directories(dir_ / "memopos");
  fs::remove_all(dir_ / "MemoPos");
  CreateProgramFolders(dir_ / "Prg" / "viewer");
  EXPECT_FALSE(fs::exists(dir_ / "MemoPos"));
}

TEST_F(TempRoot, AFolderTheProgramDidNotMakeSurvivesTheStart) {
  // A root holding the user's own lower-case tmp (a program in ~/PRG has ~ as its root).
  Touch(dir_ / "tmp" / "precious.txt");
  TProgramFoldersReport report = CreateProgramFolders(dir_ / "PRG" / "viewer");
  EXPECT_FALSE(report.TmpDeleted);
  EXPECT_TRUE(fs::exists(dir_ / "tmp" / "precious.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / "SHP"));  // the program's folders go to its own TMP
  EXPECT_TRUE(fs::is_directory(dir_ / "TMP" / "SHP"));
  fs::remove_all(dir_ / "TMP");
  // A TMP spelt exactly but made by someone else: no marker, so it stays and the report says why.
  Touch(dir_ / "TMP" / "precious.txt");
  report = CreateProgramFolders(dir_ / "PRG" / "viewer");
  EXPECT_FALSE(report.TmpDeleted);
  EXPECT_NE(report.Refused.find("TMP"), std::string::npos) << report.Refused;
  EXPECT_TRUE(fs::exists(dir_ / "TMP" / "precious.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "tmp" / "precious.txt"));
  // Nor is it adopted: the next start leaves it alone too.
  EXPECT_FALSE(CreateProgramFolders(dir_ / "PRG" / "viewer").TmpDeleted);
  EXPECT_TRUE(fs::exists(dir_ / "TMP" / "precious.txt"));
}

TEST_F(TempRoot, OutsideAPrgFolderNothingIsDeletedAndTheRefusalIsReported) {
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
