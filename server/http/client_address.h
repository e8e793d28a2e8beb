// Who sent a request: the peer, or, when the peer is a trusted proxy, the
// client it names in X-Forwarded-For. Addresses are compared in one form:
// "host:port", "[v6]:port" and IPv4-mapped IPv6 ("::ffff:1.2.3.4") are
// written as the bare address, and an IPv6 client is one /64 network.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::scores::http {

// 16 bytes; an IPv4 address is held IPv4-mapped (::ffff:a.b.c.d).
using IpBytes = std::array<std::uint8_t, 16>;

// "1.2.3.4", "1.2.3.4:80", "2001:db8::1", "[2001:db8::1]:443", "::ffff:1.2.3.4".
std::optional<IpBytes> ParseAddress(std::string_view text);
// "1.2.3.4" for an IPv4 (or IPv4-mapped) address, "2001:db8::1" otherwise.
std::string FormatAddress(const IpBytes& ip);
// The address in its one form, or nothing when `text` is not one.
std::optional<std::string> NormalAddress(std::string_view text);
// What limits count as one client: the IPv4 address, or the IPv6 /64
// ("2001:db8:1:2::/64"); text that is no address stays itself.
std::string AddressGroup(std::string_view address);

// The reverse proxies whose X-Forwarded-For is believed: addresses and CIDR
// ranges ("10.0.0.0/8", "fd00::/8").
class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Throws std::invalid_argument naming the first entry that is neither.
  explicit TrustedProxies(const std::vector<std::string>& entries);
  bool Trusts(std::string_view address) const;
  bool empty() const { return networks_.empty(); }

 private:
  struct Network {
    IpBytes ip;
    int prefix;  // bits, of the 128
  };
  std::vector<Network> networks_;
};

// The client: `peer` itself unless it is a trusted proxy; then, of every
// X-Forwarded-For line read as one list, the right-most hop that is not a
// trusted proxy (the left-most hop when all are).
std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor, const TrustedProxies& trusted);

}  // namespace qv::scores::http
