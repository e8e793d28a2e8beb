// The service's own faults, made for real under the running service: on
// SQLite a full disk (a file-size limit on the process), a database file made
// read-only (immutable, which holds even for root) and one damaged in place;
// on PostgreSQL a database that turns read-only. Each must be answered 503
// with Retry-After and a short reason, said by /healthz, and gone by itself
// once the cause is. (A PostgreSQL database away: tests/postgres.)
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "finished_game.h"
#include "running_service.h"
#include "support/http_client.h"
#include "support/scratch_dir.h"
#include "test_database.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Reply {
  int status = 0;
  std::string body;
  bool retryAfter = false;
};

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<RunningService>(dir_ / "data", std::vector<std::string>{"--rate-limit", "0"});
    const Reply first = Post("first");
    ASSERT_EQ(first.status, 201) << first.body;
    ASSERT_EQ(Get("/healthz").status, 200);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "service log:\n" << service_->Log();
  }
  static Reply From(const std::optional<HttpReply>& r) {
    if (!r) return {};
    return {r->status, r->body, r->Count("Retry-After") > 0};
  }
  Reply Get(const std::string& path) { return From(HttpConnection(service_->port(), 30).Request("GET", path)); }
  Reply Post(const std::string& name, const std::string& recording = AFinishedGame()) {
    return From(HttpConnection(service_->port(), 120).Request("POST", "/api/runs?name=" + name, {}, recording, "text/plain"));
  }
  // What the fault must look like: /healthz and a submission answer 503
  // with Retry-After, saying `reason`, and no path of the service's.
  void ExpectUnavailable(const std::string& reason) {
    const Reply health = Get("/healthz");
    EXPECT_EQ(health.status, 503) << health.body;
    EXPECT_TRUE(health.retryAfter);
    EXPECT_EQ(json::parse(health.body, nullptr, false).value("status", ""), reason) << health.body;
    const Reply post = Post("during", AFinishedGame() + "# another copy\n");
    EXPECT_EQ(post.status, 503) << post.body;
    EXPECT_TRUE(post.retryAfter);
    EXPECT_NE(post.body.find(reason), std::string::npos) << post.body;
    for (const Reply& r : {health, post}) {
      EXPECT_EQ(r.body.find(dir_.path().string()), std::string::npos) << r.body;
      EXPECT_EQ(r.body.find("sqlite"), std::string::npos) << r.body;
    }
  }
  // Back by itself: /healthz 200 within a few seconds, the table whole, submissions taken.
  void ExpectRecovered() {
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
      status = Get("/healthz").status;
      if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
    const Reply scores = Get("/api/scores");
    ASSERT_EQ(scores.status, 200) << scores.body;
    EXPECT_EQ(json::parse(scores.body)["total"], 1);
    const Reply after = Post("after", AFinishedGame() + "# one more copy\n");
    EXPECT_NE(after.status, 503) << after.body;
    EXPECT_LT(after.status, 500) << after.body;
  }
  fs::path Database() const { return dir_ / "data" / "scores.sqlite"; }

  ScratchDir dir_;
  std::unique_ptr<RunningService> service_;
};

#ifndef QV_TEST_POSTGRES
TEST_F(FaultsTest, AFullDiskIsAnsweredForAndOutlived) {
  // The service's files may grow no more: every write past a byte fails as
  // on a full disk (the service ignores SIGXFSZ).
  struct rlimit before{}, full{};
  ASSERT_EQ(prlimit(service_->pid(), RLIMIT_FSIZE, nullptr, &before), 0);
  full = {1, before.rlim_max};
  ASSERT_EQ(prlimit(service_->pid(), RLIMIT_FSIZE, &full, nullptr), 0);
  ExpectUnavailable("the disk is full");
  EXPECT_EQ(Get("/api/scores").status, 200) << "reading needs no room";
  ASSERT_EQ(prlimit(service_->pid(), RLIMIT_FSIZE, &before, nullptr), 0);
  ExpectRecovered();
}

// Makes files immutable while it lives (chattr +i: no write even for root).
class Immutable {
 public:
  explicit Immutable(std::vector<fs::path> files) : files_(std::move(files)) {
    for (const auto& f : files_) ok_ = ok_ && std::system(("chattr +i '" + f.string() + "' 2>/dev/null").c_str()) == 0;
  }
  ~Immutable() { Undo(); }
  void Undo() {
    for (const auto& f : files_) [[maybe_unused]] const int rc = std::system(("chattr -i '" + f.string() + "' 2>/dev/null").c_str());
    files_.clear();
  }
  bool ok() const { return ok_; }

 private:
  std::vector<fs::path> files_;
  bool ok_ = true;
};

TEST_F(FaultsTest, AReadOnlyDatabaseIsAnsweredForAndOutlived) {
  Immutable readOnly({Database(), Database().string() + "-wal"});
  if (!readOnly.ok()) GTEST_SKIP() << "chattr +i does not work here (a file system without it, or no CAP_LINUX_IMMUTABLE)";
  ExpectUnavailable("the database is read-only");
  readOnly.Undo();
  ExpectRecovered();
}

TEST_F(FaultsTest, ADamagedDatabaseIsAnsweredForAndOutlived) {
  // Another process moves everything into the file and empties the
  // write-ahead log (so the service reads the file again rather than its
  // cache), then the file's first bytes are overwritten in place.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Database().c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 5000);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  char header[16];
  {
    std::fstream f(Database(), std::ios::in | std::ios::out | std::ios::binary);
    f.read(header, sizeof header);
    f.seekp(0);
    f.write("not a database!!", 16);
  }
  sqlite3_close(other);
  ExpectUnavailable("the database file is damaged");
  EXPECT_EQ(Get("/api/scores").status, 503);
  {
    std::fstream f(Database(), std::ios::in | std::ios::out | std::ios::binary);
    f.write(header, sizeof header);
  }
  ExpectRecovered();
}
#else
TEST_F(FaultsTest, AReadOnlyDatabaseIsAnsweredForAndOutlived) {
  const std::string uri = PostgresDatabase((dir_ / "data").string());
  pqxx::connection admin(PostgresUri(PostgresClusterDir(), "postgres"));
  pqxx::nontransaction tx(admin);
  const auto start = uri.find(":///") + 4;
  const std::string name = uri.substr(start, uri.find('?') - start);
  // New sessions are read-only; the service's are ended, so it must open new ones.
  tx.exec0("ALTER DATABASE " + tx.quote_name(name) + " SET default_transaction_read_only = on");
  tx.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = " + tx.quote(name) + " AND pid <> pg_backend_pid()");
  ExpectUnavailable("the database is read-only");
  tx.exec0("ALTER DATABASE " + tx.quote_name(name) + " RESET default_transaction_read_only");
  ExpectRecovered();
}
#endif

}  // namespace
}  // namespace qv::test
