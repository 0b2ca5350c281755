#pragma once
// What the data runtime needs of the rest of the core: the windows and app definitions of the shell
// state, requests through an app's permissions and connections, the folders of files permissions,
// and the event channel to the page. The core implements it; tests give their own.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/core_request/reply_records.h"
#include "contract/declarations/store.h"
#include "contract/definition/app_definition.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/core_error.h"
#include "contract/storage/storage_records.h"
#include "core/data_runtime/source_kinds.h"
#include "core/data_runtime/store_sources.h"
#include "data/expression_input.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::runtime {

// An app window as the shell state holds it.
struct HostWindow {
  std::string app_id;
  std::uint32_t app_version = 0;
  data::JsonMap state;
  bool visible = true;  // shown, on the current desktop and not minimised
};

// The answer to a request made through a window app's permission.
struct ConnectionResponse {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};
struct ConnectionRateLimited {
  std::optional<std::uint64_t> retry_after;
};
struct ConnectionLoginNeeded {
  std::string permission;
};
using ConnectionAnswer = std::variant<ConnectionResponse, ConnectionRateLimited, ConnectionLoginNeeded, CoreError>;

// A connection known to the core: its kind decides whether its sources wait for start-up.
struct ConnectionInfo {
  std::string name;
  enum class Kind : std::uint8_t { Relay, Oauth } kind = Kind::Relay;
  std::string base_url;
  std::vector<std::string> paths;
  bool operator==(const ConnectionInfo&) const = default;
};

// The start-up readiness snapshot: two phases (0 to 3) and the known connections.
struct Readiness {
  std::uint8_t relay_phase = 3;  // for sources through a listed relay connection
  std::uint8_t other_phase = 3;  // for sources through a connection not listed
  std::vector<ConnectionInfo> connections;
  bool operator==(const Readiness&) const = default;
};

// The link to the server as the runtime sees it.
struct LinkView {
  bool connected = false;
  bool absent = true;  // unlinked, or a pairing pending with no link held: no server at all
};

class RuntimeHost {
 public:
  virtual ~RuntimeHost() = default;

  virtual std::optional<HostWindow> find_window(std::string_view window_id) = 0;
  virtual std::shared_ptr<const def::AppDefinition> find_definition(std::string_view app_id,
                                                                    std::uint32_t app_version) = 0;
  // Whether any window of the shell shows at all (the shell window is not hidden).
  virtual bool shell_window_visible() { return true; }
  virtual Readiness readiness() { return {}; }
  virtual LinkView link_view() { return {}; }
  // The installed apps as expressions see them ($apps).
  virtual std::vector<decl::InstalledAppValue> installed_apps() { return {}; }
  // Called by the ticker once a second, after the due sources: starts the checks of the newest store
  // releases that are due (the host decides which are).
  virtual void spawn_latest_release_thread() {}

  // A GET through the window app's http, connection or profiler permission `permission`.
  virtual ConnectionAnswer connection_request(std::string_view window_id, std::string_view permission,
                                              std::string_view path, const std::map<std::string, std::string>& query,
                                              bool text) = 0;
  // A request of an action's `call` step: any method, an optional JSON body.
  virtual ConnectionAnswer connection_call(std::string_view window_id, std::string_view permission,
                                           def::HttpMethod method, std::string_view path,
                                           const std::map<std::string, std::string>& query,
                                           const std::optional<json::Value>& body) {
    if (method == def::HttpMethod::Get && !body) return connection_request(window_id, permission, path, query, false);
    return err_shell_feature_unavailable("call", "connections");
  }
  // Commits `patch` over the window's state as one state change (the window's other keys stay).
  virtual Result<void, CoreError> commit_window_state(std::string_view window_id, const data::JsonMap& patch) = 0;
  // The core's current event sequence number (published state snapshots).
  virtual std::uint64_t event_sequence() { return 0; }

  // The app connection named `connection`, when the core knows it.
  virtual std::optional<ConnectionInfo> find_connection(std::string_view connection) { return std::nullopt; }
  // The access token of the connection's stored login (refreshed first when expired); none without one.
  virtual Result<std::optional<std::string>, CoreError> login_access_token(std::string_view connection) {
    return std::optional<std::string>();
  }
  // A new token after the server rejected `rejected`; none when no refresh is possible.
  virtual Result<std::optional<std::string>, CoreError> refresh_login(std::string_view connection,
                                                                      std::string_view rejected) {
    return std::optional<std::string>();
  }
  // Drops the stored tokens of the connection's login after a refreshed token was rejected too.
  virtual void logins_invalidate(std::string_view connection, std::string_view rejected) {}
  // The base address of the app connection named `connection`, when the core knows it.
  virtual std::optional<std::string> connection_base_url(std::string_view connection) { return std::nullopt; }
  // Where a source stream's transfer to `host`:`port` connects instead of the name's own addresses
  // ("host:port:address:port"), and the certificates it trusts; none: the usual way. Tests reach a local
  // TLS server as if it were public.
  struct StreamRoute {
    std::string connect_to;
    std::string ca_file;
  };
  virtual std::optional<StreamRoute> stream_route(std::string_view host, std::uint16_t port) { return std::nullopt; }

  // The folder a window may use for its files permission `permission`.
  virtual Result<std::filesystem::path, CoreError> resolve_files_root(std::string_view window_id,
                                                                      std::string_view permission) = 0;
  // `relative` under `root` (an empty path only when `allow_empty`), refused when it leaves the root.
  virtual Result<std::filesystem::path, CoreError> resolve_path_under_root(const std::filesystem::path& root,
                                                                           std::string_view relative,
                                                                           bool allow_empty) = 0;

  // "shell.import_app": the user picks an app definition file, which is imported; true when an app was
  // imported, false when the user chose nothing.
  virtual Result<bool, CoreError> import_app_from_file() { return Err(err_desk_app_import_picker_unavailable()); }

  // The store actions of a window. `store.allow_server` and `store.install`: true to go on, false when
  // the user declined (the action list ends there, without an error).
  virtual Result<bool, CoreError> store_allow_server(std::string_view window_id, std::string_view permission,
                                                     const json::Value& server) {
    return Err(err_shell_feature_unavailable("data.act store.allow_server", "data"));
  }
  virtual Result<bool, CoreError> store_install(std::string_view window_id, std::string_view permission,
                                                const json::Value& server, const json::Value& id,
                                                const json::Value& release, bool replace) {
    return Err(err_shell_feature_unavailable("data.act store.install", "data"));
  }
  virtual Result<void, CoreError> store_remove(std::string_view window_id, std::string_view permission,
                                               const json::Value& id, bool allow_custom) {
    return Err(err_shell_feature_unavailable("data.act store.remove", "data"));
  }

  // "shell.open" and "shell.add_shortcut" steps: opens `app_id` in a new window, or adds its shortcut, on
  // the desktop of the window whose action runs, as one state change.
  virtual Result<void, CoreError> shell_open_app(std::string_view window_id, std::string_view app_id) {
    return Err(err_shell_feature_unavailable("data.act shell.open", "data"));
  }
  virtual Result<void, CoreError> shell_add_shortcut(std::string_view window_id, std::string_view app_id) {
    return Err(err_shell_feature_unavailable("data.act shell.add_shortcut", "data"));
  }

  // A "worker" step: runs the worker action of the window's app for the workspace of its desktop.
  virtual Result<void, CoreError> invoke_worker(std::string_view window_id, std::string_view action,
                                                const std::optional<json::Value>& args) {
    return Err(err_shell_feature_unavailable("data.act worker", "data"));
  }

  // The core's store client; none while this core has none.
  virtual StoreClient* store_client() { return nullptr; }
  // Store sources (an index, several indexes, one app's details) loaded by the host itself; none when
  // it does not.
  virtual std::optional<SourceLoadResult> load_store(std::string_view window_id, std::string_view source_id,
                                                     const SourceRequest& request) {
    return std::nullopt;
  }

  // App storage of the window's app, through the core's storage requests.
  // Whether storage loads must wait for start-up (linked, and the link not yet usable).
  virtual bool storage_loads_wait() { return false; }
  // One entry of the window's app (its declared default while the core is not linked).
  virtual Result<storage::StorageReadReply, CoreError> storage_read(std::string_view window_id, std::string_view entry) {
    return Err(err_storage_server_not_connected());
  }
  // The window app's storage bucket; none while the core is not linked.
  virtual Result<std::optional<std::string>, CoreError> storage_bucket(std::string_view window_id) {
    return std::optional<std::string>();
  }
  // Writes an entry (or a document) with the expected revision; gives the new revision.
  virtual Result<std::string, CoreError> storage_write(std::string_view window_id, std::string_view entry,
                                                       const std::optional<std::string>& doc, const json::Value& value,
                                                       const std::optional<std::string>& expected_revision) {
    return Err(err_storage_server_not_connected());
  }
  // Writes over whatever is stored now (its revision read first).
  virtual Result<std::string, CoreError> storage_write_latest(std::string_view window_id, std::string_view entry,
                                                              const std::optional<std::string>& doc,
                                                              const json::Value& value) {
    return Err(err_storage_server_not_connected());
  }
  // The store app's "invites" entry as read or written.
  virtual void store_remember_invite(const json::Value& invites) {}
  // Wakes whoever waits for a change of the core (after a storage load or write was applied).
  virtual void notify_change() {}

  // The per-server state folder: the data folder, "server-states", then the server's key or "local".
  virtual std::filesystem::path server_state_dir() { return {}; }
  // The path of a file handed to this window's client code under `file_id`.
  virtual Result<std::filesystem::path, CoreError> client_file_path(std::string_view window_id,
                                                                    std::string_view file_id) = 0;
  // Registers a stored file for the window's client code; gives the client file record.
  virtual Result<core_request::ClientFile, CoreError> register_client_file(std::string_view window_id,
                                                              const std::filesystem::path& path) = 0;

  // Raises the core event "data.update" {"window_id", "view"}.
  virtual void raise_data_update(const std::string& window_id, json::Value view) = 0;

  // A profiler sample (name, label, app id, milliseconds, evaluated and skipped counts).
  virtual void record_sample(std::string_view name, std::string_view label, std::string_view app_id, double ms,
                             std::uint64_t evaluated, std::uint64_t skipped) {}
  // The bindings of one view computation for the profiler's statistics: each evaluated one with its
  // time, each skipped one without.
  struct BindingTime {
    std::string_view pointer;
    std::string_view expression;
    bool evaluated = false;
    double ms = 0;
  };
  virtual void record_bindings(std::string_view app_id, const std::vector<BindingTime>& bindings) {}
  // Adds `n` to the profiler's total of batched action steps.
  virtual void add_batched_steps(std::uint64_t n) {}
};

}  // namespace qv::runtime
