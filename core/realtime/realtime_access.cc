/*
 * Resolves a window's permission id to a connection and decides whether a path, and a write, may
 * go through it. The permission is found in the core's shared state and yields a connection name,
 * which is then looked up in the core's connection list. Checks run from window to app version,
 * permission, connection and path, and the first that fails gives the error.
 */
#include "core/realtime/realtime_access.h"

#include <algorithm>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "contract/validation/path_safety.h"
#include "core/state/core.h"
#include "core/state/readiness.h"
#include "core/state/state_commands.h"
#include "core/state/connection_services.h"

namespace qv::realtime {

std::optional<registry::ConnectionInfo> ConnectionAccess::find(std::string_view name) {
  for (auto& c : connections()) {
    // `connections()` returns a fresh list by value, so the match can be moved out of it.
    if (c.name == name) return std::move(c);
  }
  return std::nullopt;
}

namespace {

class CoreConnectionAccess final : public ConnectionAccess {
 public:
  explicit CoreConnectionAccess(core::Core& core) : core_(core) {}

  std::vector<registry::ConnectionInfo> connections() override {
    std::vector<registry::ConnectionInfo> out;
    for (const auto& entry : core_.connections()) {
      // An entry that is not an object or does not decode is skipped, and the rest still count.
      if (!entry.is_object()) continue;
      auto read = codec::from_value<registry::ConnectionInfo>(entry);
      if (read) out.push_back(std::move(*read));
    }
    return out;
  }

  Result<registry::ConnectionInfo, CoreError> authorize(std::string_view window_id, std::string_view permission,
                                                        bool write, std::string_view path) override {
    QV_TRY_ASSIGN(std::string name, core_.store().read([&](const core::CoreState& s) -> Result<std::string, CoreError> {
      const layout::AppWindow* window = nullptr;
      for (const auto& w : s.shared.windows) {
        if (w.id == window_id) window = &w;
      }
      if (window == nullptr) return Err(err_conn_authorize_window_not_found());
      const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
      if (version == nullptr) return Err(err_conn_authorize_app_not_found());
      for (const auto& p : version->definition.permissions) {
        const bool same = std::visit([&](const auto& d) { return d.id == permission; }, p);
        if (!same) continue;
        const auto* c = std::get_if<def::ConnectionPermission>(&p);
        // An id that belongs to another kind of permission gives the same error as an unknown id.
        if (c == nullptr) break;
        if (write && c->access != def::FileAccess::Readwrite) return Err(err_conn_authorize_read_only(permission));
        return c->connection;
      }
      return Err(err_conn_authorize_permission_missing(permission));
    }));
    auto info = find(name);
    if (!info) {
      // The list may not be filled yet, so a miss waits for startup and looks once more; `linked`
      // then shapes the error.
      const bool linked =
          core::wait_startup_ready(core_, core::ReadinessFor::Connections) != core::ReadinessPhase::NotConnected;
      info = find(name);
      if (!info) return Err(conn_authorize_unknown_connection_error(name, linked));
    }
    if (!validation::is_safe_request_path(path) || !conn_allowed_paths_permit(info->paths, path)) {
      return Err(err_conn_authorize_path_denied(name));
    }
    // A Readwrite permission is not enough: the connection itself must be writable too.
    if (write && !info->writable) return Err(err_conn_authorize_write_denied(name));
    return std::move(*info);
  }

 private:
  core::Core& core_;
};

}  // namespace

std::shared_ptr<ConnectionAccess> core_connection_access(core::Core& core) {
  return std::make_shared<CoreConnectionAccess>(core);
}

}  // namespace qv::realtime
