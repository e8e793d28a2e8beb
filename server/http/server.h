// The transport: listens, reads requests within their limits, hands each to
// the handler and writes its answer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message.h"

namespace qv::scores::http {

struct ServerConfig {
  std::string listen = "127.0.0.1";
  int port = 8080;                          // 0: any free port
  std::size_t bodyLimit = 1 << 20;          // the largest request body read
  int threads = 32;                         // requests answered at once
  std::vector<std::string> trustedProxies;  // whose X-Forwarded-For is believed
};

// Answers a request (with its `client` already known).
using Handler = std::function<Answer(Request&)>;
// Sees every answer before it goes, the transport's own refusals included.
using Finish = std::function<void(const Request&, Answer&)>;

class Server {
 public:
  Server(ServerConfig config, Handler handler, Finish finish);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the address; false (with why on standard error) when it cannot.
  bool Bind();
  int port() const;
  // Serves until Stop.
  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::scores::http
