/*
 * Joins connection logins, connection calls, client HTTP and prepared contexts to the core through
 * one shared feature object. attach_connections builds that object and registers it for direct
 * calls, typed requests and binary requests. Typed requests are unpacked by the contract's answer
 * helpers and go to a function per operation, while the binary entry decodes a framed head first.
 * The functions share the stored logins, the prepared contexts and the set of running logins held
 * by the feature. Attaching must come after the client handler it builds on, because blob
 * operations are passed to that earlier handler.
 */
#include "core/connections/connections_feature.h"

#include <mutex>
#include <set>

#include "contract/codec/codec.h"
#include "contract/core_request/operation_families_gen.h"
#include "contract/core_request/reply_records.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "core/connections/client_http.h"
#include "core/connections/client_services.h"
#include "core/connections/connection_requests.h"
#include "core/connections/oauth_login.h"
#include "core/connections/stored_logins.h"
#include "core/state/binary_ops.h"
#include "core/state/byte_heads.h"
#include "core/state/readiness.h"
#include "core/state/state_commands.h"
#include "contract/codec/codec.h"
#include "platform/digest/sha256.h"

namespace qv::connections {

namespace cr = core_request;

// The shared state behind the handlers, and the core's own way in to tokens and connection calls.
// It holds a plain reference to the core, so it must not be used after the core is gone.
class ConnectionsFeature final : public core::ConnectionServices {
 public:
  // The parameter has been moved from by the time contexts is built, so the share source is read
  // from the member through this->options. That works only while options is declared before
  // contexts, since members are initialised in declaration order.
  ConnectionsFeature(core::Core& core, ConnectionsOptions options)
      : core(core), options(std::move(options)), logins(core), contexts(this->options.share_source) {}

  Result<std::optional<std::string>, CoreError> login_access_token(const std::string& connection,
                                                                   const std::optional<std::string>& scopes) override {
    return logins.login_access_token(connection, scopes);
  }
  Result<std::optional<std::string>, CoreError> refresh_login(const std::string& connection,
                                                              const std::string& rejected) override {
    return logins.refresh_login(connection, rejected);
  }
  void logins_invalidate(const std::string& connection, const std::string& rejected) override {
    logins.logins_invalidate(connection, rejected);
  }
  core::ConnectionCallResult connection_call(const core::ConnectionCall& call) override {
    // The namespace is spelled out because the bare name would find this member function instead
    // of the free one.
    auto result = connections::connection_call(core, logins, call);
    // Only a write that got a 2xx reply is announced: a POST answered 201 notifies, while a GET
    // answered 200, a POST answered 404 or a call that ended in an error does not.
    if (const auto* reply = std::get_if<core::ConnectionCallReply>(&result);
        reply && call.method != def::HttpMethod::Get && reply->status >= 200 && reply->status <= 299) {
      core.notify_connection_written(call.permission);
    }
    return result;
  }

  core::Core& core;
  ConnectionsOptions options;
  StoredLogins logins;
  PreparedContexts contexts;
  // Guards running, and is held only for the insert and the erase, never during a login.
  std::mutex running_mu;
  // Names of the connections whose login is in progress, at most one login for each name.
  std::set<std::string> running;
  // The client handler found at attach time; empty when there was none, and blob operations then
  // answer unavailable.
  core::OperationHandler previous_client;
};

namespace {

// The pointer leads into the feature's own options, so it is valid only as long as the feature;
// null means no seam was given.
const https::TestSeam* seam_of(const ConnectionsFeature& f) {
  return f.options.https_seam ? &*f.options.https_seam : nullptr;
}

// Turns a window's permission into a connection name, finds that connection, then runs the browser
// login on the calling thread until it ends. The name stays reserved in running for the whole
// exchange.
Result<cr::CoreResponse, CoreError> connection_login(ConnectionsFeature& f, const cr::ConnectionLogin& q) {
  core::Core& core = f.core;
  // The name is copied out of the read, so nothing below refers to the state once the read has
  // ended.
  QV_TRY_ASSIGN(std::string name, core.store().read([&](const core::CoreState& s) -> Result<std::string, CoreError> {
    // The decltype only borrows the element's pointer type; front() is not evaluated, so an empty
    // window list does no harm here.
    const auto* window = static_cast<decltype(&s.shared.windows.front())>(nullptr);
    for (const auto& w : s.shared.windows)
      if (w.id == q.window_id) window = &w;
    if (window == nullptr) return Err(err_conn_login_window_not_found());
    // The permission is looked up in the app version this window runs, which may differ from
    // another window's version of the same app.
    const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
    if (version == nullptr) return Err(err_conn_login_app_not_found());
    for (const auto& p : version->definition.permissions) {
      const bool same = std::visit([&](const auto& d) { return d.id == q.permission; },
                                   static_cast<const def::PermissionDecl::Variant&>(p));
      if (!same) continue;
      // A matching id of another permission kind ends the search and is reported as a missing
      // permission, just like an unknown id.
      if (const auto* c = std::get_if<def::ConnectionPermission>(&p)) return c->connection;
      break;
    }
    return Err(err_conn_login_permission_missing(q.permission));
  }));
  // The first lookup does not wait. Only when the name is unknown is startup waited for and the
  // lookup repeated, since the connection list may not have arrived yet; the error is told whether
  // the core was linked.
  auto info = core::find_connection_info(core, name);
  if (!info) {
    const bool linked =
        core::wait_startup_ready(core, core::ReadinessFor::Connections) != core::ReadinessPhase::NotConnected;
    if (linked) info = core::find_connection_info(core, name);
    if (!info) return Err(conn_login_unknown_connection_error(name, linked));
  }
  if (info->kind != registry::ConnectionKind::Oauth) return Err(err_conn_login_not_oauth(name));
  {
    std::lock_guard lock(f.running_mu);
    // insert reports false when the name is already there, so a second login for the same
    // connection is refused at once instead of opening another browser page.
    if (!f.running.insert(name).second) return Err(err_conn_login_already_running(name));
  }
  OpenAddress open = [&core](const std::string& address) -> Result<void, OpenFailure> {
    auto opened = core.host().open_url(address);
    if (!opened) return Err(OpenFailure{opened.error().not_found, opened.error().text});
    return Ok();
  };
  LoginOptions options;
  options.browser_wait = f.options.browser_wait;
  // A stop does not wait for a browser that may never come back.
  options.stopped = [&core] { return core.shutting_down(); };
  // This can block for as long as the browser wait, 300 seconds by default, which is why
  // running_mu is not held here.
  auto done = oauth_login(*info, f.options.device_name, open, f.logins, options);
  {
    std::lock_guard lock(f.running_mu);
    // The name is released before the result is looked at, so a failed login can be tried again.
    f.running.erase(name);
  }
  if (!done) return Err(std::move(done).error());
  core.notify_login(q.permission, name);
  return cr::CoreResponse(cr::reply::ConnectionLogin{});
}

// The window's capability is checked before the kind, so a window without it gets that error
// whatever kind it asks for.
Result<cr::CoreResponse, CoreError> host_instructions(ConnectionsFeature& f, const cr::HostInstructions& q) {
  QV_TRY(resolve_client_capability_window(f.core, q.window_id, ClientCapabilityNeed::Instructions));
  if (q.kind != "app_authoring") return Err(err_app_instructions_kind_unknown(q.kind));
  cr::reply::HostInstructions reply;
  reply.text = f.options.guide;
  reply.hash = digest::sha256_hex(f.options.guide);
  return cr::CoreResponse(std::move(reply));
}

// A count or size that is absent or not an unsigned integer stays 0: a count of 2 with bytes given
// as the text "10" is passed on as 2 and 0.
Result<cr::CoreResponse, CoreError> context_prepare(ConnectionsFeature& f, const cr::ContextPrepare& q) {
  std::uint64_t count = 0, bytes = 0;
  if (const json::Value* c = q.attachments.find("count"); c && c->is_uint()) count = c->as_uint();
  if (const json::Value* b = q.attachments.find("bytes"); b && b->is_uint()) bytes = b->as_uint();
  QV_TRY_ASSIGN(auto prepared, f.contexts.prepare(f.core, q.window_id, q.request_id, q.channel, count, bytes));
  cr::reply::ContextPrepare reply;
  reply.text = std::move(prepared.text);
  for (auto& image : prepared.images) {
    reply.images.push_back(cr::ContextImage{std::move(image.name), std::move(image.mime),
                                            std::vector<std::uint8_t>(image.bytes.begin(), image.bytes.end())});
  }
  reply.ticket = std::move(prepared.ticket);
  return cr::CoreResponse(std::move(reply));
}

// Takes the request by value because the blob operations hand it on whole to the earlier handler.
Result<cr::CoreResponse, CoreError> client_request(ConnectionsFeature& f, cr::CoreRequest request) {
  using Answer = Result<cr::CoreResponse, CoreError>;
  // The client blobs are the data runtime's: its client handler, attached before this one, answers them.
  const auto previous = [&]() -> Answer {
    // The request is moved away here, so the blob branches leave their own parameter unnamed and
    // touch nothing of it afterwards.
    if (f.previous_client) return f.previous_client(std::move(request));
    return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "client"));
  };
  return cr::answer_client(request, cr::Answers{
    [&](cr::ClientHttpRead& q) -> Answer {
      QV_TRY_ASSIGN(auto read, client_http_read(f.core, q.window_id, q.permission, q.path, q.query, seam_of(f)));
      cr::reply::ClientHttpRead reply;
      reply.bytes.assign(read.bytes.begin(), read.bytes.end());
      reply.mime = std::move(read.mime);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::HostInstructions& q) -> Answer { return host_instructions(f, q); },
    [&](cr::ContextPrepare& q) -> Answer { return context_prepare(f, q); },
    [&](cr::ContextCommit& q) -> Answer {
      QV_TRY(f.contexts.commit(f.core, q.window_id, q.ticket));
      return cr::CoreResponse(cr::reply::ContextCommit{});
    },
    [&](cr::ClientBlobPut&) -> Answer { return previous(); },
    [&](cr::ClientBlobOpen&) -> Answer { return previous(); },
    [&](cr::ClientBlobRemove&) -> Answer { return previous(); },
    [&](cr::ClientBlobList&) -> Answer { return previous(); }},
    core::answer_unavailable);
}

// The body is a framed JSON head followed by the raw bytes to send. A broken frame and an
// unreadable head give different errors, and both are found before a request is made.
Result<std::string, CoreError> client_bytes(ConnectionsFeature& f, const core::BinaryRequest& r) {
  if (r.operation != "client.http_request")
    return Err(err_shell_feature_unavailable(r.operation, "client"));
  core::Framed framed;
  if (core::split_framed(r.body, framed) != core::FrameFault::None)
    return Err(err_desk_client_http_request_meta_truncated());
  auto head = codec::from_text<core::HttpRequestHead>(framed.part);
  if (!head) return Err(err_desk_client_http_request_meta_invalid());
  ClientHttpRequest request;
  request.window_id = r.window_id;
  request.permission = std::move(head->permission);
  request.method = head->method;
  request.path = std::move(head->path);
  request.query = std::move(head->query);
  request.headers = std::move(head->headers);
  // An empty remainder leaves the body unset, so a request with no body and one with a body of
  // zero bytes are treated alike.
  if (!framed.rest.empty()) request.body = std::string(framed.rest);
  QV_TRY_ASSIGN(auto response, client_http_request(f.core, request, seam_of(f)));
  return encode_client_http_response(response);
}

}  // namespace

std::size_t prepared_context_count(const ConnectionsFeature& feature) { return feature.contexts.size(); }

std::shared_ptr<ConnectionsFeature> attach_connections(core::Core& core, ConnectionsOptions options) {
  auto feature = std::make_shared<ConnectionsFeature>(core, std::move(options));
  // Must be read before the attach below replaces the client handler; read later, it would be this
  // feature's own handler and blob operations would call themselves without end.
  feature->previous_client = core.handler(cr::CoreHandler::Client);
  // The handlers hold weak references, so they do not keep the feature alive; once it is gone,
  // requests answer unavailable and the reactions do nothing.
  std::weak_ptr<ConnectionsFeature> weak = feature;
  core.set_connection_services(feature);
  core.attach(cr::CoreHandler::Connections, [weak](cr::CoreRequest request) -> Result<cr::CoreResponse, CoreError> {
    using Answer = Result<cr::CoreResponse, CoreError>;
    const auto unavailable = [](const cr::CoreRequest& other) -> Answer {
      return Err(err_shell_feature_unavailable(cr::core_op_name(other.op()), "connections"));
    };
    // The locked pointer keeps the feature alive until this request is answered, even through a
    // long login.
    auto f = weak.lock();
    if (!f) return unavailable(request);
    return cr::answer_connections(
        request, [&](cr::ConnectionLogin& q) -> Answer { return connection_login(*f, q); }, unavailable);
  });
  core.attach(cr::CoreHandler::Client, [weak](cr::CoreRequest request) -> Result<cr::CoreResponse, CoreError> {
    auto f = weak.lock();
    if (!f) return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "client"));
    return client_request(*f, std::move(request));
  });
  core.attach_binary(cr::CoreHandler::Client, [weak](const core::BinaryRequest& request) -> Result<std::string, CoreError> {
    auto f = weak.lock();
    if (!f) return Err(err_shell_feature_unavailable(request.operation, "client"));
    return client_bytes(*f, request);
  });
  // After every publication: the prepared contexts of closed windows go.
  core.events().add_reaction(core::EventBus::Stage::AfterQueue, [weak] {
    if (auto f = weak.lock()) f->contexts.purge_closed_windows(f->core);
  });
  // Contexts prepared for one server's conversations are never sent to another.
  core.update_device_event_hooks([weak](core::DeviceEventHooks& hooks) {
    hooks.leaving_server.push_back([weak] {
      if (auto f = weak.lock()) f->contexts.clear();
    });
  });
  // Withdraws the services at shutdown, so the core no longer hands out this feature for
  // connection calls.
  core.add_shutdown_step([&core](bool) { core.set_connection_services(nullptr); });
  return feature;
}

}  // namespace qv::connections
