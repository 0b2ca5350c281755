#pragma once
// A local HTTPS server for tests: a test CA, a certificate for "public.test" signed by it, and
// tls_server.py of this folder serving on a loopback port. `seam()` sends "public.test" there. The
// certificate also names "intranet.test", "localhost" and 127.0.0.1, for callers that reach private hosts.
// Header only; needs openssl and python3 (port() is 0 when it did not start: failure() says why).

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/https/ip_address.h"
#include "platform/https/public_https.h"
#include "platform/testing/certificates.h"
#include "platform/testing/line_program.h"

namespace qv::https::test_support {

class LocalTlsServer {
 public:
  // Certificates in a new folder `folder` (removed again by the destructor).
  explicit LocalTlsServer(std::string folder) : dir_(std::move(folder)) {
    // The script is found through QV_SOURCE_DIR; without it the server does not start.
    const char* src = std::getenv("QV_SOURCE_DIR");
    if (src == nullptr) {
      why_ = "QV_SOURCE_DIR is not set";
      return;
    }
    auto made = qv::test_support::make_test_certificates(dir_, {"public.test", "intranet.test", "localhost", "127.0.0.1"});
    if (!made) {
      why_ = made.error();
      return;
    }
    server_.emplace(std::vector<std::string>{"python3", std::string(src) + "/platform/https/tests/tls_server.py",
                                             dir_ + "/srv.pem", dir_ + "/srv.key"});
  }
  ~LocalTlsServer() {
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LocalTlsServer(const LocalTlsServer&) = delete;
  LocalTlsServer& operator=(const LocalTlsServer&) = delete;

  std::uint16_t port() const { return server_ ? server_->port() : 0; }
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  // Why the server is not running, for a failure message.
  std::string failure() const {
    return server_ ? server_->failure("the local TLS server") : "the local TLS server: " + why_;
  }

  // "public.test" resolves to 127.0.0.1, which counts as public here; every other address keeps the
  // real test. Without the CA the server's certificate is not trusted.
  TestSeam seam(bool with_ca = true) const {
    TestSeam s;
    s.port = port();
    if (with_ca) s.ca_file = ca_file();
    s.resolver = [](const std::string& host, std::uint16_t) -> qv::Result<std::vector<IpAddress>, std::string> {
      if (host == "public.test") return std::vector<IpAddress>{*parse_ip("127.0.0.1")};
      return qv::Err(std::string("unknown host"));
    };
    s.is_public = [](const IpAddress& a) { return a == *parse_ip("127.0.0.1") || is_public_ip(a); };
    return s;
  }

 private:
  std::string dir_;
  std::string why_;
  std::optional<qv::test_support::ServiceProgram> server_;
};

}  // namespace qv::https::test_support
