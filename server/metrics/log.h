// The service's log (standard error, one line an event) and its clock.
#pragma once

#include <string>

#include "storage/storage.h"

namespace qv::scores {

// Milliseconds since the Unix epoch, now.
UnixMs NowMs();
// "2026-01-31T12:00:00Z"
std::string IsoTime(UnixMs ms);
// One log line on standard error, with the time in front; control characters
// a client sent (in a path, say) cannot start a line of their own.
void Log(const std::string& line);

}  // namespace qv::scores
