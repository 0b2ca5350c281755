#pragma once
// The test authorization server (oauth_server.py) as a child process, and a browser that follows its
// authorization page back to the login's loopback address without following anything else.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/https/client.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"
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

class OauthPeer {
 public:
  OauthPeer() {
    const char* src = std::getenv("QV_SOURCE_DIR");
    const std::string script = std::string(src ? src : ".") + "/core/connections/tests/oauth_server.py";
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    unsigned port = 0;
    if (f != nullptr && std::fscanf(f, "%u", &port) == 1) port_ = static_cast<std::uint16_t>(port);
    if (f != nullptr) std::fclose(f);
  }
  ~OauthPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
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
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace qv::connections::test
