#include "platform/OwnedFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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

// A removal killed on its way leaves a folder the next run may still take: the
// marker goes last, so a kill just before it leaves the marker alone in the
// folder, and one just after it an empty folder. Files without the marker are
// the user's.
TEST(OwnedFolder, ARemovalKilledOnItsWayLeavesAFolderTheNextRunTakes) {
  const fs::path root = fs::temp_directory_path() / ("ownedfolder-kill-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path work = root / "work";
  fs::create_directories(work / "nodes" / "deep");
  ASSERT_TRUE(MarkOwnedFolder(work));
  for (const char* name : {"a.bin", "zz.bin", "nodes/n.bin", "nodes/deep/d.bin"}) std::ofstream(work / name) << "x";

  // A child process removes the folder and is killed just before the marker goes.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::error_code ec;
    RemoveOwnedFolder(work, ec, [] { ::_exit(0); });
    ::_exit(3);  // the hook was never reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{kOwnedFolderMarker});
  EXPECT_TRUE(IsOwnedFolder(work));

  // The states a kill can leave, and a folder that is the user's.
  struct KilledState {
    const char* what;
    bool marker;
    bool file;
    bool reusable;
  };
  const KilledState states[] = {
      {"the marker and some work files", true, true, true},
      {"the marker alone", true, false, true},
      {"an empty folder", false, false, true},
      {"files without the marker", false, true, false},
  };
  for (const KilledState& s : states) {
    SCOPED_TRACE(s.what);
    fs::remove_all(work);
    fs::create_directories(work);
    if (s.marker) {
      ASSERT_TRUE(MarkOwnedFolder(work));
    }
    if (s.file) std::ofstream(work / "f.bin") << "x";
    EXPECT_EQ(IsReusableFolder(work), s.reusable);
    std::error_code ec;
    EXPECT_EQ(RemoveOwnedFolder(work, ec), s.marker);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(fs::exists(work), !s.marker);
  }
  EXPECT_FALSE(IsReusableFolder(root / "missing"));
  fs::remove_all(root);
}
