// The API's routes: which handler answers which method and path.
#pragma once

#include "api.h"
#include "http/message.h"
#include "http/server.h"

namespace qv::scores {

// The answer to `req` (its `matches` filled by the route that takes it); a
// request no route takes is 404.
http::Answer Answer(Api& api, http::Request& req);
// The lane that answers `req`: health, the API's reads, files (GIFs
// already made among them), submissions, GIFs still to be made.
http::LaneKind LaneOf(Api& api, const http::Request& req);

}  // namespace qv::scores
