#include "core/processes/process_runner.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <system_error>

#include "contract/codec/codec.h"
#include "contract/core_request/reply_records.h"
#include "contract/error/catalogue_gen.h"
#include "platform/text/uuid.h"
#include "platform/process/child.h"

namespace qv::processes {

std::optional<core_request::ProcessExit> exit_record(const ProcessExit& e) {
  if (!e.ended) return std::nullopt;
  core_request::ProcessExit out;
  if (e.code) out.code = static_cast<std::int64_t>(*e.code);
  return out;
}

void ProcessOutput::drop_front(std::size_t n) {
  stdout_head += n;
  after += n;
  if (stdout_head == stdout_bytes.size()) {
    stdout_bytes.clear();
    stdout_head = 0;
  } else if (stdout_head >= (1u << 20) && stdout_head * 2 >= stdout_bytes.size()) {
    stdout_bytes.erase(0, stdout_head);
    stdout_head = 0;
  }
}

void ProcessOutput::wake() {
  if (wake_fd < 0) return;
  std::uint64_t one = 1;
  ssize_t ignored = ::write(wake_fd, &one, sizeof one);
  (void)ignored;
}

ProcessOutput::~ProcessOutput() {
  if (wake_fd >= 0) ::close(wake_fd);
}

namespace {

CoreError start_error(const std::string& command, const process::ProcessError& e) {
  if (e.not_found) return err_process_start_command_not_found(command);
  const std::string cause = std::strerror(e.os_code ? e.os_code : EIO);
  if (e.os_code == ENOENT || e.os_code == ENOTDIR) return err_process_start_spawn_not_found(command, cause);
  if (e.os_code == EACCES || e.os_code == EPERM) return err_process_start_spawn_permission_denied(command, cause);
  return err_process_start_spawn_failed(command, e.text);
}

// The program to run: a name is looked for on our own search path (never on the one the app declares), a
// relative path with a slash is taken from the child's working folder (where "./tool" is for the person
// who wrote it), never from ours; either must be an executable file.
std::optional<std::string> look_up_program(const std::string& command, const std::string& search_path,
                                           const std::filesystem::path& working_folder) {
  if (command.find('\0') != std::string::npos) return std::nullopt;  // no file has such a name
  if (command.find('/') == std::string::npos) return process::find_program(command, {{"PATH", search_path}});
  std::filesystem::path candidate(command);
  if (candidate.is_relative()) {
    if (working_folder.empty() || working_folder.is_relative()) return std::nullopt;
    candidate = working_folder / candidate;
  }
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0)
    return std::nullopt;
  return candidate.string();
}

// The body of a program's thread: moves bytes between the child's pipes and the shared record until the
// child has ended (or was stopped) and its output has been read to the end.
void run_program(process::LiveChild child, std::shared_ptr<ProcessOutput> out, std::string window_id,
                 std::string handle, ReadyFn ready) {
  std::string block;  // input being written
  std::size_t block_done = 0;
  bool have_block = false;
  bool exited = false;
  bool stopped = false;
  int wait_status = 0;
  char err_buf[4096];
  // One block for standard output, reused: what is read is copied into the queue under the lock.
  std::unique_ptr<char[]> out_buf(new char[kReadLimit]);

  auto close_input = [&] {
    {
      std::lock_guard lock(out->mu);
      out->input_open = false;
      out->input.clear();
    }
    have_block = false;
    block.clear();
    child.close_stdin();
  };

  while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0 || !exited) {
    bool stop_now = false, room = false, close_now = false;
    {
      std::lock_guard lock(out->mu);
      stop_now = out->stop;
      room = out->held() < kStdoutLimit;
      if (!have_block && child.stdin_fd() >= 0) {
        if (!out->input.empty()) {
          auto next = std::move(out->input.front());
          out->input.pop_front();
          if (next) {
            block = std::move(*next);
            block_done = 0;
            have_block = true;
          } else {
            out->input_open = false;
            out->input.clear();
            close_now = true;
          }
        } else if (!out->input_open) {
          close_now = true;  // nothing more will come: the child reads the end of its input
        }
      }
    }
    if (stop_now && !stopped) {
      stopped = true;
      child.kill_tree();
    }
    if (stopped) {
      // After a stop the readers are cancelled: what is held stays, the rest is dropped.
      wait_status = child.reap();
      exited = true;
      close_input();
      child.close_stdout();
      child.close_stderr();
      break;
    }
    if (close_now) child.close_stdin();

    pollfd fds[5];
    int n = 0;
    int in_i = -1, out_i = -1, err_i = -1, exit_i = -1;
    fds[n++] = {out->wake_fd, POLLIN, 0};
    if (have_block && child.stdin_fd() >= 0) {
      in_i = n;
      fds[n++] = {child.stdin_fd(), POLLOUT, 0};
    }
    if (room && child.stdout_fd() >= 0) {
      out_i = n;
      fds[n++] = {child.stdout_fd(), POLLIN, 0};
    }
    if (child.stderr_fd() >= 0) {
      err_i = n;
      fds[n++] = {child.stderr_fd(), POLLIN, 0};
    }
    if (!exited && child.exit_fd() >= 0) {
      exit_i = n;
      fds[n++] = {child.exit_fd(), POLLIN, 0};
    }
    const int timeout = (!exited && child.exit_fd() < 0) ? 20 : -1;
    int got = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::lock_guard lock(out->mu);
      out->stop = true;
      continue;
    }
    if (fds[0].revents) {
      std::uint64_t count;
      ssize_t ignored = ::read(out->wake_fd, &count, sizeof count);
      (void)ignored;
    }
    if (in_i >= 0 && fds[in_i].revents) {
      ssize_t w = ::send(child.stdin_fd(), block.data() + block_done, block.size() - block_done, MSG_NOSIGNAL);
      if (w > 0) {
        block_done += static_cast<std::size_t>(w);
        if (block_done == block.size()) {
          have_block = false;
          block.clear();
        }
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        close_input();  // the child closed its input or ended: later input is dropped
      }
    }
    if (out_i >= 0 && fds[out_i].revents) {
      std::size_t want;
      {
        std::lock_guard lock(out->mu);
        want = std::min(kReadLimit, kStdoutLimit - out->held());
      }
      ssize_t r = ::read(child.stdout_fd(), out_buf.get(), want);
      if (r > 0) {
        {
          std::lock_guard lock(out->mu);
          out->stdout_bytes.append(out_buf.get(), static_cast<std::size_t>(r));
        }
        if (ready) ready(window_id, handle);
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        child.close_stdout();
      }
    }
    if (err_i >= 0 && fds[err_i].revents) {
      ssize_t r = ::read(child.stderr_fd(), err_buf, sizeof err_buf);
      if (r > 0) {
        std::lock_guard lock(out->mu);
        out->stderr_tail.insert(out->stderr_tail.end(), err_buf, err_buf + r);
        if (out->stderr_tail.size() > kStderrTail)
          out->stderr_tail.erase(out->stderr_tail.begin(),
                                 out->stderr_tail.begin() + static_cast<std::ptrdiff_t>(out->stderr_tail.size() - kStderrTail));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        child.close_stderr();
      }
    }
    const bool exit_seen = exit_i >= 0 ? fds[exit_i].revents != 0 : (!exited && child.exited());
    if (!exited && exit_seen) {
      // The child has ended: what it left running in its session ends too, so its pipes reach their end
      // once the output they still hold has been read. Input still queued is dropped.
      exited = true;
      wait_status = child.reap();
      close_input();
    }
  }

  ProcessExit ended;
  ended.ended = true;
  if (WIFEXITED(wait_status)) ended.code = WEXITSTATUS(wait_status);
  {
    std::lock_guard lock(out->mu);
    out->input_open = false;
    out->input.clear();
    out->exit = ended;
  }
  if (ready) ready(window_id, handle);
}

}  // namespace

Result<std::shared_ptr<ProcessEntry>, CoreError> start_hosted_process(StartRequest request, ReadyFn ready) {
  auto entry = std::make_shared<ProcessEntry>();
  entry->window_id = request.window_id;
  entry->key = request.key;
  entry->permission = request.permission;
  entry->handle = text::uuid_v4();
  entry->cwd = request.cwd.string();
  entry->server_folder = request.server_folder;
  entry->output = std::make_shared<ProcessOutput>();
  entry->output->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (entry->output->wake_fd < 0)
    return Err(err_process_start_spawn_failed(request.spec.command, std::strerror(errno)));

  // The child's environment is ours with the declared variables set on top; the declared PATH is only
  // what the child sees.
  process::Command command;
  command.args = request.spec.args;
  command.working_dir = request.cwd.string();
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string name(entry.substr(0, eq));
    if (request.spec.env.contains(name)) continue;
    command.env.emplace_back(std::move(name), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [k, v] : request.spec.env) command.env.emplace_back(k, v);
  auto resolved = look_up_program(request.spec.command, request.search_path, request.cwd);
  if (!resolved) return Err(err_process_start_command_not_found(request.spec.command));
  command.program = *resolved;

  std::promise<Result<void, CoreError>> started;
  auto reply = started.get_future();
  const std::string shown = request.spec.command;
  try {
    entry->thread = std::thread([command = std::move(command), shown, out = entry->output, window = entry->window_id,
                                 handle = entry->handle, ready = std::move(ready),
                                 started = std::move(started)]() mutable {
      auto child = process::LiveChild::start(command);
      if (!child) {
        started.set_value(Err(start_error(shown, child.error())));
        return;
      }
      started.set_value(Ok());
      run_program(std::move(*child), std::move(out), std::move(window), std::move(handle), std::move(ready));
    });
  } catch (const std::system_error&) {
    return Err(err_process_start_worker_stopped());  // no thread for the program
  }
  auto result = reply.get();
  if (!result) {
    entry->thread.join();
    return Err(std::move(result.error()));
  }
  return entry;
}

ProcessEntry::~ProcessEntry() {
  if (output) stop_hosted_process(*this);
}

void stop_hosted_process(ProcessEntry& entry) {
  {
    std::lock_guard lock(entry.output->mu);
    entry.output->input_open = false;
    entry.output->input.clear();
    if (!entry.output->exit.ended) entry.output->stop = true;
  }
  entry.output->wake();
  std::lock_guard lock(entry.thread_mu);
  if (entry.thread.joinable()) entry.thread.join();
}

}  // namespace qv::processes
