#pragma once
// What the realtime host asks of the rest of the core: the connection behind a window's permission and
// the account's connection list, over the core's own state and connection list. The stored logins come
// from core/state_files/connection_logins.h.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "contract/registry/connection_info.h"
#include "platform/base/result.h"

namespace qv::core {
class Core;
struct CoreState;
}  // namespace qv::core

namespace qv::realtime {

class ConnectionAccess {
 public:
  virtual ~ConnectionAccess() = default;
  // The connection that the window's permission names, checked for the path (and for writing when
  // `write`); the connection errors of the check.
  virtual Result<registry::ConnectionInfo, CoreError> authorize(std::string_view window_id, std::string_view permission,
                                                                bool write, std::string_view path) = 0;
  // The account's connections as the core holds them now.
  virtual std::vector<registry::ConnectionInfo> connections() = 0;
  std::optional<registry::ConnectionInfo> find(std::string_view name);
};

// Over the core's state and its connection list.
std::shared_ptr<ConnectionAccess> core_connection_access(core::Core& core);

}  // namespace qv::realtime
