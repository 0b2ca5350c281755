#include "core/realtime/realtime_access.h"

#include <algorithm>
#include <ctime>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/path_safety.h"
#include "core/state/core.h"
#include "core/state/readiness.h"
#include "core/state/state_commands.h"
#include "core/state/connection_services.h"
#include "core/state_files/login_store.h"

namespace qv::realtime {

std::optional<registry::ConnectionInfo> ConnectionAccess::find(std::string_view name) {
  for (auto& c : connections()) {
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
        if (c == nullptr) break;
        if (write && c->access != def::FileAccess::Readwrite) return Err(err_conn_authorize_read_only(permission));
        return c->connection;
      }
      return Err(err_conn_authorize_permission_missing(permission));
    }));
    auto info = find(name);
    if (!info) {
      if (core::wait_startup_ready(core_, core::ReadinessFor::Connections) == core::ReadinessPhase::NotConnected &&
          !find(name)) {
        return Err(err_conn_authorize_server_not_connected(name));
      }
      info = find(name);
      if (!info) return Err(err_conn_authorize_connection_missing(name));
    }
    const bool prefix_ok = info->paths.empty() || std::any_of(info->paths.begin(), info->paths.end(), [&](const std::string& p) {
                             return path.starts_with(p);
                           });
    if (!validation::is_safe_request_path(path) || !prefix_ok) return Err(err_conn_authorize_path_denied(name));
    if (write && !info->writable) return Err(err_conn_authorize_write_denied(name));
    return std::move(*info);
  }

 private:
  core::Core& core_;
};

// The connections feature's logins (with refresh) once it is attached; before that, the tokens stored
// in "logins.json" as they are.
class CoreLogins final : public runtime::LoginsStore {
 public:
  explicit CoreLogins(core::Core& core) : core_(core) {}

  Result<std::optional<std::string>, CoreError> login_access_token(const std::string& connection,
                                                                   const std::optional<std::string>& scopes) override {
    if (auto services = core_.connection_services()) return services->login_access_token(connection, scopes);
    core::Logins logins = core_.logins();
    auto it = logins.find(connection);
    if (it == logins.end() || !it->second.access_token || it->second.access_token->empty()) {
      return std::optional<std::string>();
    }
    if (it->second.expires_at && *it->second.expires_at <= std::time(nullptr)) return std::optional<std::string>();
    return it->second.access_token;
  }
  Result<std::optional<std::string>, CoreError> refresh_login(const std::string& connection,
                                                              const std::string& rejected) override {
    if (auto services = core_.connection_services()) return services->refresh_login(connection, rejected);
    return std::optional<std::string>();
  }
  void logins_invalidate(const std::string& connection, const std::string& rejected) override {
    if (auto services = core_.connection_services()) return services->logins_invalidate(connection, rejected);
    core::Logins logins = core_.logins();
    auto it = logins.find(connection);
    if (it == logins.end() || it->second.access_token != rejected) return;
    core::reset_login(core_, connection, it->second.issuer);
  }

 private:
  core::Core& core_;
};

}  // namespace

std::shared_ptr<ConnectionAccess> core_connection_access(core::Core& core) {
  return std::make_shared<CoreConnectionAccess>(core);
}

std::shared_ptr<runtime::LoginsStore> core_logins(core::Core& core) { return std::make_shared<CoreLogins>(core); }

}  // namespace qv::realtime
