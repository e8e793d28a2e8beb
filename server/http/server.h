// The transport: an event-driven HTTP/1.1 server (Boost.Beast on one
// Boost.Asio event loop) for the open internet. Every request is read
// within its limits and deadlines before any handler sees it; idle and slow
// connections cost a socket and a small buffer; handlers run off the event
// loop in lanes, each with a few threads and a bounded queue, so that a
// class of requests that waits (a submission, a GIF being made) never holds
// up another (/healthz, the table).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message.h"
#include "request_parser.h"

namespace qv::scores::http {

// Which lane answers a request.
enum class LaneKind {
  Health,      // /healthz and /metrics: never behind anything else
  Reads,       // the API's reads: the table, runs, jobs, recordings
  Files,       // the pages, the game's files, GIFs already made
  Submission,  // submissions (each may wait for its verdict)
  Movie,       // GIFs still to be made
};

struct ServerConfig {
  std::string listen = "127.0.0.1";
  int port = 8080;                          // 0: any free port
  ParseLimits limits;
  std::chrono::seconds headerTime{10};      // to read a request's head (and, on a kept connection, to wait for it)
  std::chrono::seconds bodyTime{30};        // to read its body
  std::chrono::seconds writeTime{60};       // to write its answer
  int connections = 2048;                   // open at once, in all (lowered to what the open-file limit allows)
  int connectionsPerClient = 64;            // from one IPv4 address or IPv6 /64 (a trusted proxy: no limit)
  std::size_t bodyBudget = 16 << 20;        // bytes of request bodies held at once, in all
  // Each lane's threads and the requests its queue holds (then 503).
  int healthThreads = 1, readThreads = 4, fileThreads = 2, submissionThreads = 32, movieThreads = 2;
  std::size_t healthQueue = 64, readQueue = 1024, fileQueue = 1024, submissionQueue = 256, movieQueue = 16;
  std::vector<std::string> trustedProxies;  // addresses and CIDR ranges whose X-Forwarded-For is believed
};

// Answers a request (with its `client` already known).
using Handler = std::function<Answer(Request&)>;
// Sees every answer before it goes, the transport's own refusals included.
using Finish = std::function<void(const Request&, Answer&)>;
// Which lane a request goes to.
using Classify = std::function<LaneKind(const Request&)>;

class Server {
 public:
  // Throws std::invalid_argument when a trusted proxy is no address or range.
  Server(ServerConfig config, Handler handler, Finish finish, Classify classify);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the address; false (with why on standard error) when it cannot.
  bool Bind();
  int port() const;
  // Serves until Stop.
  void Run();
  // Safe from any thread.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::scores::http
