#pragma once
// What an HTTP client built once keeps between its exchanges: idle libcurl transfer handles, each with
// the connections it left open (kept alive for the next exchange to the same server), and the name
// look-ups and TLS sessions every handle shares. A handle serves one exchange at a time; connections
// are never shared between handles in use at once (libcurl does not support that across threads).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace qv::https {

// Whether a request of `method` may go out on a connection an earlier exchange left open. The HTTP
// library sends a request once more by itself when a kept connection turns out to have closed before
// any answer came, and such a request may well have reached the server; only methods whose repetition
// changes nothing more (GET, HEAD, PUT, DELETE, OPTIONS) take that chance. Every other request (POST,
// PATCH, ...) goes out on a connection of its own, and so is sent once.
bool may_reuse_connection(std::string_view method);
// Sets a transfer handle (a `CURL*`) up for a request of `method` accordingly.
void set_connection_reuse(void* easy, std::string_view method);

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
