// GET /api/runs/ID/movie.gif: the first minutes of a run as a GIF, made once
// and kept in the data folder.
#pragma once

#include "api.h"
#include "http/message.h"

namespace qv::scores {

http::Answer Movie(Api& api, const http::Request& req);

}  // namespace qv::scores
