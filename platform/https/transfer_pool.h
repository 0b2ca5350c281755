#pragma once
// What an HTTP client built once keeps between its exchanges: idle libcurl transfer handles, each with
// the connections it left open (kept alive for the next exchange to the same server), and the name
// look-ups and TLS sessions every handle shares. A handle serves one exchange at a time; connections
// are never shared between handles in use at once (libcurl does not support that across threads).

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace qv::https {

class TransferPool {
 public:
  // A new pool, or the HTTP library's text when it cannot be made.
  static Result<std::shared_ptr<TransferPool>, std::string> create();
  ~TransferPool();
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  // A transfer handle (a `CURL*`) with no options set but the pool's shared look-ups and sessions,
  // an idle one when there is one; none when libcurl gives none.
  void* take();
  // Gives a handle back after its exchange: its options are cleared, its connections kept.
  void give_back(void* easy);

  struct Locks;

 private:
  TransferPool() = default;
  void* share_ = nullptr;
  std::unique_ptr<Locks> locks_;
  std::mutex mu_;
  std::vector<void*> idle_;
};

}  // namespace qv::https
