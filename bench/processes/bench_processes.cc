// bench_processes [MEGABYTES]: a child's standard output (default 100 MB, `cat` of a file) read whole through
// "process.read" and "process.ack" of the processes feature, against the same `cat` writing into a pipe that
// is read directly. Both must deliver every byte; the ratio is our throughput over the pipe's.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/harness/harness.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/declarations/process_launch.h"
#include "core/processes/processes_feature.h"
#include "core/entry/dispatch.h"

namespace {

namespace cr = qv::core_request;
namespace fs = std::filesystem;

// Accepts each state write without storing it, so the measured time holds no cost of saving the
// state.
class NullWriter : public qv::core::StateWriter {
 public:
  qv::Result<void, qv::CoreError> write(const qv::core::CoreState&, qv::core::ChangeMarks) override { return qv::Ok(); }
};

// Builds a state in which window "win" of app "a" may run "cat" in the work folder. The ids link
// the records: the window names the desktop and app version, the definition declares the
// permissions "work" and "cat", and the grant and access records refer to them. through_feature
// uses the same names, so change them together.
std::unique_ptr<qv::core::Core> make_core(const fs::path& work) {
  qv::core::CoreState s;
  qv::registry::App app;
  app.id = "a";
  app.name = "A";
  app.current_version = 1;
  app.created_at = app.updated_at = "2026-01-01T00:00:00Z";
  s.shared.apps = {app};
  auto definition = qv::codec::from_text<qv::def::AppDefinition>(
      R"({"id":"a","name":"A","ui":{"type":"text","value":"x"},"requires":{"blocks":18,"modules":{"files":2,"client":4}},)"
      R"("client":{"runtime":"javascript","entry":{"id":"main","version":1},"process_permissions":["cat"]},)"
      R"("permissions":[{"module":"files","id":"work","access":"read","label":"W"},)"
      R"({"module":"process","id":"cat","label":"Cat","command":"cat"}]})");
  if (!definition) qv::bench::fail("definition: %s", definition.error().message.c_str());
  qv::registry::AppVersion version;
  version.app_id = "a";
  version.version = 1;
  version.definition = std::move(*definition);
  s.shared.app_versions = {std::move(version)};
  qv::core::Desktop desktop;
  desktop.id = "d1";
  desktop.workspace_id = "w1";
  s.shared.desktops = {desktop};
  qv::core::AppWindow window;
  window.id = "win";
  window.desktop_id = "d1";
  window.app_id = "a";
  window.app_version = 1;
  s.shared.windows = {window};
  // canonical resolves symbolic links and throws when the folder does not exist, so main creates
  // it before calling make_core.
  s.device.grants = {qv::core::Grant{"win", "work", fs::canonical(work).string(), "work", "t"}};
  // The access record holds the hash of this spec, and through_feature sends a spec with the same
  // values. Keep the two in step: a changed argument or PATH on one side no longer matches the
  // hash.
  qv::decl::ProcessSpec spec{"cat", "cat", {"data.bin"}, {{"PATH", "/usr/bin:/bin"}}};
  s.device.process_access = {qv::core::ProcessAccess{"a", "cat", qv::decl::command_grant_hash(spec), "t"}};
  return std::make_unique<qv::core::Core>(std::move(s), std::make_unique<NullWriter>());
}

// One program's whole output through the feature; gives the bytes read.
std::size_t through_feature(qv::core::Core& core, int run) {
  cr::ProcessStart start;
  start.window_id = "win";
  // Gives each run its own key, "cat 0", "cat 1" and so on, as main counts run up.
  start.key = "cat " + std::to_string(run);
  start.permission = "cat";
  qv::json::Value spec;
  qv::codec::to_value(qv::decl::ProcessSpec{"cat", "cat", {"data.bin"}, {{"PATH", "/usr/bin:/bin"}}}, spec);
  start.spec = std::move(spec);
  start.cwd_permission = "work";
  auto started = qv::core::dispatch_core_request(core, cr::CoreRequest(start));
  if (!started) qv::bench::fail("start: %s", started.error().message.c_str());
  const std::string handle = std::get<cr::ProcessStarted>(started->get<cr::reply::ProcessStart>().result).handle;
  // Offset of the next byte to read. It starts at 0 and follows got.next, so at the end it is also
  // the number of bytes delivered.
  std::uint64_t at = 0;
  for (;;) {
    cr::ProcessRead read;
    read.window_id = "win";
    read.handle = handle;
    read.after = at;
    // At most 1 MiB per read, so the default 100,000,000 bytes take at least 96 reads and as many
    // acknowledgements.
    read.max_bytes.value = 1u << 20;
    auto r = qv::core::dispatch_core_request(core, cr::CoreRequest(read));
    if (!r) qv::bench::fail("read: %s", r.error().message.c_str());
    const auto& got = r->get<cr::reply::ProcessRead>();
    // An empty answer alone only means that no output is waiting yet. The loop ends when the
    // answer is empty and the exit is reported too, so output left after the child's exit is still
    // read.
    if (got.bytes.empty()) {
      if (got.exit) break;
      std::this_thread::yield();
      continue;
    }
    at = got.next;
    cr::ProcessAck ack;
    ack.window_id = "win";
    ack.handle = handle;
    ack.after = at;
    if (auto a = qv::core::dispatch_core_request(core, cr::CoreRequest(ack)); !a)
      qv::bench::fail("ack: %s", a.error().message.c_str());
  }
  cr::ProcessStop stop;
  stop.window_id = "win";
  stop.handle = handle;
  (void)qv::core::dispatch_core_request(core, cr::CoreRequest(stop));
  return static_cast<std::size_t>(at);
}

// The same `cat` into a pipe read in 64 KiB blocks.
std::size_t through_pipe(const fs::path& file) {
  int fds[2];
  if (::pipe(fds) != 0) qv::bench::fail("pipe");
  // The child makes the pipe its standard output. The parent must close its own write end before
  // reading, or read would never report the end of the file after cat exits.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  static char buffer[65536];
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // End of file and a read error both end the loop; a total cut short by an error fails the byte
    // check in main.
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  char pattern[] = "/tmp/qv-bench-processes-XXXXXX";
  if (!::mkdtemp(pattern)) qv::bench::fail("mkdtemp");
  const fs::path dir = pattern;
  // Decimal megabytes, matching the division by 1e6 in the printed rates: 100 gives 100,000,000
  // bytes.
  const std::size_t size = megabytes * 1000 * 1000;
  {
    std::ofstream out(dir / "data.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    // The last block is cut to fit: for 100,000,000 bytes, 95 full blocks make 99,614,720 and the
    // 96th write adds 385,280. The enclosing scope closes the stream, so the file is complete
    // before any cat opens it.
    for (std::size_t done = 0; done < size; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
  }
  auto core = make_core(dir);
  core->set_data_dir(dir / "data");
  auto host = qv::processes::attach_processes(*core);

  int run = 0;
  // Each run overwrites its side's count, so the check after measure looks at the last run of
  // each.
  std::size_t ours_bytes = 0, peer_bytes = 0;
  auto t = qv::bench::measure({{"process.read/ack", [&] { return ours_bytes = through_feature(*core, run++); }},
                               {"cat | pipe", [&] { return peer_bytes = through_pipe(dir / "data.bin"); }}},
                              qv::bench::Rounds{5, 0.0});
  qv::bench::require(ours_bytes == size && peer_bytes == size, "bytes: ours %zu, pipe %zu, expected %zu", ours_bytes,
                     peer_bytes, size);
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("process.read/ack: %.0f MB/s (median %.3f s)\n", mb / t[0].median, t[0].median);
  std::printf("cat | pipe:       %.0f MB/s (median %.3f s)\n", mb / t[1].median, t[1].median);
  // The core's data folder lies in dir, so the core is shut down before the folder is removed.
  core->shut_down();
  std::error_code ec;
  fs::remove_all(dir, ec);
  // Both sides move the same number of bytes, so the ratio of times is the ratio of throughputs:
  // 0.10 s for ours against 0.05 s for the pipe is half the throughput.
  qv::bench::print_ratio(qv::bench::speedup(t[1].median, t[0].median));
  return 0;
}
