// Fetching the missing tile files of a run, one at a time: a bounded number
// of attempts with growing waits (a 404 and a reply past the size limit are
// final), a pause after every few
// files so the server is not flooded, a question every so many files, and
// a check of every fetched file's framing (a damaged file is fetched once
// more, then counts as missing).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/HttpClient.h"

namespace tavra::tavjoin {

// The largest tile file fetched: several times the builder's largest
// tile-size limit (10000 KiB), which a tile of the finest zoom may pass.
inline constexpr std::size_t kMaxServedTileBytes = 64 * 1024 * 1024;

struct DownloadLimits {
  int attempts = 3;
  std::chrono::milliseconds firstRetryWait{500};  // doubled before each later attempt
  std::size_t pauseEvery = 5;
  std::chrono::milliseconds pause{100};
  std::size_t askEvery = 500;  // the host is asked whether to go on
  std::size_t stopAt = 1000;   // a queue this long is fetched but not extracted
  std::int64_t timeoutMs = 60000;
  std::size_t maxTileBytes = kMaxServedTileBytes;  // a longer reply fails, leaving no file
};

struct DownloadEntry {
  std::filesystem::path file;
  std::string url;
  bool loaded = false;
  std::string error;  // why it is missing
};

struct DownloadHost {
  std::function<bool()> cancelled;
  std::function<bool(std::size_t remaining)> askContinue;
  std::function<void(const std::string&)> status;
};

// Returns false when the host stopped the phase (cancel or a "no").
bool RunDownloads(std::vector<DownloadEntry>& queue, platform::HttpClient& client, const DownloadLimits& limits,
                  const DownloadHost& host);

}  // namespace tavra::tavjoin
