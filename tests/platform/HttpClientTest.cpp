// The libcurl client against a server on the loopback address: statuses,
// refused addresses, body limits and downloads through a temporary name.
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/LoopbackHttpServer.h"
#include "platform/ProcessMemory.h"

using namespace tavra::platform;
using tavra::testing::LoopbackHttpServer;

TEST(HttpClient, StatusesAndBodies) {
  LoopbackHttpServer server;
  CurlHttpClient http;
  HttpRequestOptions options;
  struct Case {
    const char* path;
    long status;
    bool ok;
  } cases[] = {{"/ok", 200, true}, {"/missing", 404, false}, {"/error", 500, false}, {"/redirect", 302, false}};
  for (const auto& c : cases) {
    const HttpResponse r = http.Get(server.Url(c.path), options);
    EXPECT_TRUE(r.Transferred) << c.path << ": " << r.Error;
    EXPECT_EQ(r.Status, c.status) << c.path;
    EXPECT_EQ(r.Ok(), c.ok) << c.path;
  }
  options.FollowRedirects = true;
  EXPECT_TRUE(http.Get(server.Url("/redirect"), options).Ok());

  options.MaxBodyBytes = 128;
  const HttpResponse big = http.Get(server.Url("/big"), options);
  // Its first 128 bytes: a 2xx answer, but no whole reply.
  EXPECT_TRUE(big.Answered2xx());
  EXPECT_FALSE(big.Ok());
  EXPECT_TRUE(big.TooLarge);
  EXPECT_EQ(big.Body.size(), 128u);

  options = {};
  options.UserAgent = "Tavra test";
  const HttpResponse head = http.Head(server.Url("/ok"), options);
  EXPECT_TRUE(head.Ok());
  EXPECT_TRUE(head.Body.empty());
  EXPECT_NE(server.LastRequest().find("User-Agent: Tavra test"), std::string::npos);
}

TEST(HttpClient, RefusedAddressesAndClosedPorts) {
  CurlHttpClient http;
  for (const char* url :
       {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://", "http://host/a b", "127.0.0.1/x", "http://h\n/x"}) {
    EXPECT_FALSE(IsAcceptedUrl(url)) << url;
    const HttpResponse r = http.Get(url, {});
    EXPECT_FALSE(r.Transferred) << url;
    EXPECT_FALSE(r.Error.empty()) << url;
  }
  EXPECT_TRUE(IsAcceptedUrl("HTTPS://example.org"));
  HttpRequestOptions quick;
  quick.ConnectTimeoutMs = 2000;
  const HttpResponse closed =
      http.Get("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/ok", quick);
  EXPECT_FALSE(closed.Transferred);
  EXPECT_FALSE(closed.Ok());
  EXPECT_FALSE(closed.Error.empty());
}

TEST(HttpClient, DownloadLeavesAFileOnlyOnSuccess) {
  LoopbackHttpServer server;
  CurlHttpClient http;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tavra_http_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "tile.pbf";

  EXPECT_TRUE(http.DownloadToFile(server.Url("/big"), file, {}).Ok());
  EXPECT_EQ(std::filesystem::file_size(file), 100'000u);
  std::filesystem::remove(file);

  for (const char* path : {"/missing", "/error"}) {
    const HttpResponse r = http.DownloadToFile(server.Url(path), file, {});
    EXPECT_FALSE(r.Ok()) << path;
    EXPECT_FALSE(std::filesystem::exists(file)) << path;
  }
  // Nothing but the downloaded file was ever left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// A reply longer than the body limit is not received further: its transfer
// stops at the limit, whether the reply is long or endless, and says so.
TEST(HttpClient, AReplyPastTheBodyLimitIsStoppedThere) {
  LoopbackHttpServer server;
  CurlHttpClient http;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tavra_http_cap_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* path;
    std::size_t max;
    bool toFile;
    bool tooLarge;
  };
  const Case cases[] = {
      {"/big", 100'000, false, false},    // exactly the limit
      {"/big", 99'999, false, true},      // one byte more
      {"/endless", 65'536, false, true},  // a body that never ends
      {"/big", 100'000, true, false},     // into a file
      {"/endless", 65'536, true, true},   // an endless body into a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.max) + (c.toFile ? " to a file" : " in memory"));
    const std::uint64_t sentBefore = server.EndlessBytesSent();
    HttpRequestOptions options;
    options.MaxBodyBytes = c.max;
    options.TimeoutMs = 30'000;  // an endless body that was not stopped fails the case, by its time-out
    const std::filesystem::path file = dir / "body";
    const HttpResponse r =
        c.toFile ? http.DownloadToFile(server.Url(c.path), file, options) : http.Get(server.Url(c.path), options);
    EXPECT_EQ(r.TooLarge, c.tooLarge) << r.Error;
    if (c.tooLarge) {
      // A cut body is no success, though its status was 2xx.
      EXPECT_FALSE(r.Ok());
      EXPECT_EQ(r.Answered2xx(), !c.toFile);
      EXPECT_EQ(r.Error, "the reply is larger than " + std::to_string(c.max) + " bytes");
      EXPECT_EQ(r.Status, 200);
      // What the server could send before the client went away: the limit and
      // what the sockets' buffers held, far from an endless stream.
      EXPECT_LT(server.EndlessBytesSent() - sentBefore, std::uint64_t{64} << 20);
    } else {
      EXPECT_TRUE(r.Ok()) << r.Error;
    }
    if (c.toFile) {
      EXPECT_EQ(std::filesystem::exists(file), !c.tooLarge);
      EXPECT_FALSE(r.TooLarge && r.Ok());
    } else {
      EXPECT_EQ(r.Body.size(), std::min<std::size_t>(c.max, 100'000));
      EXPECT_EQ(r.Transferred, true);
    }
    std::filesystem::remove(file);
  }
  EXPECT_EQ(server.RequestCount("/endless"), 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

TEST(ProcessMemory, FiguresAreReadable) {
  EXPECT_GT(ProcessResidentBytes(), 0);
  EXPECT_GT(ProcessAvailableVirtualBytes(), 0);
}

TEST(HttpClient, ConcurrentDownloadsOfOneFileDoNotShareATemporaryFile) {
  LoopbackHttpServer server;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tavra_http_twice_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "tile.pbf";
  HttpResponse first, second;
  std::thread a([&] { first = CurlHttpClient().DownloadToFile(server.Url("/big"), file, {}); });
  std::thread b([&] { second = CurlHttpClient().DownloadToFile(server.Url("/big"), file, {}); });
  a.join();
  b.join();
  EXPECT_TRUE(first.Ok()) << first.Error;
  EXPECT_TRUE(second.Ok()) << second.Error;
  EXPECT_EQ(std::filesystem::file_size(file), 100'000u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);
  std::filesystem::remove_all(dir);
}

TEST(HttpClient, ProgressIsReportedAndItsRefusalAbandonsTheTransfer) {
  LoopbackHttpServer server;
  CurlHttpClient http;
  HttpRequestOptions options;
  std::uint64_t lastReceived = 0, lastTotal = 0;
  options.Progress = [&](std::uint64_t received, std::uint64_t total) {
    lastReceived = received;
    lastTotal = total;
    return true;
  };
  const HttpResponse whole = http.Get(server.Url("/big"), options);
  EXPECT_TRUE(whole.Ok()) << whole.Error;
  EXPECT_EQ(whole.TransferCode, 0);
  EXPECT_EQ(lastReceived, 100'000u);
  EXPECT_EQ(lastTotal, 100'000u);

  options.Progress = [](std::uint64_t, std::uint64_t) { return false; };
  const HttpResponse refused = http.Get(server.Url("/big"), options);
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(refused.TransferCode, 42);  // abandoned by the callback
  options.Progress = [](std::uint64_t, std::uint64_t) -> bool { throw std::runtime_error("listener failed"); };
  EXPECT_EQ(http.Get(server.Url("/big"), options).TransferCode, 42);

  options = {};
  const HttpResponse missing = http.Get(server.Url("/missing"), options);
  EXPECT_EQ(missing.Status, 404);
  EXPECT_EQ(missing.TransferCode, 0);
}
