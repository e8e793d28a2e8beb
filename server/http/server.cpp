/*
 * Carries each request from the socket to the handler and its answer back. Accept admits a
 * connection and starts a Session, whose reading and writing steps run as callbacks on the event
 * loop; the handler runs on a lane's thread, and its answer is posted back to the loop for Write.
 * A kept-alive connection then reads its next request, while a refusal ends it. Bind must succeed
 * before Run, since it makes both the connection limits and the listening socket. Once Stop ends
 * the loop, Run lets the lanes finish.
 */
#include "server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "answer_body.h"
#include "client_address.h"
#include "connection_limits.h"
#include "forms.h"
#include "lanes.h"
#include "ranges.h"
#include "url.h"

namespace qv::scores::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

Answer ErrorAnswer(int status, const std::string& why) {
  Answer a;
  a.status = status;
  a.contentType = "application/json";
  // The inner braces make one key and value pair of an object, and dump escapes whatever `why`
  // contains.
  a.body = nlohmann::json({{"error", why}}).dump();
  return a;
}

Answer Busy(const std::string& why) {
  Answer a = ErrorAnswer(503, why);
  a.Set("Retry-After", "5");
  return a;
}

// A request that is not HTTP as this service reads it (not the client
// going away, nor a deadline passing).
bool IsParseError(const beast::error_code& ec) {
  // The code bad_method serves here only to obtain the category that all of the library's HTTP
  // errors share. The limit errors belong to it too, so callers must test for those first or a 413
  // would become a 400.
  return ec && ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() && ec != bhttp::error::end_of_stream &&
         ec != bhttp::error::partial_message && ec != bhttp::error::need_more;
}

// The answer to a client over a cap, written at once without waiting.
constexpr char kBusy[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 5\r\nConnection: close\r\n"
    "Content-Length: 56\r\n\r\n{\"error\":\"too many connections; try again in a moment\"}\n";

}  // namespace

struct Server::Impl {
  ServerConfig config;
  Handler handler;
  Finish finish;
  Classify classify;
  TrustedProxies trusted;
  // Declared before the event loop: the connections it still holds when it
  // goes count themselves out of these.
  std::unique_ptr<ConnectionLimits> limits;
  std::atomic<std::size_t> bodyBytes{0};  // held by requests being read or answered
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptPause{ioc};
  Lane health, reads, files, submissions, movies;  // ended first: their jobs hold connections
  int boundPort = 0;

  // The trusted proxies and the lanes are built from `config`, not from `c`, which has been moved
  // from by then; `config` must therefore stay declared before them.
  Impl(ServerConfig c, Handler h, Finish f, Classify k)
      : config(std::move(c)),
        handler(std::move(h)),
        finish(std::move(f)),
        classify(std::move(k)),
        trusted(config.trustedProxies),
        health(config.healthThreads, config.healthQueue),
        reads(config.readThreads, config.readQueue),
        files(config.fileThreads, config.fileQueue),
        submissions(config.submissionThreads, config.submissionQueue),
        movies(config.movieThreads, config.movieQueue) {}

  Lane& LaneFor(LaneKind kind) {
    switch (kind) {
      case LaneKind::Health: return health;
      case LaneKind::Files: return files;
      case LaneKind::Submission: return submissions;
      case LaneKind::Movie: return movies;
      // Breaks instead of returning, so that a value outside the enum also gets the reads lane.
      case LaneKind::Reads: break;
    }
    return reads;
  }
  void StopLanes() {
    for (Lane* lane : {&health, &reads, &files, &submissions, &movies}) lane->Stop();
  }

  // The handler's answer; a fault that escapes it is the service's own.
  Answer Handle(Request& req) {
    // This runs on a lane's thread, where an exception that got out would end the whole process.
    try {
      return handler(req);
    } catch (...) {
      return Busy("the service cannot answer this now; try again");
    }
  }

  void Accept();
};

namespace {

// One connection, from its first request to its close. Nothing owns a session but the shared
// pointers in its pending callbacks and queued job, so each step must start another operation or
// let the connection end; the destructor then gives back what it held.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The buffer's maximum is 60 bytes above the parser's header limit, and bounds what is held
  // unparsed for the connection.
  Session(Server::Impl& server, tcp::socket socket, std::string peer, std::string group)
      : s_(server), stream_(std::move(socket)), buffer_(server.config.limits.requestLine + server.config.limits.headerBytes + 64),
        peer_(std::move(peer)), group_(std::move(group)) {}
  ~Session() {
    Release();
    // Pairs with the Open in Accept, so it must get the same group.
    s_.limits->Close(group_);
  }

  void Start() { ReadHeader(); }

 private:
  void Release() {
    s_.bodyBytes -= reserved_;
    // Zeroed so that a second call, from the destructor after a finished write, subtracts nothing.
    reserved_ = 0;
  }

  void ReadHeader() {
    // A parser reads one message, so each request gets a new one. The buffer is left as it is,
    // because it may already hold the start of the next request.
    parser_.emplace(s_.config.limits);
    request_ = {};
    stream_.expires_after(s_.config.headerTime);
    bhttp::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    // Tested before IsParseError, which is true for these two codes as well. A limit found by
    // RequestParser has set `refusal`; one found by the library has not, and the status is worked
    // out from how far the parse came.
    if (ec == bhttp::error::header_limit || ec == bhttp::error::body_limit) {
      // The parser reads the request line before the headers: a head too
      // large before that line ended is a request line too long.
      const int status = parser_->refusal                 ? parser_->refusal
                         : ec == bhttp::error::body_limit ? 413
                         : parser_->request.method.empty() ? 414
                                                           : 431;
      return Refuse(status, status == 414   ? "the request line is too long"
                            : status == 413 ? "the request is too large (a recording is at most 256 KiB)"
                                            : "too many or too large request headers");
    }
    if (IsParseError(ec)) return Refuse(400, "bad request");
    if (ec) return Close();  // the client went, or its deadline passed, or nothing came
    // The parser itself stays until Dispatch: its target, declared length, limit and keep-alive
    // flag are still needed, and the body will be read through it.
    request_ = std::move(parser_->request);
    request_.peer = peer_;
    request_.client = ClientAddress(peer_, request_.Headers("X-Forwarded-For"), s_.trusted);
    if (!SplitTarget(parser_->target, request_.path, request_.query)) {
      // With no decoded path to show, `finish` is given the start of the raw target.
      request_.path = parser_->target.substr(0, 200);
      return Refuse(400, "the request's path cannot be read");
    }
    if (request_.Header("Content-Encoding")) return Refuse(415, "a recording is sent as plain text, not compressed (no Content-Encoding)");
    const auto length = parser_->content_length();
    if (length && *length > parser_->bodyLimit) return Refuse(413, "the request is too large (a recording is at most 256 KiB)");
    // A request without a body goes on at once and takes nothing from the body budget.
    if (parser_->is_done()) return Dispatch();
    // Room for the body among all bodies held at once.
    const std::size_t want = length ? static_cast<std::size_t>(*length) : parser_->bodyLimit;
    // fetch_add returns the sum before the addition, hence the second `want`. With a budget of
    // 1000, 800 held and 300 wanted, the total is 1100, so the 300 are given back.
    if (s_.bodyBytes.fetch_add(want) + want > s_.config.bodyBudget) {
      s_.bodyBytes -= want;
      return Refuse(503, "the service is busy; try again in a moment", "5");
    }
    // Set only once the room is granted; set earlier, Release would give it back a second time.
    reserved_ = want;
    const auto expect = request_.Header("Expect");
    // Such a client waits for leave before sending its body. It is given after all the checks
    // above, so a refused client need not send the body at all.
    if (expect && http::SameName(*expect, "100-continue")) {
      // Static because the write goes on after this function has returned; the size leaves out the
      // closing zero byte.
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(s_.config.bodyTime);
      return net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1), [self = shared_from_this()](beast::error_code e, std::size_t) {
        if (e) return self->Close();
        self->ReadBody();
      });
    }
    ReadBody();
  }

  void ReadBody() {
    stream_.expires_after(s_.config.bodyTime);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == bhttp::error::body_limit || self->parser_->refusal == 413)
        return self->Refuse(413, "the request is too large (a recording is at most 256 KiB)");
      if (IsParseError(ec)) return self->Refuse(400, "bad request");
      if (ec) return self->Close();
      // The head was moved out in OnHeader, so the body, read since then, is fetched separately.
      self->request_.body = std::move(self->parser_->request.body);
      self->Dispatch();
    });
  }

  void Dispatch() {
    // Must be read before the parser is reset below.
    keepAlive_ = parser_->keep_alive();
    if (const auto type = request_.Header("Content-Type"); type && IsForm(*type) && request_.method == "POST") {
      auto fields = ParseForm(*type, request_.body);
      if (!fields) return Refuse(400, "the form cannot be read (a recording is sent as a multipart or url-encoded form, or as plain text)");
      request_.form = std::move(*fields);
      request_.formEncoded = true;
      // Swapping with an empty string frees the memory, which clear() need not do; the fields now
      // hold the content.
      std::string().swap(request_.body);
    }
    parser_.reset();
    if (buffer_.size() == 0) buffer_.shrink_to_fit();  // an idle connection keeps no large buffer
    const LaneKind kind = s_.classify(request_);
    // The job takes the request with it even when Post refuses it, so these few parts are copied
    // beforehand.
    Request seen;  // what the log says of it, should the lane be full
    seen.method = request_.method;
    seen.path = request_.path;
    seen.peer = request_.peer;
    seen.client = request_.client;
    auto self = shared_from_this();
    // Holding `self` keeps the session alive while the job waits and runs, when no socket
    // operation is pending.
    auto job = [self, req = std::move(request_)]() mutable {
      Answer a = self->s_.Handle(req);
      // Called on a lane's thread here and on the event loop for refusals, so `finish` must bear
      // calls from several threads at once.
      self->s_.finish(req, a);
      const std::string method = req.method;
      auto range = req.Header("Range");
      // The stream belongs to the event loop, so the lane's thread hands the answer over instead
      // of writing it itself.
      net::post(self->stream_.get_executor(), [self, method, range = std::move(range), a = std::move(a)]() mutable {
        self->Write(method, range, std::move(a));
      });
    };
    if (!s_.LaneFor(kind).Post(std::move(job))) {
      Answer a = Busy(kind == LaneKind::Movie ? "too many movies are being made; try again in a moment"
                                              : "the service is busy; try again in a moment");
      s_.finish(seen, a);
      // Already on the event loop, so it writes directly.
      Write(seen.method, std::nullopt, std::move(a));
    }
  }

  // The transport's own refusal; the connection closes after it (what
  // follows in it cannot be trusted to be a request).
  void Refuse(int status, const std::string& why, const char* retryAfter = nullptr) {
    // Before OnHeader takes the parser's request, `request_` is empty; whatever the parser did
    // read is copied so that `finish` can still say what was refused.
    if (request_.method.empty() && parser_) {
      request_.method = parser_->request.method;
      request_.path = parser_->target.substr(0, 200);
      request_.peer = peer_;
      request_.client = request_.client.empty() ? peer_ : request_.client;
    }
    Answer a = ErrorAnswer(status, why);
    if (retryAfter) a.Set("Retry-After", retryAfter);
    s_.finish(request_, a);
    keepAlive_ = false;
    // Sends the finished write to Linger instead of Close.
    refused_ = true;
    parser_.reset();
    Write(request_.method, std::nullopt, std::move(a));
  }

  void Write(const std::string& method, const std::optional<std::string>& range, Answer a) {
    auto res = std::make_unique<bhttp::response<AnswerBody>>();
    AnswerBody::value_type& body = res->body();
    std::uint64_t size = a.body.size();
    if (!a.file.empty()) {
      // The file is opened before the head is built, since its size goes into it. O_NOFOLLOW makes
      // the open fail when the last part of the path is a symbolic link.
      const int fd = open(a.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      struct stat st {};
      // Directories, pipes and devices are answered as 404, like a file that is missing.
      if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        a = ErrorAnswer(404, "no such file");
        size = a.body.size();
      } else {
        // The descriptor is closed when the last holder of the pointer lets go, so it lasts as
        // long as the response being sent.
        body.fd = std::shared_ptr<int>(new int(fd), [](int* p) {
          close(*p);
          delete p;
        });
        size = static_cast<std::uint64_t>(st.st_size);
      }
    }
    body.length = size;
    if (a.status == 200 && (method == "GET" || method == "HEAD")) {
      const RangeChoice choice = ChooseRange(range, size);
      if (choice.kind == RangeChoice::Kind::Part) {
        a.status = 206;
        // For "bytes=0-99" of a 1000-byte body this is "bytes 0-99/1000": the last position is
        // included, while the length is 100.
        a.Set("Content-Range", "bytes " + std::to_string(choice.first) + "-" + std::to_string(choice.first + choice.length - 1) + "/" +
                                   std::to_string(size));
        body.offset = choice.first;
        body.length = choice.length;
      } else if (choice.kind == RangeChoice::Kind::Unsatisfiable) {
        Answer refused = ErrorAnswer(416, "the range is outside the file");
        // The headers already set are kept, but the JSON error replaces the content, so the file
        // is let go and the length becomes that of the new text.
        refused.headers = a.headers;
        refused.Set("Content-Range", "bytes */" + std::to_string(size));
        a = std::move(refused);
        body.fd.reset();
        body.offset = 0;
        body.length = a.body.size();
      }
    }
    body.text = std::move(a.body);
    body.head = method == "HEAD";
    res->result(static_cast<unsigned>(a.status));
    res->version(11);
    for (const auto& [name, value] : a.headers) res->insert(name, value);
    if (!a.contentType.empty()) res->set(bhttp::field::content_type, a.contentType);
    // For HEAD too this is the length that GET would have sent.
    res->content_length(body.length);
    res->keep_alive(keepAlive_);
    // Kept in the session because async_write uses the response until its callback runs.
    response_ = std::move(res);
    stream_.expires_after(s_.config.writeTime);
    bhttp::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->response_.reset();
      // The body's room is held until the answer has gone out or failed, not merely until the body
      // was read.
      self->Release();
      if (ec) return self->Close();
      if (self->refused_) return self->Linger();
      if (!self->keepAlive_) return self->Close();
      self->ReadHeader();
    });
  }

  void Close() {
    // The error is ignored: the client may have closed first, and the socket is closed either way.
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  // After a refusal: the answer sent and the sending side shut, what the
  // client still sends (the rest of a body too large) is read and dropped
  // for a moment, so that it reads the answer instead of a reset; at most
  // a second and 1 MiB.
  void Linger() {
    // Only the first call shuts the sending side and sets the deadline; later rounds leave it
    // alone, so the second covers all the reads together.
    if (lingerStarted_ == std::chrono::steady_clock::time_point{}) {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      lingerStarted_ = std::chrono::steady_clock::now();
      stream_.expires_after(std::chrono::seconds(1));
    }
    if (lingered_ > (1u << 20)) return stream_.close();
    // Drops what the last read brought, so the buffer does not grow from round to round.
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(16384), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->lingered_ += n;
      if (ec) return self->stream_.close();
      self->Linger();
    });
  }

  Server::Impl& s_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Request request_;
  std::unique_ptr<bhttp::response<AnswerBody>> response_;
  std::string peer_, group_;
  std::size_t reserved_ = 0;
  bool keepAlive_ = false;
  bool refused_ = false;
  std::size_t lingered_ = 0;
  std::chrono::steady_clock::time_point lingerStarted_{};
};

}  // namespace

// Keeps one accept pending at a time: each callback asks for the next, either at once or after the
// pause, except when the acceptor was closed.
void Server::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;  // stopping
    if (ec) {
      // Out of file descriptors, say: try again in a moment, not at once.
      acceptPause.expires_after(std::chrono::milliseconds(50));
      acceptPause.async_wait([this](beast::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    beast::error_code e;
    const auto endpoint = socket.remote_endpoint(e);
    // The remote address can be gone already when the client left early; such connections all
    // count as the one group "unknown".
    const std::string peer = e ? "unknown" : NormalAddress(endpoint.address().to_string()).value_or(endpoint.address().to_string());
    const std::string group = AddressGroup(peer);
    // A trusted proxy carries many clients over its own address, so it is spared the cap per
    // client. Once Open has counted the connection, the session's destructor uncounts it.
    if (!limits->Open(group, trusted.Trusts(peer))) {
      (void)::send(socket.native_handle(), kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      socket.close(e);
    } else {
      // Sends small answers without waiting to fill a packet; a failure here does not stop the
      // session.
      socket.set_option(tcp::no_delay(true), e);
      std::make_shared<Session>(*this, std::move(socket), peer, group)->Start();
    }
    Accept();
  });
}

Server::Server(ServerConfig config, Handler handler, Finish finish, Classify classify)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(handler), std::move(finish), std::move(classify))) {}

Server::~Server() { Stop(); }

bool Server::Bind() {
  auto& c = impl_->config;
  // As many connections as the open-file limit allows, with room for the
  // database, the replays' pipes and the files being served.
  rlimit files{};
  // Raises the soft limit to the hard one, which needs no privilege; the limit in force is then
  // read again in case that failed.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  getrlimit(RLIMIT_NOFILE, &files);
  // Capping at 1 << 20 makes even an unlimited value fit an int. A limit of 1024 leaves room for
  // 768 connections; one of 100 gives -156, which the floor of 16 below makes good.
  const int room = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 256;
  impl_->limits = std::make_unique<ConnectionLimits>(std::max(16, std::min(c.connections, room)), c.connectionsPerClient);
  beast::error_code ec;
  const auto address = net::ip::make_address(c.listen, ec);
  // Each step runs only if those before it succeeded, so `ec` ends up holding the first failure
  // for the message.
  if (!ec) {
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(c.port));
    impl_->acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR alone (never SO_REUSEPORT): a second service started on a
    // port in use says that it cannot listen instead of sharing it silently.
    if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    // Asked of the socket because port 0 in the configuration lets the system choose one.
    if (!ec) impl_->boundPort = impl_->acceptor.local_endpoint(ec).port();
  }
  if (ec) {
    std::fprintf(stderr, "quelvarnostik-scores: cannot listen on %s port %d: %s\n", c.listen.c_str(), c.port, ec.message().c_str());
    return false;
  }
  return true;
}

int Server::port() const { return impl_->boundPort; }

void Server::Run() {
  impl_->Accept();
  // Returns once Stop has been called; until then the calling thread does the reading and writing
  // for all connections.
  impl_->ioc.run();
  // Jobs already queued still run to their end here, but the answers they post stay in the stopped
  // loop and are dropped with it.
  impl_->StopLanes();
}

void Server::Stop() {
  net::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ec;
    impl->acceptor.close(ec);
  });
  // Makes ioc.run return in Run without waiting for open connections to finish.
  impl_->ioc.stop();
}

}  // namespace qv::scores::http
