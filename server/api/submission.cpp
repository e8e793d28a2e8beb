/*
 * Takes a recording in for verification and answers for it, at once or on a later request. Submit
 * checks rate, form, name, recording and the name's owner in that order, queues a job, then waits
 * up to the configured time for its verdict. AnswerJob turns a job's state into an HTTP answer for
 * both Submit and AskJob, and WithKey adds the player key where the client is to have it. Jobs and
 * runs live in storage, so a client answered 202 can ask again by the job's id.
 */
#include "submission.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "answers.h"
#include "metrics/log.h"
#include "names.h"
#include "replay/recording_check.h"

namespace qv::scores {
namespace {

using Clock = std::chrono::steady_clock;

// Writes two lowercase digits per byte, high half first: 0xA7 becomes "a7", and the whole digest
// 64 characters. Recordings and player keys share this form, so a key is checked by comparing
// text.
std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr)) throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += kHex[digest[i] >> 4], hex += kHex[digest[i] & 15];
  return hex;
}

// A new player key: 32 random bytes in base64url, without padding. Only its
// SHA-256 is kept; the key itself is shown once, to its player.
std::string NewPlayerKey() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a player key");
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string key;
  std::uint32_t bits = 0;
  int held = 0;
  for (const unsigned char b : bytes) {
    // Eight bits come in and six go out per character, so 0, 2 or 4 bits stay held between bytes.
    // A first byte of 0xFF gives 63, "_", and leaves two bits. Older bits shifted out at the top
    // of `bits` have already been written.
    bits = (bits << 8) | b, held += 8;
    while (held >= 6) key += kAlphabet[(bits >> (held -= 6)) & 63];
  }
  // 256 bits make 42 characters and leave 4 bits; shifted left by 2 they fill the 43rd and last.
  if (held > 0) key += kAlphabet[(bits << (6 - held)) & 63];
  return key;
}

http::Answer WithRetryAfter(http::Answer a, int seconds) {
  a.Set("Retry-After", std::to_string(seconds));
  return a;
}

}  // namespace

std::string SubmitterOf(const std::string& address) {
  in6_addr v6{};
  // Text that is not IPv6, a plain IPv4 address included, is counted as it stands.
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  // An IPv4 address written as IPv6 is that IPv4 address.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text)) return text;
  }
  // One subscriber holds a whole /64.
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
  // With the lower eight bytes cleared, all addresses of one /64 print alike and so share one
  // count.
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &v6, text, sizeof text)) return address;
  return std::string(text) + "/64";
}

http::Answer AnswerJob(Api& api, const Job& job, bool fresh) {
  switch (job.state) {
    case JobState::Accepted: {
      // An accepted job and its run have the same id, so an accepted job without a run means the
      // run was removed since.
      const auto run = api.storage.GetRun(job.id);
      if (!run) return Json(410, {{"error", "this run was removed from the table by its keeper"}, {"id", job.id}});
      nlohmann::json body = RunJson(*run);
      body["state"] = "accepted";
      http::Answer a = Json(fresh ? 201 : 200, body);
      a.Set("Location", "/api/runs/" + std::to_string(job.id));
      return a;
    }
    // A status of 0 falls back to 422. `job` is this submission, while `id` prefers the other
    // entry: job 12 refused as a copy of 7 answers id 7, job 12.
    case JobState::Refused:
      // A copy names the entry that holds its game (or held it, when removed).
      return Json(job.httpStatus ? job.httpStatus : 422,
                  {{"error", job.error}, {"id", job.otherId ? job.otherId : job.id}, {"job", job.id}, {"state", "refused"}});
    // Failed means no verdict was reached, so unlike a refusal it invites another try.
    case JobState::Failed:
      return WithRetryAfter(Json(503, {{"error", job.error + "; try again in a minute"}, {"id", job.id}, {"state", "failed"}}), 60);
    case JobState::Queued:
    case JobState::Running:
      break;
  }
  // Queued and Running both arrive here: no verdict yet, so the client gets the address to ask at
  // and a two-second pause.
  const std::string url = "/api/jobs/" + std::to_string(job.id);
  http::Answer a = Json(202, {{"id", job.id}, {"state", JobStateName(job.state)}, {"url", url}});
  a.Set("Location", url);
  a.Set("Retry-After", "2");
  return a;
}

// `answer` with the player key in its body.
http::Answer WithKey(http::Answer answer, const std::string& key) {
  // The body must be a JSON object, as AnswerJob makes it. Only the "url" of a pending job gets
  // the key as its query.
  auto body = nlohmann::json::parse(answer.body);
  body["player_key"] = key;
  if (body.contains("url")) body["url"] = body["url"].get<std::string>() + "?player_key=" + key;
  answer.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Only a 202 points back at the job. The Location of a 201 is the run's public address, which
  // must not carry the key.
  if (const auto location = answer.Header("Location"); location && answer.status == 202) answer.Set("Location", *location + "?player_key=" + key);
  return answer;
}

http::Answer AskJob(Api& api, const http::Request& req) {
  const auto id = ParseId(req.matches[1]);
  const auto job = id ? api.storage.GetJob(*id) : std::nullopt;
  if (!job) return Error(404, "no such submission");
  const auto key = req.Param("player_key");
  // The length is bounded before hashing. A wrong key is no error: the job is then answered
  // without a key.
  const bool keyed = key && !key->empty() && key->size() <= 256 && Sha256Hex(*key) == job->keyHash;
  if (keyed && job->state == JobState::Accepted && job->named) return WithKey(AnswerJob(api, *job, true), *key);
  // The key is put into the address again, so that a client following each answer's URL still
  // holds it when the run is accepted.
  if (keyed && (job->state == JobState::Queued || job->state == JobState::Running)) return WithKey(AnswerJob(api, *job, false), *key);
  return AnswerJob(api, *job, false);
}

http::Answer Submit(Api& api, const http::Request& req) {
  api.metrics.Submitted();
  const std::string submitter = SubmitterOf(req.client);
  // Every submission counts, whatever comes of it: refusals cost the service too.
  if (!api.storage.Admit(submitter, api.config.rateLimit))
    return WithRetryAfter(Error(api.metrics, 429, "too many submissions from your address; try again in a minute", "rate_limited"), 60);

  std::string name, recording;
  if (req.formEncoded) {
    if (const auto* f = req.Field("name")) name = f->value;
    if (const auto* f = req.Field("recording")) recording = f->value;
    if (req.form.size() > 2) return Error(api.metrics, 400, "the form holds only name and recording", "bad_form");
  } else {
    // Outside a form the whole body is the recording, and the name can come only from the query.
    recording = req.body;
  }
  // A name in the query wins over one in the form. With neither, CheckName gets an empty name.
  if (const auto n = req.Param("name")) name = *n;
  NameForms forms;
  if (const auto bad = CheckName(name, &forms)) return Error(api.metrics, bad->httpStatus, bad->error, "bad_name");
  // What can be known without a replay is refused before one.
  if (const auto bad = CheckRecording(recording, api.config.verifier.untilMs))
    return Error(api.metrics, bad->httpStatus, bad->error, ReasonLabel(bad->httpStatus, bad->error));

  // The name is its first player's: the key they were given, or a new one
  // when the name is nobody's yet (it becomes theirs if the game is accepted).
  const std::optional<std::string> key = req.Header("X-Player-Key");
  // A header that is present but empty is refused here, so it is not taken for a player without a
  // key.
  if (key && (key->empty() || key->size() > 256)) return Error(api.metrics, 403, "the player key (X-Player-Key) is not one", "name_taken");
  std::string minted, keyHash = key ? Sha256Hex(*key) : std::string();
  // An empty `keyHash` tells storage that no key was sent.
  const NameOwner owner = api.storage.FindNameOwner(forms.key, forms.skeleton, keyHash);
  switch (owner.kind) {
    case NameOwner::Kind::Taken:
      return Error(api.metrics, 403,
                   key ? "this player key is not the key of the name '" + owner.name + "'"
                       : "the name '" + owner.name + "' belongs to another player: send its player key (X-Player-Key) to play under it",
                   "name_taken");
    case NameOwner::Kind::LooksLike:
      return Error(api.metrics, 403,
                   "the name looks like '" + owner.name + "', another player's name: choose another, or send that name's player key",
                   "name_taken");
    case NameOwner::Kind::Free:
      // A player who sent a key keeps it: its hash goes with the job and nothing is minted.
      // Otherwise `minted` holds the plain key for the answer below, and only its hash is passed
      // to storage.
      if (!key) keyHash = Sha256Hex(minted = NewPlayerKey());
      break;
    case NameOwner::Kind::Yours:
      break;
  }

  const QueueLimits limits{api.config.queuePerAddress, api.config.queuePerName, api.config.queueLimit};
  const EnqueueResult queued = api.storage.Enqueue(
      {forms.display, recording, Sha256Hex(recording), submitter, NowMs(), forms.key, forms.skeleton, keyHash}, limits);
  // Some outcomes answer at once; Queued, Pending and Refused go on to the wait below with the job
  // that `queued.id` names.
  switch (queued.kind) {
    case EnqueueResult::Kind::InTable:
      api.metrics.Refused("duplicate");
      return Json(409, {{"error", "this game is already in the table"}, {"id", queued.id}});
    case EnqueueResult::Kind::Removed:
      api.metrics.Refused("removed");
      return Json(410, {{"error", "this game was removed from the table by its keeper"}, {"id", queued.id}});
    case EnqueueResult::Kind::SubmitterBusy:
      return WithRetryAfter(Error(api.metrics, 429,
                                  std::to_string(limits.perAddress) +
                                      " submissions from your address are waiting to be verified; send more when they are done",
                                  "queue_share"),
                            30);
    case EnqueueResult::Kind::NameBusy:
      return WithRetryAfter(Error(api.metrics, 429,
                                  std::to_string(limits.perName) +
                                      " submissions under this name are waiting to be verified; send more when they are done",
                                  "queue_share"),
                            30);
    case EnqueueResult::Kind::QueueFull:
      return WithRetryAfter(Error(api.metrics, 503, "the queue of games to verify is full; try again in a minute", "queue_full"), 60);
    case EnqueueResult::Kind::Queued:
      Log("queued job " + std::to_string(queued.id) + " from " + submitter);
      // Comes after Enqueue has returned, so whoever is woken can find the job.
      api.jobs.Notify();
      break;
    // Nothing new was queued, so there is no one to notify; `mine` below is false for both.
    case EnqueueResult::Kind::Pending:
    case EnqueueResult::Kind::Refused:
      break;
  }
  // Wait a little for the verdict, so that most submissions get it at once.
  const auto deadline = Clock::now() + api.config.answerWait;
  // Read once before waiting, so a job that already has its verdict is answered without delay.
  std::optional<Job> job = api.storage.GetJob(queued.id);
  while (job && (job->state == JobState::Queued || job->state == JobState::Running) && Clock::now() < deadline) {
    // Waits in slices of at most 250 ms and reads the job again after each, so a verdict is
    // noticed even if no signal comes. A false return ends the wait early, and the state last read
    // is answered.
    if (!api.jobs.WaitUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(250)))) break;
    job = api.storage.GetJob(queued.id);
  }
  if (!job) throw StorageUnavailable("the submission's job is not in the database");
  // True only when this request created the job; a key minted here is shown only then.
  const bool mine = queued.kind == EnqueueResult::Kind::Queued;
  if (job->state == JobState::Accepted && !mine) {
    // The same bytes, sent while another submission of them waited: that one is the entry.
    api.metrics.Refused("duplicate");
    return Json(409, {{"error", "this game is already in the table"}, {"id", job->id}});
  }
  if (job->state == JobState::Refused || job->state == JobState::Failed) api.metrics.Refused(ReasonLabel(job->httpStatus, job->error));
  // `fresh` may be true throughout: an accepted job of someone else's has returned 409 above, so a
  // 201 goes only to the submission that made the entry.
  http::Answer answer = AnswerJob(api, *job, true);
  // The key is shown once: with the entry that made the name the player's,
  // or, while the verdict is still to come, in the address to ask for it.
  if (mine && !minted.empty() && ((job->state == JobState::Accepted && job->named) || answer.status == 202))
    answer = WithKey(std::move(answer), minted);
  return answer;
}

}  // namespace qv::scores
