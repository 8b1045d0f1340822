/*
 * Checks the path from a chosen map file to an imported store. Two table tests cover the pure
 * parts: telling file kinds apart by name, and picking an output base whose store does not exist
 * yet. The fixture then runs a real child process, a shell script in place of the builder, through
 * Start, repeated Poll calls and finally StoreFile. The script leaves its arguments in a file, so
 * the tests can compare what was passed.
 */
#include "viewer/startup/PbfImport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "support/TestFolders.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

TEST(PbfImportTest, FilesAreClassifiedByTheirLastTwoNameParts) {
  // Case is ignored, and only the file name counts: "/m.osm/pbf" has its dot in the folder and is
  // None. A bare "osm.pbf" still has both parts and is StandardPbf.
  const struct {
    const char* name;
    TOpenFileKind kind;
  } cases[] = {
      {"/m/x.osm.pbf", TOpenFileKind::StandardPbf}, {"/m/X.OSM.PBF", TOpenFileKind::StandardPbf},
      {"/m/x.osmtile.pbf", TOpenFileKind::Store},   {"/m/x.v2.OsmTile.Pbf", TOpenFileKind::Store},
      {"/m/track.GPX", TOpenFileKind::Gpx},         {"/m/coast.shp", TOpenFileKind::Shapefile},
      {"/m/osm.pbf", TOpenFileKind::StandardPbf},   {"/m/x.pbf", TOpenFileKind::None},
      {"/m/x.osm.bz2", TOpenFileKind::None},        {"/m.osm/pbf", TOpenFileKind::None},
      {"/m/noextension", TOpenFileKind::None},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyOpenFile(c.name), c.kind) << c.name;
}

TEST(PbfImportTest, TheOutputBaseNeverNamesAnExistingStore) {
  const struct {
    const char* input;
    // The stores that the existence callback reports as present. With x and x_1 both taken, the
    // base becomes x_2; x_1 alone does not matter, because x is still free.
    std::set<std::string> stores;
    const char* base;
  } cases[] = {
      {"/m/x.osm.pbf", {}, "/m/x"},
      {"/m/x.osm.pbf", {"/m/x.osmtile.pbf"}, "/m/x_1"},
      {"/m/x.osm.pbf", {"/m/x.osmtile.pbf", "/m/x_1.osmtile.pbf"}, "/m/x_2"},
      {"/m/x.osm.pbf", {"/m/x_1.osmtile.pbf"}, "/m/x"},
      {"/m/x.v2.osm.pbf", {"/m/x.osmtile.pbf"}, "/m/x.v2"},
      {"/My Maps/x.OSM.PBF", {}, "/My Maps/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ImportOutputBase(c.input, [&](const std::string& f) { return c.stores.count(f) > 0; }), c.base)
        << c.input;
}

class PbfImportRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tavra::testing::FreshTestFolder("pbf-import");
    prg_ = root_ / "PRG";
    // The space in the folder name shows that paths reach the builder as whole arguments.
    maps_ = root_ / "My Maps";
    fs::create_directories(prg_);
    fs::create_directories(maps_);
    std::ofstream(maps_ / "x.osm.pbf") << "pbf";
  }
  void TearDown() override { fs::remove_all(root_); }

  // A builder stand-in: records its arguments, writes the store of its base.
  void FakeBuilder(bool writesStore) {
    // args.txt is a relative path, so Args() finds it only if the script runs with the PRG folder
    // as its working directory. The sleep keeps the process alive while the test checks that no
    // store is reported yet.
    const fs::path script = prg_ / "Tavsplit";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" \"$2\" > args.txt\nsleep 0.2\n"
                          << (writesStore ? "printf store > \"$2.osmtile.pbf\"\n" : "exit 1\n");
    ::chmod(script.c_str(), 0755);
  }
  std::string Args() const {
    std::ifstream in(prg_ / "args.txt");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Poll gives true once the builder has ended, so StoreFile is asked only after this returns.
  static void Wait(TPbfImport& import) {
    while (!import.Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(platform::kProgramWaitPollMs));
  }

  fs::path root_, prg_, maps_;
};

TEST_F(PbfImportRoadTest, OneInputImportedTwiceGivesTwoStores) {
  FakeBuilder(true);
  const std::string input = (maps_ / "x.osm.pbf").string();
  // The store written in the first pass is still there in the second, which pushes the base from x
  // to x_1.
  for (const char* expected : {"x", "x_1"}) {
    TPbfImport import(prg_, "Tavsplit");
    ASSERT_TRUE(import.Start(input)) << import.Error();
    EXPECT_FALSE(import.StoreFile());  // not before the builder ended
    Wait(import);
    const fs::path store = maps_ / (std::string(expected) + kStoreFileExtension);
    ASSERT_TRUE(import.StoreFile());
    EXPECT_EQ(*import.StoreFile(), store);
    EXPECT_EQ(Args(), input + "\n" + (maps_ / expected).string() + "\n");
  }
}

TEST_F(PbfImportRoadTest, AFailedOrMissingBuilderOpensNothing) {
  const std::string input = (maps_ / "x.osm.pbf").string();
  {
    TPbfImport import(prg_, "Tavsplit");
    // SetUp creates the PRG folder but no script, so starting fails at once with the system's text
    // for ENOENT. Poll still answers true, so a waiting loop would end.
    EXPECT_FALSE(import.Start(input));
    EXPECT_EQ(import.Error(), std::strerror(ENOENT));
    EXPECT_TRUE(import.Poll());
    EXPECT_FALSE(import.StoreFile());
  }
  // This script exits with 1 and writes no store: Start succeeds, and the failure shows only after
  // the wait.
  FakeBuilder(false);
  TPbfImport import(prg_, "Tavsplit");
  ASSERT_TRUE(import.Start(input));
  Wait(import);
  EXPECT_FALSE(import.StoreFile());
}

}  // namespace
}  // namespace tavra::viewer
