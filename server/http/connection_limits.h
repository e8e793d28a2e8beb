// How many connections are open, in all and from each client (an IPv4
// address or an IPv6 /64): a new one over either cap is refused at once.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace qv::scores::http {

class ConnectionLimits {
 public:
  ConnectionLimits(int total, int perClient) : total_(total), perClient_(perClient) {}
  // Counts a connection from `group` (see AddressGroup) and says true, or
  // says false when it would pass a cap; `unlimited` (a trusted proxy)
  // passes only the total one.
  bool Open(const std::string& group, bool unlimited);
  void Close(const std::string& group);
  int open() const { return open_; }

 private:
  std::mutex mutex_;
  int total_, perClient_, open_ = 0;
  std::unordered_map<std::string, int> byClient_;
};

}  // namespace qv::scores::http
