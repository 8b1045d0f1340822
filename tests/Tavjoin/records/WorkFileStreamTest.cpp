// Work file streams: records fetched at their positions from two runs of a
// file in turn (ways by id over a file written lines first, then areas) read
// back what was written without reading the file over and over.
#include "Tavjoin/records/WorkFileStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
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
