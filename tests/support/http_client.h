// A small blocking HTTP/1.1 client over a plain socket, for the tests and
// benchmarks that talk to quelvarnostik-scores on 127.0.0.1: whole requests
// as a browser sends them, or any bytes at all (a hostile client's), and
// the replies read back as they came.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::test {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  HttpHeaders headers;
  std::string body;

  static bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }
  // The first header of that name, or "".
  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (SameName(n, name)) return v;
    return "";
  }
  int Count(std::string_view name) const {
    int n = 0;
    for (const auto& h : headers) n += SameName(h.first, name);
    return n;
  }
};

// "a b&c" as a query parameter: "a%20b%26c".
inline std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') out += c;
    else out += '%', out += kHex[u >> 4], out += kHex[u & 15];
  }
  return out;
}

struct FormPart {
  std::string name, value, filename;
};

// A multipart/form-data body and its Content-Type, as a browser's FormData.
inline std::pair<std::string, std::string> MultipartForm(const std::vector<FormPart>& parts) {
  const std::string boundary = "----qvTestBoundary7MA4YWxkTrZu0gW";
  std::string body;
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"\r\nContent-Type: text/plain";
    body += "\r\n\r\n" + p.value + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {body, "multipart/form-data; boundary=" + boundary};
}

// One connection to 127.0.0.1:port (from `from`, a loopback address, when
// given), kept for as many requests as the service keeps it.
class HttpConnection {
 public:
  explicit HttpConnection(int port, int timeoutSeconds = 120, const char* from = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    timeval tv{timeoutSeconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from, &local.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        Drop();
        return;
      }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) Drop();
  }
  ~HttpConnection() { Drop(); }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool open() const { return fd_ >= 0; }
  // True when the service sent something (or closed) within `ms`.
  bool Readable(int ms) const {
    if (!in_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&p, 1, ms) > 0;
  }

  // Sends bytes as they are; false when the service no longer takes them.
  bool Send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd_ >= 0;
  }

  // The next reply; nothing when the connection ends or times out first.
  std::optional<HttpReply> Read(bool head = false) {
    std::size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return std::nullopt;
    HttpReply r;
    const std::string head_ = in_.substr(0, end);
    in_.erase(0, end + 4);
    std::size_t at = head_.find("\r\n");
    const std::string statusLine = head_.substr(0, at);
    if (statusLine.size() < 12 || !statusLine.starts_with("HTTP/1.")) return std::nullopt;
    r.status = std::atoi(statusLine.c_str() + 9);
    while (at != std::string::npos) {
      const std::size_t next = head_.find("\r\n", at + 2);
      const std::string line = head_.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers.emplace_back(line.substr(0, colon), value);
      }
      at = next;
    }
    if (head || r.status == 204 || r.status == 304 || r.status / 100 == 1) return r;
    if (HttpReply::SameName(r.Header("Transfer-Encoding"), "chunked")) {
      while (true) {
        std::size_t eol;
        while ((eol = in_.find("\r\n")) == std::string::npos)
          if (!Fill()) return std::nullopt;
        const std::size_t size = std::stoul(in_.substr(0, eol), nullptr, 16);
        in_.erase(0, eol + 2);
        while (in_.size() < size + 2)
          if (!Fill()) return std::nullopt;
        r.body += in_.substr(0, size);
        in_.erase(0, size + 2);
        if (size == 0) return r;
      }
    }
    if (const std::string length = r.Header("Content-Length"); !length.empty()) {
      const std::size_t size = std::stoull(length);
      while (in_.size() < size)
        if (!Fill()) return std::nullopt;
      r.body = in_.substr(0, size);
      in_.erase(0, size);
      return r;
    }
    while (Fill()) {
    }
    r.body = std::move(in_);
    in_.clear();
    return r;
  }

  std::optional<HttpReply> Request(const std::string& method, const std::string& path, const HttpHeaders& headers = {},
                                   const std::string& body = "", const std::string& contentType = "") {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [n, v] : headers) text += n + ": " + v + "\r\n";
    if (!contentType.empty()) text += "Content-Type: " + contentType + "\r\n";
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    if (!Send(text)) return std::nullopt;
    return Read(method == "HEAD");
  }

  // True when the service closed the connection (what it still sends is
  // read and dropped); false when it is open still after the timeout.
  bool Closed() {
    char buf[16384];
    while (fd_ >= 0) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    return true;
  }

 private:
  bool Fill() {
    if (fd_ < 0) return false;
    char buf[16384];
    ssize_t n;
    do n = recv(fd_, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  void Drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  std::string in_;
};

// Requests on one kept connection, opened again when the service closed it
// (a request that found it closed is sent once more on a new one).
class HttpClient {
 public:
  explicit HttpClient(int port, int timeoutSeconds = 120) : port_(port), timeout_(timeoutSeconds) {}
  std::optional<HttpReply> Request(const std::string& method, const std::string& path, const HttpHeaders& headers = {},
                                   const std::string& body = "", const std::string& contentType = "") {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = !connection_;
      if (fresh) connection_ = std::make_unique<HttpConnection>(port_, timeout_);
      auto r = connection_->Request(method, path, headers, body, contentType);
      if (!r || HttpReply::SameName(r->Header("Connection"), "close")) connection_.reset();
      if (r || fresh) return r;
    }
    return std::nullopt;
  }

 private:
  int port_, timeout_;
  std::unique_ptr<HttpConnection> connection_;
};

// One request on a connection of its own.
inline std::optional<HttpReply> HttpRequest(int port, const std::string& method, const std::string& path, const HttpHeaders& headers = {},
                                            const std::string& body = "", const std::string& contentType = "") {
  HttpConnection c(port);
  return c.Request(method, path, headers, body, contentType);
}

}  // namespace qv::test
