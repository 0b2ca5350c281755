#pragma once
// The loopback server that receives the browser's return from an authorization server: a listener on
// 127.0.0.1 only, one request at a time until the deadline, the state check, and a short page.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::connections {

class CallbackListener {
 public:
  CallbackListener() = default;
  CallbackListener(CallbackListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  CallbackListener& operator=(CallbackListener&& other) noexcept;
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;
  ~CallbackListener() { close(); }
  void close();
  int fd() const { return fd_; }

  // Binds 127.0.0.1 at `port` (0: the system picks one); the failure is the system's text.
  static Result<CallbackListener, std::string> bind(std::uint16_t port);
  Result<std::uint16_t, std::string> port() const;

 private:
  explicit CallbackListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct CallbackCode {
  std::string code;
};
// The redirect carried "unauthorized_client" or "invalid_client": the registration must be made anew.
struct CallbackClientRejected {};
using CallbackOutcome = std::variant<CallbackCode, CallbackClientRejected>;

// Waits for the redirect whose state equals `state` (compared in constant time); other requests get
// their page and the wait goes on. Ends at the deadline with CONN_LOGIN_CALLBACK_TIMEOUT, and with the
// same error within a second of `stopped` saying so (the core stopping: no browser can finish it).
Result<CallbackOutcome, CoreError> wait_for_callback(const CallbackListener& listener, const std::string& state,
                                                      std::chrono::steady_clock::time_point deadline,
                                                      const std::string& connection,
                                                      const std::function<bool()>& stopped = {});

// The whole HTTP answer written for a status and message.
std::string callback_reply_text(int status, std::string_view message);

// What one request that reached the loopback address asks for, read from the bytes that came: the page
// to answer with (`status` 0: none, the request is dropped unanswered) and, for the redirect that ends
// the login, its outcome.
struct CallbackAnswer {
  int status = 0;
  std::string_view message;
  std::optional<CallbackOutcome> outcome;
};
CallbackAnswer read_callback_request(std::string_view raw, const std::string& state);

}  // namespace qv::connections
