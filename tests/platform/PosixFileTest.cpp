// POSIX file helpers: descriptors always closed, inputs that are not regular
// files refused at once (a named pipe no one writes to must not block), reads
// of an exact size, and messages that name the file.
#include "platform/PosixFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavra::platform;

namespace {

// Gives each test an empty folder, named by process id so that test processes running at the same
// time don't delete each other's files.
class PosixFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavra_posixfile_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the message of the TavraError that f throws. An f that throws nothing yields "(no
  // error)", which fails the comparisons below; other exception types pass through and fail the
  // test.
  template <typename F>
  static std::string ErrorOf(F f) {
    try {
      f();
    } catch (const tavra::TavraError& e) {
      return e.what();
    }
    return "(no error)";
  }

  fs::path dir_;
};

// fcntl fails on a closed number. The system may hand the same number out again, so ask before
// anything else is opened.
bool IsOpenDescriptor(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST_F(PosixFileTest, DescriptorOwnerClosesOnceAndHandsOver) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    FileDescriptor owner(raw);
    // The move leaves owner empty, so only moved closes the descriptor at the end of the block.
    FileDescriptor moved(std::move(owner));
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_TRUE(IsOpenDescriptor(raw));
  }
  EXPECT_FALSE(IsOpenDescriptor(raw));

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  FileDescriptor owner(raw);
  // After Release the owner no longer closes the descriptor, so the test has to.
  EXPECT_EQ(owner.Release(), raw);
  EXPECT_TRUE(IsOpenDescriptor(raw));
  ::close(raw);
}

TEST_F(PosixFileTest, OnlyRegularFilesAreOpenedAndAPipeDoesNotBlock) {
  const fs::path pipe = dir_ / "pipe.osm.pbf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& path : {dir_, pipe}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(ErrorOf([&] { PosixFile::OpenRegular(path, "the input"); }),
              "the input " + path.string() + " is not a regular file");
    EXPECT_NE(ErrorOf([&] { RegularFileSize(path); }).find("is not a regular file"), std::string::npos);
  }
  const std::string missing = ErrorOf([&] { PosixFile::OpenRegular(dir_ / "none.pbf", "the input"); });
  // rfind from position 0 can match only at the start, so this tests a prefix; the system's own
  // text after it is left open.
  EXPECT_EQ(missing.rfind("cannot open the input " + (dir_ / "none.pbf").string() + ": ", 0), 0u) << missing;
}

TEST_F(PosixFileTest, WritesAndReadsExactlyWhatWasAsked) {
  const fs::path path = dir_ / "data.bin";
  {
    PosixFile out = PosixFile::Create(path, "the work file");
    out.WriteAll("0123456789", 10);
    out.Close();
    // With true as the third argument the two bytes go after the existing ten, giving the size of
    // 12 checked below.
    PosixFile more = PosixFile::Create(path, "the work file", true);
    more.WriteAll("ab", 2);
    more.Close();
  }
  PosixFile in = PosixFile::OpenRegular(path);
  EXPECT_EQ(in.Size(), 12);
  EXPECT_EQ(RegularFileSize(path), 12);
  const std::vector<std::uint8_t> all = ReadRegularFile(path);
  EXPECT_EQ(std::string(all.begin(), all.end()), "0123456789ab");
  char bytes[4] = {};
  // Bytes 8 to 11 are the last two digits and the appended "ab".
  in.ReadExactlyAt(8, bytes, 4);
  EXPECT_EQ(std::string(bytes, 4), "89ab");
  // The read would need bytes up to 14 but the file has 12, hence 2 short.
  EXPECT_EQ(ErrorOf([&] { in.ReadExactlyAt(10, bytes, 4); }),
            "file " + path.string() + " ends at byte 12, 2 bytes short of a read of 4 bytes at byte 10");
  char some[16] = {};
  // The reads at a given position did not move the file offset, so this one starts at byte 0 and
  // gets all 12 bytes, fewer than the 16 asked for. The 0 that follows means end of file.
  EXPECT_EQ(in.ReadSome(some, sizeof some), 12u);
  EXPECT_EQ(in.ReadSome(some, sizeof some), 0u);
}

TEST_F(PosixFileTest, AReplacedFileIsWholeOrAsItWas) {
  const fs::path path = dir_ / "VTS";
  WriteFileReplacing(path, "first", 5, "style tree");
  WriteFileReplacing(path, "second", 6, "style tree");
  const std::vector<std::uint8_t> all = ReadRegularFile(path);
  EXPECT_EQ(std::string(all.begin(), all.end()), "second");
  EXPECT_FALSE(fs::exists(dir_ / "VTS.tmp"));
  // A folder in the way of the rename: the old content stays and no temporary is left.
  const fs::path blocked = dir_ / "blocked";
  // A file can't be renamed over a folder, so the write fails at its last step; the inner folder
  // shows that the target was left alone.
  fs::create_directories(blocked / "inside");
  EXPECT_NE(ErrorOf([&] { WriteFileReplacing(blocked, "x", 1, "text file"); }).find("cannot rename text file"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_FALSE(fs::exists(dir_ / "blocked.tmp"));
}

}  // namespace
