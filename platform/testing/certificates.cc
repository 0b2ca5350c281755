/*
 * Makes a throwaway CA and a server certificate by running openssl three times: the self-signed
 * CA, the server's key and signing request, then the signature. The steps hand over their results
 * as files in the folder, and the last one reads what the first two wrote, so it must stay last.
 * The first failure ends the run.
 */
#include "platform/testing/certificates.h"

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/testing/line_program.h"

namespace qv::test_support {

namespace {

bool is_ipv4(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

qv::Result<void, std::string> make_test_certificates(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& names) {
  // The request below takes its common name from names.front(), which needs a non-empty list.
  if (names.empty()) return qv::Err(std::string("a certificate needs at least one name"));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return qv::Err("cannot make " + folder.string() + ": " + ec.message());
  const auto at = [&](const char* file) { return (folder / file).string(); };
  std::string alt = "subjectAltName=";
  for (std::size_t i = 0; i < names.size(); ++i)
    alt += (i > 0 ? "," : "") + std::string(is_ipv4(names[i]) ? "IP:" : "DNS:") + names[i];
  // The stream is a temporary, closed at the end of this condition, so the line is on file before
  // openssl reads it.
  if (!(std::ofstream(at("ext.cnf")) << alt << "\n")) return qv::Err("cannot write " + at("ext.cnf"));
  // -nodes leaves the keys unencrypted, so openssl asks for no passphrase. The names are given at
  // signing, since x509 -req does not by default copy extensions from the request.
  const std::vector<std::vector<std::string>> steps{
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       at("ca.key"), "-out", at("ca.pem"), "-days", "2", "-subj", "/CN=Test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       at("srv.key"), "-out", at("srv.csr"), "-subj", "/CN=" + names.front()},
      {"openssl", "x509", "-req", "-in", at("srv.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
       "-CAcreateserial", "-out", at("srv.pem"), "-days", "2", "-extfile", at("ext.cnf")},
  };
  for (const auto& step : steps) {
    ProgramOptions options;
    options.errors_to = at("openssl.log");
    const ProgramRun run = run_program(step, {}, options);
    // The status is a raw wait status, so an exit code of 1 appears as 256 in the error text.
    if (run.status != -1 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) continue;
    std::ifstream log(at("openssl.log"));
    std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return qv::Err("openssl " + step[1] + " failed (status " + std::to_string(run.status) + "): " + said);
  }
  return qv::Ok();
}

}  // namespace qv::test_support
