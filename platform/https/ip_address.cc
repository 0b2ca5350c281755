/*
 * Converts IP addresses between text, integers and socket structures, and decides which count as
 * public. Each route fills the same sixteen-byte, network-order form, leaving the unused bytes of
 * an IPv4 address zero so that equality works whichever route made it. system_resolve only gathers
 * addresses; the public test is a separate step for its caller.
 */
#include "platform/https/ip_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace qv::https {

// The highest byte goes first: 0x01020304 becomes 1.2.3.4.
IpAddress IpAddress::v4_of(uint32_t host_order) {
  IpAddress a;
  a.bytes[0] = static_cast<uint8_t>(host_order >> 24);
  a.bytes[1] = static_cast<uint8_t>(host_order >> 16);
  a.bytes[2] = static_cast<uint8_t>(host_order >> 8);
  a.bytes[3] = static_cast<uint8_t>(host_order);
  return a;
}

IpAddress IpAddress::v6_of(const std::array<uint16_t, 8>& pieces) {
  IpAddress a;
  a.v6 = true;
  for (int i = 0; i < 8; ++i) {
    a.bytes[2 * i] = static_cast<uint8_t>(pieces[i] >> 8);
    a.bytes[2 * i + 1] = static_cast<uint8_t>(pieces[i]);
  }
  return a;
}

std::string IpAddress::text() const {
  char buf[INET6_ADDRSTRLEN];
  if (inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf) == nullptr) return {};
  return buf;
}

// Tries IPv4, then IPv6. The copy into a string supplies the terminating zero inet_pton needs.
std::optional<IpAddress> parse_ip(std::string_view text) {
  std::string s(text);
  IpAddress a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
  a.v6 = true;
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
  return std::nullopt;
}

bool is_public_ip(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.v6) {
    const uint8_t o1 = b[0], o2 = b[1], o3 = b[2];
    if (o1 == 0 || o1 == 10 || o1 == 127 || o1 >= 224) return false;
    // The mask keeps the top two bits, so second octets 64 to 127 match.
    if (o1 == 100 && (o2 & 0xC0) == 64) return false;  // 100.64.0.0/10
    if (o1 == 169 && o2 == 254) return false;
    if (o1 == 172 && (o2 & 0xF0) == 16) return false;  // 172.16.0.0/12
    if (o1 == 192 && o2 == 0 && (o3 == 0 || o3 == 2)) return false;
    if (o1 == 192 && o2 == 88 && o3 == 99) return false;
    if (o1 == 192 && o2 == 168) return false;
    // Dropping the lowest bit matches both 18 and 19.
    if (o1 == 198 && (o2 & 0xFE) == 18) return false;  // 198.18.0.0/15
    if (o1 == 198 && o2 == 51 && o3 == 100) return false;
    if (o1 == 203 && o2 == 0 && o3 == 113) return false;
    return true;
  }
  const uint16_t g1 = static_cast<uint16_t>(b[0] << 8 | b[1]);
  const uint16_t g2 = static_cast<uint16_t>(b[2] << 8 | b[3]);
  if ((g1 & 0xE000) != 0x2000) return false;             // outside 2000::/3
  if (g1 == 0x2001 && g2 < 0x0200) return false;         // 2001::/23
  if (g1 == 0x2001 && g2 == 0x0DB8) return false;        // 2001:db8::/32
  if (g1 == 0x2002) return false;                        // 2002::/16
  if (g1 == 0x3FFF && g2 < 0x1000) return false;         // 3fff::/20
  return true;
}

qv::Result<std::vector<IpAddress>, std::string> system_resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return qv::Err(std::string("failed to resolve host: ") + gai_strerror(rc));
  std::vector<IpAddress> out;
  for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
    IpAddress a;
    if (p->ai_family == AF_INET) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, 4);
    } else if (p->ai_family == AF_INET6) {
      a.v6 = true;
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr, 16);
    } else {
      // Other address families are skipped, so a successful lookup can still return an empty list.
      continue;
    }
    out.push_back(a);
  }
  freeaddrinfo(list);
  return out;
}

}  // namespace qv::https
