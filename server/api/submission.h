// POST /api/runs: a recording checked, queued and, within the answer wait,
// its verdict; GET /api/jobs/ID: a job's state.
#pragma once

#include "api.h"
#include "http/message.h"

namespace qv::scores {

// The first accepted run under a name answers with its new player_key;
// later submissions under that name need it in X-Player-Key (else 403). A
// game already in the table: 409 naming the run; removed by the keeper: 410.
http::Answer Submit(Api& api, const http::Request& req);
// GET /api/jobs/ID: the job's answer. The address a submission is given to
// ask again carries the player key it was given (?player_key=); with it, an
// accepted run that made the name the player's answers 201 with the key.
http::Answer AskJob(Api& api, const http::Request& req);
// A job's answer: the entry (201 when `fresh`, else 200), the refusal, or
// 202 with the URL to ask again.
http::Answer AnswerJob(Api& api, const Job& job, bool fresh);

// Who a submission is counted against, for the rate limit and the queue's
// turns: the address, an IPv6 one by its /64 (one subscriber's block).
std::string SubmitterOf(const std::string& address);

}  // namespace qv::scores
