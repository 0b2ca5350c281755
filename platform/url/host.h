#pragma once
// Host parsing of URLs: domains (IDNA), IPv4 in every number form, bracketed IPv6, opaque hosts.

#include <cstdint>
#include <string_view>

#include "platform/base/result.h"
#include "platform/url/url.h"

namespace qv::url {

// Parses the host text of a URL (between "//" and the port or path). `opaque` for non-special schemes.
qv::Result<Host, UrlError> parse_host(std::string_view input, bool opaque);

// The IPv4 parser of URL hosts: 1 to 4 parts, each decimal, octal ("0" prefix) or hex ("0x"), the last
// filling the remaining bytes. Fails on anything else.
qv::Result<uint32_t, UrlError> parse_ipv4(std::string_view input);
// The IPv6 parser (text between the brackets), including "::" and an embedded dotted IPv4 tail.
qv::Result<std::array<uint16_t, 8>, UrlError> parse_ipv6(std::string_view input);

// Whether the last label of a domain is a number, which makes the host an IPv4 address.
bool ends_in_a_number(std::string_view domain);

// Domain to ASCII: lower-casing for plain ASCII names, UTS #46 (non-transitional, bidi and joiner checks,
// no hyphen or length checks) otherwise. Fails on names IDNA refuses and on forbidden code points.
qv::Result<std::string, UrlError> domain_to_ascii(std::string_view domain);

}  // namespace qv::url
