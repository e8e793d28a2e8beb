// POST /api/runs: a recording checked, queued and, within the answer wait,
// its verdict; GET /api/jobs/ID: a job's state.
#pragma once

#include "api.h"
#include "http/message.h"

namespace qv::scores {

http::Answer Submit(Api& api, const http::Request& req);
// A job's answer: the entry (201 when `fresh`, else 200), the refusal, or
// 202 with the URL to ask again.
http::Answer AnswerJob(Api& api, const Job& job, bool fresh);

}  // namespace qv::scores
