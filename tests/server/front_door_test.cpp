// The score service's front door against hostile requests: the real
// service on 127.0.0.1, each request sent as an attacker would send it, and
// after each the answer's status and body (never an internal path, never a
// file from outside the served folders), the service's memory, and that it
// still answers /healthz.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "http/client_address.h"
#include "http/ranges.h"
#include "hosts/common/scripts/replay_rules.h"
#include "finished_game.h"
#include "running_service.h"
#include "support/http_client.h"
#include "support/scratch_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace http = qv::scores::http;

// The service's resident memory in KiB (VmRSS), or -1.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's shadow memory and quarantine come on top; the attacks
// this guards against took gigabytes.
constexpr long kMemoryCeilingKiB = 512 * 1024;
#else
constexpr long kMemoryCeilingKiB = 64 * 1024;
#endif
constexpr char kSecret[] = "secret-outside-the-site-folder";

// Sends `total` bytes of `piece` after `head`, a piece at a time, until the
// service answers (or stops taking them): as a client that reads its answer
// while it sends.
void SendUntilAnswered(HttpConnection& c, const std::string& head, const std::string& piece, std::size_t total) {
  if (!c.Send(head)) return;
  for (std::size_t sent = 0; sent < total && !c.Readable(0); sent += piece.size())
    if (!c.Send(piece)) return;
}

struct Row {
  const char* what;
  std::function<std::optional<HttpReply>(HttpConnection&)> send;
  int status;           // 0: refused somehow (no answer, 400 or 404)
  const char* bodyHas;  // a part of the body ("" for any)
};

std::function<std::optional<HttpReply>(HttpConnection&)> Raw(std::string bytes) {
  return [bytes](HttpConnection& c) {
    c.Send(bytes);
    return c.Read();
  };
}

std::function<std::optional<HttpReply>(HttpConnection&)> Get(std::string path, HttpHeaders headers = {}) {
  return [path, headers](HttpConnection& c) { return c.Request("GET", path, headers); };
}

class FrontDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("secret.txt", kSecret);
    fs::create_directories(dir_ / "site");
    dir_.Write("site/index.html", "<!doctype html><title>game</title>\n");
    dir_.Write("site/a.txt", "hello, front door\n");
    fs::create_symlink(dir_ / "secret.txt", dir_ / "site" / "out.txt");
    fs::create_symlink(dir_.path(), dir_ / "site" / "outdir");
  }
  void TearDown() override {
    if (HasFailure() && service_) std::cerr << "service log:\n" << service_->Log();
  }
  void Start(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--site-dir", (dir_ / "site").string()});
    service_ = std::make_unique<RunningService>(dir_ / "data", args);
  }
  // What must hold after any request: a small service that still answers,
  // from another address than the attacker's.
  void ExpectStillWell() {
    const long rss = ResidentKiB(service_->pid());
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, kMemoryCeilingKiB) << "VmRSS " << rss << " KiB";
    HttpConnection probe(service_->port(), 10, "127.0.0.2");
    const auto health = probe.Request("GET", "/healthz");
    ASSERT_TRUE(health) << "no answer to /healthz";
    EXPECT_EQ(health->status, 200) << health->body;
  }
  // An answer names no path of this machine and holds nothing from outside.
  void ExpectNothingInternal(const HttpReply& r) {
    EXPECT_EQ(r.body.find(dir_.path().string()), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find(kSecret), std::string::npos) << r.body;
    for (const char* path : {"/etc/", "/proc/", "/tmp/", "/home/"}) EXPECT_EQ(r.body.find(path), std::string::npos) << r.body;
    EXPECT_LE(r.Count("Content-Type"), 1);
    EXPECT_LE(r.Count("Cache-Control"), 1);
  }

  ScratchDir dir_;
  std::unique_ptr<RunningService> service_;
};

TEST_F(FrontDoorTest, HostileRequestsAreRefusedAndTheServiceStaysSmallAndAnswering) {
  Start({"--rate-limit", "0"});
  const std::string recording = RecordingHeader() + "\n5000 quit\n";
  const std::string bigRecording = RecordingHeader() + "\n" + std::string(300 * 1024, '#') + "\n5000 quit\n";
  std::string manyHeaders = "GET /api/scores HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 10'000; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
  std::string fewButTooMany = "GET /api/scores HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 101; ++i) fewButTooMany += "X" + std::to_string(i) + ": v\r\n";
  std::string ranges = "bytes=0-";
  for (int i = 1; i < 400; ++i) ranges += ",0-";

  const Row rows[] = {
      // Files: only from inside the folder, whatever the path's spelling.
      {"a file of the site (the control)", Get("/game/a.txt"), 200, "hello, front door"},
      {"an absolute path after /game/", Get("/game//etc/hostname"), 404, "no such file"},
      {"an encoded absolute path", Get("/game/%2Fetc%2Fhostname"), 404, "no such file"},
      {"/proc through /game/", Get("/game//proc/self/environ"), 404, "no such file"},
      {"an encoded ..", Get("/game/%2e%2e/secret.txt"), 404, "no such file"},
      {".. with an encoded slash", Get("/game/..%2Fsecret.txt"), 404, "no such file"},
      {"a plain .. (not normalised away)", Raw("GET /game/../secret.txt HTTP/1.1\r\nHost: x\r\n\r\n"), 404, ""},
      {"a double-encoded .. stays literal", Get("/game/%252e%252e/secret.txt"), 404, "no such file"},
      {"a backslash", Get("/game/..%5Csecret.txt"), 404, "no such file"},
      {"a raw backslash", Raw("GET /game/..\\secret.txt HTTP/1.1\r\nHost: x\r\n\r\n"), 0, ""},
      {"a NUL before another extension", Get("/game/index.html%00.txt"), 404, "no such file"},
      {"a symbolic link to a file outside", Get("/game/out.txt"), 404, "no such file"},
      {"a symbolic link to a folder outside", Get("/game/outdir/secret.txt"), 404, "no such file"},
      {"a hidden name", Get("/game/.git/config"), 404, "no such file"},
      {"a page path that is no page", Get("/../secret.txt"), 404, ""},
      {"a broken percent sign", Get("/game/%zz"), 400, "path"},
      // Limits read before the request is.
      {"10,000 headers", Raw(manyHeaders + "\r\n"), 431, "headers"},
      {"101 small headers", Raw(fewButTooMany + "\r\n"), 431, "headers"},
      {"a 100 KiB header line", Raw("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n"), 431, "headers"},
      {"a 9 KiB request line", Raw("GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"), 414, "request line"},
      {"a gzip body", Raw("POST /api/runs?name=n HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd"), 415,
       "Content-Encoding"},
      {"Content-Length: 1000000000000 with a tiny body",
       [](HttpConnection& c) {
         const auto start = Clock::now();
         c.Send("POST /api/runs?name=n HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\nabc");
         auto r = c.Read();
         EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "refused before reading";
         return r;
       },
       413, "256 KiB"},
      {"a 200 MB chunked body",
       [](HttpConnection& c) {
         const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
         SendUntilAnswered(c, "POST /api/runs?name=n HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, 200u << 20);
         return c.Read();
       },
       413, "256 KiB"},
      {"a recording over 256 KiB", Raw("POST /api/runs?name=n HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(bigRecording.size()) + "\r\n\r\n" + bigRecording),
       413, "256 KiB"},
      {"a url-encoded form over 256 KiB",
       [&](HttpConnection& c) {
         return c.Request("POST", "/api/runs", {}, "name=n&recording=" + UrlEncode(bigRecording), "application/x-www-form-urlencoded");
       },
       413, "256 KiB"},
      {"a url-encoded form is read",
       [&](HttpConnection& c) {
         return c.Request("POST", "/api/runs", {}, "name=form&recording=" + UrlEncode(recording), "application/x-www-form-urlencoded");
       },
       422, "no finished game"},
      {"a multipart form that ends early",
       [](HttpConnection& c) { return c.Request("POST", "/api/runs", {}, "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nab", "multipart/form-data; boundary=b"); },
       400, "form"},
      {"Content-Length and chunked at once (a smuggled request)",
       Raw("POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /healthz HTTP/1.1\r\n\r\n"),
       400, ""},
      {"not HTTP at all", Raw("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n"), 0, ""},
      // Answers.
      {"400 ranges: the whole file", Get("/game/a.txt", {{"Range", ranges}}), 200, "hello, front door"},
      {"one range", Get("/game/a.txt", {{"Range", "bytes=0-4"}}), 206, "hello"},
      {"a range past the end", Get("/game/a.txt", {{"Range", "bytes=999999-"}}), 416, "range"},
      {"an unknown method", Raw("BREW /api/scores HTTP/1.1\r\nHost: x\r\n\r\n"), 404, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HttpConnection c(service_->port(), 30);
    const auto reply = row.send(c);
    if (row.status == 0) {  // refused: no answer, or 400 or 404
      if (reply) {
        EXPECT_TRUE(reply->status == 400 || reply->status == 404) << reply->status << " " << reply->body;
        ExpectNothingInternal(*reply);
      }
    } else {
      ASSERT_TRUE(reply) << "no answer";
      EXPECT_EQ(reply->status, row.status) << reply->body;
      EXPECT_NE(reply->body.find(row.bodyHas), std::string::npos) << reply->body;
      ExpectNothingInternal(*reply);
    }
    ExpectStillWell();
  }
}

TEST_F(FrontDoorTest, ManyRequestsOnOneConnectionAreAnsweredInTurn) {
  Start();
  HttpConnection c(service_->port(), 30);
  const auto start = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    const auto r = c.Request("GET", i % 2 ? "/healthz" : "/api/scores?limit=5");
    ASSERT_TRUE(r) << "request " << i;
    ASSERT_EQ(r->status, 200) << r->body;
  }
  // Headers and body in one write, without Nagle's delay: 1,000 requests
  // that each waited 40 ms would take 40 s.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  const auto head = c.Request("HEAD", "/game/a.txt");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("Content-Length"), "18");
  EXPECT_EQ(c.Request("GET", "/game/a.txt")->body, "hello, front door\n");  // nothing of the HEAD's body was sent
  ExpectStillWell();
}

TEST_F(FrontDoorTest, ConnectionsOverTheCapOfOneClientAreRefusedAtOnceAndOthersStillServed) {
  Start({"--connections-per-client", "4"});
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(service_->port(), 20));
    ASSERT_TRUE(idle.back()->Send("GET /healthz HTTP/1.1\r\n"));  // a head that never ends
  }
  HttpConnection fifth(service_->port(), 5);
  const auto start = Clock::now();
  const auto r = fifth.Read();
  ASSERT_TRUE(r) << "the fifth connection got no answer";
  EXPECT_EQ(r->status, 503);
  EXPECT_FALSE(r->Header("Retry-After").empty());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  ExpectStillWell();  // from 127.0.0.2: another client
  // The head that never ended is cut at the deadline (10 s), not kept.
  EXPECT_TRUE(idle[0]->Closed());
}

TEST_F(FrontDoorTest, OnlyTheTrustedProxysHopNamesTheClient) {
  Start({"--rate-limit", "1", "--trusted-proxy", "127.0.0.0/8"});
  const std::string recording = RecordingHeader() + "\n5000 quit\n";
  // The client's own X-Forwarded-For line first, the proxy's after it.
  const auto submit = [&](const char* forged, const char* seenByProxy) {
    return HttpRequest(service_->port(), "POST", "/api/runs?name=n", {{"X-Forwarded-For", forged}, {"X-Forwarded-For", seenByProxy}},
                       recording + "# " + forged + " " + seenByProxy + "\n", "text/plain");
  };
  EXPECT_EQ(submit("203.0.113.1", "198.51.100.7")->status, 422);
  EXPECT_EQ(submit("203.0.113.2", "198.51.100.7:5555")->status, 429);  // a port changes nothing
  EXPECT_EQ(submit("203.0.113.3", "198.51.100.8")->status, 422);
  // IPv6 clients are one client per /64; an IPv4-mapped address is the IPv4 one.
  EXPECT_EQ(submit("x", "2001:db8:1:2::1")->status, 422);
  EXPECT_EQ(submit("x", "[2001:db8:1:2:ffff::9]:443")->status, 429);
  EXPECT_EQ(submit("x", "::ffff:198.51.100.8")->status, 429);
}

TEST_F(FrontDoorTest, GifsAskedAllAtOnceWaitInABoundedQueueBesideHealth) {
  Start();
  const auto run = HttpRequest(service_->port(), "POST", "/api/runs?name=filmed", {}, AFinishedGame(), "text/plain");
  ASSERT_TRUE(run);
  ASSERT_EQ(run->status, 201) << run->body;
  const std::string gif = "/api/runs/" + std::to_string(nlohmann::json::parse(run->body)["id"].get<long long>()) + "/movie.gif";
  std::vector<std::unique_ptr<HttpConnection>> askers;
  for (int i = 0; i < 40; ++i) {
    askers.push_back(std::make_unique<HttpConnection>(service_->port(), 120));
    ASSERT_TRUE(askers.back()->Send("GET " + gif + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  ExpectStillWell();  // while the GIF is being made
  int made = 0, later = 0;
  for (auto& a : askers) {
    const auto r = a->Read();
    ASSERT_TRUE(r);
    if (r->status == 200) {
      ++made;
      EXPECT_EQ(r->body.substr(0, 6), "GIF89a");
    } else {
      EXPECT_EQ(r->status, 503) << r->body;
      EXPECT_FALSE(r->Header("Retry-After").empty());
      ++later;
    }
  }
  EXPECT_GE(made, 1);
  EXPECT_GE(later, 1) << "40 GIFs asked at once: the queue should have been full";
}

TEST(ClientAddress, TheRightMostHopThatIsNoTrustedProxy) {
  const http::TrustedProxies trusted({"10.0.0.0/8", "192.0.2.1", "fd00::/8"});
  struct Case {
    const char* peer;
    std::vector<std::string> lines;
    const char* client;
  };
  const Case cases[] = {
      {"203.0.113.5", {"1.2.3.4"}, "203.0.113.5"},                     // not through a proxy: the header is the client's own
      {"10.1.2.3", {}, "10.1.2.3"},                                    // a proxy with no header
      {"10.1.2.3", {"1.2.3.4, 198.51.100.1"}, "198.51.100.1"},         // the last hop before the proxy
      {"10.1.2.3", {"1.2.3.4", "198.51.100.1, 10.9.9.9"}, "198.51.100.1"},  // lines are one list; trusted hops skipped
      {"::ffff:10.1.2.3", {"198.51.100.1:8080"}, "198.51.100.1"},       // mapped peer, host:port hop
      {"fd00::1", {"[2001:db8::7]:443"}, "2001:db8::7"},
      {"192.0.2.1", {"unknown"}, "unknown"},                            // what is no address stands for itself
      {"192.0.2.1", {"10.0.0.1, 192.0.2.1"}, "10.0.0.1"},               // every hop trusted: the first
  };
  for (const Case& c : cases) EXPECT_EQ(http::ClientAddress(c.peer, c.lines, trusted), c.client) << c.peer;
  EXPECT_EQ(http::AddressGroup("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
  EXPECT_EQ(http::AddressGroup("::ffff:1.2.3.4"), "1.2.3.4");
  EXPECT_THROW(http::TrustedProxies({"10.0.0.0/33"}), std::invalid_argument);
  EXPECT_THROW(http::TrustedProxies({"proxy.example"}), std::invalid_argument);
}

TEST(Ranges, OneRangeIsAPartAndSeveralTheWhole) {
  using Kind = http::RangeChoice::Kind;
  struct Case {
    std::optional<std::string> header;
    Kind kind;
    std::uint64_t first, length;
  };
  const Case cases[] = {
      {std::nullopt, Kind::Whole, 0, 0},     {"bytes=0-4", Kind::Part, 0, 5},      {"bytes=5-", Kind::Part, 5, 95},
      {"bytes=-10", Kind::Part, 90, 10},     {"bytes=0-999", Kind::Part, 0, 100},  {"bytes=0-1,5-6", Kind::Whole, 0, 0},
      {"bytes=100-", Kind::Unsatisfiable, 0, 0}, {"bytes=5-1", Kind::Whole, 0, 0}, {"items=0-1", Kind::Whole, 0, 0},
  };
  for (const Case& c : cases) {
    const auto got = http::ChooseRange(c.header, 100);
    EXPECT_EQ(got.kind, c.kind) << c.header.value_or("none");
    if (c.kind == Kind::Part) {
      EXPECT_EQ(std::pair(got.first, got.length), std::pair(c.first, c.length)) << *c.header;
    }
  }
}

}  // namespace
}  // namespace qv::test
