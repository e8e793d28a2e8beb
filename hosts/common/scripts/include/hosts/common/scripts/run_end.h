// How a run ended, in the words every host uses for it (the runner's closing
// line, the page's test hook): "program exit 0 at 5230 ms", "quit at ...",
// "limit at ...".
#pragma once

#include <string>

#include "machine/port.h"

namespace qv {

std::string DescribeRunEnd(const RunResult& result);

}  // namespace qv
