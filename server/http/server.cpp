#include "server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "client_address.h"

namespace qv::scores::http {

struct Server::Impl {
  ServerConfig config;
  Handler handler;
  Finish finish;
  httplib::Server http;
  int boundPort = 0;

  Request From(const httplib::Request& req) const {
    Request r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.params) r.query.emplace_back(k, v);
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    if (req.is_multipart_form_data()) {
      r.formEncoded = true;
      for (const auto& [k, f] : req.files) r.form.push_back({f.name, f.content, f.filename});
    }
    r.peer = req.remote_addr;
    std::vector<std::string> forwarded;
    if (req.has_header("X-Forwarded-For")) forwarded.push_back(req.get_header_value("X-Forwarded-For"));
    r.client = ClientAddress(r.peer, forwarded, config.trustedProxies);
    return r;
  }

  static void Write(const Answer& a, httplib::Response& res) {
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    if (!a.contentType.empty() || !a.body.empty()) res.set_content(a.body, a.contentType.empty() ? "text/plain" : a.contentType.c_str());
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    Request r = From(req);
    Answer a = handler(r);
    finish(r, a);
    Write(a, res);
  }

  void Setup() {
    http.set_payload_max_length(config.bodyLimit);
    // SO_REUSEADDR alone: the library's default also sets SO_REUSEPORT, with
    // which a second service started on a port in use would share it silently
    // instead of saying that it cannot listen.
    http.set_socket_options([](int sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_read_timeout(10, 0);
    http.set_write_timeout(10, 0);
    http.set_keep_alive_max_count(100);
    const int threads = config.threads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
    http.Get(".*", serve);
    http.Post(".*", serve);
    http.Put(".*", serve);
    http.Patch(".*", serve);
    http.Delete(".*", serve);
    http.Options(".*", serve);
    http.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;
      const char* why = res.status == 413 ? "the request is too large (a recording is at most 256 KiB)"
                        : res.status == 404 ? "no such page"
                        : res.status == 405 ? "method not allowed"
                                            : "bad request";
      Answer a;
      a.status = res.status;
      a.contentType = "application/json";
      a.body = nlohmann::json({{"error", why}}).dump();
      finish(From(req), a);
      Write(a, res);
    });
  }
};

Server::Server(ServerConfig config, Handler handler, Finish finish)
    : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
  impl_->handler = std::move(handler);
  impl_->finish = std::move(finish);
  impl_->Setup();
}

Server::~Server() = default;

bool Server::Bind() {
  if (impl_->config.port == 0) {
    impl_->boundPort = impl_->http.bind_to_any_port(impl_->config.listen);
    if (impl_->boundPort > 0) return true;
  } else if (impl_->http.bind_to_port(impl_->config.listen, impl_->config.port)) {
    impl_->boundPort = impl_->config.port;
    return true;
  }
  std::fprintf(stderr, "quelvarnostik-scores: cannot listen on %s port %d\n", impl_->config.listen.c_str(), impl_->config.port);
  return false;
}

int Server::port() const { return impl_->boundPort; }

void Server::Run() { impl_->http.listen_after_bind(); }

void Server::Stop() { impl_->http.stop(); }

}  // namespace qv::scores::http
