#include "platform/testing/resource_limits.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/testing/line_program.h"

namespace qv::test_support {

namespace {

std::string system_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The folder of the pids controller, when this system has one the test may write to: its own hierarchy,
// or the unified one when that offers the controller to the groups below it.
std::filesystem::path pids_root() {
  std::error_code ec;
  const std::filesystem::path own("/sys/fs/cgroup/pids");
  if (std::filesystem::exists(own / "cgroup.procs", ec) && ::access(own.c_str(), W_OK) == 0) return own;
  const std::filesystem::path unified("/sys/fs/cgroup");
  std::ifstream in(unified / "cgroup.subtree_control");
  const std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (words.find("pids") != std::string::npos && ::access(unified.c_str(), W_OK) == 0) return unified;
  return {};
}

bool write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

std::size_t tasks_of(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// The group of `pid` in the hierarchy at `root` (its line in /proc/PID/cgroup), as a folder under `root`.
std::filesystem::path group_of(pid_t pid, const std::filesystem::path& root) {
  const bool own = root.filename() == "pids";
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (own ? controllers == "pids" : (controllers.empty() && line.compare(0, first, "0") == 0))
      return root / std::filesystem::path(line.substr(second + 1)).relative_path();
  }
  return root;
}

uid_t real_uid_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
  return 0;
}

}  // namespace

Result<DescriptorLimit, std::string> DescriptorLimit::set(pid_t pid, int spare) {
  rlimit old{};
  if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &old) != 0) return Err(system_text("prlimit"));
  std::set<long> open;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    open.insert(std::stol(it->path().filename().string()));
  if (ec) return Err("the child's descriptors cannot be read: " + ec.message());
  // The smallest limit below which exactly `spare` numbers are free.
  long limit = 0;
  for (int free_seen = 0; free_seen < spare || open.count(limit) != 0; ++limit)
    if (open.count(limit) == 0) ++free_seen;
  rlimit now{static_cast<rlim_t>(limit), old.rlim_max};
  if (::prlimit(pid, RLIMIT_NOFILE, &now, nullptr) != 0) return Err(system_text("prlimit"));
  return DescriptorLimit(pid, old.rlim_cur);
}

DescriptorLimit::DescriptorLimit(DescriptorLimit&& other) noexcept : pid_(other.pid_), old_soft_(other.old_soft_) {
  other.pid_ = -1;
}

DescriptorLimit::~DescriptorLimit() { lift(); }

void DescriptorLimit::lift() {
  if (pid_ < 0) return;
  rlimit now{};
  if (::prlimit(pid_, RLIMIT_NOFILE, nullptr, &now) == 0) {
    now.rlim_cur = static_cast<rlim_t>(old_soft_);
    (void)::prlimit(pid_, RLIMIT_NOFILE, &now, nullptr);
  }
  pid_ = -1;
}

Result<ThreadLimit, std::string> ThreadLimit::set(pid_t pid, int spare) {
  ThreadLimit limit;
  if (real_uid_of(pid) != 0) {
    // An ordinary user's threads count against its process limit; only "none to spare" is exact, as
    // the count is the user's over every process.
    if (spare != 0) return Err(std::string("a child running as an ordinary user can only be given no spare thread"));
    rlimit old{};
    if (::prlimit(pid, RLIMIT_NPROC, nullptr, &old) != 0) return Err(system_text("prlimit"));
    rlimit none{0, old.rlim_max};
    if (::prlimit(pid, RLIMIT_NPROC, &none, nullptr) != 0) return Err(system_text("prlimit"));
    limit.pid_ = pid;
    limit.old_soft_ = old.rlim_cur;
    limit.active_ = true;
    return limit;
  }
  const std::filesystem::path root = pids_root();
  if (root.empty()) return Err(std::string("no process-count group can be made here, and root is not held by the process limit"));
  std::error_code ec;
  // Groups left by tests that ended before lifting their limit (their process gone, the group empty) go.
  for (const auto& folder : {root, group_of(pid, root)})
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind("qv-test-", 0) != 0) continue;
      const pid_t maker = static_cast<pid_t>(std::atol(name.c_str() + 8));
      if (maker > 0 && ::kill(maker, 0) != 0 && errno == ESRCH) ::rmdir(it->path().c_str());
    }
  ec.clear();
  static std::atomic<int> made{0};
  // Its own hierarchy allows a group below the child's present one; the unified one only below the top.
  const std::filesystem::path home = group_of(pid, root);
  const std::filesystem::path group = (root.filename() == "pids" ? home : root) /
      ("qv-test-" + std::to_string(::getpid()) + "-" + std::to_string(pid) + "-" + std::to_string(made++));
  if (!std::filesystem::create_directory(group, ec)) return Err("the process-count group cannot be made: " + ec.message());
  limit.group_ = group.string();
  limit.home_ = home.string();
  limit.pid_ = pid;
  limit.active_ = true;
  // The group holds the child's threads from here on: the threads it has now plus the spare ones, or none
  // at all for no spare one (so that threads ending meanwhile make no room either).
  if (!write_text(group / "cgroup.procs", std::to_string(pid) + "\n"))
    return Err(std::string("the child cannot be moved into its process-count group"));
  const std::size_t most = spare == 0 ? 0 : tasks_of(pid) + static_cast<std::size_t>(spare);
  if (!write_text(group / "pids.max", std::to_string(most) + "\n"))
    return Err(std::string("the process-count limit cannot be set"));
  return limit;
}

ThreadLimit::ThreadLimit(ThreadLimit&& other) noexcept
    : pid_(other.pid_),
      group_(std::move(other.group_)),
      home_(std::move(other.home_)),
      old_soft_(other.old_soft_),
      active_(other.active_) {
  other.active_ = false;
  other.group_.clear();
}

ThreadLimit::~ThreadLimit() { lift(); }

void ThreadLimit::lift() {
  if (!active_) return;
  active_ = false;
  if (group_.empty()) {
    rlimit now{};
    if (::prlimit(pid_, RLIMIT_NPROC, nullptr, &now) == 0) {
      now.rlim_cur = static_cast<rlim_t>(old_soft_);
      (void)::prlimit(pid_, RLIMIT_NPROC, &now, nullptr);
    }
    return;
  }
  const std::filesystem::path group(group_);
  (void)write_text(group / "pids.max", "max\n");
  // Back to the group it came from, so that the emptied group can go.
  std::ifstream procs(group / "cgroup.procs");
  std::string line;
  std::vector<std::string> pids;
  while (std::getline(procs, line)) pids.push_back(line);
  for (const auto& p : pids) (void)write_text(std::filesystem::path(home_) / "cgroup.procs", p + "\n");
  ::rmdir(group.c_str());
  group_.clear();
}

std::vector<std::string> held_start(std::vector<std::string> argv) {
  std::vector<std::string> held{"/bin/sh", "-c", "read -r go && exec \"$@\"", "sh"};
  held.insert(held.end(), argv.begin(), argv.end());
  return held;
}

bool release_held_start(LineProgram& program) { return program.send("go"); }

}  // namespace qv::test_support
