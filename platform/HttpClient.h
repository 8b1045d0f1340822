// HTTP access of the programs: GET, HEAD and the download of an address into a
// file, behind an interface that tests replace with a fake or point at a
// server on the loopback address. Only http:// and https:// addresses are
// accepted; nothing here throws: every failure comes back in the response.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tavra::platform {

// Longest address accepted (longer ones are refused before any request).
inline constexpr std::size_t kMaxUrlLength = 8192;

struct HttpRequestOptions {
  std::string UserAgent;  // empty: no User-Agent header
  std::int64_t ConnectTimeoutMs = 10'000;
  std::int64_t TimeoutMs = 60'000;  // whole transfer
  bool FollowRedirects = false;
  bool Http10 = false;  // speak HTTP/1.0
  bool NoCache = true;  // ask proxies for a fresh copy
  // The body is kept up to this many bytes: a longer reply is not received
  // further, its transfer is stopped there and the response says TooLarge
  // (with its status and the first MaxBodyBytes bytes). A download into a
  // file fails instead, leaving no file. 0 keeps everything.
  std::size_t MaxBodyBytes = 0;
  // When set and true, the transfer is abandoned (checked at least once a
  // second while it waits) and reported as failed.
  const std::atomic<bool>* Cancel = nullptr;
  // When set, called as the transfer goes on with the bytes received so far
  // and the announced total (0 while unknown); answering false abandons the
  // transfer, which is then reported as failed.
  std::function<bool(std::uint64_t received, std::uint64_t total)> Progress = nullptr;
};

struct HttpResponse {
  bool Transferred = false;  // a reply arrived (whatever its status)
  long Status = 0;           // HTTP status, 0 without a reply
  std::string Body;
  std::string Error;     // what went wrong, for logs; empty on success
  int TransferCode = 0;  // libcurl's code of a failed transfer (42 when abandoned), 0 otherwise
  // The reply went past MaxBodyBytes and was stopped there (Error says so):
  // asking again brings the same reply, so callers do not retry it soon.
  bool TooLarge = false;

  // A reply with a 2xx status, its body perhaps cut at MaxBodyBytes: enough
  // for a probe that reads no body.
  bool Answered2xx() const noexcept { return Transferred && Status >= 200 && Status < 300; }
  // A whole reply with a 2xx status: a body cut at the limit is a failure.
  bool Ok() const noexcept { return Answered2xx() && !TooLarge; }
};

// True for http:// and https:// addresses (scheme in any case) with a host,
// without control characters or blanks, at most kMaxUrlLength long.
bool IsAcceptedUrl(const std::string& url) noexcept;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse Get(const std::string& url, const HttpRequestOptions& options) noexcept = 0;
  virtual HttpResponse Head(const std::string& url, const HttpRequestOptions& options) noexcept = 0;
  // Writes the body of a 2xx reply to a temporary name beside `file` and
  // renames it to `file`; any other outcome leaves no file (and no
  // temporary). The response's Body stays empty.
  virtual HttpResponse DownloadToFile(const std::string& url, const std::filesystem::path& file,
                                      const HttpRequestOptions& options) noexcept = 0;
};

// The libcurl client.
class CurlHttpClient final : public HttpClient {
 public:
  HttpResponse Get(const std::string& url, const HttpRequestOptions& options) noexcept override;
  HttpResponse Head(const std::string& url, const HttpRequestOptions& options) noexcept override;
  HttpResponse DownloadToFile(const std::string& url, const std::filesystem::path& file,
                              const HttpRequestOptions& options) noexcept override;
};

// The client the programs use: a CurlHttpClient unless a test installed
// another one. SetHttpClient(nullptr) restores the default. The client is
// installed before any thread uses it.
HttpClient& DefaultHttpClient() noexcept;
void SetHttpClient(HttpClient* client) noexcept;

// The system URL cache has no counterpart here: nothing to remove.
inline void RemoveFromUrlCache(const std::string& /*url*/) noexcept {}

}  // namespace tavra::platform
