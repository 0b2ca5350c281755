#pragma once
// Certificates for tests that serve TLS on a loopback port: a CA of the test's own and a server
// certificate signed by it, made with openssl (EC P-256, valid two days).
//
//   auto made = test_support::make_test_certificates(dir, {"public.test", "127.0.0.1"});
//   if (!made) FAIL() << made.error();
//   // dir/ca.pem (trust this), dir/srv.pem and dir/srv.key (serve with these)

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace qv::test_support {

// Makes ca.pem, ca.key, srv.pem and srv.key in `folder` (made when missing). The server certificate is
// for every one of `names` (the first is also its common name); a name of digits and dots is an IPv4
// address. The error is openssl's own account of the step that failed.
qv::Result<void, std::string> make_test_certificates(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& names);

}  // namespace qv::test_support
