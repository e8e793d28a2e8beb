#include "schema.h"

#include <sstream>

namespace qv::scores {

const std::vector<std::vector<std::string_view>>& Migrations() {
  static const std::vector<std::vector<std::string_view>> steps = {
      // 1: the queue of submissions and the table of verified runs. A run
      // keeps its job's id; a job's recording is dropped once it ends.
      {
          R"(CREATE TABLE jobs (
               id @ID_COLUMN@,
               state TEXT NOT NULL,
               name TEXT NOT NULL,
               sha256 TEXT NOT NULL,
               recording TEXT,
               address TEXT NOT NULL,
               submitted_at BIGINT NOT NULL,
               worker TEXT,
               lease_until BIGINT,
               attempts INTEGER NOT NULL DEFAULT 0,
               error TEXT,
               http_status INTEGER,
               finished_at BIGINT))",
          "CREATE INDEX jobs_by_state ON jobs (state, id)",
          "CREATE INDEX jobs_by_sha256 ON jobs (sha256)",
          R"(CREATE TABLE runs (
               id BIGINT PRIMARY KEY,
               name TEXT NOT NULL,
               score INTEGER NOT NULL,
               games TEXT NOT NULL,
               length_ms BIGINT NOT NULL,
               submitted_at BIGINT NOT NULL,
               verified_at BIGINT NOT NULL,
               cpu_ms BIGINT NOT NULL,
               sha256 TEXT NOT NULL UNIQUE,
               recording TEXT NOT NULL))",
          "CREATE INDEX runs_by_rank ON runs (score DESC, id)",
      },
  };
  return steps;
}

const char* JobStateName(JobState state) {
  switch (state) {
    case JobState::Queued: return "queued";
    case JobState::Running: return "running";
    case JobState::Accepted: return "accepted";
    case JobState::Refused: return "refused";
    case JobState::Failed: return "failed";
  }
  return "failed";
}

JobState StateFromName(std::string_view name) {
  for (JobState s : {JobState::Queued, JobState::Running, JobState::Accepted, JobState::Refused, JobState::Failed})
    if (name == JobStateName(s)) return s;
  return JobState::Failed;
}

std::string GamesText(const std::vector<int>& games) {
  std::string text;
  for (int g : games) text += (text.empty() ? "" : " ") + std::to_string(g);
  return text;
}

std::vector<int> GamesFromText(const std::string& text) {
  std::vector<int> games;
  std::istringstream in(text);
  for (int g; in >> g;) games.push_back(g);
  return games;
}

}  // namespace qv::scores
