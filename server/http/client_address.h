// Who sent a request: the peer, or, when the peer is a trusted proxy, the
// client it names in X-Forwarded-For.
#pragma once

#include <string>
#include <vector>

namespace qv::scores::http {

// The last address of `forwardedFor` (a comma-separated list) that is not a
// trusted proxy, when `peer` is one; `peer` otherwise.
std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<std::string>& trustedProxies);

}  // namespace qv::scores::http
