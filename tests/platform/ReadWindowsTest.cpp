// Reads through windows: every access pattern gives the file's bytes, reads
// outside the file are refused with its name, and records fetched from a
// few runs of the file at once cost few system reads.
#include "platform/ReadWindows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavra::platform;

namespace {

class ReadWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavra_readwindows_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::mt19937 random(7);
    bytes_.resize(3 * 1024 * 1024 + 17);
    for (auto& b : bytes_) b = static_cast<std::uint8_t>(random());
    path_ = dir_ / "data.bin";
    WriteFileReplacing(path_, bytes_.data(), bytes_.size());
  }
  void TearDown() override { fs::remove_all(dir_); }

  ReadWindows Open(std::size_t bytes, std::size_t windows = ReadWindows::kDefaultWindows) const {
    return ReadWindows(PosixFile::OpenRegular(path_, "data"), bytes, windows);
  }
  // Reads `size` bytes at `offset` and checks them against the file's content.
  void Expect(ReadWindows& in, std::uint64_t offset, std::size_t size) const {
    std::vector<std::uint8_t> got(size);
    in.ReadAt(offset, got.data(), size);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset)))
        << size << " bytes at " << offset;
  }

  fs::path dir_;
  fs::path path_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(ReadWindowsTest, EveryPatternReadsTheFileBytes) {
  struct Case {
    std::size_t bytes;
    std::size_t windows;
  };
  const Case cases[] = {{0, 32}, {1, 32}, {4096, 1}, {64 * 1024, 32}, {1024 * 1024, 32}, {10 * 1024 * 1024, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes " + std::to_string(c.bytes) + ", windows " + std::to_string(c.windows));
    ReadWindows in = Open(c.bytes, c.windows);
    EXPECT_EQ(in.Size(), bytes_.size());
    // In order, in reads of uneven sizes, to the last byte.
    std::uint64_t at = 0;
    for (std::size_t size = 1; at < bytes_.size(); size = size * 7 % 5003 + 1) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - at));
      Expect(in, at, take);
      at += take;
    }
    // Five runs read in turn, each in order.
    std::uint64_t runs[5];
    for (int r = 0; r < 5; ++r) runs[r] = r * (bytes_.size() / 5);
    for (int i = 0; i < 4000; ++i) {
      std::uint64_t& run = runs[i % 5];
      Expect(in, run, 97);
      run += 97;
    }
    // Anywhere, any size up to a quarter of the largest budget, and the last bytes.
    std::mt19937 random(11);
    for (int i = 0; i < 100; ++i) {
      const std::size_t size = random() % (256 * 1024);
      const std::uint64_t offset = random() % (bytes_.size() - size + 1);
      Expect(in, offset, size);
    }
    Expect(in, bytes_.size() - 1, 1);
    Expect(in, bytes_.size(), 0);
  }
}

TEST_F(ReadWindowsTest, ReadsOutsideTheFileAreRefusedWithItsName) {
  ReadWindows in = Open(64 * 1024);
  std::uint8_t b[8];
  for (std::uint64_t offset : {std::uint64_t{bytes_.size() - 4}, std::uint64_t{bytes_.size() + 1}, ~std::uint64_t{0}}) {
    try {
      in.ReadAt(offset, b, sizeof b);
      ADD_FAILURE() << "read at " << offset << " accepted";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(path_.string()), std::string::npos) << e.what();
    }
  }
}

TEST_F(ReadWindowsTest, RunsReadInTurnKeepAWindowEach) {
  // Records of 64 bytes from 16 runs in turn (an index sorted by id over a
  // file written in 16 parts): each run keeps its window, which grows.
  ReadWindows in = Open(2 * 1024 * 1024);
  constexpr int kRuns = 16;
  std::uint64_t runs[kRuns];
  for (int r = 0; r < kRuns; ++r) runs[r] = r * (bytes_.size() / kRuns);
  std::uint64_t bytesAsked = 0;
  for (int i = 0; i < 40000; ++i) {
    std::uint64_t& run = runs[i % kRuns];
    Expect(in, run, 64);
    run += 64;
    bytesAsked += 64;
  }
  // 2.5 MB asked in 40,000 reads: at most 16 first fills of 16 KiB, then
  // windows of up to 128 KiB.
  EXPECT_LE(in.FileReads(), 16 * 6u);
  EXPECT_GT(bytesAsked, 2'000'000u);
}

}  // namespace
