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

// A run's tidy removes its own work folder, its lock file and the TMP it made;
// while another run holds the folder's lock it touches nothing, and the lock
// file removed at the end is locked afresh by the next run.
TEST(WorkFolderTidy, RemovesTheWorkFolderUnderItsLockAndLeavesAFolderInUse) {
  const fs::path root = fs::temp_directory_path() / ("workfoldertidy-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path tmp = root / "TMP";
  const fs::path work = tmp / "pbfTile";

  {
    const WorkFolderTidy tidy(work, tmp);
    const WorkFolderLock lock(work);
    fs::create_directories(work);
    ASSERT_TRUE(MarkOwnedFolder(work));
    std::ofstream(work / "part.bin") << "x";
  }
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(fs::exists(WorkFolderLockFile(work)));
  EXPECT_FALSE(fs::exists(tmp));  // made by the run, empty at its end

  fs::create_directories(work);
  ASSERT_TRUE(MarkOwnedFolder(work));
  {
    const WorkFolderLock other(work);  // another run at work in the folder
    { const WorkFolderTidy tidy(work, tmp); }
    EXPECT_TRUE(fs::exists(work / kOwnedFolderMarker));
    EXPECT_TRUE(fs::exists(WorkFolderLockFile(work)));
    EXPECT_THROW(WorkFolderLock second(work), FolderBusyError);
  }
  { const WorkFolderTidy tidy(work, tmp); }  // TMP was there: it stays
  EXPECT_FALSE(fs::exists(work));
  EXPECT_TRUE(fs::exists(tmp));
  { const WorkFolderLock again(work); }  // a new lock file after the old one went
  fs::remove_all(root);
}
