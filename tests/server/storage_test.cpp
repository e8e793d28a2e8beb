// The storage interface against a real database file: the table's order and
// ranks, the queue's claims, leases and verdicts, and a reopened file. Each
// backend is one more instantiation of the suite (see kSqlite at the end).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>

#include "storage/pg_storage.h"
#include "storage/sqlite_storage.h"
#include "storage/storage.h"
#include "support/scratch_dir.h"
#include "test_database.h"

namespace qv::scores {
namespace {

using namespace std::chrono_literals;

// A backend for the suite: opens (or reopens) the database kept in `dir`.
struct Backend {
  std::string name;
  std::function<std::unique_ptr<Storage>(const test::ScratchDir& dir)> open;
};

void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

class StorageTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { db_ = GetParam().open(dir_); }
  void Reopen() {
    db_.reset();
    db_ = GetParam().open(dir_);
  }

  // Queues a submission of `recording` and verifies it as `verdict` says; the job's id.
  std::int64_t Verified(const std::string& name, const std::string& recording, const Verdict& verdict, UnixMs at = 1000) {
    const auto queued = db_->Enqueue({name, recording, "sha-" + recording, "192.0.2.1", at});
    EXPECT_EQ(queued.kind, EnqueueResult::Kind::Queued);
    const auto job = db_->ClaimJob("w", 60s, at);
    EXPECT_TRUE(job && job->id == queued.id);
    EXPECT_TRUE(db_->FinishJob(queued.id, "w", verdict, at + 10));
    return queued.id;
  }
  static Verdict Accepted(std::vector<int> games) {
    Verdict v;
    v.state = JobState::Accepted;
    v.games = std::move(games);
    v.lengthMs = 40'000;
    v.cpuMs = 12;
    return v;
  }

  test::ScratchDir dir_;
  std::unique_ptr<Storage> db_;
};

TEST_P(StorageTest, TheTableRanksBestFirstAndEqualScoresInSubmissionOrder) {
  const auto a = Verified("ann", "r1", Accepted({10, 40}));
  const auto b = Verified("bob", "r2", Accepted({70}));
  const auto c = Verified("cy", "r3", Accepted({40, 5}));
  const auto d = Verified("<b>&", "r4", Accepted({3}));

  const ScorePage all = db_->ListScores(10, 0);
  EXPECT_EQ(all.total, 4);
  ASSERT_EQ(all.runs.size(), 4u);
  const std::vector<std::int64_t> order = {b, a, c, d};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(all.runs[i].run.id, order[i]);
    EXPECT_EQ(all.runs[i].rank, static_cast<std::int64_t>(i) + 1);
  }
  EXPECT_EQ(all.runs[1].run.score, 40);  // the best game of the recording
  EXPECT_EQ(all.runs[1].run.games, (std::vector<int>{10, 40}));
  EXPECT_EQ(all.runs[3].run.name, "<b>&");  // stored as given

  const ScorePage second = db_->ListScores(2, 2);
  ASSERT_EQ(second.runs.size(), 2u);
  EXPECT_EQ(second.runs[0].run.id, c);
  EXPECT_EQ(second.runs[0].rank, 3);
  EXPECT_EQ(db_->GetRun(c)->rank, 3);
  EXPECT_EQ(db_->GetRecording(c), "r3");

  EXPECT_TRUE(db_->RemoveRun(b));
  EXPECT_FALSE(db_->RemoveRun(b));
  EXPECT_EQ(db_->GetRun(a)->rank, 1);
  EXPECT_FALSE(db_->GetRun(b));
  EXPECT_FALSE(db_->GetRecording(b));
}

TEST_P(StorageTest, ASubmissionIsQueuedOnceAndItsVerdictRemembered) {
  const Submission sub{"ann", "rec", "sha-a", "192.0.2.1", 5};
  const auto first = db_->Enqueue(sub);
  EXPECT_EQ(first.kind, EnqueueResult::Kind::Queued);
  EXPECT_EQ(db_->GetJob(first.id)->state, JobState::Queued);
  EXPECT_EQ(db_->PendingJobs(), 1);
  // The same bytes again while they wait: the same job.
  const auto again = db_->Enqueue(sub);
  EXPECT_EQ(again.kind, EnqueueResult::Kind::Pending);
  EXPECT_EQ(again.id, first.id);

  const auto job = db_->ClaimJob("w1", 60s, 10);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->recording, "rec");
  EXPECT_EQ(job->attempts, 1);
  EXPECT_FALSE(db_->ClaimJob("w2", 60s, 10));  // nothing else waits
  Verdict refused;
  refused.state = JobState::Refused;
  refused.httpStatus = 422;
  refused.error = "line 3: unknown key 'q!'";
  EXPECT_TRUE(db_->FinishJob(job->id, "w1", refused, 20));
  EXPECT_EQ(db_->PendingJobs(), 0);
  const auto ended = db_->GetJob(first.id);
  EXPECT_EQ(ended->state, JobState::Refused);
  EXPECT_EQ(ended->error, refused.error);
  EXPECT_EQ(ended->httpStatus, 422);
  EXPECT_EQ(db_->ListScores(10, 0).total, 0);
  // Refused bytes are not replayed again.
  EXPECT_EQ(db_->Enqueue(sub).kind, EnqueueResult::Kind::Refused);

  // Accepted bytes are in the table: a second submission of them is refused as such.
  const auto id = Verified("bob", "good", Accepted({9}));
  const auto dup = db_->Enqueue({"cy", "good", "sha-good", "192.0.2.2", 30});
  EXPECT_EQ(dup.kind, EnqueueResult::Kind::InTable);
  EXPECT_EQ(dup.id, id);
  EXPECT_EQ(db_->GetJob(id)->state, JobState::Accepted);
}

TEST_P(StorageTest, AnExpiredLeaseGoesBackToTheQueueAndTheLateWorkerWritesNothing) {
  const auto queued = db_->Enqueue({"ann", "rec", "sha", "192.0.2.1", 0});
  ASSERT_TRUE(db_->ClaimJob("dead", 1000ms, 0));
  EXPECT_EQ(db_->RequeueExpired(500, 3), 0);  // still held
  EXPECT_EQ(db_->RequeueExpired(1001, 3), 1);
  EXPECT_EQ(db_->GetJob(queued.id)->state, JobState::Queued);

  const auto retaken = db_->ClaimJob("alive", 1000ms, 1002);
  ASSERT_TRUE(retaken);
  EXPECT_EQ(retaken->attempts, 2);
  EXPECT_FALSE(db_->FinishJob(queued.id, "dead", Accepted({1}), 1003));  // its lease is gone
  EXPECT_TRUE(db_->FinishJob(queued.id, "alive", Accepted({5}), 1004));
  EXPECT_EQ(db_->ListScores(10, 0).total, 1);
  EXPECT_EQ(db_->GetRun(queued.id)->run.score, 5);

  // A job whose every claim dies fails after the last allowed attempt.
  const auto poison = db_->Enqueue({"eve", "slow", "sha-slow", "192.0.2.9", 2000});
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(db_->ClaimJob("w", 10ms, 2000 + attempt * 100));
    db_->RequeueExpired(2050 + attempt * 100, 3);
  }
  const auto failed = db_->GetJob(poison.id);
  EXPECT_EQ(failed->state, JobState::Failed);
  EXPECT_EQ(failed->httpStatus, 500);
  EXPECT_FALSE(db_->ClaimJob("w", 10ms, 3000));
}

TEST_P(StorageTest, AReopenedDatabaseKeepsItsTableAndNumbersOnFromIt) {
  const auto a = Verified("ann", "r1", Accepted({10}));
  const auto pending = db_->Enqueue({"bob", "r2", "sha-r2", "192.0.2.1", 5});
  const int version = db_->SchemaVersion();
  EXPECT_GE(version, 1);
  Reopen();
  EXPECT_EQ(db_->SchemaVersion(), version);
  EXPECT_EQ(db_->GetRun(a)->run.name, "ann");
  EXPECT_EQ(db_->GetJob(pending.id)->state, JobState::Queued);  // nothing accepted is lost
  const auto next = db_->Enqueue({"cy", "r3", "sha-r3", "192.0.2.1", 6});
  EXPECT_GT(next.id, pending.id);
}

TEST_P(StorageTest, RunsCopiedIntoAnotherTableKeepTheirIdsAndRanks) {
  Verified("ann", "r1", Accepted({10}));
  Verified("bob", "r2", Accepted({30, 2}));
  test::ScratchDir otherDir;
  auto other = GetParam().open(otherDir);
  int copied = 0;
  db_->ForEachRun([&](const qv::scores::Run& run, const std::string& recording) { copied += other->ImportRun(run, recording) ? 1 : 0; });
  EXPECT_EQ(copied, 2);
  db_->ForEachRun([&](const qv::scores::Run& run, const std::string& recording) { EXPECT_FALSE(other->ImportRun(run, recording)); });
  const auto mine = db_->ListScores(10, 0), theirs = other->ListScores(10, 0);
  ASSERT_EQ(theirs.runs.size(), mine.runs.size());
  for (std::size_t i = 0; i < mine.runs.size(); ++i) {
    EXPECT_EQ(theirs.runs[i].run.id, mine.runs[i].run.id);
    EXPECT_EQ(theirs.runs[i].rank, mine.runs[i].rank);
    EXPECT_EQ(theirs.runs[i].run.games, mine.runs[i].run.games);
    EXPECT_EQ(other->GetRecording(mine.runs[i].run.id), db_->GetRecording(mine.runs[i].run.id));
  }
  // New submissions are numbered after the copied runs.
  EXPECT_GT(other->Enqueue({"cy", "r3", "sha-r3", "192.0.2.1", 6}).id, mine.runs[0].run.id);
}

#ifdef QV_TEST_POSTGRES
const Backend kPostgres{"Postgres", [](const test::ScratchDir& dir) {
                          return OpenPostgresStorage({test::PostgresDatabase(dir.path().string()), 4});
                        }};
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values(kPostgres), [](const auto& info) { return info.param.name; });
#else
const Backend kSqlite{"Sqlite", [](const test::ScratchDir& dir) { return OpenSqliteStorage(dir / "scores.sqlite"); }};
INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::Values(kSqlite), [](const auto& info) { return info.param.name; });

#endif

#ifndef QV_TEST_POSTGRES
TEST(SqliteStorage, RefusesADatabaseFromANewerServiceAndAFileThatIsNotOne) {
  test::ScratchDir dir;
  { OpenSqliteStorage(dir / "new.sqlite"); }
  {
    // What a later version of the service would leave behind.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "new.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 999", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  try {
    OpenSqliteStorage(dir / "new.sqlite");
    FAIL() << "a newer schema was opened";
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
  dir.Write("junk.sqlite", std::string(4096, 'x'));
  EXPECT_THROW(OpenSqliteStorage(dir / "junk.sqlite"), StorageError);
}
#endif

}  // namespace
}  // namespace qv::scores
