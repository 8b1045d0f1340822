// Final files written whole or not at all, never through a link planted
// beside them, and write failures that say why.
#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavra::platform;

namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavra_outputfile_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Content(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = ReadRegularFile(file);
    return std::string(bytes.begin(), bytes.end());
  }
  // Every entry of the folder but `keep`.
  std::vector<std::string> Others(const std::vector<std::string>& keep) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(OutputFileTest, NeverWritesThroughALinkPlantedBesideTheTarget) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  const fs::path target = dir_ / "out.osmtile.pbf";
  // Links at the names a fixed temporary name would take, and at the target itself.
  for (const char* name : {"out.osmtile.pbf.tmp", "out.osmtile.pbf.part", ".out.osmtile.pbf.tmp"})
    fs::create_symlink(victim, dir_ / name);
  fs::create_symlink(victim, target);

  WriteFileReplacing(target, "store", 5, "the store file");
  EXPECT_EQ(Content(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(target)) << "the link at the target is replaced, not followed";
  EXPECT_EQ(Content(target), "store");
  EXPECT_EQ(
      Others({"victim", "out.osmtile.pbf", "out.osmtile.pbf.tmp", "out.osmtile.pbf.part", ".out.osmtile.pbf.tmp"}),
      std::vector<std::string>{});
}

TEST_F(OutputFileTest, AnUncommittedFileLeavesTheTargetAsItWas) {
  const fs::path target = dir_ / "Poly.shp";
  std::ofstream(target) << "old";
  {
    OutputFile out(target, "the shapefile");
    out.Write("new content");
    EXPECT_EQ(out.TemporaryPath().parent_path(), dir_);
    EXPECT_TRUE(fs::exists(out.TemporaryPath()));
  }
  EXPECT_EQ(Content(target), "old");
  EXPECT_EQ(Others({"Poly.shp"}), std::vector<std::string>{});

  // Two writers of one target never share a temporary file; the last commit wins.
  OutputFile first(target, "the shapefile");
  OutputFile second(target, "the shapefile");
  EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
  first.Write("first");
  second.Write("second");
  first.Commit();
  second.Commit();
  EXPECT_EQ(Content(target), "second");
  EXPECT_EQ(Others({"Poly.shp"}), std::vector<std::string>{});
}

TEST_F(OutputFileTest, FailuresSayWhy) {
  // No folder to write in.
  try {
    OutputFile out(dir_ / "missing" / "x.osm.pbf", "the output");
    ADD_FAILURE() << "created in a missing folder";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  // A file over the size limit fails like a full disk: in a child, with the
  // limit's signal ignored so that write() returns the error.
  const fs::path target = dir_ / "big.osm.pbf";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit { 1000, 1000 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string message = "(no error)";
    try {
      OutputFile out(target, "the output");
      out.Write(std::string(4000, 'x'));
      out.Commit();
    } catch (const FileError& e) {
      message = e.what();
    }
    (void)!::write(pipeFds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_NE(message.find("cannot write the output " + target.string() + ": File too large"), std::string::npos)
      << message;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Others({}), std::vector<std::string>{});
}

// A writer killed before its rename leaves its temporary file; the next run
// on the same target removes it, and only it: a living writer's temporary,
// another target's, a user's file of a like name and a link stay.
TEST_F(OutputFileTest, TheNextRunRemovesTheTemporariesOfKilledWriters) {
  const fs::path target = dir_ / "out.osmtile.pbf";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFile* out = new OutputFile(target, "the store file");  // never destroyed: the process is killed
    out->Write("half a store");
    ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> orphans = Others({});
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].size(), std::string(".out.osmtile.pbf.abcdefghijkl.tmp").size()) << orphans[0];

  const OutputFile living(target, "the store file");
  const OutputFile otherTarget(dir_ / "out.osmtile", "the store file");
  std::ofstream(dir_ / ".out.osmtile.pbf.mine.tmp") << "the user's";
  std::ofstream(dir_ / "victim") << "precious";
  fs::create_symlink(dir_ / "victim", dir_ / ".out.osmtile.pbf.zzzzzzzzzzzz.tmp");

  EXPECT_EQ(RemoveOrphanedTemporaries(target), 1u);
  EXPECT_FALSE(fs::exists(dir_ / orphans[0]));
  EXPECT_TRUE(fs::exists(living.TemporaryPath()));
  EXPECT_TRUE(fs::exists(otherTarget.TemporaryPath()));
  EXPECT_TRUE(fs::exists(dir_ / ".out.osmtile.pbf.mine.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".out.osmtile.pbf.zzzzzzzzzzzz.tmp"));
  EXPECT_EQ(Content(dir_ / "victim"), "precious");
  EXPECT_EQ(RemoveOrphanedTemporaries(target), 0u);
}

}  // namespace
