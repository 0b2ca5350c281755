#pragma once
// URLs as browsers read them: a parser for absolute and relative references (the special schemes http,
// https, ws, wss, ftp and file, and every other scheme with an opaque or hierarchical path), and the
// attribute getters of the browser URL API.
//
//   auto base = qv::url::parse("https://example.com/a/b");
//   auto u = qv::url::parse("../c?x#y", &*base);
//   if (u) print(u->href(), u->hostname());
//
// Hosts are domains (lower-case ASCII, international names converted with IDNA UTS #46), IPv4 addresses
// (every number form: "0x7f.1", "2130706433", "0177.0.0.1"), bracketed IPv6 addresses, or opaque hosts of
// non-special schemes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace qv::url {

enum class HostKind : uint8_t {
  kDomain,  // ASCII domain, already lower-case and IDNA-converted
  kIpv4,
  kIpv6,
  kOpaque,  // host of a non-special scheme, percent-encoded
  kEmpty,   // "" (file URLs, non-special "scheme://")
};

struct Host {
  HostKind kind = HostKind::kEmpty;
  std::string text;                  // the domain or the opaque host (empty for the numeric kinds)
  uint32_t ipv4 = 0;                 // kIpv4: the address, most significant octet first
  std::array<uint16_t, 8> ipv6{};    // kIpv6: the eight pieces

  // "example.com", "127.0.0.1", "[::1]".
  std::string serialize() const;
  bool operator==(const Host&) const = default;
};

// Why a text is not a URL. The names are the browser URL standard's failure names.
struct UrlError {
  std::string_view reason;  // e.g. "missing-scheme-non-relative-URL", "port-out-of-range", "host-invalid-code-point"
};

struct Url {
  std::string scheme;  // lower-case, without ':'
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<uint16_t> port;  // absent when not given or the scheme's default
  std::vector<std::string> path;  // segments of a hierarchical path
  bool opaque_path = false;       // when true, path holds one item: the whole opaque path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;

  // The attributes of the browser URL API.
  std::string href() const;
  std::string origin() const;
  std::string protocol() const;  // "https:"
  const std::string& get_username() const { return username; }
  const std::string& get_password() const { return password; }
  std::string host_text() const;  // host and ":port" when a port is set ("host" attribute)
  std::string hostname() const;
  std::string port_text() const;  // "" or the decimal port
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
};

// Parses `input` on its own, or as a reference relative to `base`. Input bytes that are not UTF-8 read as
// U+FFFD, as a browser's string conversion does.
qv::Result<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
// Parses `base` first; a base that is no URL fails the whole parse.
qv::Result<Url, UrlError> parse(std::string_view input, std::string_view base);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21), or -1.
int default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace qv::url
