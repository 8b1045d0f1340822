/*
 * Runs one transfer on its own thread and turns its result into exactly one of two end events.
 * Execute hands the HTTP client a progress callback; ReportProgress stores the counts in atomics,
 * posts at most one pending event to the creator's thread and answers whether to go on. The end
 * events run on the download thread, and the finished flag is set after them.
 */
#include "viewer/tools/downloads/FileDownLoadThread.h"

#include <algorithm>
#include <limits>

namespace tavra::viewer {

// The order decides the code: a complete reply with status 404 gives 404 even if a transfer code
// is set, an abandoned transfer gives libcurl's 42, and a good reply with an error text but no
// transfer code gives -1.
int DownloadFailureCode(const platform::HttpResponse& response) noexcept {
  if (response.Ok() && response.Error.empty()) return 0;
  if (response.Transferred && !response.Ok()) return static_cast<int>(response.Status);
  if (response.TransferCode != 0) return response.TransferCode;
  return -1;
}

TFileDownLoadThread::TFileDownLoadThread(std::string ASrcURL, std::filesystem::path ASaveFileName,
                                         TDownLoadProcessEvent AProgressEvent, TDownLoadCompleteEvent ACompleteEvent,
                                         TDownLoadFailEvent AFailEvent, bool CreateSuspended, TPostAnswer post,
                                         platform::HttpClient* http)
    : OnProcess(std::move(AProgressEvent)),
      OnComplete(std::move(ACompleteEvent)),
      OnFail(std::move(AFailEvent)),
      FSourceURL(std::move(ASrcURL)),
      FSaveFileName(std::move(ASaveFileName)),
      post_(std::move(post)),
      http_(http) {
  // With an event missing the thread waits for Resume. Until then WaitFor returns at once but
  // Finished stays false, so polling it would not end.
  if (!CreateSuspended && OnProcess && OnComplete && OnFail) Resume();
}

TFileDownLoadThread::~TFileDownLoadThread() {
  // Terminate comes before the join, otherwise the destructor would wait for the whole transfer.
  Terminate();
  WaitFor();
}

void TFileDownLoadThread::Resume() {
  if (started_) return;
  started_ = true;
  thread_ = std::jthread([this] { Execute(); });
}

void TFileDownLoadThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

bool TFileDownLoadThread::ReportProgress(std::uint64_t received, std::uint64_t total) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Counts beyond 32 bits are held at 4294967295 instead of wrapping round to a small number.
  FProgress.store(static_cast<std::uint32_t>(std::min(received, kMax)), std::memory_order_relaxed);
  FProgressMax.store(static_cast<std::uint32_t>(std::min(total, kMax)), std::memory_order_relaxed);
  if (OnProcess && post_ && !progressPending_.exchange(true, std::memory_order_acq_rel)) {
    std::weak_ptr<int> alive = alive_;
    post_([this, alive] {
      if (!alive.lock()) return;
      // Cleared before the event runs, so that a report arriving during the event can be posted
      // again. The counts are read here, not when posting, so the event sees the latest ones.
      progressPending_.store(false, std::memory_order_release);
      if (OnProcess) OnProcess(*this, Progress(), ProgressMax());
    });
  }
  return !Terminated();
}

void TFileDownLoadThread::Execute() {
  platform::HttpRequestOptions options;
  options.UserAgent = kDownloadUserAgent;
  options.ConnectTimeoutMs = kDownloadConnectTimeoutMs;
  options.TimeoutMs = kDownloadTimeoutMs;
  options.FollowRedirects = true;
  options.MaxBodyBytes = kMaxDownloadBytes;
  options.Cancel = &terminated_;
  options.Progress = [this](std::uint64_t received, std::uint64_t total) { return ReportProgress(received, total); };
  platform::HttpClient& client = http_ != nullptr ? *http_ : platform::DefaultHttpClient();
  platform::RemoveFromUrlCache(FSourceURL);
  const platform::HttpResponse response = client.DownloadToFile(FSourceURL, FSaveFileName, options);
  const int code = DownloadFailureCode(response);
  try {
    if (code != 0) {
      if (OnFail) OnFail(*this, code);
    } else if (OnComplete) {
      OnComplete(*this);
    }
  } catch (...) {
    // An end event that throws ends the thread, not the program.
  }
  // Set last with release order: whoever sees Finished return true also sees what the end event
  // wrote.
  finished_.store(true, std::memory_order_release);
}

}  // namespace tavra::viewer
