/*
 * Builds a small real folder tree and checks that ResolveNoCase maps differently cased paths onto
 * it, while SameNameNoCase is checked on bare strings.
 */
#include "platform/PathNoCase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace tavra::platform;

class PathNoCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pathnocase-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "TileData" / "Z6Z8");
    std::ofstream(root_ / "StartData.txt") << "x";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PathNoCaseTest, MatchesExistingSpellingsAndKeepsNewOnes) {
  EXPECT_EQ(ResolveNoCase(root_, "TILEDATA\\z6z8"), root_ / "TileData" / "Z6Z8");
  // Existing parts take the spelling on disk; new.pbf matches nothing and keeps the one given.
  EXPECT_EQ(ResolveNoCase(root_, "tiledata/Z6Z8/new.pbf"), root_ / "TileData" / "Z6Z8" / "new.pbf");
  EXPECT_EQ(ResolveNoCase(root_, "startdata.TXT"), root_ / "StartData.txt");
  EXPECT_EQ(ResolveNoCase(root_, "Missing/Sub"), root_ / "Missing" / "Sub");
  EXPECT_EQ(ResolveNoCase(root_, ""), root_);
}

TEST_F(PathNoCaseTest, RefusesEscapes) {
  EXPECT_THROW(ResolveNoCase(root_, "../etc"), std::invalid_argument);
  // One step down and two up ends above the root, so a leading ".." is not the only form refused.
  EXPECT_THROW(ResolveNoCase(root_, "TileData/../../x"), std::invalid_argument);
  // Joining an absolute path with fs::path's operator/ would drop root_ altogether.
  EXPECT_THROW(ResolveNoCase(root_, "/etc/passwd"), std::invalid_argument);
}

TEST(SameNameNoCase, Table) {
  EXPECT_TRUE(SameNameNoCase("NewNodeKV.txt", "NEWNodeKV.txt"));
  EXPECT_TRUE(SameNameNoCase("_P.Bin", "_P.bin"));
  EXPECT_FALSE(SameNameNoCase("TMP", "TMP2"));
  EXPECT_FALSE(SameNameNoCase("abc", "abd"));
}
