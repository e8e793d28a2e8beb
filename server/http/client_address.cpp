/*
 * Works out a client's address from the connection's peer and, when that peer is a trusted proxy,
 * from the forwarded-for lines. Both address families are held as 16 bytes, IPv4 in its
 * IPv6-mapped form, so parsing, printing and range checks share one representation. ClientAddress
 * brings each address to its normal text before asking TrustedProxies, whose ranges are parsed
 * once, in the constructor.
 */
#include "client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace qv::scores::http {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsMapped(const IpBytes& ip) {
  for (int i = 0; i < 10; ++i)
    if (ip[i] != 0) return false;
  return ip[10] == 0xff && ip[11] == 0xff;
}

// An IPv4 address goes into bytes 12 to 15 behind the mapped prefix, so it equals the same address
// written as IPv6.
std::optional<IpBytes> Inet(int family, const std::string& text) {
  IpBytes ip{};
  if (family == AF_INET) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    ip[10] = ip[11] = 0xff;
    std::memcpy(&ip[12], &a, 4);
    return ip;
  }
  in6_addr a{};
  if (inet_pton(AF_INET6, text.c_str(), &a) != 1) return std::nullopt;
  std::memcpy(ip.data(), &a, 16);
  return ip;
}

// The whole text must be a number: "80x" stops at the x, and "-1" and "65536" parse but fall
// outside the range.
bool IsPort(std::string_view s) {
  int port = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), port);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() && port >= 0 && port <= 65535;
}

}  // namespace

std::optional<IpBytes> ParseAddress(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.size() > 64) return std::nullopt;
  if (text.front() == '[') {  // [v6] or [v6]:port
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const auto rest = text.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1)))) return std::nullopt;
    return Inet(AF_INET6, std::string(text.substr(1, close - 1)));
  }
  // The number of colons tells the forms apart. Two or more mean bare IPv6, where a port could not
  // be told from a group and so needs the brackets above.
  const auto colons = std::count(text.begin(), text.end(), ':');
  if (colons == 0) return Inet(AF_INET, std::string(text));
  if (colons == 1) {  // v4:port
    const auto colon = text.find(':');
    if (!IsPort(text.substr(colon + 1))) return std::nullopt;
    return Inet(AF_INET, std::string(text.substr(0, colon)));
  }
  return Inet(AF_INET6, std::string(text));
}

std::string FormatAddress(const IpBytes& ip) {
  char text[INET6_ADDRSTRLEN] = "";
  if (IsMapped(ip)) inet_ntop(AF_INET, &ip[12], text, sizeof text);
  else inet_ntop(AF_INET6, ip.data(), text, sizeof text);
  return text;
}

std::optional<std::string> NormalAddress(std::string_view text) {
  const auto ip = ParseAddress(text);
  if (!ip) return std::nullopt;
  return FormatAddress(*ip);
}

std::string AddressGroup(std::string_view address) {
  auto ip = ParseAddress(address);
  if (!ip) return std::string(address);
  if (IsMapped(*ip)) return FormatAddress(*ip);
  for (int i = 8; i < 16; ++i) (*ip)[i] = 0;
  return FormatAddress(*ip) + "/64";
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    const auto slash = entry.find('/');
    const auto ip = ParseAddress(std::string_view(entry).substr(0, slash));
    // The prefix starts as the family's full length, which serves as the default without a slash
    // and as the upper limit for `n` below.
    int prefix = ip && IsMapped(*ip) ? 32 : 128;
    bool ok = ip.has_value();
    if (ok && slash != std::string::npos) {
      const std::string_view bits = std::string_view(entry).substr(slash + 1);
      int n = -1;
      const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
      ok = !bits.empty() && ec == std::errc() && end == bits.data() + bits.size() && n >= 0 && n <= prefix;
      prefix = n;
    }
    if (!ok) throw std::invalid_argument("--trusted-proxy " + entry + " is neither an address nor a CIDR range (like 10.0.0.0/8 or fd00::/8)");
    // Stored prefixes count from the start of the 16 bytes, so an IPv4 /8 becomes 96 + 8 = 104.
    networks_.push_back({*ip, IsMapped(*ip) ? 96 + prefix : prefix});
  }
}

bool TrustedProxies::Trusts(std::string_view address) const {
  const auto ip = ParseAddress(address);
  if (!ip) return false;
  for (const Network& n : networks_) {
    bool inside = true;
    // Compares a byte at a time and masks the last one: prefix 100 checks twelve whole bytes, then
    // four bits with mask 0xf0. Prefix 0 compares nothing and holds every address.
    for (int bit = 0; bit < n.prefix && inside; bit += 8) {
      const int bits = std::min(8, n.prefix - bit);
      const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits));
      inside = ((*ip)[bit / 8] & mask) == (n.ip[bit / 8] & mask);
    }
    if (inside) return true;
  }
  return false;
}

std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor, const TrustedProxies& trusted) {
  const std::string me = NormalAddress(peer).value_or(peer);
  // Any client can write a forwarded-for header, so it is read only when the peer itself is a
  // trusted proxy.
  if (forwardedFor.empty() || !trusted.Trusts(me)) return me;
  // These views point into the strings of `forwardedFor`, which must outlive them.
  std::vector<std::string_view> hops;
  for (const auto& line : forwardedFor) {
    std::string_view rest = line;
    while (true) {
      const auto comma = rest.find(',');
      const auto hop = Trim(rest.substr(0, comma));
      if (!hop.empty()) hops.push_back(hop);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::string client = me;
  // Each proxy appends the peer it saw, so the nearest hop is on the right. The walk goes left
  // past trusted proxies and stops at the first other hop: in "X, Y, P" with only P trusted the
  // client is Y, and X, which Y may have made up, is not read.
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    const auto normal = NormalAddress(*it);
    // A hop that is no address (a proxy's "unknown", or a forgery) stands
    // for a client of its own, under at most 64 characters of its text.
    client = normal ? *normal : std::string(it->substr(0, 64));
    if (!normal || !trusted.Trusts(*normal)) return client;
  }
  // Reached when all hops are trusted, giving the leftmost one, or the peer when the lines held no
  // hop.
  return client;
}

}  // namespace qv::scores::http
