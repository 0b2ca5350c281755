// bench_files [ENTRIES]: lists a folder of ENTRIES (100,000) files through the files feature's
// "files.list" (checks, per-entry attributes, sorting and the reply) and with GNU find and sort,
// `find DIR -mindepth 1 -maxdepth 1 -printf '%y %s %T@ %f\n' | LC_ALL=C sort` (the same work: every
// entry's kind, size and time read without following links, a line per entry, sorted; `ls -l` would
// also read two extended attributes per entry) on the same folder, in interleaved rounds; both must see every entry. Last line:
// "ratio: X" = the peer's median time / ours (higher is better).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/harness/harness.h"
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

// The lines the peer prints: one per entry.
std::size_t ls_entries(const std::string& command) {
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return 0;
  std::size_t lines = 0;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, out)) ++lines;
  if (::pclose(out) != 0) return 0;
  return lines;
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
  auto list = [&]() -> std::size_t {
    auto reply = core.handler(qv::core_request::CoreHandler::Files)(*request);
    if (!reply) qv::bench::fail("files.list failed: %s", reply.error().message.c_str());
    return reply->get<qv::core_request::reply::FilesList>().entries.size();
  };
  const std::string cmd = "find '" + root.string() + "' -mindepth 1 -maxdepth 1 -printf '%y %s %T@ %f\\n' | LC_ALL=C sort";
  const std::size_t listed = list();
  const std::size_t seen_by_ls = ls_entries(cmd);
  if (listed != static_cast<std::size_t>(n) || seen_by_ls != static_cast<std::size_t>(n)) {
    std::error_code ec;
    fs::remove_all(root, ec);
    qv::bench::fail("files.list listed %zu entries and find | sort %zu, of %d", listed, seen_by_ls, n);
  }
  const std::string quiet = cmd + " > /dev/null";
  const auto t = qv::bench::measure(
      {{"files.list", list}, {"find | sort", [&] { return static_cast<std::size_t>(std::system(quiet.c_str()) == 0); }}},
      qv::bench::Rounds{7, 0});
  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("entries: %d\n", n);
  std::printf("files.list: %.1f ms (best %.1f)\n", t[0].median * 1e3, t[0].best * 1e3);
  std::printf("find | sort: %.1f ms (best %.1f)\n", t[1].median * 1e3, t[1].best * 1e3);
  qv::bench::print_ratio(qv::bench::speedup(t[1].median, t[0].median));
  return 0;
}
