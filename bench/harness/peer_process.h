#pragma once
// A peer that runs as a separate program and takes turns with ours: started once, it answers one line
// for each line it is sent, so that the two sides' timed rounds can alternate while the peer stays warm.
//
//   auto peer = qv::bench::PeerProcess::start({"node", "bench.js", "workload.json"}, dir);
//   std::optional<std::string> ready = peer->ask("");   // nullopt: the peer exited or wrote nothing
//   std::optional<std::string> reply = peer->ask("run");

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::bench {

class PeerProcess {
 public:
  // Starts argv[0] (looked up on PATH) in `dir` with its stdin and stdout on pipes; nullptr when it
  // could not start.
  static std::unique_ptr<PeerProcess> start(const std::vector<std::string>& argv, const std::filesystem::path& dir);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Sends `line` (nothing when empty) and returns the peer's next line, without its newline.
  std::optional<std::string> ask(const std::string& line);

  // Closes the peer's stdin and waits for it; its exit status (-1 when it did not exit normally).
  int finish();

 private:
  PeerProcess() = default;
  int pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
};

}  // namespace qv::bench
