#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

#include <stdlib.h>

#include "platform/PosixFile.h"

namespace tavra::platform {

namespace {

// libcurl is loaded on the first transfer, not with the program: with its
// TLS and name libraries it is some 30 shared objects, whose loading took
// longer than a small extract on a busy machine, and most runs of the
// programs transfer nothing. The functions used, looked up once.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlLibrary {
  void* handle = nullptr;
  std::string error;  // why it could not be loaded
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* curl) = nullptr;
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* curl) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
  // Gives back the per-thread state of libcurl's TLS library when that is
  // OpenSSL; null for another one.
  void (*tls_thread_stop)() = nullptr;

  CurlLibrary() {
    handle = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      error = std::string(kCurlLibrary) + " cannot be loaded" + (why != nullptr ? std::string(": ") + why : "");
      return;
    }
    const bool found = Find(global_init, "curl_global_init") && Find(easy_init, "curl_easy_init") &&
                       Find(easy_setopt, "curl_easy_setopt") && Find(easy_perform, "curl_easy_perform") &&
                       Find(easy_getinfo, "curl_easy_getinfo") && Find(easy_cleanup, "curl_easy_cleanup") &&
                       Find(easy_strerror, "curl_easy_strerror") && Find(slist_append, "curl_slist_append") &&
                       Find(slist_free_all, "curl_slist_free_all");
    if (!found) return;
    // Searched in libcurl's own dependencies.
    tls_thread_stop = reinterpret_cast<void (*)()>(::dlsym(handle, "OPENSSL_thread_stop"));
    global_init(CURL_GLOBAL_DEFAULT);
  }
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;
  // Never unloaded: pool threads may still end transfers as the program exits.

  bool Loaded() const noexcept { return error.empty(); }

 private:
  template <class F>
  bool Find(F& function, const char* name) {
    void* address = ::dlsym(handle, name);
    if (address == nullptr) {
      error = std::string(kCurlLibrary) + " lacks " + name;
      return false;
    }
    function = reinterpret_cast<F>(address);
    return true;
  }
};

// The library, loaded (and set up) by the first caller.
const CurlLibrary& Curl() {
  static const CurlLibrary library;
  return library;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

struct Sink {
  std::string* body = nullptr;  // collects the body, or
  std::FILE* file = nullptr;    // writes it to a file
  std::size_t max = 0;
  bool writeFailed = false;
  std::size_t written = 0;  // bytes written to the file
  bool tooLarge = false;    // the body went past `max`: the transfer was stopped
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (sink.file != nullptr) {
    if (sink.max != 0 && bytes > sink.max - sink.written) {
      sink.tooLarge = true;
      return 0;  // aborts the transfer
    }
    sink.written += bytes;
    if (std::fwrite(data, 1, bytes, sink.file) != bytes) {
      sink.writeFailed = true;
      return 0;  // aborts the transfer
    }
    return bytes;
  }
  if (sink.max != 0 && bytes > sink.max - sink.body->size()) {
    // The first `max` bytes are kept, and nothing more is received.
    sink.body->append(data, sink.max - sink.body->size());
    sink.tooLarge = true;
    return 0;  // aborts the transfer
  }
  sink.body->append(data, bytes);
  return bytes;
}

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// A download's temporary file: removed on every way out, an exception
// included, unless it was renamed into place.
class TemporaryDownload {
 public:
  explicit TemporaryDownload(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryDownload(const TemporaryDownload&) = delete;
  TemporaryDownload& operator=(const TemporaryDownload&) = delete;
  ~TemporaryDownload() {
    std::error_code ec;
    if (!kept_) std::filesystem::remove(path_, ec);
  }
  const std::filesystem::path& Path() const noexcept { return path_; }
  void Keep() noexcept { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

struct CurlDeleter {
  void operator()(CURL* c) const noexcept { Curl().easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const noexcept { Curl().slist_free_all(l); }
};

// Progress callback: a non-zero answer makes libcurl abandon the transfer.
int ReportProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  const HttpRequestOptions& options = *static_cast<const HttpRequestOptions*>(user);
  if (options.Cancel != nullptr && options.Cancel->load(std::memory_order_acquire)) return 1;
  if (options.Progress) {
    const auto count = [](curl_off_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : std::uint64_t{0}; };
    try {
      if (!options.Progress(count(received), count(total))) return 1;
    } catch (...) {
      return 1;  // a failing listener ends the transfer rather than the program
    }
  }
  return 0;
}

// libcurl's TLS library keeps state per thread (its error queue, random
// generators), made on first use, even by the global set-up. Downloads run on
// pool threads that outlive the library's clean-up at exit, so that state
// would be lost there: each transfer gives it back when it ends. The library
// makes it again when it is next needed.
class TlsThreadStateRelease {
 public:
  TlsThreadStateRelease() = default;
  TlsThreadStateRelease(const TlsThreadStateRelease&) = delete;
  TlsThreadStateRelease& operator=(const TlsThreadStateRelease&) = delete;
  ~TlsThreadStateRelease() {
    if (Curl().tls_thread_stop != nullptr) Curl().tls_thread_stop();
  }
};

HttpResponse Perform(const std::string& url, const HttpRequestOptions& options, bool head, Sink& sink) {
  HttpResponse response;
  if (!IsAcceptedUrl(url)) {
    response.Error = "refused address: " + url.substr(0, 200);
    return response;
  }
  const CurlLibrary& lib = Curl();
  if (!lib.Loaded()) {
    response.Error = "libcurl: " + lib.error;
    return response;
  }
  const TlsThreadStateRelease releaseThreadState;  // after the handle below is gone
  std::unique_ptr<CURL, CurlDeleter> curl(lib.easy_init());
  if (!curl) {
    response.Error = "libcurl: no handle";
    return response;
  }
  CURL* c = curl.get();
  char errorText[CURL_ERROR_SIZE] = {};
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  lib.easy_setopt(c, CURLOPT_URL, url.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
  lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.TimeoutMs));
  lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.FollowRedirects ? 1L : 0L);
  lib.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  if (options.Http10) lib.easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  if (!options.UserAgent.empty()) lib.easy_setopt(c, CURLOPT_USERAGENT, options.UserAgent.c_str());
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (options.NoCache) {
    headers.reset(lib.slist_append(nullptr, "Cache-Control: no-cache"));
    headers.reset(lib.slist_append(headers.release(), "Pragma: no-cache"));
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  if (head) lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (options.Cancel != nullptr || options.Progress) {
    lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    lib.easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<HttpRequestOptions*>(&options));
    lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode code = lib.easy_perform(c);
  long status = 0;
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response.Status = status;
  if (sink.tooLarge) {
    response.TooLarge = true;
    response.Error = "the reply is larger than " + std::to_string(sink.max) + " bytes";
    // A body kept in memory holds the reply's first bytes, and its status
    // stands; a file would be incomplete, and the download fails.
    response.Transferred = sink.body != nullptr && status != 0;
    if (!response.Transferred) response.TransferCode = static_cast<int>(code);
    return response;
  }
  if (code != CURLE_OK) {
    response.TransferCode = static_cast<int>(code);
    response.Error = std::string("libcurl: ") + (errorText[0] != '\0' ? errorText : lib.easy_strerror(code));
    if (sink.writeFailed) response.Error += " (writing the file failed)";
    return response;
  }
  response.Transferred = status != 0;
  if (!response.Transferred) response.Error = "no HTTP reply";
  return response;
}

}  // namespace

bool IsAcceptedUrl(const std::string& url) noexcept {
  if (url.empty() || url.size() > kMaxUrlLength) return false;
  std::size_t hostStart = 0;
  if (StartsWithNoCase(url, "http://"))
    hostStart = 7;
  else if (StartsWithNoCase(url, "https://"))
    hostStart = 8;
  else
    return false;
  if (hostStart >= url.size() || url[hostStart] == '/' || url[hostStart] == ':') return false;
  for (const char ch : url) {
    const auto u = static_cast<unsigned char>(ch);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

HttpResponse CurlHttpClient::Get(const std::string& url, const HttpRequestOptions& options) noexcept {
  try {
    std::string body;
    Sink sink{&body, nullptr, options.MaxBodyBytes, false};
    HttpResponse response = Perform(url, options, false, sink);
    response.Body = std::move(body);
    return response;
  } catch (const std::exception& e) {
    HttpResponse response;
    response.Error = e.what();
    return response;
  }
}

HttpResponse CurlHttpClient::Head(const std::string& url, const HttpRequestOptions& options) noexcept {
  try {
    std::string body;
    Sink sink{&body, nullptr, 0, false};
    return Perform(url, options, true, sink);
  } catch (const std::exception& e) {
    HttpResponse response;
    response.Error = e.what();
    return response;
  }
}

HttpResponse CurlHttpClient::DownloadToFile(const std::string& url, const std::filesystem::path& file,
                                            const HttpRequestOptions& options) noexcept {
  HttpResponse response;
  try {
    // A name of its own per download, so two downloads of one file never
    // write into each other's temporary file.
    std::string pattern = file.string() + ".part.XXXXXX";
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (!fd.IsOpen()) {
      response.Error = "cannot create a temporary file beside " + file.string();
      return response;
    }
    TemporaryDownload temporary{std::filesystem::path(pattern)};
    std::unique_ptr<std::FILE, FileCloser> out(::fdopen(fd.Get(), "wb"));
    if (!out) {
      response.Error = "cannot write " + temporary.Path().string();
      return response;
    }
    fd.Release();  // the stream owns the descriptor now
    Sink sink{nullptr, out.get(), options.MaxBodyBytes, false};
    response = Perform(url, options, false, sink);
    const bool closed = std::fclose(out.release()) == 0;
    if (response.Ok() && closed) {
      std::error_code ec;
      std::filesystem::rename(temporary.Path(), file, ec);
      if (!ec) {
        temporary.Keep();
        return response;
      }
      response.Error = "cannot rename " + temporary.Path().string() + ": " + ec.message();
      response.Transferred = false;
    } else if (response.Error.empty()) {
      response.Error = closed ? "HTTP status " + std::to_string(response.Status)
                              : "writing " + temporary.Path().string() + " failed";
    }
    return response;
  } catch (const std::exception& e) {
    response.Transferred = false;
    response.Error = e.what();
    return response;
  }
}

namespace {
HttpClient* g_installed = nullptr;
}

HttpClient& DefaultHttpClient() noexcept {
  static CurlHttpClient curl;
  return g_installed != nullptr ? *g_installed : curl;
}

void SetHttpClient(HttpClient* client) noexcept {
  g_installed = client;
}

}  // namespace tavra::platform
