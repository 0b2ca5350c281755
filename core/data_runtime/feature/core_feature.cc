/*
 * Joins the data runtime to the core in both directions. Requests and change notices reach the
 * runtime through the handlers and hooks that attach_data_runtime registers; what the runtime
 * needs in turn (windows, definitions, HTTP, logins, storage, the store) it asks of
 * CoreRuntimeHost, which answers from the core's state or from another feature. The store feature
 * is made first, then the host, then the runtime that refers to the host, and shutdown drops the
 * runtime first. Callbacks kept by the core therefore test that the runtime still exists before
 * they use it.
 */
#include "core/data_runtime/feature/core_feature.h"
#include "contract/core_request/operation_families_gen.h"
#include "core/desktop/window_visibility.h"
#include "core/files/files_access.h"
#include "core/files/files_feature.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "contract/error/catalogue_gen.h"
#include "contract/validation/references.h"
#include "core/data_runtime/client_blobs.h"
#include "core/data_runtime/feature/app_comments.h"
#include "core/data_runtime/feature/app_file_import.h"
#include "core/data_runtime/feature/app_storage.h"
#include "core/data_runtime/feature/worker_calls.h"
#include "core/linking/server_states.h"
#include "contract/codec/codec.h"
#include "contract/registry/connection_info.h"
#include "core/apps/app_badges.h"
#include "core/entry/dispatch.h"
#include "platform/text/rfc3339.h"
#include "platform/text/utf8.h"
#include "core/state/readiness.h"
#include "core/data_runtime/feature/profiler_benchmark.h"
#include "core/profiler/profiler_routes.h"
#include "core/state/state_commands.h"
#include "core/state_files/connection_logins.h"
#include "core/store_client/core_store_client.h"
#include "core/store_client/store_actions.h"
#include "data/public_http.h"
#include "platform/json/writer.h"

namespace qv::runtime {

namespace cr = core_request;
using core::CoreHandler;
using core::CoreOp;
using core::CoreRequest;
using core::CoreResponse;

namespace {
// 16 * 1024 * 1024 is 16,777,216 bytes. The limit goes on the requests this host sends itself;
// calls handed to the connections feature do not carry it.
constexpr std::uint64_t kSourceResponseLimit = 16ull * 1024 * 1024;
}  // namespace

// Reads one entry of the server's connection list. An entry that is no object, or that the codec
// refuses, gives none, and the callers skip it, so one unreadable entry does not hide the others.
std::optional<ConnectionInfo> connection_entry(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto read = codec::from_value<registry::ConnectionInfo>(entry);
  if (!read) return std::nullopt;
  ConnectionInfo info;
  info.name = std::move(read->name);
  // Two kinds are told apart here: whatever is not OAuth counts as a relay.
  info.kind = read->kind == registry::ConnectionKind::Oauth ? ConnectionInfo::Kind::Oauth : ConnectionInfo::Kind::Relay;
  info.base_url = std::move(read->base_url);
  info.paths = std::move(read->paths);
  return info;
}

// The core as the data runtime's host.
class CoreRuntimeHost final : public RuntimeHost {
 public:
  // The store client and the release checks both take `store->latest` as it is at this moment. A
  // record that is to replace it must be in the store feature before the host is made.
  CoreRuntimeHost(core::Core& core, std::optional<https::TestSeam> seam, std::shared_ptr<store::StoreFeature> store)
      : core_(core),
        logins_(core::connection_logins(core)),
        store_client_(store::make_core_store_client(core, nullptr, store->latest)),
        store_(store),
        latest_checks_(core, store->latest),
        seam_(std::move(seam)) {}

  // The lookup owns a share of the release record, and the whole list is put together in one state
  // read, so its entries all describe the same state.
  std::vector<decl::InstalledAppValue> installed_apps() override {
    auto latest = store_->latest;
    core::StoreLatestLookup lookup = [latest](const decl::StoreOrigin& origin) { return latest->latest_for(origin); };
    return core_.store().read([&](const core::CoreState& s) { return core::installed_app_values(s.shared, lookup); });
  }

  void spawn_latest_release_thread() override {
    latest_checks_.spawn_due(store::StoreLatestReleases::Clock::now());
  }
  // Waits for the threads started by spawn_due. The shutdown step calls it once the runtime, which
  // asks for those checks, is gone.
  void join_latest_checks() { latest_checks_.join_all(); }

  // The window's values are copied out during the read, so the caller can go on using them after
  // the state has changed. An unknown id gives none.
  std::optional<HostWindow> find_window(std::string_view window_id) override {
    return core_.store().read([&](const core::CoreState& s) -> std::optional<HostWindow> {
      for (const auto& w : s.shared.windows) {
        if (w.id != window_id) continue;
        // The main window's flag is applied by the runtime itself.
        return HostWindow{w.app_id, w.app_version, data::JsonMap(w.state.begin(), w.state.end()),
                          core::window_is_visible(s, w.id, true)};
      }
      return std::nullopt;
    });
  }

  bool shell_window_visible() override { return core_.main_window_visible(); }

  // Definitions are kept by app id and version, so repeated lookups share one copy instead of
  // copying the definition out of the state each time. The shared pointer keeps a definition alive
  // for a caller whatever happens to the map.
  std::shared_ptr<const def::AppDefinition> find_definition(std::string_view app_id, std::uint32_t version) override {
    {
      // The lock ends with this block, before the state is read, so `mu_` and the state lock are
      // never held together here. Two threads may miss at once and both make a copy; the later one
      // stays in the map and each caller's pointer remains good.
      std::lock_guard lock(mu_);
      auto it = definitions_.find({std::string(app_id), version});
      if (it != definitions_.end()) return it->second;
    }
    auto definition = core_.store().read([&](const core::CoreState& s) -> std::shared_ptr<const def::AppDefinition> {
      const registry::AppVersion* v = core::find_app_version(s.shared, app_id, version);
      if (v == nullptr) return nullptr;
      // Copied, because a pointer into the state would not outlast the read.
      return std::make_shared<const def::AppDefinition>(v->definition);
    });
    // A miss is not remembered, so a version that is installed later is found on the next call.
    if (!definition) return nullptr;
    std::lock_guard lock(mu_);
    definitions_[{std::string(app_id), version}] = definition;
    return definition;
  }

  // Answers a read for a source. The permission is tried in order as a profiler permission, a
  // public address, a connection of the attached connections feature, and last an OAuth connection
  // that this host calls itself.
  ConnectionAnswer connection_request(std::string_view window_id, std::string_view permission, std::string_view path,
                                      const std::map<std::string, std::string>& query, bool text) override {
    auto window = find_window(window_id);
    if (!window) return err_conn_request_window_not_found();
    auto definition = find_definition(window->app_id, window->app_version);
    if (!definition) return err_conn_request_app_not_found();
    // Answered inside the process, so neither the network nor the connections feature is involved.
    if (declares_profiler(*definition, permission)) return profiler_answer(def::HttpMethod::Get, path, query, std::nullopt);
    for (const auto& p : definition->permissions) {
      const auto* http = std::get_if<def::HttpPermission>(&p);
      // The id alone is not enough: a permission of another kind with the same id is passed over
      // and left to the branches below.
      if (http == nullptr || http->id != permission) continue;
      https::PublicHttpRequest request;
      request.base_url = http->base_url;
      request.allowed_paths = http->paths;
      request.path = std::string(path);
      request.query = query;
      request.max_response_bytes = kSourceResponseLimit;
      request.stopped = stop_check();
      auto response =
          https::prepare_public_http_request(request, data::public_request_rules(), seam_ ? &*seam_ : nullptr);
      // No response at all is an error; a response with a failing status is not, and goes back
      // with its status for the caller to judge.
      if (!response) return err_conn_request_public_http_failed(response.error().message());
      // A rate limit replaces the response: status, headers and body are dropped and the caller
      // learns only how long to wait.
      if (response->rate_limit) return ConnectionRateLimited{response->rate_limit->retry_after_secs};
      // Text is read as it came or not at all: bytes that are not UTF-8 are refused, never changed.
      if (text) {
        if (auto fault = text::utf8_fault(response->body)) return err_conn_request_public_text_invalid(*fault);
      }
      ConnectionResponse r;
      r.status = response->status;
      for (const auto& [k, v] : response->headers) r.headers.emplace_back(k, v);
      // `body` is left untouched for an empty response, so no body and an empty one look the same
      // to the caller.
      if (!response->body.empty()) r.body = std::move(response->body);
      return r;
    }
    // A connection permission goes through the connections feature when it is attached (relay and
    // OAuth, with one refresh and one retry after a refused token).
    if (auto answer =
            through_connections(window_id, permission, def::HttpMethod::Get, path, query, std::nullopt, false, text))
      return std::move(*answer);
    // Reached when through_connections gave none, which happens when the connections feature is
    // not attached or the permission is not one of the window's connection permissions.
    for (const auto& p : definition->permissions) {
      const auto* c = std::get_if<def::ConnectionPermission>(&p);
      if (c == nullptr || c->id != permission) continue;
      auto connection = find_connection(c->connection);
      // An unlisted connection or a relay cannot be called from here. The break leads to the
      // unavailable error after the loop.
      if (!connection || connection->kind != ConnectionInfo::Kind::Oauth) break;
      auto token = login_access_token(c->connection);
      // Two different outcomes are unwrapped here: a failed lookup is passed on as its error,
      // while a lookup that worked but holds no token asks the user to log in.
      if (!token) return std::move(token).error();
      if (!*token) return ConnectionLoginNeeded{std::string(permission)};
      https::PublicHttpRequest request;
      request.base_url = connection->base_url;
      request.allowed_paths = connection->paths;
      request.path = std::string(path);
      request.query = query;
      // The first star opens the result and the second the optional; both were tested just above.
      request.headers["authorization"] = "Bearer " + **token;
      request.max_response_bytes = kSourceResponseLimit;
      request.stopped = stop_check();
      // A connection's paths are plain prefixes, and none allows every safe path.
      https::PublicRequestRules rules = data::public_request_rules();
      // `rules` is this request's own copy, so the changed path test touches no other request.
      // With the allowed list holding "/v1/", the path "/v1/items" passes and "/v2/items" does
      // not; with an empty list both pass, provided is_safe_url_path accepts them. The safety test
      // comes first and applies in either case.
      rules.path_allowed = [](const std::vector<std::string>& allowed, std::string_view p) {
        return validation::is_safe_url_path(p) &&
               (allowed.empty() || std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return p.starts_with(a); }));
      };
      auto response = https::prepare_public_http_request(request, rules, seam_ ? &*seam_ : nullptr);
      if (!response) return err_data_client_http_request_transport_failed(path, response.error().message(), std::nullopt);
      // A refused token is reported as a missing login at once, since this branch has no refresh
      // and retry of its own.
      if (response->status == 401) return ConnectionLoginNeeded{std::string(permission)};
      if (response->rate_limit) return ConnectionRateLimited{response->rate_limit->retry_after_secs};
      if (text) {
        // The same rule as for public text, with an error that names the connection.
        if (auto fault = text::utf8_fault(response->body))
          return err_conn_request_oauth_response_text_invalid(c->connection, *fault);
      }
      ConnectionResponse r;
      r.status = response->status;
      for (const auto& [k, v] : response->headers) r.headers.emplace_back(k, v);
      if (!response->body.empty()) r.body = std::move(response->body);
      return r;
    }
    // Also the answer for a permission id that the app does not declare at all.
    return err_shell_feature_unavailable("connection_request", "connections");
  }

  // A request under way when the core stops ends at once instead of holding the stop for its time limit.
  std::function<bool()> stop_check() const {
    // Captures the core and not the host, and asks anew at each call, so a stop that begins in the
    // middle of a request is noticed.
    return [core = &core_] { return core->shutting_down(); };
  }

  // Goes through the list the core holds now and reads entries until a name matches; nothing is
  // cached, so a changed list counts from the next call. When a name occurs twice, the first
  // readable entry wins.
  std::optional<ConnectionInfo> find_connection(std::string_view name) override {
    for (const auto& entry : core_.connections()) {
      auto info = connection_entry(entry);
      if (info && info->name == name) return info;
    }
    return std::nullopt;
  }
  std::optional<std::string> connection_base_url(std::string_view name) override {
    auto info = find_connection(name);
    if (!info) return std::nullopt;
    return info->base_url;
  }
  // An empty optional inside a good result means that no token is held. connection_request turns
  // it into a request to log in, not into an error.
  Result<std::optional<std::string>, CoreError> login_access_token(std::string_view connection) override {
    return logins_->login_access_token(std::string(connection), std::nullopt);
  }
  Result<std::optional<std::string>, CoreError> refresh_login(std::string_view connection,
                                                              std::string_view rejected) override {
    return logins_->refresh_login(std::string(connection), std::string(rejected));
  }
  void logins_invalidate(std::string_view connection, std::string_view rejected) override {
    logins_->logins_invalidate(std::string(connection), std::string(rejected));
  }
  // Gives none unless a test seam with a resolver is set, and streams then connect in the ordinary
  // way. With a seam, the first resolved address is used and a failed or empty lookup also gives
  // none.
  std::optional<StreamRoute> stream_route(std::string_view host, std::uint16_t port) override {
    if (!seam_ || !seam_->resolver) return std::nullopt;
    auto addresses = seam_->resolver(std::string(host), port);
    if (!addresses || addresses->empty()) return std::nullopt;
    const https::IpAddress& address = (*addresses)[0];
    StreamRoute route;
    // The parts are host, port, address and the seam's port. Host "feed", port 443, address text A
    // and seam port 8443 give "feed:443:A:8443". A version 6 address goes in brackets, "[A]",
    // because its own colons would otherwise read as separators.
    route.connect_to = std::string(host) + ":" + std::to_string(port) + ":" +
                       (address.v6 ? "[" + address.text() + "]" : address.text()) + ":" + std::to_string(seam_->port);
    route.ca_file = seam_->ca_file;
    return route;
  }

  // The counterpart of connection_request for calls with a method and a body. It tries the
  // profiler, then public addresses, then the connections feature, and has no OAuth request of its
  // own to fall back on.
  ConnectionAnswer connection_call(std::string_view window_id, std::string_view permission, def::HttpMethod method,
                                   std::string_view path, const std::map<std::string, std::string>& query,
                                   const std::optional<json::Value>& body) override {
    auto window = find_window(window_id);
    if (!window) return err_conn_request_window_not_found();
    auto definition = find_definition(window->app_id, window->app_version);
    if (!definition) return err_conn_request_app_not_found();
    // The method and body go along, so the profiler's routes can take more than reads here, while
    // connection_request sends them a plain GET.
    if (declares_profiler(*definition, permission)) return profiler_answer(method, path, query, body);
    for (const auto& p : definition->permissions) {
      const auto* http = std::get_if<def::HttpPermission>(&p);
      if (http == nullptr || http->id != permission) continue;
      // A public address is only read: a plain GET, refused otherwise before anything is sent.
      if (method != def::HttpMethod::Get || body) return err_conn_request_http_read_only();
      https::PublicHttpRequest request;
      request.base_url = http->base_url;
      request.allowed_paths = http->paths;
      request.path = std::string(path);
      request.query = query;
      request.method = https::HttpMethod::kGet;
      request.max_response_bytes = kSourceResponseLimit;
      request.stopped = stop_check();
      auto response =
          https::prepare_public_http_request(request, data::public_request_rules(), seam_ ? &*seam_ : nullptr);
      if (!response) return err_conn_request_public_http_failed(response.error().message());
      if (response->rate_limit) return ConnectionRateLimited{response->rate_limit->retry_after_secs};
      // Status and body are all that is passed on here; the headers are not copied as they are in
      // connection_request.
      ConnectionResponse r;
      r.status = response->status;
      if (!response->body.empty()) r.body = std::move(response->body);
      return r;
    }
    // None means the permission is not the connections feature's to answer, or the feature is not
    // attached. A failure inside the feature comes back as an answer and ends the call here.
    if (auto answer = through_connections(window_id, permission, method, path, query, body, false))
      return std::move(*answer);
    return err_shell_feature_unavailable("call", "connections");
  }

  // The answer of the connections feature for a connection permission of the window; none when the
  // permission is not one or the feature is not attached.
  std::optional<ConnectionAnswer> through_connections(std::string_view window_id, std::string_view permission,
                                                      def::HttpMethod method, std::string_view path,
                                                      const std::map<std::string, std::string>& query,
                                                      const std::optional<json::Value>& body, bool bytes,
                                                      bool text = false) {
    // Tested first, so without the feature the state is not read at all.
    auto services = core_.connection_services();
    if (!services) return std::nullopt;
    // The kind of the permission is settled in a state read of its own, and the call is made after
    // that read has ended. A slow server therefore does not keep the state locked.
    const bool is_connection = core_.store().read([&](const core::CoreState& s) {
      for (const auto& w : s.shared.windows) {
        if (w.id != window_id) continue;
        const registry::AppVersion* v = core::find_app_version(s.shared, w.app_id, w.app_version);
        if (v == nullptr) return false;
        for (const auto& p : v->definition.permissions) {
          // The permission kinds share no base with an id, so the variant is visited to compare
          // it. The cast names the std::variant base that std::visit works on.
          const bool same = std::visit([&](const auto& d) { return d.id == permission; },
                                       static_cast<const def::PermissionDecl::Variant&>(p));
          // The first permission with this id decides: if it is of another kind the answer is
          // false, and later ones are not looked at.
          if (same) return std::holds_alternative<def::ConnectionPermission>(p);
        }
      }
      // Covers a window that has closed as well as an id its app does not declare.
      return false;
    });
    if (!is_connection) return std::nullopt;
    core::ConnectionCall call;
    call.window_id = std::string(window_id);
    call.permission = std::string(permission);
    call.method = method;
    call.path = std::string(path);
    call.query = query;
    call.body = body;
    call.bytes = bytes;
    call.text = text;
    auto result = services->connection_call(call);
    // A needed login and an error are taken out first, which leaves the reply that std::get
    // expects below. All three are wrapped as answers, because none would tell the caller to try
    // something else.
    if (auto* login = std::get_if<core::LoginRequired>(&result)) return ConnectionAnswer(ConnectionLoginNeeded{login->permission});
    if (auto* error = std::get_if<CoreError>(&result)) return ConnectionAnswer(std::move(*error));
    auto& reply = std::get<core::ConnectionCallReply>(result);
    // The feature hands back the server's reply as it is, so the rate limit is read here from
    // status and headers. It becomes the same answer that the public requests give.
    if (auto hint = https::read_rate_limit_headers(reply.status, reply.headers))
      return ConnectionAnswer(ConnectionRateLimited{hint->retry_after_secs});
    ConnectionResponse r;
    r.status = reply.status;
    r.headers = std::move(reply.headers);
    if (!reply.body.empty()) r.body = std::move(reply.body);
    return ConnectionAnswer(std::move(r));
  }

  // Merges a patch into a window's state through the core's commit. The commit mode is taken from
  // the WindowSetState operation, so a patch from the runtime is deferred exactly when that
  // command is.
  Result<void, CoreError> commit_window_state(std::string_view window_id, const data::JsonMap& patch) override {
    const auto mode = core::is_deferred_state_command(CoreOp::WindowSetState) ? core::CommitMode::TrackedDeferred
                                                                              : core::CommitMode::Tracked;
    auto r = core_.commit_state<int>(mode, [&](core::CoreState& s) -> Result<int, CoreError> {
      for (auto& w : s.shared.windows) {
        if (w.id != window_id) continue;
        // Keys in the patch replace, all others stay: state a=1, b=2 with the patch b=3 becomes
        // a=1, b=3. A null in the patch is stored as a value and does not remove the key.
        for (const auto& [k, v] : patch) w.state[k] = v;
        w.updated_at = text::now_rfc3339();
        // The number carries no meaning; the commit needs some value to return, and it is dropped
        // below.
        return 1;
      }
      return Err(err_data_act_state_window_not_found(window_id));
    });
    if (!r) return Err(std::move(r).error());
    return Ok();
  }

  // Whether the app declares a `profiler` permission with this id: its requests stay in the process.
  static bool declares_profiler(const def::AppDefinition& definition, std::string_view permission) {
    for (const auto& p : definition.permissions) {
      const auto* profiler = std::get_if<def::ProfilerPermission>(&p);
      if (profiler != nullptr && profiler->id == permission) return true;
    }
    return false;
  }
  ConnectionAnswer profiler_answer(def::HttpMethod method, std::string_view path,
                                   const std::map<std::string, std::string>& query,
                                   const std::optional<json::Value>& body) {
    // Failures come back as errors, so a report that exists is sent as status 200. It has the
    // shape of an HTTP response, so callers handle it like any other source.
    auto report = core::profiler_routes(core_.profiler(), method, path, query, body, core_.profiler_benchmark());
    if (!report) return std::move(report).error();
    ConnectionResponse r;
    r.status = 200;
    r.headers.emplace_back("content-type", "application/json");
    r.body = json::to_string(*report);
    return r;
  }

  std::uint64_t event_sequence() override { return core_.store().last_sequence(); }
  void add_batched_steps(std::uint64_t n) override { core_.profiler_add_batched_steps(n); }
  void record_sample(std::string_view name, std::string_view label, std::string_view app_id, double ms,
                     std::uint64_t evaluated, std::uint64_t skipped) override {
    // The profiler app's own work is left out before its name is looked up.
    if (app_id == "profiler") return;
    // Stays empty for work that belongs to no app, or to an app that is no longer in the state;
    // the sample is recorded either way.
    std::string app_name;
    if (!app_id.empty()) {
      core_.store().read([&](const core::CoreState& s) {
        if (const registry::App* app = core::find_app(s.shared, app_id)) app_name = app->name;
        // The read hands back a value, so a dummy is returned; the name leaves through the
        // captured variable.
        return 0;
      });
    }
    core_.profiler().record_sample(name, label, app_id, app_name, ms, evaluated, skipped, "");
  }

  void record_bindings(std::string_view app_id, const std::vector<BindingTime>& bindings) override {
    // With nothing to record, the state is not read. Otherwise the name is looked up once for the
    // whole batch and not once for each binding.
    if (app_id == "profiler" || bindings.empty()) return;
    std::string app_name;
    core_.store().read([&](const core::CoreState& s) {
      if (const registry::App* app = core::find_app(s.shared, app_id)) app_name = app->name;
      return 0;
    });
    for (const auto& b : bindings)
      core_.profiler().record_labeled(app_id, app_name, b.pointer, b.expression, b.evaluated, b.ms);
  }

  Result<void, CoreError> invoke_worker(std::string_view window_id, std::string_view action,
                                        const std::optional<json::Value>& args) override {
    return invoke_window_worker(core_, window_id, action, args);
  }

  // The new window goes to the desktop of the window whose action runs. The request passes through
  // the core's dispatcher like any other; its reply is dropped and only an error is handed on.
  Result<void, CoreError> shell_open_app(std::string_view window_id, std::string_view app_id) override {
    QV_TRY_ASSIGN(std::string desktop, desktop_of_window(window_id));
    cr::WindowOpen open;
    open.desktop_id = std::move(desktop);
    open.app_id = std::string(app_id);
    QV_TRY(core::dispatch_core_request(core_, CoreRequest(std::move(open))));
    return Ok();
  }
  // Places the shortcut on the acting window's desktop, and fails before anything is dispatched if
  // that window is gone.
  Result<void, CoreError> shell_add_shortcut(std::string_view window_id, std::string_view app_id) override {
    QV_TRY_ASSIGN(std::string desktop, desktop_of_window(window_id));
    cr::DesktopShortcutAdd add;
    add.desktop_id = std::move(desktop);
    add.app_id = std::string(app_id);
    QV_TRY(core::dispatch_core_request(core_, CoreRequest(std::move(add))));
    return Ok();
  }

  // File and folder sources read through the window's granted folder, as the files feature does.
  Result<std::filesystem::path, CoreError> resolve_files_root(std::string_view window_id,
                                                              std::string_view permission) override {
    return core_.store().read([&](const core::CoreState& s) {
      return files::resolve_files_root(s, std::string(window_id), std::string(permission), false);
    });
  }
  Result<std::filesystem::path, CoreError> resolve_path_under_root(const std::filesystem::path& root,
                                                                   std::string_view relative,
                                                                   bool allow_empty) override {
    files::Resolver resolver;
    // A core without a data folder leaves the resolver's own setting as it is.
    if (core_.data_dir()) resolver.data_folder = *core_.data_dir();
    return resolver.under_root(root, std::string(relative), allow_empty, false);
  }
  // Client files by id: the files feature's table, once the core's features are attached.
  void use_client_files(std::weak_ptr<files::FilesFeature> files) {
    // Only a weak pointer is kept, so the host does not hold the files feature alive. The lock is
    // needed because the feature arrives after the host was made, when other calls may already be
    // asking for it.
    std::lock_guard lock(files_mu_);
    files_ = std::move(files);
  }
  Result<std::filesystem::path, CoreError> client_file_path(std::string_view window_id,
                                                            std::string_view file_id) override {
    // The shared pointer is held until the method returns, so the table cannot disappear during
    // the lookup. Before the files feature is attached, or after it is gone, the caller gets an
    // error naming "files".
    auto files = files_feature();
    if (!files) return Err(err_shell_feature_unavailable("client.blob_put", "files"));
    return files::client_files(*files).lookup_path(std::string(window_id), std::string(file_id));
  }
  Result<core_request::ClientFile, CoreError> register_client_file(std::string_view window_id,
                                                      const std::filesystem::path& path) override {
    auto files = files_feature();
    if (!files) return Err(err_shell_feature_unavailable("client.blob_open", "files"));
    return files::client_files(*files).register_file(std::string(window_id), path);
  }

  // The start-up readiness as the core sees it, with the connections the server listed.
  Readiness readiness() override {
    // Only the readiness itself is taken under the state lock; the connection entries are decoded
    // afterwards from the copy.
    core::StartupReadiness r =
        core_.store().read([&](const core::CoreState& s) { return core::startup_readiness(core_, s.link); });
    Readiness out;
    // The runtime's own type holds the phases as bare numbers, so the values of the core's phase
    // enum must agree with what the runtime compares them to.
    out.relay_phase = static_cast<std::uint8_t>(r.link_phase);
    out.other_phase = static_cast<std::uint8_t>(r.connections_phase);
    for (const auto& entry : r.connections) {
      // An entry that cannot be read is left out, and start-up goes on with the rest.
      if (auto info = connection_entry(entry)) out.connections.push_back(std::move(*info));
    }
    return out;
  }
  LinkView link_view() override {
    LinkView v;
    // `absent` is not the opposite of `connected`. While pairing with a link record held, for
    // example, both are false.
    v.absent = app_storage_offline(core_);
    v.connected = core_.store().read([](const core::CoreState& s) {
      return std::holds_alternative<core::LinkConnected>(s.link);
    });
    return v;
  }
  bool storage_loads_wait() override {
    // One look under the state lock (the held link record's lock taken inside it): offline storage never
    // waits, linked storage waits until start-up readiness.
    return core_.store().read([&](const core::CoreState& s) {
      // Tested before the phase, since offline reads are answered from the definition and have no
      // link to wait for.
      if (app_storage_offline_in(s, core_)) return false;
      const auto phase = core::startup_readiness(core_, s.link).link_phase;
      // Just these two phases hold a load back. In every other phase it goes ahead, and a failure
      // then shows up as the load's own error.
      return phase == core::ReadinessPhase::Pending || phase == core::ReadinessPhase::AwaitingConnections;
    });
  }
  Result<storage::StorageReadReply, CoreError> storage_read(std::string_view window_id, std::string_view entry) override {
    return app_storage_read(core_, window_id, entry, std::nullopt);
  }
  Result<std::optional<std::string>, CoreError> storage_bucket(std::string_view window_id) override {
    // Offline there is no bucket to name. That is a good result with an empty optional, not an
    // error, and the server is not asked.
    if (app_storage_offline(core_)) return std::optional<std::string>();
    // The bucket's id comes with the listing of stored entries, so asking for it costs a whole
    // snapshot load.
    QV_TRY_ASSIGN(storage::StorageListReply listed, load_app_storage_snapshot(core_, window_id));
    return std::optional<std::string>(std::move(listed.bucket_id));
  }
  Result<std::string, CoreError> storage_write(std::string_view window_id, std::string_view entry,
                                               const std::optional<std::string>& doc, const json::Value& value,
                                               const std::optional<std::string>& expected_revision) override {
    return app_storage_write(core_, window_id, entry, doc, value, expected_revision);
  }
  Result<std::string, CoreError> storage_write_latest(std::string_view window_id, std::string_view entry,
                                                      const std::optional<std::string>& doc,
                                                      const json::Value& value) override {
    return app_storage_write_latest(core_, window_id, entry, doc, value);
  }
  void notify_change() override { core_.events().change_signal().notify(); }
  // The namespace must be written out: inside the class the plain name finds this method and not
  // the free function.
  Result<bool, CoreError> import_app_from_file() override { return runtime::import_app_from_file(core_); }

  Result<bool, CoreError> store_allow_server(std::string_view window_id, std::string_view permission,
                                             const json::Value& server) override {
    return store_->servers->allow_server(window_id, permission, server);
  }
  Result<bool, CoreError> store_install(std::string_view window_id, std::string_view permission,
                                        const json::Value& server, const json::Value& id, const json::Value& release,
                                        bool replace) override {
    return store::run_store_install(core_, *store_, window_id, permission, server, id, release, replace);
  }
  Result<void, CoreError> store_remove(std::string_view window_id, std::string_view permission, const json::Value& id,
                                       bool allow_custom) override {
    return store::remove_installed_app(core_, window_id, permission, id, allow_custom);
  }


  // The host keeps ownership; the pointer is good for as long as the host lives.
  StoreClient* store_client() override { return store_client_.get(); }
  void store_remember_invite(const json::Value& invites) override {
    // The listener runs after the invites are stored and only when storing them reports true, so
    // sources reload against the new invites and not without cause. An unset listener is skipped.
    if (store::store_remember_invite(core_, invites) && on_store_invites_changed_) on_store_invites_changed_();
  }
  // Set once, before the runtime runs.
  void set_on_store_invites_changed(std::function<void()> fn) { on_store_invites_changed_ = std::move(fn); }

  std::filesystem::path server_state_dir() override {
    // A core without a data folder gets a folder under the system's temporary directory as its
    // base.
    std::filesystem::path base = core_.data_dir().value_or(std::filesystem::temp_directory_path() / "quorvellanta");
    return linking::server_state_dir(core_, base);
  }

  void raise_data_update(const std::string& window_id, json::Value view) override {
    core_.events().raise_core_event(page_events::DataUpdate{window_id, std::move(view)});
  }

 private:
  // Turns the weak pointer into a shared one under the lock and lets the lock go before the caller
  // uses it. The result is null when no files feature is there.
  std::shared_ptr<files::FilesFeature> files_feature() {
    std::lock_guard lock(files_mu_);
    return files_.lock();
  }

  // The desktop of the window whose action runs.
  Result<std::string, CoreError> desktop_of_window(std::string_view window_id) {
    // The id is returned as a copy, and a window that closed while its action was running gives an
    // error, so no request is sent with an empty desktop.
    return core_.store().read([&](const core::CoreState& s) -> Result<std::string, CoreError> {
      for (const auto& w : s.shared.windows) {
        if (w.id == window_id) return w.desktop_id;
      }
      return Err(err_data_shell_act_window_not_found(window_id));
    });
  }

  // A plain reference: the core must outlive the host.
  core::Core& core_;
  std::shared_ptr<LoginsStore> logins_;
  std::unique_ptr<StoreClient> store_client_;
  std::shared_ptr<store::StoreFeature> store_;
  LatestReleaseChecks latest_checks_;
  std::function<void()> on_store_invites_changed_;
  std::optional<https::TestSeam> seam_;  // tests only
  // Guards `definitions_` and nothing else.
  std::mutex mu_;
  // An updated app has a new version number and so gets an entry of its own, while windows still
  // on the earlier version keep finding theirs.
  std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<const def::AppDefinition>> definitions_;
  // Guards `files_`. It is apart from `mu_`, so a definition lookup and a file lookup do not wait
  // for each other.
  std::mutex files_mu_;
  std::weak_ptr<files::FilesFeature> files_;
};

// Defined at a point where CoreRuntimeHost is a complete type.
DataRuntimeFeature::~DataRuntimeFeature() = default;

namespace {

// Builds the error for an operation that cannot be answered here, naming the operation and the
// handler it belongs to as the operation table has them.
Result<CoreResponse, CoreError> unavailable(CoreOp op) {
  const auto& info = cr::core_op_info(op);
  return Err(err_shell_feature_unavailable(info.name, cr::core_handler_name(info.handler)));
}

// Turns a data request into one call on the runtime and the result into the reply of that
// operation. The request is taken by value, so the answers below may move fields out of it. An
// error from the runtime leaves through the QV_TRY macros unchanged.
Result<CoreResponse, CoreError> data_operation(DataRuntime& rt, CoreRequest request) {
  using Answer = Result<CoreResponse, CoreError>;
  return cr::answer_data(request, cr::Answers{
    [&](cr::DataAttach& r) -> Answer {
      QV_TRY_ASSIGN(DataView view, rt.attach(r.window_id, r.dormant));
      cr::reply::DataAttach reply;
      reply.view = std::move(view);
      return CoreResponse(std::move(reply));
    },
    [&](cr::DataDetach&) -> Answer {
      rt.detach(request.get<cr::DataDetach>().window_id);
      // The dereference counts on this operation having a reply without content. An operation that
      // returns something needs a filled reply struct, as DataAttach has.
      return *cr::bare_reply(CoreOp::DataDetach);
    },
    [&](cr::DataDormant& r) -> Answer {
      QV_TRY(rt.set_dormant(r.window_id, r.dormant));
      return *cr::bare_reply(CoreOp::DataDormant);
    },
    [&](cr::DataRead&) -> Answer {
      QV_TRY_ASSIGN(DataReadReply read, rt.read(request.get<cr::DataRead>().window_id));
      cr::reply::DataRead reply;
      reply.state = std::move(read.state);
      reply.view = std::move(read.view);
      return CoreResponse(std::move(reply));
    },
    [&](cr::DataRefresh& r) -> Answer {
      QV_TRY(rt.refresh(r.window_id, r.sources, false));
      return *cr::bare_reply(CoreOp::DataRefresh);
    },
    [&](cr::DataMore& r) -> Answer {
      QV_TRY_ASSIGN(bool started, rt.more(r.window_id, r.source));
      cr::reply::DataMore reply;
      // False is an ordinary answer here; a failure has already left as an error.
      reply.started = started;
      return CoreResponse(std::move(reply));
    },
    [&](cr::DataAct& r) -> Answer {
      // Modifiers may be missing, but if they are present they must be readable. Otherwise the
      // event is refused with its pointer before any step runs, and is not carried out as if no
      // key were held.
      std::optional<data::EventModifiers> modifiers;
      if (r.modifiers) {
        auto read = codec::from_value<data::EventModifiers>(*r.modifiers);
        if (!read) return Err(err_data_act_step_invalid(r.pointer, read.error().rendered()));
        modifiers = std::move(*read);
      }
      std::optional<json::Value> item;
      // A null item counts as no item, so the runtime sees one form of absence and not two.
      if (!r.item.is_null()) item = std::move(r.item);
      // The sequence number the runtime gives is sent back to the page in the reply.
      QV_TRY_ASSIGN(std::uint64_t sequence, rt.act(r.window_id, r.pointer, std::move(r.event), std::move(item), modifiers));
      cr::reply::DataAct reply;
      reply.sequence = sequence;
      return CoreResponse(std::move(reply));
    }},
    [](const CoreRequest& other) -> Answer { return unavailable(other.op()); });
}

// Answers the blob operations of a client. They need only the host, so this takes no runtime and,
// unlike the data handler, has no test for one.
Result<CoreResponse, CoreError> client_operation(RuntimeHost& host, CoreRequest request) {
  using Answer = Result<CoreResponse, CoreError>;
  // The client's HTTP, instructions and contexts are the connections feature's: attached after this one,
  // it answers them and hands the blob operations on to this handler.
  const auto answered_elsewhere = [&]() -> Answer { return unavailable(request.op()); };
  return cr::answer_client(request, cr::Answers{
    [&](cr::ClientBlobPut& r) -> Answer {
      // Both are views and own nothing: `file_id` looks into the request, `bytes` into `held`. All
      // three stand outside the blocks below so that they last until the call.
      std::optional<std::string_view> file_id;
      std::optional<std::string_view> bytes;
      std::string held;
      if (r.file_id) file_id = *r.file_id;
      if (r.bytes) {
        // The bytes are copied into a string because the call takes a view of characters. A
        // request with empty bytes still sets `bytes`, which keeps an empty blob apart from one
        // whose bytes were not sent.
        held.assign(r.bytes->begin(), r.bytes->end());
        bytes = held;
      }
      QV_TRY(client_blob_put(host, r.window_id, r.key, file_id, bytes));
      return *cr::bare_reply(CoreOp::ClientBlobPut);
    },
    [&](cr::ClientBlobOpen& r) -> Answer {
      QV_TRY_ASSIGN(auto file, client_blob_open(host, r.window_id, r.key));
      cr::reply::ClientBlobOpen reply;
      reply.file = std::move(file);
      return CoreResponse(std::move(reply));
    },
    [&](cr::ClientBlobRemove& r) -> Answer {
      QV_TRY(client_blob_remove(host, r.window_id, r.key));
      return *cr::bare_reply(CoreOp::ClientBlobRemove);
    },
    [&](cr::ClientBlobList& r) -> Answer {
      QV_TRY_ASSIGN(auto keys, client_blob_list(host, r.window_id, r.prefix));
      cr::reply::ClientBlobList reply;
      reply.keys = std::move(keys);
      return CoreResponse(std::move(reply));
    },
    [&](cr::ClientHttpRead&) -> Answer { return answered_elsewhere(); },
    [&](cr::HostInstructions&) -> Answer { return answered_elsewhere(); },
    [&](cr::ContextPrepare&) -> Answer { return answered_elsewhere(); },
    [&](cr::ContextCommit&) -> Answer { return answered_elsewhere(); }},
    [](const CoreRequest& other) -> Answer { return unavailable(other.op()); });
}

}  // namespace

// Builds the feature and registers it with the core. The order of the steps matters: each part
// takes what it needs from the parts made before it, and the callbacks come in as soon as their
// owner exists.
std::shared_ptr<DataRuntimeFeature> attach_data_runtime(core::Core& core, DataRuntimeOptions options,
                                                       std::optional<https::TestSeam> https_seam,
                                                       std::shared_ptr<store::StoreLatestReleases> latest) {
  auto feature = std::make_shared<DataRuntimeFeature>();
  std::shared_ptr<store::TransportSeam> transport_seam;
  if (https_seam) {
    transport_seam = std::make_shared<store::TransportSeam>();
    // Copied, not moved, since the host still needs the seam further down.
    transport_seam->public_seam = *https_seam;
  }
  // Without a test seam the pointer is null.
  feature->store = store::attach_store_feature(core, transport_seam);
  // One record of newest releases per core: the store feature's (a test may give one made earlier).
  if (latest) feature->store->latest = std::move(latest);
  // Read after a possible replacement, so the feature, the store and the host built next share the
  // same record.
  feature->latest = feature->store->latest;
  // The last use of the seam, so it can be moved. The host shares ownership of the store feature.
  feature->host = std::make_shared<CoreRuntimeHost>(core, std::move(https_seam), feature->store);
  // The callback is kept by a part that the feature itself owns. A shared pointer in it would form
  // a cycle and the feature would never be freed.
  std::weak_ptr<DataRuntimeFeature> reloads = feature;
  feature->store->servers->set_on_allowed([reloads] {
    // The runtime test matters at both ends of life: the callback is registered before the runtime
    // is made, and it stays registered after shutdown has dropped it.
    if (auto f = reloads.lock(); f && f->runtime) f->runtime->refresh_store_sources();
  });
  // The runtime is given the host by reference, so the host has to exist first and must stay until
  // the runtime is gone.
  feature->runtime = std::make_unique<DataRuntime>(*feature->host, std::move(options));
  // A failed start is recorded with the core and the attaching goes on, so the handlers below are
  // registered all the same.
  if (const auto& failure = feature->runtime->start_failure())
    core.record_start_failure("the data runtime cannot be started: " + *failure);
  feature->store_updates = std::make_shared<CoreStoreUpdater>(core, feature->store);
  std::weak_ptr<DataRuntimeFeature> weak = feature;
  // Kept by the host, which the feature owns, so this one holds a weak pointer too.
  feature->host->set_on_store_invites_changed([weak] {
    if (auto f = weak.lock(); f && f->runtime) f->runtime->refresh_store_sources();
  });
  // This handler holds the feature strongly, so the feature lives as long as the core keeps the
  // handler. After shutdown the runtime is null and requests are answered as unavailable.
  core.attach(CoreHandler::Data, [feature](CoreRequest request) -> Result<CoreResponse, CoreError> {
    if (!feature->runtime) return unavailable(request.op());
    return data_operation(*feature->runtime, std::move(request));
  });
  // Storage and comments need only the core, so their handlers hold a pointer to it and not the
  // feature. The core owns the handlers, so the pointer is good whenever one runs.
  core::Core* held = &core;
  core.attach(CoreHandler::Storage, [held](CoreRequest request) -> Result<CoreResponse, CoreError> {
    return handle_app_storage_request(*held, std::move(request));
  });
  core.attach(CoreHandler::Comments, [held](CoreRequest request) -> Result<CoreResponse, CoreError> {
    return handle_app_comments_request(*held, std::move(request));
  });
  // The hooks are how the core reports changes to the runtime. Those that act do nothing once the
  // feature or its runtime is gone.
  core.update_device_event_hooks([weak, latest = feature->latest](core::DeviceEventHooks& hooks) {
    // Holds the release record itself, so the lookup goes on working after the runtime has been
    // dropped.
    hooks.store_latest = [latest](const decl::StoreOrigin& origin) { return latest->latest_for(origin); };
    hooks.apps_changed = [weak] {
      if (auto f = weak.lock(); f && f->runtime) f->runtime->apps_changed();
    };
    hooks.state_changed = [weak] {
      if (auto f = weak.lock(); f && f->runtime) f->runtime->state_changed();
    };
    hooks.connections_changed = [weak](const std::vector<std::string>& names) {
      if (auto f = weak.lock(); f && f->runtime) f->runtime->connections_changed(names);
    };
    hooks.storage_changed = [weak](const std::string& window_id, const storage::StorageChange& change) {
      if (auto f = weak.lock(); f && f->runtime) f->runtime->apply_storage_update(window_id, change);
    };
    // This one tests the updater and not the runtime, because the update is the updater's work.
    hooks.store_update_requested = [weak](std::uint64_t generation, const decl::StoreUpdateRequest& request) {
      if (auto f = weak.lock(); f && f->store_updates) f->store_updates->request_update(generation, request);
    };
    // Added to a list, where the other hooks are single slots that an assignment replaces: more
    // than one part may have to react to a change of server.
    hooks.switching_server.push_back([weak] {
      if (auto f = weak.lock(); f && f->runtime) f->runtime->reset_for_server_switch();
    });
    hooks.loaded_storage_value = [weak](const std::string& window_id,
                                        const std::string& entry) -> std::optional<json::Value> {
      auto f = weak.lock();
      // None also stands for a runtime that is gone, so the caller cannot tell that from a value
      // that is not loaded.
      if (!f || !f->runtime) return std::nullopt;
      return f->runtime->loaded_storage_value(window_id, entry);
    };
    hooks.layout_data_errors = [weak] {
      auto f = weak.lock();
      // With no runtime there is an empty list, which reads as no errors.
      return f && f->runtime ? f->runtime->layout_data_errors() : std::vector<layout::LayoutDataError>{};
    };
  });
  // After a login: the permission's cached answers go, the sources waiting for the login reload and
  // the connection's given-up streams may start again. A write through a permission reloads its data.
  core.add_login_listener([weak](const std::string& permission, const std::string& connection) {
    if (auto f = weak.lock(); f && f->runtime) {
      // The cached answers must go before the reload, or the reload could be served from them. In
      // the same way the streams are marked before they are synced. The cache goes by permission,
      // the reload and the streams by connection.
      f->runtime->forget_permission(permission);
      f->runtime->refresh_after_login(connection);
      f->runtime->source_streams_mark_stale(connection);
      f->runtime->sync_source_streams();
    }
  });
  core.add_connection_write_listener([weak](const std::string& permission) {
    if (auto f = weak.lock(); f && f->runtime) f->runtime->mark_connection(permission);
  });
  // Holds the feature strongly like the data handler, which also keeps the host alive for the
  // reference passed on.
  core.attach(CoreHandler::Client, [feature](CoreRequest request) -> Result<CoreResponse, CoreError> {
    return client_operation(*feature->host, std::move(request));
  });
  // Runs after the event queue for any event. The runtime is not told which one it was, only that
  // the state may differ.
  core.events().add_reaction(core::EventBus::Stage::AfterQueue, [weak] {
    if (auto f = weak.lock(); f && f->runtime) f->runtime->state_changed();
  });
  // Reloads only the sources of this window that use the permission, so other windows keep what
  // they have.
  core.add_grant_reaction([weak](const std::string& window_id, const std::string& permission) {
    if (auto f = weak.lock(); f && f->runtime) f->runtime->refresh_permission_sources(window_id, permission);
  });
  core.add_window_flag_reaction([weak](bool changed) {
    // Without this test, every report of unchanged flags would set off another look at the state.
    if (!changed) return;
    if (auto f = weak.lock(); f && f->runtime) f->runtime->state_changed();
  });
  core.set_profiler_benchmark([held] { return run_profiler_benchmark(*held); });
  // Holds the feature weakly; the lock keeps it alive until the step is done. The flag passed in
  // is not used.
  core.add_shutdown_step([weak](bool) {
    if (auto f = weak.lock()) {
      // Goes first: the runtime is what starts release checks through the host, so the waits below
      // come after nothing is left to ask for more. From here on the callbacks above find no
      // runtime and return.
      f->runtime.reset();
      f->host->join_latest_checks();
      // Waits for the updates that are still running, which use the core and the store feature.
      f->store_updates->join_all();
    }
  });
  // The caller shares the feature with the handlers registered above, so dropping the returned
  // pointer does not end it.
  return feature;
}

// Lets other features reach a window's blobs without seeing the host class, which is private to
// this source.
Result<BlobTarget, CoreError> window_blob_target(DataRuntimeFeature& feature, std::string_view window_id,
                                                 std::string_view key) {
  return resolve_blob_target(*feature.host, window_id, key);
}

// Called once the files feature exists. Until then the host answers file lookups by id with an
// error.
void use_client_files(DataRuntimeFeature& feature, std::weak_ptr<files::FilesFeature> files) {
  feature.host->use_client_files(std::move(files));
}

Result<std::string, CoreError> window_blob_file_uri(DataRuntimeFeature& feature, std::string_view window_id,
                                                    std::string_view key) {
  return blob_file_uri(*feature.host, window_id, key);
}

}  // namespace qv::runtime
