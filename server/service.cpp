#include "service.h"

#include <unistd.h>

#include "api/answers.h"
#include "api/api.h"
#include "api/routes.h"
#include "http/server.h"
#include "metrics/log.h"
#include "metrics/metrics.h"
#include "replay/recording_check.h"
#include "replay/workers.h"

namespace qv::scores {
namespace {

std::string WorkerPrefix() {
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  return std::string(host) + ":" + std::to_string(getpid()) + ":";
}

http::ServerConfig TransportConfig(const ServiceConfig& c) {
  http::ServerConfig t;
  t.listen = c.listen;
  t.port = c.port;
  t.limits.body = kLargestRecording + 64 * 1024;  // the recording, and a form's wrapping
  // A url-encoded form holds the recording with each byte as %XX at worst.
  t.limits.formBody = 3 * kLargestRecording + 64 * 1024;
  t.submissionThreads = c.httpThreads;
  t.connections = c.connections;
  t.connectionsPerClient = c.connectionsPerClient;
  t.trustedProxies = c.trustedProxies;
  return t;
}

}  // namespace

struct Service::Impl {
  ServiceConfig config;
  std::unique_ptr<Storage> storage;
  Metrics metrics;
  JobSignal jobs;
  Api api;
  Workers workers;
  http::Server server;

  Impl(ServiceConfig c, std::unique_ptr<Storage> s)
      : config(std::move(c)),
        storage(std::move(s)),
        api{config, *storage, metrics, jobs, {}},
        workers({WorkerPrefix(), config.lease, config.maxAttempts, config.verifier}, *storage, metrics, jobs),
        server(TransportConfig(config), [this](http::Request& req) { return Answer(api, req); },
               [this](const http::Request& req, http::Answer& answer) { Finish(req, answer); },
               [this](const http::Request& req) { return LaneOf(api, req); }) {
    // Jobs queued and ended by other processes wake this one's workers and waiting answers.
    storage->OnChange([this] { jobs.Notify(); });
  }

  void Finish(const http::Request& req, http::Answer& answer) {
    AddSecurityHeaders(req, answer);
    metrics.Request(answer.status);
    Log("request " + req.client + " " + req.method + " " + req.path + " " + std::to_string(answer.status) + " " +
        std::to_string(answer.body.size()));
  }
};

Service::Service(ServiceConfig config, std::unique_ptr<Storage> storage) : impl_(std::make_unique<Impl>(std::move(config), std::move(storage))) {}

Service::~Service() { Stop(); }

bool Service::Bind() { return impl_->server.Bind(); }

int Service::port() const { return impl_->server.port(); }

void Service::Run() {
  if (impl_->jobs.Stopping()) return;
  impl_->workers.Start(impl_->config.workers);
  impl_->server.Run();
  Stop();
}

void Service::Stop() {
  impl_->jobs.Stop();
  impl_->storage->OnChange({});
  impl_->server.Stop();
  // A worker in the middle of a replay finishes it and writes its verdict.
  impl_->workers.Join();
}

}  // namespace qv::scores
