// One URL downloaded into one file on a thread of its own. Progress reaches
// the GUI thread through the poster the creator gives (never blocking the
// transfer: a report still waiting there is not posted twice); completion
// and failure run on the download thread itself, once, at the end. Asking
// the thread to terminate makes the next progress report abandon the
// transfer, which then fails. The creator waits for the end and frees the
// object (its destruction terminates and waits too).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/HttpClient.h"
#include "viewer/tools/search/BackgroundRequests.h"

namespace tavra::viewer {

class TFileDownLoadThread;

using TDownLoadProcessEvent =
    std::function<void(TFileDownLoadThread& Sender, std::uint32_t Progress, std::uint32_t ProgressMax)>;
using TDownLoadCompleteEvent = std::function<void(TFileDownLoadThread& Sender)>;
// Reason: the HTTP status of a reply outside 2xx, else libcurl's code of the
// failed transfer (42 when abandoned), else -1 (the file could not be written).
using TDownLoadFailEvent = std::function<void(TFileDownLoadThread& Sender, int Reason)>;

// The failure code of a download's response (see TDownLoadFailEvent); 0 for success.
int DownloadFailureCode(const platform::HttpResponse& response) noexcept;

// Bounds of one download.
inline constexpr std::int64_t kDownloadConnectTimeoutMs = 10'000;
inline constexpr std::int64_t kDownloadTimeoutMs = 30 * 60'000;
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{1} << 30;
inline constexpr const char* kDownloadUserAgent = "Tavra_OSM/1.0 (download)";

class TFileDownLoadThread {
 public:
  // Starts at once unless CreateSuspended is set or an event is missing.
  TFileDownLoadThread(std::string ASrcURL, std::filesystem::path ASaveFileName, TDownLoadProcessEvent AProgressEvent,
                      TDownLoadCompleteEvent ACompleteEvent, TDownLoadFailEvent AFailEvent, bool CreateSuspended,
                      TPostAnswer post, platform::HttpClient* http = nullptr);
  ~TFileDownLoadThread();
  TFileDownLoadThread(const TFileDownLoadThread&) = delete;
  TFileDownLoadThread& operator=(const TFileDownLoadThread&) = delete;

  // Starts a suspended thread (a second call does nothing).
  void Resume();
  // The next progress report abandons the transfer.
  void Terminate() noexcept { terminated_.store(true, std::memory_order_release); }
  bool Terminated() const noexcept { return terminated_.load(std::memory_order_acquire); }
  bool Started() const noexcept { return started_; }
  // The transfer and its end event are over.
  bool Finished() const noexcept { return finished_.load(std::memory_order_acquire); }
  // Waits for the end (at once when never started).
  void WaitFor();

  const std::string& SourceURL() const noexcept { return FSourceURL; }
  const std::filesystem::path& SaveFileName() const noexcept { return FSaveFileName; }
  std::uint32_t Progress() const noexcept { return FProgress.load(std::memory_order_relaxed); }
  std::uint32_t ProgressMax() const noexcept { return FProgressMax.load(std::memory_order_relaxed); }

  TDownLoadProcessEvent OnProcess;
  TDownLoadCompleteEvent OnComplete;
  TDownLoadFailEvent OnFail;

 private:
  void Execute();
  // The monitor's progress callback: false abandons the transfer.
  bool ReportProgress(std::uint64_t received, std::uint64_t total);

  std::string FSourceURL;
  std::filesystem::path FSaveFileName;
  std::atomic<std::uint32_t> FProgress{0}, FProgressMax{0};
  TPostAnswer post_;
  platform::HttpClient* http_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> progressPending_{false};
  bool started_ = false;
  // Progress posted before this object ended finds it gone and does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::jthread thread_;
};

}  // namespace tavra::viewer
