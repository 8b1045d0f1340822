/*
 * Works through the download queue in order and records each outcome in the entry itself, so a
 * queue can be run again and only entries not yet loaded are fetched. A file that cannot be had
 * does not end the run; only the host's answers do.
 */
#include "Tavjoin/tiles/TileDownloads.h"

#include <system_error>
#include <thread>

#include "Tavjoin/tiles/TileSource.h"

namespace tavra::tavjoin {

namespace {

constexpr long kNotFound = 404;
constexpr int kSoundnessRetries = 1;

void Sleep(std::chrono::milliseconds ms) {
  if (ms.count() > 0) std::this_thread::sleep_for(ms);
}

// With the default limits the second attempt waits 500 ms and the third 1000 ms. On success
// `error` may still hold the text of an earlier attempt, so `loaded` is what tells the outcome.
bool FetchOne(DownloadEntry& entry, platform::HttpClient& client, const DownloadLimits& limits) {
  platform::HttpRequestOptions options;
  options.UserAgent = "Tavjoin";
  options.TimeoutMs = limits.timeoutMs;
  options.MaxBodyBytes = limits.maxTileBytes;
  int damaged = 0;
  std::chrono::milliseconds wait = limits.firstRetryWait;
  for (int attempt = 0; attempt < limits.attempts; ++attempt) {
    if (attempt > 0) {
      Sleep(wait);
      wait *= 2;
    }
    // Done before every attempt, so that a retry is not answered with a cached copy of the reply
    // that failed.
    platform::RemoveFromUrlCache(entry.url);
    const platform::HttpResponse response = client.DownloadToFile(entry.url, entry.file, options);
    if (response.Ok()) {
      if (IsSoundTileFile(entry.file)) return true;
      std::error_code ignored;
      std::filesystem::remove(entry.file, ignored);
      entry.error = "the fetched file is damaged";
      // The first damaged file uses up one of the ordinary attempts and is retried; the second
      // ends the entry even if attempts remain.
      if (++damaged > kSoundnessRetries) return false;
      continue;
    }
    entry.error = response.Transferred ? "HTTP status " + std::to_string(response.Status) : response.Error;
    if (response.Transferred && response.Status == kNotFound) return false;
    if (response.TooLarge) return false;  // asked again, the server sends the same reply
  }
  return false;
}

}  // namespace

bool RunDownloads(std::vector<DownloadEntry>& queue, platform::HttpClient& client, const DownloadLimits& limits,
                  const DownloadHost& host) {
  std::size_t attempted = 0;
  for (DownloadEntry& entry : queue) {
    if (entry.loaded) continue;
    ++attempted;
    std::error_code ec;
    std::filesystem::create_directories(entry.file.parent_path(), ec);
    entry.loaded = FetchOne(entry, client, limits);
    // The cancel hook is asked only at these pauses, so a `pauseEvery` of 0 turns it off together
    // with the pause.
    if (limits.pauseEvery > 0 && attempted % limits.pauseEvery == 0) {
      if (host.status) {
        host.status(std::to_string(attempted) + " Tiles loaded " + std::to_string(queue.size() - attempted) +
                    " Tiles not finished");
      }
      if (host.cancelled && host.cancelled()) return false;
      Sleep(limits.pause);
    }
    if (limits.askEvery > 0 && attempted % limits.askEvery == 0) {
      // A host without this hook counts as a "no", which ends the run at the first question.
      if (!host.askContinue || !host.askContinue(queue.size() - attempted)) return false;
    }
  }
  return true;
}

}  // namespace tavra::tavjoin
