#pragma once
// IP addresses of public HTTPS requests: reading them, the public-address test and the system resolver.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace qv::https {

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 in the first four bytes

  static IpAddress v4_of(uint32_t host_order);
  static IpAddress v6_of(const std::array<uint16_t, 8>& pieces);
  // The address as socket APIs write it: "1.2.3.4", "2001:db8::1" (no brackets).
  std::string text() const;
  bool operator==(const IpAddress&) const = default;
};

// Reads a plain IPv4 dotted quad or an IPv6 address (the inet_pton forms). Nothing else.
std::optional<IpAddress> parse_ip(std::string_view text);

// True for an address outside every non-public range: for IPv4 this-network, private, shared, loopback,
// link-local, protocol-assignment, documentation, 6to4-relay, benchmarking, multicast, reserved and
// broadcast; for IPv6 everything outside 2000::/3 and, inside it, 2001::/23, 2001:db8::/32, 2002::/16
// and 3fff::/20. IPv4-mapped and IPv4-compatible IPv6 addresses are not public.
bool is_public_ip(const IpAddress& address);

// Resolves a host name for a port into addresses, or fails with the resolver's text.
using Resolver = std::function<qv::Result<std::vector<IpAddress>, std::string>(const std::string& host, uint16_t port)>;
// The system's resolver (getaddrinfo, TCP).
qv::Result<std::vector<IpAddress>, std::string> system_resolve(const std::string& host, uint16_t port);

}  // namespace qv::https
