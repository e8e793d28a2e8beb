// The score service: the HTTP API, the pages, and the verification workers
// over one Storage.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "replay/verifier.h"
#include "storage/storage.h"

namespace qv::scores {

struct ServiceConfig {
  std::string listen = "127.0.0.1";
  int port = 8080;                       // 0: any free port (printed when listening)
  std::filesystem::path dataDir;         // the cached GIFs (the database may live elsewhere)
  std::filesystem::path pageDir;         // the table page's files
  std::filesystem::path siteDir;         // the game's web build; empty: none
  int rateLimit = 10;                    // submissions a minute from one address; 0: none
  std::vector<std::string> trustedProxies;  // addresses and CIDR ranges whose X-Forwarded-For is believed
  std::string adminToken;                // empty: removal is off
  int workers = 1;                       // verification threads in this process; 0: an API only
  bool api = true;                       // serve the API and pages (false: a worker, with /healthz and /metrics only)
  std::chrono::milliseconds answerWait{5000};  // how long a submission waits for its verdict before 202
  std::chrono::milliseconds lease{180'000};    // how long a worker holds a job
  int maxAttempts = 3;                   // claims of one job before it fails
  int queueLimit = 200;                  // jobs waiting (queued or being verified) in all; more: 503
  int queuePerAddress = 3;               // jobs one address may have waiting; more: 429
  int queuePerName = 3;                  // jobs one name may have waiting; more: 429
  int httpThreads = 32;                  // submissions answered at once (each holds one while it waits for its verdict)
  int connections = 2048;                // open connections, in all
  int connectionsPerClient = 64;         // open connections from one IPv4 address or IPv6 /64
  VerifierConfig verifier;
};

class Service {
 public:
  Service(ServiceConfig config, std::unique_ptr<Storage> storage);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the address; false (with why on standard error) when it cannot.
  bool Bind();
  // The port bound.
  int port() const;
  // Serves until Stop; starts the workers first.
  void Run();
  // Ends Run (safe from another thread or a signal-watching thread).
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::scores
