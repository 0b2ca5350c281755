#pragma once
// One hosted child program: its thread, its three streams and what the window reads of them.
//
// Each program runs on a thread of its own that waits on the child's pipes, its exit and a wake-up
// descriptor. Standard output is kept until the window acknowledges it, at most 8 MiB: when the queue is
// full nothing more is read, so a child that keeps writing blocks on its pipe. Standard error keeps only
// its last 64 KiB. Input is queued without bound (a write never waits for the child) and written in order.
// Stopping kills the child's whole tree (its session) and returns once the thread has ended.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contract/core_request/reply_records.h"
#include "contract/declarations/process_launch.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::processes {

inline constexpr std::size_t kStdoutLimit = 8u * 1024 * 1024;
inline constexpr std::size_t kStderrTail = 64u * 1024;
inline constexpr std::size_t kReadLimit = 64u * 1024;

// How a program ended: not yet, with an exit code, or without one (ended by a signal).
struct ProcessExit {
  bool ended = false;
  std::optional<std::int32_t> code;
};
std::optional<core_request::ProcessExit> exit_record(const ProcessExit& e);  // none while running

// Shared by the program's thread and the requests, behind `mu`.
struct ProcessOutput {
  std::mutex mu;
  std::string stdout_bytes;  // unacknowledged output from `stdout_head` on
  std::size_t stdout_head = 0;
  std::uint64_t after = 0;  // stream offset of the first byte held
  std::deque<char> stderr_tail;
  ProcessExit exit;
  bool input_open = true;
  // Blocks to write, in order; an empty optional is the request to close the input.
  std::deque<std::optional<std::string>> input;
  std::optional<json::Value> checkpoint;
  bool stop = false;

  std::size_t held() const { return stdout_bytes.size() - stdout_head; }
  // Drops `n` bytes from the front of the held output.
  void drop_front(std::size_t n);

  // Wakes the program's thread (room in the output, input queued, a stop).
  void wake();
  int wake_fd = -1;
  ~ProcessOutput();
};

struct ProcessEntry {
  std::string window_id;
  std::string key;
  std::string permission;
  std::string handle;
  std::string cwd;
  std::shared_ptr<ProcessOutput> output;

  std::mutex folder_mu;
  std::filesystem::path server_folder;
  std::mutex services_mu;
  std::map<std::string, std::optional<std::string>> services;
  std::mutex thread_mu;
  std::thread thread;

  ProcessEntry() = default;
  ProcessEntry(const ProcessEntry&) = delete;
  ProcessEntry& operator=(const ProcessEntry&) = delete;
  // The last holder letting go stops a program that still runs.
  ~ProcessEntry();
};

// Called from the program's thread after every block of output and once after the end is recorded.
using ReadyFn = std::function<void(const std::string& window_id, const std::string& handle)>;

struct StartRequest {
  std::string window_id, key, permission;
  decl::ProcessSpec spec;
  std::filesystem::path cwd;
  std::filesystem::path server_folder;
  // Where a program name without a slash is looked for (the declared PATH is only what the child sees).
  std::string search_path;
};

// Starts the program and returns its entry once it runs, or the start's error.
Result<std::shared_ptr<ProcessEntry>, CoreError> start_hosted_process(StartRequest request, ReadyFn ready);
// Stops the program (its whole tree) and returns once its thread has ended. Safe to call more than once
// and from several threads.
void stop_hosted_process(ProcessEntry& entry);

}  // namespace qv::processes
