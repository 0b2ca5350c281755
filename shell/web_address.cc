#include "shell/web_address.h"

#include <algorithm>

#include "contract/error/catalogue_gen.h"

namespace qv::shell {

namespace {

bool is_loopback(const url::Host& h) {
  switch (h.kind) {
    case url::HostKind::kDomain:
      return h.text == "localhost" || h.text.ends_with(".localhost");
    case url::HostKind::kIpv4:
      return (h.ipv4 >> 24) == 127 || h.ipv4 == 0;
    case url::HostKind::kIpv6: {
      const bool low_zero = std::all_of(h.ipv6.begin(), h.ipv6.begin() + 7, [](std::uint16_t p) { return p == 0; });
      const bool mapped = std::all_of(h.ipv6.begin(), h.ipv6.begin() + 5, [](std::uint16_t p) { return p == 0; }) &&
                          h.ipv6[5] == 0xffff && (h.ipv6[6] >> 8) == 127;
      return (low_zero && (h.ipv6[7] == 1 || h.ipv6[7] == 0)) || mapped;
    }
    default:
      return false;
  }
}

}  // namespace

bool is_web_url_allowed(const url::Url& u, const WebAddressRule& rule) {
  if (u.scheme != "http" && u.scheme != "https") return false;
  if (!u.host || u.host->kind == url::HostKind::kEmpty) return false;
  const int port = u.port ? *u.port : url::default_port(u.scheme);
  if (is_loopback(*u.host))
    for (std::uint16_t refused : rule.refused_loopback_ports)
      if (port == refused) return false;
  return true;
}

Result<url::Url, CoreError> check_web_url(std::string_view address, const std::string& window_id,
                                          const WebAddressRule& rule) {
  auto parsed = url::parse(address);
  if (!parsed) return Err(err_web_host_url_parse_failed(window_id, parsed.error().reason));
  if (!is_web_url_allowed(*parsed, rule)) return Err(err_web_host_url_blocked(window_id));
  return std::move(*parsed);
}

}  // namespace qv::shell
