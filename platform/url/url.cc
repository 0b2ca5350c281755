// Serialising URLs and the attribute getters.
#include "platform/url/url.h"

#include <cstdio>

namespace qv::url {

namespace {

void append_ipv6(std::string& out, const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs. Since best_len starts at 1, a
    // lone zero piece is not compressed: 1:0:2:3:4:5:6:7 stays as it is.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  bool ignore0 = false;
  // A piece needs at most four hex digits and the closing NUL.
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    // Passes over the rest of the compressed run; the first non-zero piece after it switches
    // normal writing back on.
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // Every piece before the last leaves a ":" behind it, so one more completes the "::". At
      // index 0 nothing has been written yet and both are needed. For 1,0,0,2,0,0,0,3 the output
      // grows as "1:0:0:2:", ":", "3".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::snprintf(buf, sizeof buf, "%x", a[i]);
    out += buf;
    if (i != 7) out.push_back(':');
  }
}

}  // namespace

std::string Host::serialize() const {
  switch (kind) {
    case HostKind::kIpv4: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ipv4 >> 24, (ipv4 >> 16) & 255, (ipv4 >> 8) & 255, ipv4 & 255);
      return buf;
    }
    case HostKind::kIpv6: {
      std::string out = "[";
      append_ipv6(out, ipv6);
      out.push_back(']');
      return out;
    }
    default:
      return text;
  }
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// "file" is special but has no default port, so default_port() gives -1 and the name is tested
// separately.
bool is_special_scheme(std::string_view scheme) { return default_port(scheme) != -1 || scheme == "file"; }

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out = scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    // The "@" appears when either part is set; a password without a user name gives ":p@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += host->serialize();
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  // A query that is present but empty still writes its "?", unlike search(), so that the text
  // parses back to the same URL.
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    std::string inner = pathname();
    auto parsed = parse(inner);
    // The path of a blob URL is itself a URL and supplies the origin. Only http and https are
    // followed, so the recursion goes one level deep.
    if (parsed && (parsed->scheme == "http" || parsed->scheme == "https")) return parsed->origin();
    return "null";
  }
  if (scheme == "file" || !is_special() || !host) return "null";
  std::string out = scheme + "://" + host->serialize();
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_text() const {
  if (!host) return "";
  if (!port) return host->serialize();
  return host->serialize() + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host ? host->serialize() : std::string(); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::pathname() const {
  // An opaque path has no leading slash to add. The emptiness test guards the read of the first
  // item.
  if (opaque_path) return path.empty() ? std::string() : path[0];
  // Each segment brings its own slash, so an empty last segment gives a trailing one: "a" and ""
  // make "/a/".
  std::string out;
  for (const std::string& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

}  // namespace qv::url
