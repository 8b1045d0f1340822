// A tiny HTTP server on 127.0.0.1 for tests of the HTTP client and the
// connectivity probe: it listens on a free port and answers by path.
//   /ok        200 with a small page
//   /missing   404 with a "404 Not Found" page
//   /error     500
//   /redirect  302 to /ok
//   /big       200 with 100,000 bytes
//   /endless   200 with a body without length that never ends: it streams
//              until the client goes away or the server stops (Endless
//              gives other paths this reply)
// With a folder set, any other path is the file of that name below the
// folder, sub-folders included (paths holding ".." are refused). Failures
// can be asked for per path: a 500 reply, a reply cut short of its announced
// length, or a slow reply that stalls halfway for a while (the client closing
// the connection or the server's destruction ends the wait at once). A path
// can also be given a fixed reply (any status, body and extra header lines)
// and a delay before its reply.
// Anything else gets 404. The last request's text is kept for inspection.
// As a web server for a browser (ServeWebFolder), folder paths are
// percent-decoded, files carry the content type of their extension and every
// reply allows any origin (CORS); each path's requests are counted by status.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavra::testing {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
      ::close(fd_);
      throw std::runtime_error("bind or listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  enum class Failure { Status500, Truncated, Slow };

  std::uint16_t Port() const { return port_; }
  void ServeFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = folder;
  }
  // Serves the folder to a browser (see above).
  void ServeWebFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = folder;
    web_ = true;
  }
  // The requested paths (as sent) with the status codes of their replies.
  std::map<std::string, std::map<int, int>> Statuses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  // The next `times` requests of `path` fail in the given way.
  void FailNext(const std::string& path, int times, Failure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[path] = {times, failure};
  }
  // How long a slow reply stalls (10 s unless set).
  void SetSlowDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    slowDelay_ = delay;
  }
  // Every request of `path` gets this status line ("302 Found"), body and
  // extra header lines (each ending in CRLF).
  void Respond(const std::string& path, const std::string& status, const std::string& body,
               const std::string& extraHeaders = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    fixed_[path] = {status, body, extraHeaders};
  }
  // Every request of `path` gets the endless reply of /endless.
  void Endless(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    endless_.push_back(path);
  }
  // Requests of `path` are answered after this many milliseconds.
  void Delay(const std::string& path, int milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    delays_[path] = milliseconds;
  }
  int RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string LastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
  }
  // Body bytes sent on /endless so far, all requests together.
  std::uint64_t EndlessBytesSent() const { return endlessSent_.load(); }

  // A port on which nothing listens (bound, then closed).
  static std::uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

 private:
  // Each connection is answered on its own thread, so a stalled or delayed
  // reply holds up no other request (clients download in parallel).
  void Serve() {
    std::vector<std::thread> answering;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      answering.emplace_back([this, client] { Answer(client); });
    }
    for (auto& t : answering) t.join();
  }

  void Answer(int client) {
    {
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 2000) <= 0) break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lastRequest_ = request;
      }
      bool slow = false;
      const std::string reply = Reply(request, slow);
      if (reply == kEndless) {
        StreamEndless(client);
        ::close(client);
        return;
      }
      const std::size_t stallAt = slow ? reply.size() / 2 : reply.size();
      bool ok = Send(client, reply.data(), stallAt);
      if (ok && slow) {
        std::chrono::milliseconds delay;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          delay = slowDelay_;
        }
        // The stall ends early when the client goes away or the server stops.
        const auto until = std::chrono::steady_clock::now() + delay;
        while (ok && !stop_ && std::chrono::steady_clock::now() < until) {
          pollfd c{client, POLLIN, 0};
          char byte = 0;
          if (::poll(&c, 1, 10) > 0 && ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) ok = false;
        }
        ok = ok && !stop_;
      }
      if (ok) Send(client, reply.data() + stallAt, reply.size() - stallAt);
      ::close(client);
    }
  }

  static constexpr const char* kEndless = "endless";

  void StreamEndless(int client) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    if (!Send(client, head.data(), head.size())) return;
    const std::string chunk(64 * 1024, 'x');
    while (!stop_ && Send(client, chunk.data(), chunk.size())) endlessSent_ += chunk.size();
  }

  static bool Send(int client, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::string Reply(const std::string& request, bool& slow) {
    const std::size_t start = request.find(' ');
    const std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
    const std::string path = end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
    const bool head = request.rfind("HEAD ", 0) == 0;
    std::filesystem::path folder;
    bool fail = false;
    Failure failure = Failure::Status500;
    int delay = 0;
    std::optional<FixedReply> fixed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_[path];
      folder = folder_;
      if (const auto d = delays_.find(path); d != delays_.end()) delay = d->second;
      if (const auto f = fixed_.find(path); f != fixed_.end()) fixed = f->second;
      const auto it = failures_.find(path);
      if (it != failures_.end() && it->second.first > 0) {
        --it->second.first;
        fail = true;
        failure = it->second.second;
      }
    }
    bool web = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      web = web_;
    }
    std::string type = "text/html";
    auto make = [&](const std::string& status, const std::string& body, const std::string& extra = "") {
      if (web) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++statuses_[path][std::stoi(status)];
      }
      return "HTTP/1.0 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n" + extra + (web ? "Access-Control-Allow-Origin: *\r\n" : "") + "Connection: close\r\n\r\n" +
             (head ? "" : body);
    };
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (fail && failure == Failure::Status500) return make("500 Internal Server Error", "failure");
    slow = fail && failure == Failure::Slow;
    if (fixed) return make(fixed->status, fixed->body, fixed->headers);
    if (!folder.empty() && path.size() > 1 && path.find("..") == std::string::npos) {
      const std::string name = web ? Decoded(path.substr(1)) : path.substr(1);
      std::ifstream in(folder / name, std::ios::binary);
      if (in && name.find("..") == std::string::npos && (!web || std::filesystem::is_regular_file(folder / name))) {
        if (web) type = TypeOf(name);
        std::ostringstream read;  // whole, through the stream buffer: a character at a time is slow when checked
        read << in.rdbuf();
        const std::string body = std::move(read).str();
        std::string reply = make("200 OK", body);
        if (fail && failure == Failure::Truncated)
          reply.resize(reply.size() - body.size() / 2);  // cut short of Content-Length
        return reply;
      }
    }
    if (path == "/ok") return make("200 OK", "<html><body>connected</body></html>");
    if (path == "/error") return make("500 Internal Server Error", "<html><body>failure</body></html>");
    if (path == "/redirect") return make("302 Found", "", "Location: /ok\r\n");
    if (path == "/big") return make("200 OK", std::string(100'000, 'x'));
    bool endless = path == "/endless";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      endless = endless || std::find(endless_.begin(), endless_.end(), path) != endless_.end();
    }
    if (endless && !head) return kEndless;
    return make("404 Not Found",
                "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>404 Not Found</title>");
  }

  static std::string Decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  static std::string TypeOf(const std::string& name) {
    const std::string ext = std::filesystem::path(name).extension().string();
    if (ext == ".css") return "text/css";
    if (ext == ".js") return "text/javascript";
    if (ext == ".png") return "image/png";
    if (ext == ".html") return "text/html";
    return "application/octet-stream";
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> endlessSent_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string lastRequest_;
  std::filesystem::path folder_;
  std::map<std::string, std::pair<int, Failure>> failures_;
  std::map<std::string, int> counts_;
  std::chrono::milliseconds slowDelay_{10'000};
  struct FixedReply {
    std::string status, body, headers;
  };
  std::map<std::string, FixedReply> fixed_;
  std::map<std::string, int> delays_;
  std::vector<std::string> endless_;
  bool web_ = false;
  std::map<std::string, std::map<int, int>> statuses_;
};

}  // namespace tavra::testing
