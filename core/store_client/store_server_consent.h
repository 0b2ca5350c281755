#pragma once
// The user's consent to a store server that needs this device's permission (a plain http store, a
// local or non-public address): an app asks with `store.allow_server`, the page shows
// "store.server_permission" and answers with "store.respond_server_permission"; a yes adds the server's
// normalized address to the device's allowed stores (saved in device.json) and reloads every window's
// store sources. Pending requests live in memory and are withdrawn, unannounced, when the asking window
// or the server changes.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::store {

class ServerConsents {
 public:
  explicit ServerConsents(core::Core& core) : core_(core) {}

  // Blocks until the answer: true once the server is allowed (at once when it already is), false when the
  // user declined or the request was withdrawn.
  Result<bool, CoreError> allow_server(std::string_view window_id, std::string_view permission,
                                       const json::Value& server);
  // The page's answer. STORECLIENT_SERVER_ALLOW_REQUEST_EXPIRED, _WINDOW_MISMATCH and _TARGET_MISMATCH
  // (the request stays pending), _CONTEXT_CHANGED (withdrawn).
  Result<void, CoreError> respond(std::string_view window_id, const std::string& request_id, std::string_view server,
                                  bool allow);
  void after_commit();
  void clear();
  // Told after a server was allowed: the windows' store sources load again.
  void set_on_allowed(std::function<void()> reload) { on_allowed_ = std::move(reload); }

 private:
  struct Pending {
    std::promise<bool> answer;
    std::string window_id;
    std::string app_id;
    std::string server;
    std::uint64_t generation = 0;
    std::uint32_t app_version = 0;
  };
  bool still_asking(const core::CoreState& s, const Pending& p) const;

  core::Core& core_;
  std::mutex table_mu_;
  std::map<std::string, Pending> table_;
  std::function<void()> on_allowed_;
};

}  // namespace qv::store
