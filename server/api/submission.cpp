#include "submission.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "answers.h"
#include "metrics/log.h"
#include "replay/recording_check.h"

namespace qv::scores {
namespace {

using Clock = std::chrono::steady_clock;

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr)) throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += kHex[digest[i] >> 4], hex += kHex[digest[i] & 15];
  return hex;
}

}  // namespace

http::Answer AnswerJob(Api& api, const Job& job, bool fresh) {
  switch (job.state) {
    case JobState::Accepted: {
      const auto run = api.storage.GetRun(job.id);
      if (!run) return Error(410, "this run was removed from the table");
      nlohmann::json body = RunJson(*run);
      body["state"] = "accepted";
      http::Answer a = Json(fresh ? 201 : 200, body);
      a.Set("Location", "/api/runs/" + std::to_string(job.id));
      return a;
    }
    case JobState::Refused:
    case JobState::Failed:
      return Json(job.httpStatus ? job.httpStatus : 422, {{"error", job.error}, {"id", job.id}, {"state", JobStateName(job.state)}});
    case JobState::Queued:
    case JobState::Running:
      break;
  }
  const std::string url = "/api/jobs/" + std::to_string(job.id);
  http::Answer a = Json(202, {{"id", job.id}, {"state", JobStateName(job.state)}, {"url", url}});
  a.Set("Location", url);
  a.Set("Retry-After", "2");
  return a;
}

http::Answer Submit(Api& api, const http::Request& req) {
  api.metrics.Submitted();
  const std::string& address = req.client;
  std::string name, recording;
  if (req.formEncoded) {
    if (const auto* f = req.Field("name")) name = f->value;
    if (const auto* f = req.Field("recording")) recording = f->value;
    if (req.form.size() > 2) return Error(api.metrics, 400, "the form holds only name and recording", "bad_form");
  } else {
    recording = req.body;
  }
  if (const auto n = req.Param("name")) name = *n;
  if (const auto bad = CheckName(name)) return Error(api.metrics, bad->httpStatus, bad->error, "bad_name");
  if (const auto bad = CheckRecording(recording))
    return Error(api.metrics, bad->httpStatus, bad->error, ReasonLabel(bad->httpStatus, bad->error));
  if (!api.limiter.Allow(address)) {
    http::Answer a = Error(api.metrics, 429, "too many submissions from your address; try again in a minute", "rate_limited");
    a.Set("Retry-After", "60");
    return a;
  }
  const EnqueueResult queued = api.storage.Enqueue({name, recording, Sha256Hex(recording), address, NowMs()});
  if (queued.kind == EnqueueResult::Kind::InTable) {
    api.metrics.Refused("duplicate");
    return Json(409, {{"error", "this recording is already in the table"}, {"id", queued.id}});
  }
  if (queued.kind == EnqueueResult::Kind::Queued) {
    Log("queued job " + std::to_string(queued.id) + " from " + address);
    api.jobs.Notify();
  }
  // Wait a little for the verdict, so that most submissions get it at once.
  const auto deadline = Clock::now() + api.config.answerWait;
  std::optional<Job> job = api.storage.GetJob(queued.id);
  while (job && (job->state == JobState::Queued || job->state == JobState::Running) && Clock::now() < deadline) {
    if (!api.jobs.WaitUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(250)))) break;
    job = api.storage.GetJob(queued.id);
  }
  if (!job) return Error(500, "the submission was lost");
  if (job->state == JobState::Refused || job->state == JobState::Failed) api.metrics.Refused(ReasonLabel(job->httpStatus, job->error));
  return AnswerJob(api, *job, queued.kind == EnqueueResult::Kind::Queued || job->state != JobState::Accepted);
}

}  // namespace qv::scores
