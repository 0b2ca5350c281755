#pragma once
// A store served from a temporary folder by tests/store_server.py on a loopback port (plain http, or
// TLS with a test CA made with openssl): files written by the test, routes with their own status and
// headers, and the log of the requests it received with their invite header.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/certificates.h"
#include "platform/testing/line_program.h"
#include "platform/testing/temp_dir.h"

namespace qv::store::testing {

class LocalStore {
 public:
  // `tls`: serve https with a certificate for "public.test" signed by a CA of its own (ca_file()).
  explicit LocalStore(bool tls = false) {
    if (folder_.path.empty()) {
      why_ = "no temporary folder";
      return;
    }
    dir_ = folder_.path;
    root_ = dir_ / "root";
    std::filesystem::create_directories(root_);
    if (tls) {
      auto certificates = test_support::make_test_certificates(dir_, {"public.test"});
      if (!certificates) {
        why_ = certificates.error();
        return;
      }
    }
    // The script is found through QV_SOURCE_DIR; without it the store does not start.
    const char* src = std::getenv("QV_SOURCE_DIR");
    if (src == nullptr) {
      why_ = "QV_SOURCE_DIR is not set";
      return;
    }
    std::vector<std::string> command{"python3", std::string(src) + "/core/store_client/tests/store_server.py",
                                     root_.string()};
    if (tls) {
      command.push_back((dir_ / "srv.pem").string());
      command.push_back((dir_ / "srv.key").string());
    }
    server_.emplace(std::move(command));
  }
  ~LocalStore() { server_.reset(); }
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  bool running() const { return port() != 0; }
  std::uint16_t port() const { return server_ ? server_->port() : 0; }
  // Why the store is not running, for a failure message.
  std::string failure() const { return server_ ? server_->failure("the local store") : "the local store: " + why_; }
  std::string http_url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::string ca_file() const { return (dir_ / "ca.pem").string(); }

  void put(const std::string& path, const std::string& content) const {
    const std::filesystem::path full = root_ / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
  }
  // routes.json: {"/path": {"status": N, "headers": [[name, value]], "body": text}}.
  void routes(const std::string& json) const { put("routes.json", json); }
  // "PATH\tINVITE" lines, INVITE "-" when the request carried none, logged since the last call. The log
  // is only read on from where the last call ended (never emptied), so a request the store logs while
  // the log is being read is given by the next call instead of being lost with the emptied file.
  std::vector<std::string> take_requests() const {
    std::vector<std::string> out;
    std::ifstream f(root_ / "requests.log", std::ios::binary);
    f.seekg(static_cast<std::streamoff>(requests_taken_));
    if (!f) return out;
    const std::string rest((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Only whole lines: a line still being written is left for the next call.
    std::size_t start = 0;
    for (std::size_t end = rest.find('\n'); end != std::string::npos; end = rest.find('\n', start)) {
      out.push_back(rest.substr(start, end - start));
      start = end + 1;
    }
    requests_taken_ += start;
    return out;
  }

 private:
  test_support::TempDir folder_{"qv-store"};  // removed after the server stops
  std::filesystem::path dir_;
  std::filesystem::path root_;
  std::string why_;
  mutable std::size_t requests_taken_ = 0;  // bytes of requests.log already given by take_requests
  std::optional<test_support::ServiceProgram> server_;
};

// A store with one app "calc" at release 3 (release 2 before it): index, detail and manifest.
inline void put_calc_store(const LocalStore& store, const std::string& prefix = "") {
  store.put(prefix + "index.json", R"({"format":1,"generated_at":"2026-12-01T00:00:00Z","extra":true,"items":[
    {"id":"calc","name":"계산기","summary":"더하기","category":"도구","publisher":"p","release":3,
     "icon":"apps/calc/3/assets/icon/1","badges":["new"],"requires":{"blocks":1},"updated_at":"2026-12-01"},
    {"id":"future","name":"F","summary":"s","category":"c","publisher":"p","release":1,
     "badges":[],"requires":{"blocks":1,"modules":{"teleport":1}},"updated_at":"u"}]})");
  store.put(prefix + "apps/calc/index.json", R"({"format":1,"id":"calc","name":"계산기","summary":"더하기",
    "description":"긴 설명","category":"도구","publisher":"p","release":3,"icon":null,
    "screenshots":["apps/calc/3/screenshots/a.png"],
    "releases":[{"release":3,"published_at":"t3","manifest":"apps/calc/3/manifest.json"},
                {"release":2,"published_at":"t2","manifest":"apps/calc/2/manifest.json"}]})");
  store.put(prefix + "apps/calc/3/manifest.json", R"({"format":1,"store_app_id":"calc","release":3,"name":"계산기",
    "summary":"더하기","description":"긴 설명","category":"도구","publisher":"p","published_at":"t3",
    "screenshots":["apps/calc/3/screenshots/a.png"],"requires":{"blocks":1},
    "permissions":[{"module":"store","id":"s","label":"S"}],"badges":["editor"],"homepage":"x",
    "files":{"apps/calc/3/app.json":{"sha256":"00","bytes":2}}})");
  store.put(prefix + "apps/calc/3/screenshots/a.png", "PNGDATA");
}

}  // namespace qv::store::testing
