#pragma once
// The test authorization server (oauth_server.py) as a child process that dies with the test, and a
// browser that follows its authorization page back to the login's loopback address without following
// anything else.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/https/client.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"
#include "platform/url/url.h"

namespace qv::connections::test {

// One plain-http exchange with a loopback address, no redirect followed.
inline std::optional<https::RawResponse> loopback_exchange(const std::string& method, const std::string& address,
                                                           std::optional<std::string> body = std::nullopt) {
  auto u = url::parse(address);
  if (!u || !u->host || u->host->kind != url::HostKind::kIpv4) return std::nullopt;
  https::PinnedRequest r;
  r.method = method;
  r.url = u->href();
  r.host = "127.0.0.1";
  r.port = u->port ? *u->port : 80;
  r.plain_http = true;
  r.addresses.push_back(https::IpAddress::v4_of(u->host->ipv4));
  if (body) {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
  }
  r.max_response_bytes = 1 << 20;
  r.timeout_ms = 10000;
  auto reply = https::send_pinned(r);
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

inline std::string header_of(const https::RawResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(k[i])) != name[i]) same = false;
    if (same) return v;
  }
  return {};
}

// What a browser does with the authorization page: the server redirects to the loopback address, the
// browser asks for it. Returns the loopback answer's status (0 when nothing came).
inline int follow_login(const std::string& authorize_address) {
  auto page = loopback_exchange("GET", authorize_address);
  if (!page || page->status != 302) return 0;
  auto back = loopback_exchange("GET", header_of(*page, "location"));
  return back ? back->status : 0;
}

// The authorization server, killed with the test however the test ends.
class OauthPeer {
 public:
  OauthPeer() : child_({"python3", script()}, options()) {
    // Its first line is the port it listens on.
    auto port = child_.wait_for([](const json::Value& v) { return v.is_uint(); }, std::chrono::seconds(30));
    if (port) port_ = static_cast<std::uint16_t>(port->as_uint());
  }
  bool ready() const { return port_ != 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void control(const std::string& settings) const { (void)loopback_exchange("POST", base() + "/control", settings); }
  json::Value log() const {
    auto r = loopback_exchange("GET", base() + "/log");
    if (!r) return json::Value();
    auto v = json::parse(r->body);
    return v ? *v : json::Value();
  }
  std::uint64_t count(std::string_view what) const {
    json::Value l = log();
    const json::Value* v = l.is_object() ? l.find(what) : nullptr;
    return v && v->is_uint() ? v->as_uint() : 0;
  }

 private:
  static std::string script() {
    const std::string root = test_support::source_dir();
    return (root.empty() ? std::string(".") : root) + "/core/connections/tests/oauth_server.py";
  }
  static test_support::ProgramOptions options() {
    test_support::ProgramOptions o;
    o.input = false;
    return o;
  }
  test_support::LineProgram child_;
  std::uint16_t port_ = 0;
};

}  // namespace qv::connections::test
