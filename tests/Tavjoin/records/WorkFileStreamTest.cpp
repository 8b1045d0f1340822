// Work file streams: records fetched at their positions from two runs of a
// file in turn (ways by id over a file written lines first, then areas) read
// back what was written without reading the file over and over.
#include "Tavjoin/records/WorkFileStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Tavjoin/ExtractError.h"
#include "support/TestFolders.h"

namespace tavra::tavjoin {
namespace {

class WorkFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::FreshTestFolder("tavjoin-workfilestream"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Bytes this process has read through system calls so far.
std::uint64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

TEST_F(WorkFileStreamTest, RecordsFromTwoRunsInTurnReadTheFileAboutOnce) {
  constexpr std::uint64_t kRecords = 4096;  // of 256 bytes: 1 MiB
  constexpr std::size_t kRecordSize = 256;
  {
    WorkFileWriter out(dir_ / "ways.bin", kMiB);
    std::vector<std::uint8_t> record(kRecordSize);
    for (std::uint64_t i = 0; i < kRecords; ++i) {
      for (std::size_t b = 0; b < kRecordSize; ++b) record[b] = static_cast<std::uint8_t>(i * 31 + b);
      out.Write(record.data(), record.size());
    }
    out.Close();
  }
  // Records fetched from the first and the second half of the file in turn,
  // further apart than the reader's buffer.
  WorkFileReader in(dir_ / "ways.bin", 256 * 1024);
  const std::uint64_t before = BytesReadByThisProcess();
  std::vector<std::uint8_t> record(kRecordSize);
  for (std::uint64_t k = 0; k < kRecords; ++k) {
    const std::uint64_t i = (k % 2 == 0) ? k / 2 : kRecords / 2 + k / 2;
    in.Seek(i * kRecordSize);
    in.Read(record.data(), 16, "a record's head");
    in.Read(record.data() + 16, kRecordSize - 16, "a record's body");
    for (std::size_t b = 0; b < kRecordSize; ++b) {
      ASSERT_EQ(record[b], static_cast<std::uint8_t>(i * 31 + b)) << "record " << i << ", byte " << b;
    }
    EXPECT_EQ(in.Position(), (i + 1) * kRecordSize);
  }
  const std::uint64_t read = BytesReadByThisProcess() - before;
  if (read != 0) {
    EXPECT_LE(read, 2 * in.Size()) << "bytes read for a file of " << in.Size();
  }
}

// The writer's own buffer: writes that fill it exactly, straddle its end,
// exceed it, or come with no buffer at all reach the file in order, with the
// positions counted as written; a writer dropped without Close still leaves
// its bytes in the file.
TEST_F(WorkFileStreamTest, WritesOfEverySizeAgainstTheBufferReachTheFileInOrder) {
  struct Case {
    const char* name;
    std::size_t buffer;
    std::vector<std::size_t> writes;
    bool close;
  };
  const std::vector<Case> cases = {
      {"fills exactly", 16, {8, 8, 8, 8}, true},
      {"straddles", 16, {5, 7, 9, 3, 11}, true},
      {"larger than the buffer", 16, {3, 40, 16, 17, 0, 2}, true},
      {"no buffer", 0, {3, 40, 1}, true},
      {"dropped without Close", 16, {7, 30, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "bytes.bin";
    std::string expected;
    {
      WorkFileWriter out(path, c.buffer);
      char next = 'a';
      for (const std::size_t n : c.writes) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(next = next == 'z' ? 'a' : static_cast<char>(next + 1));
        EXPECT_EQ(out.Position(), expected.size());
        out.Write(bytes.data(), bytes.size());
        expected += bytes;
      }
      EXPECT_EQ(out.Position(), expected.size());
      if (c.close) out.Close();
    }
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, expected);
  }
}

TEST_F(WorkFileStreamTest, ReadsAndSeeksPastTheEndNameTheFileAndOffset) {
  {
    WorkFileWriter out(dir_ / "short.bin", 0);
    const char bytes[10] = {};
    out.Write(bytes, sizeof bytes);
    out.Close();
  }
  WorkFileReader in(dir_ / "short.bin", kMiB);
  char buffer[16];
  in.Seek(4);
  try {
    in.Read(buffer, 8, "a node record");
    ADD_FAILURE() << "a read past the end was accepted";
  } catch (const EExtractError& e) {
    EXPECT_EQ(std::string(e.what()), (dir_ / "short.bin").string() + ", offset 4: the file ends inside a node record");
  }
  EXPECT_THROW(in.Seek(11), EExtractError);
  in.Seek(10);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_THROW(WorkFileReader(dir_ / "absent.bin", kMiB), EExtractError);
}

}  // namespace
}  // namespace tavra::tavjoin
