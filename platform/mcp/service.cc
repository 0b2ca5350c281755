/*
 * Serves MCP's JSON-RPC messages over HTTP and keeps the sessions in memory. A POST is checked and
 * parsed in post, which settles the protocol mode and the session, then awaits answer for the
 * reply text; a GET opens a session's event stream and a DELETE ends the session. Sessions are
 * created by "initialize", sit in a map under one mutex in State, and leave it by DELETE, by the
 * idle sweep or when the service is destroyed. Requests under the per-request protocol may run
 * without a session and then take a provider from the factory.
 */
#include "platform/mcp/service.h"


#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/http/channel.h"
#include "platform/http/json_body.h"
#include "platform/http/sse.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/mcp/protocol.h"
#include "platform/text/random.h"

namespace qv::mcp {

using http::Request;
using http::Response;
using http::Task;
using json::Value;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSessionHeader = "mcp-session-id";
constexpr std::string_view kDeserializePrefix = "failed to deserialize parameters:";

// Held by shared_ptr, so a call or stream still in progress keeps its session after the map has
// dropped it. The id, version and provider are filled in before the session enters the map and are
// read without the lock afterwards.
struct Session {
  std::string id;
  std::string protocol_version;
  std::shared_ptr<ToolProvider> provider;
  // Guarded by the service's mutex.
  Clock::time_point last_used;
  // Either 0 or 1, as get refuses a second stream. While it is 1, the sweep leaves the session
  // alone.
  int open_streams = 0;
  // Set when the session leaves the map; the liveness check of an open event stream reads it.
  bool ended = false;
  http::Broadcast<std::string> outbound{64};
};

std::string new_session_id() { return text::random_hex(16); }

// A JSON-RPC error reply with no request id, under a transport status.
Response transport_error(int status, int code, std::string_view message) {
  Value body = Value::object({{"jsonrpc", "2.0"},
                              {"error", Value::object({{"code", Value::from_int(code)}, {"message", message}})},
                              {"id", nullptr}});
  return Response::json(status, json::to_string(body));
}

// Writing the id as JSON keeps its type in the reply: the string "7" goes back quoted, the integer
// 7 without quotes.
std::string id_text(const Value& id) { return json::to_string(id); }

// Splices result_json in unparsed, so it must already be valid JSON text. This lets a provider's
// tool list go out without being parsed and written again.
std::string result_reply(const Value& id, std::string_view result_json) {
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
  out += id_text(id);
  out += ",\"result\":";
  out += result_json;
  out += '}';
  return out;
}

std::string error_reply(const Value& id, const RpcError& e) {
  Value err = Value::object({{"code", Value::from_int(e.code)}, {"message", e.message}});
  // The "data" member appears only when the error carries some.
  if (e.data) err.set("data", *e.data);
  Value body = Value::object({{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(err)}});
  return json::to_string(body);
}

// True when the "accept" header takes `type` ("application/json"), directly or by a wildcard.
bool accepts(const Request& req, std::string_view type) {
  auto header = req.headers.get("accept");
  if (!header) return false;
  std::string_view major = type.substr(0, type.find('/'));
  std::string_view rest = *header;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    item = item.substr(0, item.find(';'));
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    std::string lower(item);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == type || lower == "*/*" || lower == std::string(major) + "/*") return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

Value server_identity(const ServerInfo& info) {
  return Value::object({{"name", info.name}, {"version", info.version}});
}

// The JSON text of a header value as an argument would be written: strings as they are, other scalars as
// JSON text.
std::optional<std::string> argument_header_text(const Value* arg) {
  // These have no header form, so a header sent for a missing, null, array or object argument
  // counts as a mismatch in header_mismatch.
  if (!arg || arg->is_null() || arg->is_array() || arg->is_object()) return std::nullopt;
  if (arg->is_string()) return std::string(arg->as_string());
  return json::to_string(*arg);
}

// Checks "Mcp-Name" and "Mcp-Param-*" against the call; gives the mismatch's message.
std::optional<std::string> header_mismatch(const Request& req, std::string_view name, const Value& arguments,
                                           const Value& descriptor) {
  // Only headers that were sent are compared; an absent one is no mismatch. A schema property opts
  // in with a string under "x-mcp-header", which gives the header's suffix. If a property marked
  // "Count" has the argument 5, an "Mcp-Param-Count" header has to read exactly "5".
  if (auto h = req.headers.get("mcp-name"); h && *h != name) return "Mcp-Name header does not match the tool name";
  const Value* schema = descriptor.find("inputSchema");
  const Value* props = schema && schema->is_object() ? schema->find("properties") : nullptr;
  if (!props || !props->is_object()) return std::nullopt;
  for (const auto& member : props->members()) {
    const Value* mark = member.value.is_object() ? member.value.find("x-mcp-header") : nullptr;
    if (!mark || !mark->is_string()) continue;
    std::string header = "mcp-param-" + std::string(mark->as_string());
    auto sent = req.headers.get(header);
    if (!sent) continue;
    auto expected = argument_header_text(arguments.is_object() ? arguments.find(member.key()) : nullptr);
    if (!expected || *expected != *sent)
      return "Mcp-Param-" + std::string(mark->as_string()) + " header does not match the argument " +
             std::string(member.key());
  }
  return std::nullopt;
}

}  // namespace

// The part that outlives McpService: handlers, open streams and their liveness checks each hold a
// shared_ptr to it. The runtime is held by reference and must stay valid for as long as timers are
// armed.
struct McpService::State : std::enable_shared_from_this<McpService::State> {
  State(http::Runtime& r, ServerInfo i, std::function<std::shared_ptr<ToolProvider>()> f, ServiceOptions o)
      : runtime(r), info(std::move(i)), factory(std::move(f)), options(o) {}

  http::Runtime& runtime;
  ServerInfo info;
  std::function<std::shared_ptr<ToolProvider>()> factory;
  ServiceOptions options;

  // Guards sessions, sweeper and stopped, and also last_used, open_streams and ended of each
  // session. It is not recursive, so code that holds it must not call find, end or sweep.
  mutable std::mutex m;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
  std::shared_ptr<http::TimerHandle> sweeper;
  bool stopped = false;

  // Looking a session up also counts as using it, so each request that names a session restarts
  // its idle time. Gives null for an unknown or ended id.
  std::shared_ptr<Session> find(std::string_view id) {
    std::lock_guard lock(m);
    auto it = sessions.find(std::string(id));
    if (it == sessions.end()) return nullptr;
    it->second->last_used = Clock::now();
    return it->second;
  }
  void end(const std::shared_ptr<Session>& s) {
    {
      std::lock_guard lock(m);
      sessions.erase(s->id);
      s->ended = true;
    }
    // Closed after the lock is released, because the event stream's liveness check takes the same
    // mutex.
    s->outbound.close();
  }
  // Takes idle sessions out of the map under the lock and closes their channels after it. A
  // session with an open stream stays however old its last use is.
  void sweep() {
    std::vector<std::shared_ptr<Session>> idle;
    {
      std::lock_guard lock(m);
      if (stopped) return;
      auto now = Clock::now();
      for (auto it = sessions.begin(); it != sessions.end();) {
        if (it->second->open_streams == 0 && now - it->second->last_used >= options.idle_timeout) {
          it->second->ended = true;
          idle.push_back(it->second);
          it = sessions.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& s : idle) s->outbound.close();
  }
  void arm_sweeper() {
    // The timer holds State weakly, so a pending sweep does not keep it alive. Each run arms the
    // next one. shared_from_this needs an owning shared_ptr, which is why the McpService
    // constructor makes the first call and not State's own.
    std::weak_ptr<State> weak = shared_from_this();
    auto timer = runtime.call_after(options.sweep_every, [weak] {
      if (auto self = weak.lock()) {
        self->sweep();
        self->arm_sweeper();
      }
    });
    std::lock_guard lock(m);
    // The service may have been destroyed between the sweep and this point; its destructor could
    // then cancel only the previous timer, so the new one is cancelled here.
    if (stopped) timer->cancel();
    else sweeper = std::move(timer);
  }

  Task<Response> handle(Request& req);
  Task<Response> post(Request& req);
  Response get(Request& req);
  Response remove(Request& req);
  Task<std::string> answer(Request& req, const Value& id, std::string_view method, const Value& params,
                           bool per_request, std::string_view stated_version, std::shared_ptr<Session> session,
                           std::string* new_session);
};

namespace {

// Ends a session's event stream bookkeeping when the stream goes away.
class SessionStream final : public http::ChunkStream {
 public:
  SessionStream(std::shared_ptr<McpService::State> state, std::shared_ptr<Session> session,
                std::shared_ptr<http::ChunkStream> inner)
      : state_(std::move(state)), session_(std::move(session)), inner_(std::move(inner)) {}
  // Undoes the increment made in get and restarts the idle time, so a session is not swept the
  // moment its long-lived stream closes. The destructor takes the mutex, so the last reference to
  // a stream must not be dropped while holding it.
  ~SessionStream() override {
    std::lock_guard lock(state_->m);
    --session_->open_streams;
    session_->last_used = Clock::now();
  }
  Task<std::optional<std::string>> next() override { return inner_->next(); }
  bool cancel() override { return inner_->cancel(); }

 private:
  std::shared_ptr<McpService::State> state_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<http::ChunkStream> inner_;
};

// Wraps a finished response as a task, so the GET and DELETE paths, which wait for nothing, fit
// the handler's return type. The response is taken by value and so lives in the coroutine's frame.
Task<Response> ready(Response r) { co_return r; }

}  // namespace

Task<Response> McpService::State::handle(Request& req) {
  if (req.method == "POST") return post(req);
  if (req.method == "GET") return ready(get(req));
  if (req.method == "DELETE") return ready(remove(req));
  Response r = Response::empty(405);
  r.headers.set("allow", "GET, POST, DELETE");
  return ready(std::move(r));
}

Response McpService::State::get(Request& req) {
  if (!accepts(req, "text/event-stream"))
    return transport_error(406, rpc_code::bad_request, "Not Acceptable: Client must accept text/event-stream");
  auto id = req.headers.get(kSessionHeader);
  if (!id) return transport_error(400, rpc_code::bad_request, "Bad Request: Mcp-Session-Id header is required");
  auto session = find(*id);
  if (!session) return transport_error(404, rpc_code::session_not_found, "Session not found");
  {
    // The test and the increment share one lock, so of two GETs arriving together one gets the
    // stream and the other a 409. The matching decrement is in the SessionStream destructor.
    std::lock_guard lock(m);
    if (session->open_streams > 0)
      return transport_error(409, rpc_code::bad_request, "Conflict: Only one SSE stream is allowed per session");
    ++session->open_streams;
  }
  // The liveness check holds the session weakly, while the SessionStream around the events holds
  // it strongly. The check turns false once the session has ended, whether by DELETE, sweep or
  // shutdown.
  std::weak_ptr<Session> weak = session;
  auto events = std::make_shared<http::ReceiverEventStream<std::string>>(
      session->outbound.subscribe(), options.ping_every,
      [](const std::string& message) { return std::optional<std::string>(message); },
      [weak, self = shared_from_this()] {
        auto s = weak.lock();
        if (!s) return false;
        std::lock_guard lock(self->m);
        return !s->ended;
      });
  Response r = http::sse_response(std::make_shared<SessionStream>(shared_from_this(), session, events));
  r.headers.set("mcp-session-id", session->id);
  return r;
}

Response McpService::State::remove(Request& req) {
  auto id = req.headers.get(kSessionHeader);
  if (!id) return transport_error(400, rpc_code::bad_request, "Bad Request: Mcp-Session-Id header is required");
  auto session = find(*id);
  if (!session) return transport_error(404, rpc_code::session_not_found, "Session not found");
  // Besides dropping the session from the map, this closes its channel, on which an open event
  // stream depends.
  end(session);
  return Response::empty(200);
}

Task<Response> McpService::State::post(Request& req) {
  // Both types are required, although this path replies with JSON alone. The header checks come
  // before the body is read, so a refused request costs no read.
  if (!accepts(req, "application/json") || !accepts(req, "text/event-stream"))
    co_return transport_error(406, rpc_code::bad_request,
                              "Not Acceptable: Client must accept both application/json and text/event-stream");
  if (!http::is_json_content_type(req.headers.get("content-type")))
    co_return transport_error(415, rpc_code::bad_request,
                              "Unsupported Media Type: Content-Type must be application/json");
  auto body = co_await req.read_body();
  if (!body) {
    bool too_large = body.error().kind == http::BodyError::Kind::too_large;
    co_return transport_error(too_large ? 413 : 400, rpc_code::bad_request,
                              "Failed to read the request body: " + body.error().cause);
  }
  auto parsed = json::parse(*body);
  if (!parsed) co_return transport_error(400, rpc_code::parse_error, "Parse error: Invalid JSON");
  const Value& message = *parsed;
  if (message.is_array())
    co_return transport_error(400, rpc_code::invalid_request, "Invalid Request: batches are not supported");
  // From here on message is known to be an object, which the lookups below rely on.
  const Value* jsonrpc = message.is_object() ? message.find("jsonrpc") : nullptr;
  if (!jsonrpc || !jsonrpc->is_string() || jsonrpc->as_string() != "2.0")
    co_return transport_error(400, rpc_code::invalid_request, "Invalid Request: not a JSON-RPC 2.0 message");

  // This is the version in the HTTP header; the one in "_meta" is checked separately below. A
  // missing header is accepted.
  if (auto version = req.headers.get("mcp-protocol-version"); version && !is_supported_version(*version))
    co_return transport_error(400, rpc_code::bad_request,
                              "Bad Request: Unsupported protocol version: " + std::string(*version) +
                                  " (supported versions: " + supported_versions_text() + ")");

  const Value* method = message.find("method");
  const Value* id = message.find("id");
  auto session_header = req.headers.get(kSessionHeader);

  // Notifications and responses: accepted without a reply.
  if (!id || !method) {
    // A notification has a method and no id; a response has an id, no method, and a result or an
    // error. An id that is present but null makes the message a request, which the type check
    // further down then refuses.
    bool is_notification = method && method->is_string() && !id;
    bool is_response = !method && id && (message.find("result") || message.find("error"));
    if (!is_notification && !is_response)
      co_return transport_error(400, rpc_code::invalid_request, "Invalid Request: not a request, notification or response");
    // The lookup also refreshes the session's idle time.
    if (session_header && !find(*session_header))
      co_return transport_error(404, rpc_code::session_not_found, "Session not found");
    co_return Response::empty(202);
  }
  if (!method->is_string() || !(id->is_string() || id->is_integer()))
    co_return transport_error(400, rpc_code::invalid_request, "Invalid Request: bad method or id");

  std::string_view name = method->as_string();
  const Value* params = message.find("params");
  // From here two kinds of failure exist: reply sends a JSON-RPC error with the request's id under
  // status 200, while transport_error sends a null id under an HTTP error status.
  auto reply = [&](std::string text, std::optional<std::string> session_id = std::nullopt) {
    Response r = Response::json(200, std::move(text));
    if (session_id) r.headers.set("mcp-session-id", *session_id);
    return r;
  };
  if (params && !params->is_object())
    co_return reply(error_reply(*id, {rpc_code::invalid_params, "invalid params: params must be an object", {}}));

  // The version a request states for itself, and whether it runs under the per-request protocol.
  const Value* meta = params ? params->find("_meta") : nullptr;
  const Value* stated = meta && meta->is_object() ? meta->find(kMetaProtocolVersion) : nullptr;
  if (stated && stated->is_string() && !is_supported_version(stated->as_string())) {
    Value data = Value::object({{"requested", *stated}, {"supported", supported_versions_array()}});
    co_return reply(error_reply(*id, {rpc_code::unsupported_version, "Unsupported protocol version", data}));
  }
  std::string_view stated_version = stated && stated->is_string() ? stated->as_string() : std::string_view();
  // Versions are ISO dates, so comparing text compares age: a stated "2026-07-28" selects the
  // per-request protocol, while "2025-11-25" leaves the request bound to a session.
  // "server/discover" counts as per-request whatever it states.
  bool per_request = name == "server/discover" || (!stated_version.empty() && stated_version >= kPerRequestVersion);
  if (per_request) {
    // Collects all faulty fields before answering, so a request with no "_meta" gets both names in
    // one message, joined by a comma.
    std::string faulty;
    if (!stated || !stated->is_string()) faulty = std::string(kMetaProtocolVersion);
    const Value* caps = meta && meta->is_object() ? meta->find(kMetaClientCapabilities) : nullptr;
    if (!caps || !caps->is_object()) {
      if (!faulty.empty()) faulty += ", ";
      faulty += kMetaClientCapabilities;
    }
    if (!faulty.empty())
      co_return reply(error_reply(
          *id, {rpc_code::invalid_params, "request _meta is missing or has malformed required fields: " + faulty, {}}));
  }

  std::shared_ptr<Session> session;
  // "initialize" must come without a session, since it creates one. Other requests use the session
  // they name, even under the per-request protocol; without a session header, only per-request
  // ones go on.
  if (name == "initialize") {
    if (session_header)
      co_return transport_error(400, rpc_code::invalid_request, "Invalid Request: Server already initialized");
  } else if (session_header) {
    session = find(*session_header);
    if (!session) co_return transport_error(404, rpc_code::session_not_found, "Session not found");
  } else if (!per_request) {
    co_return transport_error(400, rpc_code::bad_request, "Bad Request: Mcp-Session-Id header is required");
  }

  // The Mcp-Name / Mcp-Param- headers of a call under the per-request protocol.
  if (name == "tools/call" && per_request) {
    const Value* tool = params ? params->find("name") : nullptr;
    if (tool && tool->is_string()) {
      // The descriptor points into the provider, so provider has to stay in scope until the
      // comparison is done. A missing or unknown tool name is passed over here, because answer
      // reports it.
      auto provider = session ? session->provider : factory();
      if (const Value* descriptor = provider->find_tool(tool->as_string())) {
        const Value* args = params->find("arguments");
        if (auto mismatch = header_mismatch(req, tool->as_string(), args ? *args : Value::object(), *descriptor)) {
          Response r = Response::json(400, error_reply(*id, {rpc_code::invalid_params, *mismatch, {}}));
          co_return r;
        }
      }
    }
  }

  std::string new_session;
  // A named object, so that both arms of the conditional below are lvalues and params is bound by
  // reference, not copied.
  const Value no_params = Value::object();
  std::string text = co_await answer(req, *id, name, params ? *params : no_params, per_request, stated_version,
                                     session, &new_session);
  // answer fills new_session only when it has created a session; the client learns the id from the
  // response header.
  if (!new_session.empty()) co_return reply(std::move(text), new_session);
  co_return reply(std::move(text));
}

// The references and views point into post's frame, which waits for this task. session is taken by
// value, so a DELETE or a sweep during a tool call cannot destroy the session or its provider.
Task<std::string> McpService::State::answer(Request& req, const Value& id, std::string_view method,
                                            const Value& params, bool per_request, std::string_view stated_version,
                                            std::shared_ptr<Session> session, std::string* new_session) {
  auto fail = [&](int code, std::string message) { return error_reply(id, {code, std::move(message), {}}); };

  if (method == "initialize") {
    const Value* requested = params.find("protocolVersion");
    if (!requested || !requested->is_string())
      co_return fail(rpc_code::invalid_params, "invalid params: missing field `protocolVersion`");
    auto s = std::make_shared<Session>();
    s->id = new_session_id();
    // The agreed version may differ from the requested one: a client asking for "2026-07-28" gets
    // a session under "2025-11-25".
    s->protocol_version = std::string(negotiate_version(requested->as_string()));
    s->provider = factory();
    s->last_used = Clock::now();
    Value result = Value::object({{"protocolVersion", s->protocol_version},
                                  {"capabilities", info.capabilities},
                                  {"serverInfo", server_identity(info)}});
    if (!info.instructions.empty()) result.set("instructions", info.instructions);
    {
      std::lock_guard lock(m);
      // Inserted last, when the session is complete, as other threads can find it from here on.
      sessions.emplace(s->id, s);
    }
    *new_session = s->id;
    co_return result_reply(id, json::to_string(result));
  }
  if (method == "server/discover") {
    Value result = Value::object({{"supportedVersions", supported_versions_array()},
                                  {"capabilities", info.capabilities}});
    if (!info.instructions.empty()) result.set("instructions", info.instructions);
    result.set("_meta", Value::object({{kMetaServerInfo, server_identity(info)}}));
    co_return result_reply(id, json::to_string(result));
  }
  if (method == "ping") {
    // The per-request protocol has no ping here, so it gets the same error code as an unknown
    // method.
    if (per_request) co_return fail(rpc_code::method_not_found, "ping");
    co_return result_reply(id, "{}");
  }
  if (method == "tools/list" || method == "tools/call") {
    // A session keeps one provider for its whole life, so state held there carries over between
    // calls; a request without a session gets what the factory returns for it.
    auto provider = session ? session->provider : factory();
    if (method == "tools/list") {
      std::string result = "{\"tools\":";
      result += provider->tools_json();
      result += '}';
      co_return result_reply(id, result);
    }
    const Value* name = params.find("name");
    if (!name || !name->is_string()) co_return fail(rpc_code::invalid_params, "invalid params: missing field `name`");
    const Value* arguments = params.find("arguments");
    // Missing or null arguments are allowed and reach the tool as an empty object.
    if (arguments && !arguments->is_object() && !arguments->is_null())
      co_return fail(rpc_code::invalid_params, "invalid params: `arguments` must be an object");
    if (!provider->find_tool(name->as_string())) co_return fail(rpc_code::invalid_params, "tool not found");
    // A session's negotiated version wins over the one stated in "_meta". The string is a local,
    // so it lives in the coroutine's frame until the call has finished.
    std::string version = session ? session->protocol_version : std::string(stated_version);
    CallContext context{req, session ? std::string_view(session->id) : std::string_view(), version};
    Value args = arguments && arguments->is_object() ? *arguments : Value::object();
    auto outcome = co_await provider->call(name->as_string(), std::move(args), context);
    if (outcome) co_return result_reply(id, json::to_string(*outcome));
    const RpcError& e = outcome.error();
    // An invalid_params error whose message starts with the prefix is sent as a normal result with
    // isError set, so it reaches the caller as the tool's output. Other provider errors go out as
    // JSON-RPC errors.
    if (e.code == rpc_code::invalid_params && e.message.size() > kDeserializePrefix.size() - 1 &&
        e.message.compare(0, kDeserializePrefix.size(), kDeserializePrefix) == 0)
      co_return result_reply(id, json::to_string(text_tool_result(e.message, true)));
    co_return error_reply(id, e);
  }
  // These methods get fixed empty lists instead of an error, so a client that probes for them can
  // carry on.
  if (method == "completion/complete")
    co_return result_reply(id, R"({"completion":{"values":[]}})");
  if (method == "prompts/list") co_return result_reply(id, R"({"prompts":[]})");
  if (method == "resources/list") co_return result_reply(id, R"({"resources":[]})");
  if (method == "resources/templates/list") co_return result_reply(id, R"({"resourceTemplates":[]})");
  co_return fail(rpc_code::method_not_found, std::string(method));
}

McpService::McpService(http::Runtime& runtime, ServerInfo info,
                       std::function<std::shared_ptr<ToolProvider>()> factory, ServiceOptions options)
    : state_(std::make_shared<State>(runtime, std::move(info), std::move(factory), options)) {
  // Called once state_ owns the State, as arm_sweeper takes a weak reference to it.
  state_->arm_sweeper();
}

// Sets stopped and empties the map under the lock, so a sweep running at the same time finds
// nothing left to do and does not leave a new timer armed. The channels are closed after the lock
// is released, as in end.
McpService::~McpService() {
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(state_->m);
    state_->stopped = true;
    if (state_->sweeper) state_->sweeper->cancel();
    for (auto& [id, s] : state_->sessions) {
      s->ended = true;
      all.push_back(s);
    }
    state_->sessions.clear();
  }
  for (auto& s : all) s->outbound.close();
}

http::Handler McpService::handler() const {
  // The handler owns a share of the state, so it works even after the McpService object is gone.
  // post runs as a coroutine on a plain this pointer, so some owner must hold the state until its
  // task ends.
  auto state = state_;
  return [state](Request& req) { return state->handle(req); };
}

// Counts idle sessions too, until a sweep removes them.
std::size_t McpService::session_count() const {
  std::lock_guard lock(state_->m);
  return state_->sessions.size();
}

// Builds a tool result with a single text item. With is_error set, the failure is part of a
// successful reply, not a JSON-RPC error.
json::Value text_tool_result(std::string text, bool is_error) {
  Value item = Value::object({{"type", "text"}, {"text", std::move(text)}});
  return Value::object({{"content", Value::array({std::move(item)})}, {"isError", is_error}});
}

}  // namespace qv::mcp
