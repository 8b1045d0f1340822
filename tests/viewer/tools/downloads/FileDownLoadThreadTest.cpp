// Downloads on their own thread against a loopback server: a whole file, a
// missing one (404), a reply cut short, a transfer terminated while it
// stalls, and a thread that waits for its start while an event is missing.
#include "viewer/tools/downloads/FileDownLoadThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/LoopbackHttpServer.h"
#include "support/TestFolders.h"
#include "viewer/tools/search/PostQueue.h"

namespace fs = std::filesystem;

namespace tavra::viewer {
namespace {

using testing::LoopbackHttpServer;

// Runs real downloads from a loopback server that serves one 300,000-byte file, and checks how
// each ends. Download() starts a thread with all its events set, runs the posted calls on the test
// thread until the transfer finishes, and turns the outcome into one number: 0 for success,
// otherwise the code given to the failure event. The tests arm server failures before calling it
// and then look at the files left on disk. The last test builds its threads directly, to cover
// those that don't start by themselves.
class FileDownLoadThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(served_);
    std::ofstream(served_ / "big.bin", std::ios::binary) << std::string(300'000, 'z');
    server_.ServeFolder(served_);
  }
  // Runs a download to its end; the reason of a failure, or 0.
  int Download(const std::string& path, const fs::path& file, bool terminate = false) {
    // Declared before the thread, so these locals outlive it: its end events write to them by
    // reference.
    int reason = 0;
    bool completed = false;
    std::thread::id endThread;
    TFileDownLoadThread thread(
        server_.Url(path), file, [this](TFileDownLoadThread&, std::uint32_t p, std::uint32_t) { progress_ = p; },
        [&](TFileDownLoadThread&) {
          completed = true;
          endThread = std::this_thread::get_id();
        },
        [&](TFileDownLoadThread&, int code) {
          reason = code;
          endThread = std::this_thread::get_id();
        },
        false, posts_.Poster());
    EXPECT_TRUE(thread.Started());
    if (terminate) {
      // Gives the transfer time to reach the stalled reply, so that it is stopped midway and not
      // before it begins.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      thread.Terminate();
    }
    const auto start = std::chrono::steady_clock::now();
    while (!thread.Finished()) {
      posts_.RunNext(std::chrono::milliseconds(50));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    // The end events write reason, completed and endThread on the other thread; they are read only
    // after this wait.
    thread.WaitFor();
    // Runs what was posted after the loop's last pass, as posts_ is shared by the next Download()
    // of the same test.
    while (posts_.RunNext(std::chrono::milliseconds(0))) {
    }
    EXPECT_NE(endThread, std::this_thread::get_id());  // the end events run on the download thread
    // Exactly one end event must have run: success gives true and false, failure false and true;
    // neither or both would make the sides equal.
    EXPECT_NE(completed, reason != 0);
    return reason;
  }
  // Must stay ahead of served_, whose initializer uses it.
  fs::path dir_ = testing::FreshTestFolder("FileDownLoadThread");
  fs::path served_ = dir_ / "served";
  LoopbackHttpServer server_;
  testing::PostQueue posts_;
  std::uint32_t progress_ = 0;
};

TEST_F(FileDownLoadThreadTest, WholeFileArrivesWithProgressOnThePosterThread) {
  const fs::path file = dir_ / "big.bin";
  EXPECT_EQ(Download("/big.bin", file), 0);
  EXPECT_EQ(fs::file_size(file), 300'000u);
  EXPECT_GT(progress_, 0u);
  const std::string request = server_.LastRequest();
  EXPECT_NE(request.find(kDownloadUserAgent), std::string::npos);
}

TEST_F(FileDownLoadThreadTest, FailuresGiveTheStatusOrTheTransferCodeAndLeaveNoFile) {
  const fs::path file = dir_ / "out.bin";
  EXPECT_EQ(Download("/nothing.bin", file), 404);
  EXPECT_FALSE(fs::exists(file));
  server_.FailNext("/big.bin", 1, LoopbackHttpServer::Failure::Truncated);
  EXPECT_EQ(Download("/big.bin", file), 18);  // libcurl: the reply was cut short
  EXPECT_FALSE(fs::exists(file));
  server_.FailNext("/big.bin", 1, LoopbackHttpServer::Failure::Slow);
  // Far above the 5 second limit below, so a quick return can only come from Terminate() and not
  // from the server answering.
  server_.SetSlowDelay(std::chrono::seconds(30));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Download("/big.bin", file, true), 42);  // libcurl: abandoned by the progress report
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(file));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(FileDownLoadThreadTest, AMissingEventKeepsTheThreadWaitingUntilResumed) {
  const fs::path file = dir_ / "late.bin";
  bool completed = false;
  TFileDownLoadThread thread(
      server_.Url("/big.bin"), file, nullptr, [&](TFileDownLoadThread&) { completed = true; },
      [](TFileDownLoadThread&, int) {}, false, posts_.Poster());
  EXPECT_FALSE(thread.Started());
  // Time for a wrongly started thread to reach the server and be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server_.RequestCount("/big.bin"), 0);
  thread.Resume();
  // No posted calls are run here: completion doesn't depend on the queue.
  thread.WaitFor();
  EXPECT_TRUE(completed);
  EXPECT_TRUE(fs::exists(file));
  // Suspended on request, and freed without ever starting.
  TFileDownLoadThread idle(
      server_.Url("/big.bin"), file, [](TFileDownLoadThread&, std::uint32_t, std::uint32_t) {},
      [](TFileDownLoadThread&) {}, [](TFileDownLoadThread&, int) {}, true, posts_.Poster());
  EXPECT_FALSE(idle.Started());
}

}  // namespace
}  // namespace tavra::viewer
