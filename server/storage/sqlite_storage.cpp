#include "sqlite_storage.h"

#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "schema.h"

namespace qv::scores {

namespace {

// Throws what SQLite's `rc` means: StorageUnavailable, with a reason in a few
// words, for what is the service's own condition and passes (a full disk, a
// file it cannot write or read, a damaged file, a lock held past the busy
// timeout), StorageError for anything else.
[[noreturn]] void ThrowFor(sqlite3* db, int rc, const std::string& doing, const char* ioReason = "the database's disk fails") {
  const std::string why = doing + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  const char* reason = nullptr;
  switch (rc & 0xff) {
    case SQLITE_FULL: reason = "the disk is full"; break;
    case SQLITE_READONLY: reason = "the database is read-only"; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: reason = "the database file is damaged"; break;
    case SQLITE_CANTOPEN: reason = "the database cannot be opened"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: reason = "the database is busy"; break;
    case SQLITE_NOMEM: reason = "the service is out of memory"; break;
    case SQLITE_IOERR: reason = ioReason; break;
    default: throw StorageError("SQLite: " + why);
  }
  throw StorageUnavailable(std::string(reason) + " (SQLite: " + why + ")", reason);
}

// Whether an error `rc` may come from the file itself (damaged, replaced,
// opened read-only): the connection is opened again before the next
// statement, so that the service recovers once the cause goes. A failed
// write (a full disk) needs none: the next one is tried on the same file.
bool ReopenAfter(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY: return true;
    default: return false;
  }
}

// Why a read or write of the database failed, as far as can be seen:
// SQLite keeps no reliable errno for it. A file that cannot be written
// (immutable, a read-only mount), a disk with almost no room or a file at
// the process's file-size limit.
const char* DiagnoseIoError(const std::filesystem::path& file) {
  for (const auto& f : {file, std::filesystem::path(file.string() + "-wal")})
    if (access(f.c_str(), F_OK) == 0 && access(f.c_str(), W_OK) != 0) return "the database is read-only";
  struct statvfs disk{};
  if (statvfs(file.parent_path().empty() ? "." : file.parent_path().c_str(), &disk) == 0 &&
      static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < (1u << 20))
    return "the disk is full";
  struct rlimit size{};
  if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY) {
    std::error_code ec;
    for (const auto& f : {file, std::filesystem::path(file.string() + "-wal")})
      if (std::filesystem::file_size(f, ec) + (1u << 20) > size.rlim_cur && !ec) return "the disk is full";
  }
  return "the database's disk fails";
}

// The connection to the database file.
class Connection {
 public:
  explicit Connection(std::filesystem::path file) : file_(std::move(file)) { Open(); }
  ~Connection() { sqlite3_close_v2(handle_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  operator sqlite3*() const { return handle_; }

  // Before each statement: opened again when an error asked for it and no
  // transaction is under way.
  void Ready() {
    if (!reopen_ || (handle_ && !sqlite3_get_autocommit(handle_))) return;
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    Open();
  }
  [[noreturn]] void Fail(int rc, const std::string& doing) {
    if (ReopenAfter(rc)) reopen_ = true;
    ThrowFor(handle_, rc, doing, (rc & 0xff) == SQLITE_IOERR ? DiagnoseIoError(file_) : "");
  }

 private:
  void Open() {
    reopen_ = true;  // until it is whole
    if (const int rc = sqlite3_open_v2(file_.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        rc != SQLITE_OK)
      ThrowFor(handle_, rc, "cannot open the database " + file_.string());
    sqlite3_extended_result_codes(handle_, 1);
    sqlite3_busy_timeout(handle_, 5000);
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",  // an answered submission survives a power cut
                               "PRAGMA foreign_keys = ON"})
      if (const int rc = sqlite3_exec(handle_, pragma, nullptr, nullptr, nullptr); rc != SQLITE_OK) ThrowFor(handle_, rc, pragma);
    reopen_ = false;
  }

  std::filesystem::path file_;
  sqlite3* handle_ = nullptr;
  bool reopen_ = false;
};

// One prepared statement: bound by position from 1, stepped, reset on reuse.
class Statement {
 public:
  Statement(Connection& db, std::string_view sql) : connection_(db) {
    db.Ready();
    db_ = db;
    if (const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr); rc != SQLITE_OK)
      db.Fail(rc, "cannot prepare a statement");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    next_ = 1;
    return *this;
  }
  Statement& Bind(std::int64_t v) {
    Check(sqlite3_bind_int64(stmt_, next_++, v));
    return *this;
  }
  Statement& Bind(std::string_view v) {
    Check(sqlite3_bind_text(stmt_, next_++, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull() {
    Check(sqlite3_bind_null(stmt_, next_++));
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    connection_.Fail(rc, "a statement failed");
  }
  void Run() {
    while (Step()) {
    }
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw StorageError(std::string("SQLite cannot bind a value: ") + sqlite3_errmsg(db_));
  }
  Connection& connection_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int next_ = 1;
};

constexpr std::string_view kRunColumns = "id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256";

Run RunFromRow(const Statement& s) {
  Run r;
  r.id = s.Int(0);
  r.name = s.Text(1);
  r.score = static_cast<int>(s.Int(2));
  r.games = GamesFromText(s.Text(3));
  r.lengthMs = s.Int(4);
  r.submittedAt = s.Int(5);
  r.verifiedAt = s.Int(6);
  r.cpuMs = s.Int(7);
  r.sha256 = s.Text(8);
  return r;
}

class SqliteStorage final : public Storage {
 public:
  explicit SqliteStorage(const std::filesystem::path& file) : db_(file) { Migrate(); }

  int SchemaVersion() override {
    std::lock_guard lock(mutex_);
    return Version();
  }

  EnqueueResult Enqueue(const Submission& sub) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement inTable(db_, "SELECT id FROM runs WHERE sha256 = ?");
    if (inTable.Bind(sub.sha256).Step()) return {EnqueueResult::Kind::InTable, inTable.Int(0)};
    Statement earlier(db_,
                      "SELECT id, state FROM jobs WHERE sha256 = ? AND state IN ('queued', 'running', 'refused') "
                      "ORDER BY id DESC LIMIT 1");
    if (earlier.Bind(sub.sha256).Step()) {
      const JobState state = StateFromName(earlier.Text(1));
      return {state == JobState::Refused ? EnqueueResult::Kind::Refused : EnqueueResult::Kind::Pending, earlier.Int(0)};
    }
    Statement insert(db_,
                     "INSERT INTO jobs (state, name, sha256, recording, address, submitted_at) "
                     "VALUES ('queued', ?, ?, ?, ?, ?) RETURNING id");
    insert.Bind(sub.name).Bind(sub.sha256).Bind(sub.recording).Bind(sub.address).Bind(sub.submittedAt);
    if (!insert.Step()) throw StorageError("the new job has no id");
    const std::int64_t id = insert.Int(0);
    insert.Run();
    tx.Commit();
    return {EnqueueResult::Kind::Queued, id};
  }

  std::optional<Job> GetJob(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT id, state, name, sha256, submitted_at, attempts, error, http_status FROM jobs WHERE id = ?");
    if (!s.Bind(id).Step()) return std::nullopt;
    Job j;
    j.id = s.Int(0);
    j.state = StateFromName(s.Text(1));
    j.name = s.Text(2);
    j.sha256 = s.Text(3);
    j.submittedAt = s.Int(4);
    j.attempts = static_cast<int>(s.Int(5));
    j.error = s.Text(6);
    j.httpStatus = static_cast<int>(s.Int(7));
    return j;
  }

  std::optional<ClaimedJob> ClaimJob(const std::string& worker, std::chrono::milliseconds lease, UnixMs now) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement oldest(db_, "SELECT id, name, recording, attempts FROM jobs WHERE state = 'queued' ORDER BY id LIMIT 1");
    if (!oldest.Step()) return std::nullopt;
    ClaimedJob job;
    job.id = oldest.Int(0);
    job.name = oldest.Text(1);
    job.recording = oldest.Text(2);
    job.attempts = static_cast<int>(oldest.Int(3)) + 1;
    job.leaseUntil = now + lease.count();
    oldest.Reset();
    Statement take(db_, "UPDATE jobs SET state = 'running', worker = ?, lease_until = ?, attempts = attempts + 1 WHERE id = ?");
    take.Bind(worker).Bind(job.leaseUntil).Bind(job.id).Run();
    tx.Commit();
    return job;
  }

  bool FinishJob(std::int64_t id, const std::string& worker, const Verdict& v, UnixMs now) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement held(db_, "SELECT name, sha256, recording, submitted_at FROM jobs WHERE id = ? AND state = 'running' AND worker = ?");
    if (!held.Bind(id).Bind(worker).Step()) return false;
    const std::string name = held.Text(0), sha = held.Text(1), recording = held.Text(2);
    const UnixMs submittedAt = held.Int(3);
    held.Reset();
    JobState state = v.state;
    std::string error = v.error;
    int status = v.httpStatus;
    if (state == JobState::Accepted) {
      int best = 0;
      for (int g : v.games) best = std::max(best, g);
      Statement insert(db_,
                       "INSERT INTO runs (id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, recording) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (sha256) DO NOTHING");
      insert.Bind(id).Bind(name).Bind(best).Bind(GamesText(v.games)).Bind(v.lengthMs).Bind(submittedAt).Bind(now).Bind(v.cpuMs)
          .Bind(sha).Bind(recording).Run();
      if (sqlite3_changes(db_) == 0) {  // the same recording reached the table another way meanwhile
        state = JobState::Refused;
        error = "this recording is already in the table";
        status = 409;
      }
    }
    Statement end(db_,
                  "UPDATE jobs SET state = ?, recording = NULL, worker = NULL, lease_until = NULL, error = ?, http_status = ?, "
                  "finished_at = ? WHERE id = ?");
    end.Bind(JobStateName(state));
    if (state == JobState::Accepted) {
      end.BindNull().BindNull();
    } else {
      end.Bind(error).Bind(status);
    }
    end.Bind(now).Bind(id).Run();
    tx.Commit();
    return true;
  }

  int RequeueExpired(UnixMs now, int maxAttempts) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement fail(db_,
                   "UPDATE jobs SET state = 'failed', recording = NULL, worker = NULL, lease_until = NULL, "
                   "error = 'the verification did not finish', http_status = 500, finished_at = ? "
                   "WHERE state = 'running' AND lease_until < ? AND attempts >= ?");
    fail.Bind(now).Bind(now).Bind(maxAttempts).Run();
    int changed = sqlite3_changes(db_);
    Statement again(db_, "UPDATE jobs SET state = 'queued', worker = NULL, lease_until = NULL WHERE state = 'running' AND lease_until < ?");
    again.Bind(now).Run();
    changed += sqlite3_changes(db_);
    tx.Commit();
    return changed;
  }

  std::int64_t PendingJobs() override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running')");
    s.Step();
    return s.Int(0);
  }

  ScorePage ListScores(std::int64_t limit, std::int64_t offset) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this, false);  // the count and the page from one snapshot
    ScorePage page;
    Statement count(db_, "SELECT COUNT(*) FROM runs");
    count.Step();
    page.total = count.Int(0);
    Statement list(db_, "SELECT " + std::string(kRunColumns) + " FROM runs ORDER BY score DESC, id LIMIT ? OFFSET ?");
    list.Bind(limit).Bind(offset);
    std::int64_t rank = offset;
    while (list.Step()) page.runs.push_back({RunFromRow(list), ++rank});
    tx.Commit();
    return page;
  }

  std::optional<RankedRun> GetRun(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this, false);
    Statement s(db_, "SELECT " + std::string(kRunColumns) + " FROM runs WHERE id = ?");
    if (!s.Bind(id).Step()) return std::nullopt;
    RankedRun r{RunFromRow(s), 0};
    Statement above(db_, "SELECT COUNT(*) FROM runs WHERE score > ? OR (score = ? AND id < ?)");
    above.Bind(r.run.score).Bind(r.run.score).Bind(id).Step();
    r.rank = above.Int(0) + 1;
    tx.Commit();
    return r;
  }

  std::optional<std::string> GetRecording(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT recording FROM runs WHERE id = ?");
    if (!s.Bind(id).Step()) return std::nullopt;
    return s.Text(0);
  }

  bool RemoveRun(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Statement s(db_, "DELETE FROM runs WHERE id = ?");
    s.Bind(id).Run();
    return sqlite3_changes(db_) > 0;
  }

  void ForEachRun(const std::function<void(const Run&, const std::string&)>& each) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this, false);
    Statement s(db_, "SELECT " + std::string(kRunColumns) + ", recording FROM runs ORDER BY id");
    while (s.Step()) each(RunFromRow(s), s.Text(9));
    tx.Commit();
  }

  bool ImportRun(const Run& run, const std::string& recording) override {
    std::lock_guard lock(mutex_);
    Transaction tx(*this);
    Statement taken(db_, "SELECT 1 FROM runs WHERE id = ? OR sha256 = ? UNION SELECT 1 FROM jobs WHERE id = ?");
    if (taken.Bind(run.id).Bind(run.sha256).Bind(run.id).Step()) return false;
    taken.Reset();
    // The job the run came from, ended, so that new jobs are numbered after it.
    Statement job(db_,
                  "INSERT INTO jobs (id, state, name, sha256, address, submitted_at, attempts, finished_at) "
                  "VALUES (?, 'accepted', ?, ?, '', ?, 1, ?)");
    job.Bind(run.id).Bind(run.name).Bind(run.sha256).Bind(run.submittedAt).Bind(run.verifiedAt).Run();
    Statement insert(db_,
                     "INSERT INTO runs (id, name, score, games, length_ms, submitted_at, verified_at, cpu_ms, sha256, recording) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(run.id).Bind(run.name).Bind(run.score).Bind(GamesText(run.games)).Bind(run.lengthMs).Bind(run.submittedAt)
        .Bind(run.verifiedAt).Bind(run.cpuMs).Bind(run.sha256).Bind(recording).Run();
    tx.Commit();
    return true;
  }

  bool Healthy() override { return Problem().empty(); }

  // A write committed, as a submission's would be: a full disk or a file
  // that cannot be written shows here, not only one that cannot be read.
  std::string Problem() override {
    try {
      std::lock_guard lock(mutex_);
      // SQLite skips writing a row that does not change, so the check
      // changes the one value nothing else uses: the file's user version.
      Transaction tx(*this);
      Statement read(db_, "PRAGMA user_version");
      const std::int64_t version = read.Step() ? read.Int(0) : 0;
      read.Reset();
      Exec("PRAGMA user_version = " + std::to_string((version + 1) & 0xffff));
      tx.Commit();
      return {};
    } catch (const StorageUnavailable& e) {
      return e.reason.empty() ? "the database is unavailable" : e.reason;
    } catch (const StorageError&) {
      return "the database is unavailable";
    }
  }

 private:
  // A transaction that rolls back unless committed; a writing one takes the
  // write lock at once, so that two processes on one file never deadlock.
  class Transaction {
   public:
    explicit Transaction(SqliteStorage& s, bool writes = true) : s_(s) { s_.Exec(writes ? "BEGIN IMMEDIATE" : "BEGIN"); }
    ~Transaction() {
      if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
      s_.Exec("COMMIT");
      done_ = true;
    }

   private:
    SqliteStorage& s_;
    bool done_ = false;
  };

  // Runs one fixed statement (no values in it), prepared like any other.
  void Exec(std::string_view sql) { Statement(db_, sql).Run(); }

  int Version() {
    Statement s(db_, "SELECT version FROM schema_version");
    return s.Step() ? static_cast<int>(s.Int(0)) : 0;
  }

  void Migrate() {
    Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto& steps = Migrations();
    const int known = static_cast<int>(steps.size());
    Transaction tx(*this);
    int version = Version();
    if (version > known)
      throw StorageError("the database is at schema version " + std::to_string(version) + ", newer than this service's " +
                         std::to_string(known) + ": upgrade the service");
    if (version == 0) {
      Statement(db_, "DELETE FROM schema_version").Run();
      Statement(db_, "INSERT INTO schema_version (version) VALUES (0)").Run();
    }
    for (; version < known; ++version) {
      for (std::string_view step : steps[static_cast<std::size_t>(version)]) {
        std::string sql(step);
        const std::string_view placeholder = "@ID_COLUMN@";
        if (const auto at = sql.find(placeholder); at != std::string::npos) sql.replace(at, placeholder.size(), "INTEGER PRIMARY KEY");
        Exec(sql);
      }
      Statement(db_, "UPDATE schema_version SET version = ?").Bind(version + 1).Run();
    }
    tx.Commit();
  }

  Connection db_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file) { return std::make_unique<SqliteStorage>(file); }

}  // namespace qv::scores
