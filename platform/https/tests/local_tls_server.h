#pragma once
// A local HTTPS server for tests: a test CA, a certificate for "public.test" signed by it, and
// tls_server.py of this folder serving on a loopback port. `seam()` sends "public.test" there. The
// certificate also names "intranet.test", "localhost" and 127.0.0.1, for callers that reach private hosts.
// Header only; needs openssl and python3 (port() is 0 when either is missing).

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/https/ip_address.h"
#include "platform/https/public_https.h"

namespace qv::https::test_support {

class LocalTlsServer {
 public:
  // Certificates in a new folder `folder` (removed again by the destructor).
  explicit LocalTlsServer(std::string folder) : dir_(std::move(folder)) {
    // The script is found through QV_SOURCE_DIR; without it the server does not start.
    const char* src = std::getenv("QV_SOURCE_DIR");
    if (src == nullptr) return;
    const std::string script = std::string(src) + "/platform/https/tests/tls_server.py";
    const std::string make =
        "set -e; mkdir -p " + dir_ + "; cd " + dir_ +
        "; openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
        " -days 2 -subj '/CN=Test CA' 2>/dev/null"
        "; openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key -out srv.csr"
        " -subj '/CN=public.test' 2>/dev/null"
        "; printf 'subjectAltName=DNS:public.test,DNS:intranet.test,DNS:localhost,IP:127.0.0.1\\n' > ext.cnf"
        "; openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2"
        " -extfile ext.cnf 2>/dev/null";
    if (std::system(make.c_str()) != 0) return;
    server_ = popen(("python3 " + script + " " + dir_ + "/srv.pem " + dir_ + "/srv.key " +
                     std::to_string(getpid()))
                        .c_str(),
                    "r");
    if (server_ == nullptr) return;
    unsigned port = 0;
    if (std::fscanf(server_, "%u %d", &port, &pid_) == 2) port_ = static_cast<std::uint16_t>(port);
  }
  ~LocalTlsServer() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (server_ != nullptr) pclose(server_);
    std::system(("rm -rf " + dir_).c_str());
  }
  LocalTlsServer(const LocalTlsServer&) = delete;
  LocalTlsServer& operator=(const LocalTlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string ca_file() const { return dir_ + "/ca.pem"; }

  // "public.test" resolves to 127.0.0.1, which counts as public here; every other address keeps the
  // real test. Without the CA the server's certificate is not trusted.
  TestSeam seam(bool with_ca = true) const {
    TestSeam s;
    s.port = port_;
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
  FILE* server_ = nullptr;
  int pid_ = 0;
  std::uint16_t port_ = 0;
};

}  // namespace qv::https::test_support
