// bench_files [ENTRIES]: lists a folder of ENTRIES (100,000) files through the files feature's
// "files.list" (checks, per-entry attributes, sorting and the reply) and with GNU `ls -f` (no sorting, no
// attributes) on the same folder, best of five runs each. Last line: "ratio: X" = ls's time / ours.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "contract/core_request/core_request.h"
#include "core/state/core.h"
#include "core/files/files_feature.h"
#include "platform/json/reader.h"

namespace fs = std::filesystem;

namespace {

class NullWriter : public qv::core::StateWriter {
 public:
  qv::Result<void, qv::CoreError> write(const qv::core::CoreState&, qv::core::ChangeMarks) override { return qv::Ok(); }
};

double seconds_of(const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!run()) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string pattern = (fs::temp_directory_path() / "qv-bench-files-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  for (int i = 0; i < n; ++i) {
    const std::string name = (root / ("entry-" + std::to_string(i * 7919 % n) + ".txt")).string();
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
  }
  qv::core::CoreState s;
  qv::registry::AppVersion v;
  v.app_id = "a";
  v.version = 1;
  qv::def::FilesPermission p;
  p.id = "f";
  v.definition.permissions.push_back(p);
  s.shared.app_versions.push_back(v);
  s.shared.windows.push_back(qv::core::AppWindow{"win", "d", "a", 1});
  s.device.grants.push_back(qv::core::Grant{"win", "f", root.string(), "root", "t"});
  qv::core::Core core(std::move(s), std::make_unique<NullWriter>());
  auto feature = qv::files::attach_files(core);
  auto request = qv::core_request::read_core_request(
      *qv::json::parse(R"({"op":"files.list","window_id":"win","permission":"f","dir":""})"));
  if (!request) return 1;
  std::size_t listed = 0;
  const double ours = seconds_of([&] {
    auto reply = core.handler(qv::core_request::CoreHandler::Files)(*request);
    if (!reply) {
      std::fprintf(stderr, "files.list failed: %s\n", reply.error().message.c_str());
      return false;
    }
    listed = reply->get<qv::core_request::reply::FilesList>().entries.size();
    return true;
  });
  const std::string cmd = "ls -f '" + root.string() + "' > /dev/null";
  const double ls = seconds_of([&] { return std::system(cmd.c_str()) == 0; });
  std::error_code ec;
  fs::remove_all(root, ec);
  if (ours < 0 || ls < 0) return 1;
  std::printf("entries: %d (listed %zu)\n", n, listed);
  std::printf("files.list: %.1f ms\n", ours * 1e3);
  std::printf("ls -f:      %.1f ms\n", ls * 1e3);
  std::printf("ratio: %.3f\n", ls / ours);
  return 0;
}
