#include "platform/OwnedFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace tavra::platform;

TEST(OwnedFolder, OnlyAFolderHoldingTheMarkerFileIsOwned) {
  const fs::path root = fs::temp_directory_path() / ("ownedfolder-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "plain");
  EXPECT_FALSE(IsOwnedFolder(root / "plain"));
  EXPECT_FALSE(IsOwnedFolder(root / "missing"));
  EXPECT_FALSE(MarkOwnedFolder(root / "missing"));  // the folder must exist
  EXPECT_FALSE(fs::exists(root / "missing"));

  fs::create_directories(root / "mine");
  ASSERT_TRUE(MarkOwnedFolder(root / "mine"));
  EXPECT_TRUE(IsOwnedFolder(root / "mine"));
  EXPECT_FALSE(IsOwnedFolder(root / "mine" / kOwnedFolderMarker));  // the marker file is no folder

  // A marker that is a folder or a link to another folder's marker does not count.
  fs::create_directories(root / "dirmarker" / kOwnedFolderMarker);
  EXPECT_FALSE(IsOwnedFolder(root / "dirmarker"));
  fs::create_directories(root / "linked");
  fs::create_symlink(root / "mine" / kOwnedFolderMarker, root / "linked" / kOwnedFolderMarker);
  EXPECT_FALSE(IsOwnedFolder(root / "linked"));
  fs::remove_all(root);
}
