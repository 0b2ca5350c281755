/*
 * Carries an app's HTTP request to the outside service of a stored connection and brings the
 * answer back as one record. The route handler reads the body, finds the device's account, the
 * connection and the app's permission, then hands these to a detached thread and awaits its
 * result. On that thread the request is checked and turned into a pinned exchange, with address,
 * URL, headers and body settled before anything is sent. Relay failures travel as an HttpFailure,
 * a status with its error, and the first check that fails decides which one the app sees.
 */
#include "orchestrator/connections/connection_relay.h"

#include <sodium.h>

#include <optional>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/path_safety.h"
#include "orchestrator/connections/connections.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "platform/base/thread_start.h"
#include "platform/http/channel.h"
#include "platform/http/json_body.h"
#include "platform/https/client.h"
#include "platform/https/header_value.h"
#include "platform/https/ip_address.h"
#include "platform/https/public_https.h"
#include "platform/https/rate_limit.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/base64.h"
#include "platform/text/utf8.h"
#include "platform/url/url.h"

namespace qv::connections {

namespace {

using http::Request;
using http::Response;
using http::Task;

constexpr std::string_view kEnvReference = "${env:";
constexpr std::string_view kUnknownServer = "알 수 없는 서버";

HttpFailure relay_error(int status, CoreError error) { return HttpFailure{status, std::move(error)}; }

// Folds ASCII letters only, such as 'C' (67) to 'c' (99), whatever the locale; other bytes stay as
// they are. Used to compare header names without regard to case.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}


// Gives an empty string for a value outside the enum, which the relay answers with 400 instead of
// sending a request without a method.
std::string_view method_text(def::HttpMethod m) {
  switch (m) {
    case def::HttpMethod::Get: return "GET";
    case def::HttpMethod::Post: return "POST";
    case def::HttpMethod::Put: return "PUT";
    case def::HttpMethod::Patch: return "PATCH";
    case def::HttpMethod::Delete: return "DELETE";
  }
  return "";
}

// Accepts the tab and the bytes 32 to 126. The cast to unsigned matters: where char is signed,
// bytes from 128 up would otherwise compare as negative numbers.
bool visible_or_tab(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// The failure's short description and the server, for the one detail line.
std::string failure_detail(std::string_view text, std::string_view server) {
  return std::string(text) + "; host=" + std::string(server);
}

// Sends the prepared exchange and turns the answer into the reply.
Result<CountedReply, HttpFailure> send_relay_request(const https::PinnedRequest& pinned, ConnectionAccept accept,
                                                       std::string_view connection, std::string_view server) {
  // No HTTP status of the outside server is an error here: a 404 from it still becomes a reply.
  // The error branch is for exchanges that gave no complete answer.
  auto raw = https::send_pinned(pinned);
  if (!raw) {
    const https::ClientError& e = raw.error();
    if (e.kind == https::ClientError::Kind::kTooLarge) {
      return Err(relay_error(413, err_conn_relay_response_too_large(connection,
                                                                    format_byte_size(pinned.max_response_bytes))));
    }
    // Tested before head_received, so an exchange that runs out of time halfway through the body
    // is reported as 504, not as a 502 read failure.
    if (e.timed_out) return Err(relay_error(504, err_conn_relay_timeout(connection, server)));
    if (e.head_received) {
      return Err(relay_error(502, err_conn_relay_response_read_failed(connection, server, failure_detail(e.text, server))));
    }
    return Err(relay_error(502, err_conn_relay_unreachable(connection, server, failure_detail(e.text, server))));
  }
  ConnectionReply reply;
  reply.status = raw->status;
  // The hint is read from the status and the headers together; without one, rate_limit keeps its
  // default.
  if (auto hint = https::read_rate_limit_headers(raw->status, raw->headers)) {
    reply.rate_limit = ConnectionRateLimit{hint->retry_after_secs};
  }
  // A content type with control or non-ASCII bytes is left out of the reply, and the exchange
  // still succeeds.
  if (const std::string* type = https::find_header(raw->headers, "content-type"); type && visible_or_tab(*type)) {
    reply.mime = *type;
  }
  switch (accept) {
    case ConnectionAccept::Json: {
      // A body that does not parse is no failure: the app gets it as text instead, for instance an
      // HTML error page sent where JSON was expected. Bytes that are not UTF-8 are repaired first,
      // since the reply itself is sent as JSON.
      auto parsed = json::parse(raw->body);
      if (parsed) reply.json = std::move(parsed).value();
      else reply.text = text::to_valid_utf8(raw->body);
      break;
    }
    case ConnectionAccept::Text: reply.text = text::to_valid_utf8(raw->body); break;
    // The size limit applies to the raw body, before encoding. Base64 writes 4 characters for 3
    // bytes, so a full 20971520 byte answer grows to about 28 million characters.
    case ConnectionAccept::Bytes: reply.data_base64 = text::base64_encode(raw->body); break;
  }
  // The size is that of the body as received, so neither the base64 growth nor a UTF-8 repair
  // changes the count.
  return CountedReply{std::move(reply), raw->body.size()};
}

}  // namespace

Result<ConnectionRecord, HttpFailure> load_relay_connection(orch::OrchestratorState& state, std::string_view account_id,
                                                           std::string_view name) {
  // The result has two layers: an outer error means that the read failed (500), an empty optional
  // that the account has no connection of this name (404). Both must be ruled out before the
  // record is used.
  auto record = read_connection_record(state, account_id, name);
  if (!record) return Err(relay_error(500, std::move(record).error()));
  if (!*record) return Err(relay_error(404, err_conn_relay_connection_not_found(name)));
  if ((*record)->kind != ConnectionKind::Relay) return Err(relay_error(400, err_conn_relay_invalid_kind(name)));
  return std::move(**record);
}

Result<ConnectionReply, HttpFailure> relay_connection_request(const ConnectionRecord& connection,
                                                             const ConnectionRequest& request, def::FileAccess access,
                                                             const RelayOptions& options) {
  // QV_TRY_ASSIGN passes a failure straight on to the caller; on success only the byte count is
  // dropped.
  QV_TRY_ASSIGN(CountedReply counted, relay_connection_request_counted(connection, request, access, options));
  return std::move(counted.reply);
}

Result<CountedReply, HttpFailure> relay_connection_request_counted(const ConnectionRecord& connection,
                                                                  const ConnectionRequest& request,
                                                                  def::FileAccess access, const RelayOptions& options) {
  const std::string& name = connection.name;
  // 1. Writes need the app's readwrite access and a writable connection.
  if (request.method != def::HttpMethod::Get) {
    // The app's own access is tested first, so an app without write access gets that error even
    // when the connection is read-only too.
    if (access != def::FileAccess::Readwrite) return Err(relay_error(403, err_conn_relay_app_write_denied(name)));
    if (!connection.writable) return Err(relay_error(403, err_conn_relay_connection_write_denied(name)));
  }
  // 2. The path: safe, and under an allowed prefix when the connection lists any.
  bool allowed = validation::is_safe_request_path(request.path);
  // An empty list means no limit by prefix. With the single entry "/v1/", the path "/v1/items"
  // passes and "/v2/items" is refused with 400.
  if (allowed && !connection.paths.empty()) {
    allowed = false;
    for (const auto& prefix : connection.paths) allowed = allowed || request.path.starts_with(prefix);
  }
  if (!allowed) return Err(relay_error(400, err_conn_relay_path_invalid(name)));
  // 3. The URL, then the query in ascending key order.
  auto parsed = url::parse(connection.base_url + request.path);
  if (!parsed || !parsed->host) return Err(relay_error(502, err_conn_relay_url_invalid(name)));
  const url::Url& u = *parsed;
  const bool plain = u.scheme == "http";
  // 4-5. The method and the server's name for messages.
  const std::string_view method = method_text(request.method);
  if (method.empty()) return Err(relay_error(400, err_conn_request_relay_method_invalid(name)));
  std::string server = u.hostname();
  if (server.empty()) server = std::string(kUnknownServer);

  https::PinnedRequest pinned;
  pinned.method = std::string(method);
  pinned.plain_http = plain;
  pinned.timeout_ms = options.timeout_ms;
  pinned.stopped = options.stopped;
  // JSON and text answers share the smaller limit of 16 MiB; raw bytes may reach 20 MiB.
  pinned.max_response_bytes = request.accept == ConnectionAccept::Bytes ? kRelayBytesLimit : kRelayTextLimit;
  pinned.user_agent = std::string(https::kUserAgent);
  const https::TestSeam* seam = options.seam;
  // An IPv6 host stands in brackets in a URL, but the address parser and the resolver take it
  // bare: "[::1]" becomes "::1". The URL text below is built from u.hostname(), not from this
  // stripped form.
  std::string host = server;
  while (!host.empty() && host.front() == '[') host.erase(0, 1);
  while (!host.empty() && host.back() == ']') host.pop_back();
  pinned.host = host;
  // A nonzero seam port wins, then the port in the URL, then the scheme's default of 80 or 443.
  pinned.port = seam && seam->port ? seam->port : u.port.value_or(plain ? 80 : 443);
  if (seam) pinned.ca_file = seam->ca_file;
  // 6. Where the connection may go: for "http", this machine's loopback address; for "https", the
  //    host's addresses, resolved once and pinned. A connection is set by the user or an agent on
  //    purpose, so its host is reached wherever it resolves (an intranet service, a private or
  //    loopback address); apps' own public requests keep to public addresses.
  if (plain) {
    // Neither spelling is looked up; both are pinned to 127.0.0.1. Any other host leaves the list
    // empty and is refused on the next line.
    if (host == "localhost" || host == "127.0.0.1") pinned.addresses.push_back(*https::parse_ip("127.0.0.1"));
    if (pinned.addresses.empty()) return Err(relay_error(502, err_conn_relay_url_invalid(name)));
  } else {
    // A literal address needs no lookup and is pinned as it stands.
    if (auto ip = https::parse_ip(host)) {
      pinned.addresses.push_back(*ip);
    } else {
      auto resolved = seam && seam->resolver ? seam->resolver(host, pinned.port) : https::system_resolve(host, pinned.port);
      if (!resolved) {
        return Err(relay_error(502, err_conn_relay_unreachable(name, server, failure_detail(resolved.error(), server))));
      }
      pinned.addresses = std::move(resolved).value();
    }
    // A lookup can succeed and still return no address, which is reported as unreachable like a
    // failed one.
    if (pinned.addresses.empty()) {
      return Err(relay_error(502, err_conn_relay_unreachable(name, server, failure_detail("no address", server))));
    }
  }
  // Rebuilt from the parsed scheme, host, port and path; the query comes from the request's own
  // field. The port is written only when the seam or the URL names one.
  std::string url_text = (plain ? "http://" : "https://") + u.hostname();
  if (seam && seam->port) url_text += ":" + std::to_string(seam->port);
  else if (u.port) url_text += ":" + std::to_string(*u.port);
  url_text += u.pathname();
  if (!request.query.empty()) https::append_form_query(url_text, request.query);
  pinned.url = std::move(url_text);
  // 7. The stored headers in name order; a body brings its own content type.
  for (const auto& [header, value] : connection.headers) {
    // Name and placeholder are tested before the content type is skipped below, so a stored header
    // that breaks either rule fails the relay even when it would not be sent.
    if (!is_http_token(header)) return Err(relay_error(502, err_conn_relay_header_name_invalid(name)));
    // The marker counts anywhere in the value, so "Bearer ${env:TOKEN}" is refused rather than
    // sent literally to the service.
    if (value.find(kEnvReference) != std::string::npos) {
      return Err(relay_error(502, err_conn_relay_env_header_unsupported(name)));
    }
    // Without this skip, a request with a body could carry two content types, the stored one and
    // the one added below.
    if (request.body && lowered(header) == "content-type") continue;
    if (!https::is_request_header_value(value)) return Err(relay_error(502, err_conn_relay_header_value_invalid(name)));
    if (!https::check_request_header(header, value)) {
      return Err(relay_error(502, err_conn_relay_header_name_invalid(name)));
    }
    pinned.headers.emplace_back(header, value);
  }
  // 8. The body as compact JSON.
  if (request.body) {
    pinned.headers.emplace_back("Content-Type", "application/json");
    pinned.body = json::to_string(*request.body);
  }
  // 9. The exchange.
  return send_relay_request(pinned, request.accept, name, server);
}

namespace {

// Runs `work` on a thread of its own, so that the outside exchange holds no runtime thread; the route
// awaits the receiver. None when the system has no thread to give.
template <class T, class F>
std::optional<http::Receiver<T>> start_on_own_thread(F work) {
  auto [sender, receiver] = http::one_shot<T>();
  // The lambda owns both the work and the sender, because the thread is detached and nothing joins
  // it. Work passed in must therefore hold no references to the caller's locals.
  auto started = start_thread([work = std::move(work), sender = std::move(sender)]() mutable { sender.send(work()); });
  if (!started) return std::nullopt;
  started->detach();
  return std::move(receiver);
}

Task<Response> http_connection_request(Request& req, orch::StateHandle state) {
  auto refuse = [](int status, const CoreError& e) { return orch::error_response(status, e); };
  // 1. The body.
  if (!http::is_json_content_type(req.headers.get("content-type"))) {
    co_return refuse(400, err_conn_relay_request_body_invalid());
  }
  // Only an oversized body gives 413; other read errors give 400. The error text is the same for
  // both.
  auto body = co_await req.read_body();
  if (!body) {
    co_return refuse(body.error().kind == http::BodyError::Kind::too_large ? 413 : 400,
                     err_conn_relay_request_body_invalid());
  }
  auto request = codec::from_text<ConnectionRequest>(*body);
  if (!request) co_return refuse(400, err_conn_relay_request_body_invalid());
  // 2. The device's account.
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  // The identity is expected to be attached to the request before this handler runs; its absence
  // is a server error, not a refusal of the app.
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  auto account = orch::device_account_id(*state, device->id);
  if (!account) co_return refuse(500, account.error());
  const std::string name(req.param("name").value_or(""));
  // 3. The connection.
  auto connection = load_relay_connection(*state, *account, name);
  if (!connection) co_return orch::error_response(connection.error());
  // 4. The app's permission for this connection: the first one in the definition's order.
  auto app = orch::load_app_record(*state, request->app_id);
  if (!app) co_return refuse(500, app.error());
  // Stays empty both when the app is unknown and when its definition lists no permission for this
  // connection; either way the answer is 403. The first matching entry decides, even if a later
  // one grants more.
  std::optional<def::FileAccess> access;
  if (*app) {
    for (const auto& permission : (*app)->version.definition.permissions) {
      if (const auto* c = std::get_if<def::ConnectionPermission>(&permission); c && c->connection == name) {
        access = c->access;
        break;
      }
    }
  }
  if (!access) co_return refuse(403, err_conn_relay_permission_missing(name));
  // 5. The relay, on a thread of its own while the outside exchange runs.
  using Outcome = Result<ConnectionReply, HttpFailure>;
  // Everything the exchange needs is moved or copied into the lambda, since the detached thread
  // can outlive this coroutine. The state handle goes along for the stop check.
  auto receiver = start_on_own_thread<Outcome>(
      [record = std::move(*connection), request = std::move(*request), access = *access, state]() -> Outcome {
        RelayOptions options;
        options.stopped = [state] { return state->stopping.load(); };
        return relay_connection_request(record, request, access, options);
      });
  if (!receiver) co_return refuse(500, err_conn_relay_client_failed(name));  // no thread for the exchange
  // The coroutine is suspended here until the thread sends its outcome, so a slow service does not
  // block the runtime thread.
  auto got = co_await receiver->next();
  if (!got) co_return Response::text(500, "The relay ended without an answer");
  Outcome& reply = *got.value;
  if (!reply) co_return orch::error_response(reply.error());
  // The route answers 200 whenever the exchange gave a reply. The outside status is inside the
  // record: a service's 404 reaches the app as a 200 whose status field is 404.
  co_return Response::json(200, codec::to_text(*reply));
}

}  // namespace

void add_connection_routes(http::Router& device, orch::StateHandle state) {
  const std::string path = "/connections/{name}/request";
  device.route(path, "POST", [state](Request& req) { return http_connection_request(req, state); });
  // Set on the same path as the route, so the limit of 1048576 bytes covers these requests.
  device.path_layer(path, orch::http_body_limit_layer(kRelayRequestBodyLimit));
}

}  // namespace qv::connections
