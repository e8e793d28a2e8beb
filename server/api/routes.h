// The API's routes: which handler answers which method and path.
#pragma once

#include "api.h"
#include "http/message.h"

namespace qv::scores {

// The answer to `req` (its `matches` filled by the route that takes it); a
// request no route takes is 404.
http::Answer Answer(Api& api, http::Request& req);

}  // namespace qv::scores
