/*
 * Runs a child program on two pipes and trades text lines with it. start() forks and keeps the
 * parent's ends in to_ and from_. ask() writes a line, then blocks until a whole line is back, and
 * leaves surplus bytes in pending_ for the next call. finish() closes both ends before it waits,
 * after which ask() returns nullopt; the destructor calls it too.
 */
#include "bench/harness/peer_process.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::bench {

std::unique_ptr<PeerProcess> PeerProcess::start(const std::vector<std::string>& argv,
                                                const std::filesystem::path& dir) {
  if (argv.empty()) return nullptr;
  int in[2], out[2];
  if (::pipe(in) != 0) return nullptr;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  std::vector<char*> args;
  // The pointers borrow argv's strings and are gathered before fork(), so the child has nothing to
  // allocate.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return nullptr;
  }
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // The child must drop its copy of in[1] above all: while it held that write end, its own stdin
    // would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::unique_ptr<PeerProcess> p(new PeerProcess);
  p->pid_ = pid;
  p->to_ = in[1];
  p->from_ = out[0];
  return p;
}

std::optional<std::string> PeerProcess::ask(const std::string& line) {
  if (to_ < 0 || from_ < 0) return std::nullopt;
  if (!line.empty()) {
    // This applies to the whole process. Without it, writing to a peer that has exited would kill
    // the benchmark instead of returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(to_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
  }
  for (;;) {
    // Searched before reading, since one read may bring several lines: from "a\nb\n" this call
    // returns "a" and the next returns "b" without a read.
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string reply = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return reply;
    }
    char buf[65536];
    const ssize_t n = ::read(from_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

int PeerProcess::finish() {
  if (to_ >= 0) ::close(to_);
  if (from_ >= 0) ::close(from_);
  to_ = from_ = -1;
  // A repeated call returns -1 here, so the destructor may follow an explicit finish().
  if (pid_ < 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PeerProcess::~PeerProcess() { finish(); }

}  // namespace qv::bench
