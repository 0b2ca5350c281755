/*
 * Turns HTTP requests into queued worker runs and their outcomes into replies, for a device's
 * invoke call and for webhooks from outside. In both, the route copies what it needs from the
 * request, a plain function starts the run with a completion that feeds a one-shot channel, and
 * the coroutine suspends on the receiver without holding a thread. A webhook passes
 * `check_webhook` before anything is queued; the account and declaration found there are kept for
 * `finish_webhook`, which starts a deferred action and shapes the reply. Internal failures during
 * those checks are logged and replaced before the caller sees them.
 */
#include "orchestrator/workers/worker_http.h"

#include <future>
#include <iostream>

#include "contract/error/catalogue_gen.h"
#include "contract/error/worker.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/workers/worker_background.h"
#include "orchestrator/workers/worker_decl.h"
#include "orchestrator/workers/worker_records.h"
#include "orchestrator/workers/worker_run.h"
#include "orchestrator/workers/worker_secrets.h"
#include "platform/http/channel.h"
#include "platform/https/header_value.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"
#include "platform/url/percent.h"

namespace qv::workers {
namespace {

using http::Request;
using http::Response;
using http::Task;

// Sent when the channel closes without a value, so the client gets a reply even if the completion
// was dropped.
Response ended_without_answer() {
  return Response::text(500, "The worker run ended without an answer");
}

// ---- The invoke route ------------------------------------------------------------------------

int basic_error_status(const CoreError& error) {
  switch (error.code) {
    case ErrorCode::InvalidRequest: return 400;
    case ErrorCode::NotFound: return 404;
    default: return 500;
  }
}

// Starts the declared action; the route awaits the receiver for its outcome. (A plain function, so the
// request never becomes a coroutine parameter.)
http::Receiver<WorkerRunOutcomeOrError> start_queued_run(orch::StateHandle state, const std::string& account,
                                                         const std::string& app_id, WorkerInvokeRequest request) {
  auto [sender, receiver] = http::one_shot<WorkerRunOutcomeOrError>();
  // Shared, so that all copies of the completion refer to the one sender.
  auto answer = std::make_shared<http::OneShotSender<WorkerRunOutcomeOrError>>(std::move(sender));
  // The call path starts with this app alone, since the request comes from a device and not from
  // another worker.
  start_worker_action(std::move(state), account, app_id, request.action, std::move(request.args),
                      std::move(request.workspace_id), {app_id},
                      [answer](WorkerRunOutcomeOrError outcome) { answer->send(std::move(outcome)); });
  return std::move(receiver);
}

Task<Response> http_invoke_worker(Request& req, orch::StateHandle state) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  // The identity is attached before the route runs, so its absence is a wiring mistake in the
  // server and gives 500, not an authorization error.
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  const std::string device_id = device->id;
  auto app_param = req.param("app_id");
  if (!app_param) co_return Response::text(500, "Missing path parameter `app_id`");
  const std::string app_id(*app_param);
  auto body = co_await orch::read_json_body<WorkerInvokeRequest>(req);
  if (!body) co_return std::move(body).error();

  // The account follows from the device; the request has no say in it.
  auto account = orch::device_account_id(*state, device_id);
  if (!account) co_return orch::error_response(basic_error_status(account.error()), account.error());
  // The run is queued behind the app's earlier runs; no thread waits for its turn.
  auto receiver = start_queued_run(state, *account, app_id, std::move(*body));
  auto got = co_await receiver.next();
  if (!got) co_return ended_without_answer();
  WorkerRunOutcomeOrError& ran = *got.value;
  if (!ran) co_return orch::error_response(basic_error_status(ran.error()), ran.error());
  co_return orch::write_json_reply(WorkerInvokeReply{std::move(ran->result), std::move(ran->updated_entries)});
}

// ---- Webhooks --------------------------------------------------------------------------------

int webhook_error_status(const CoreError& error) {
  switch (error.code) {
    case ErrorCode::InvalidRequest: return 400;
    case ErrorCode::Unauthorized: return 401;
    case ErrorCode::NotFound: return 404;
    default: return 500;
  }
}

// The error the caller sees; a shielded failure is logged first (with its detail line, when it has one).
CoreError shield(WebhookReply reply) {
  if (reply.logged) orch::log_core_error(*reply.logged, reply.log_class);
  if (!reply.log_detail_line.empty()) std::cerr << reply.log_detail_line << "\n";
  return std::move(reply.reply);
}

// An internal failure is logged and replaced by the one error the caller sees.
CoreError hide_internal(const CoreError& error) { return shield(qv::webhook_reply(error)); }

// Accepts the bytes 0x20 to 0x7E, plus tab when asked; an empty value passes. Going through
// unsigned char makes bytes from 0x80 up compare as large numbers rather than negative ones.
bool is_visible_ascii(std::string_view value, bool tab_too) {
  for (unsigned char c : value) {
    if ((c < 0x20 || c > 0x7E) && !(tab_too && c == '\t')) return false;
  }
  return true;
}

// The comparison is exact, so the names in the request must be in lower case for the callers here
// to find them. When a header is repeated, the first one counts.
const std::string* first_header(const WebhookRequest& request, std::string_view name) {
  for (const auto& [n, v] : request.headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

// Equal lengths are compared byte by byte without stopping early.
bool same_token(std::string_view candidate, std::string_view secret) {
  if (candidate.size() != secret.size()) return false;
  unsigned char diff = 0;
  // Each differing bit stays set: 'a' against 'b' gives 3, and equal bytes after it OR in 0, so
  // `diff` ends at 0 only when every byte matches.
  for (std::size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(candidate[i] ^ secret[i]);
  return diff == 0;
}

// Collects the token from each place a sender may put it: path, query, bearer header and the
// dedicated header. There is no precedence, since `check_webhook` accepts the request when one of
// them matches.
std::vector<std::string> token_candidates(const WebhookRequest& request) {
  std::vector<std::string> out;
  if (request.path_token) out.push_back(*request.path_token);
  if (auto it = request.query.find("token"); it != request.query.end()) out.push_back(it->second);
  if (const std::string* auth = first_header(request, "authorization");
      auth && is_visible_ascii(*auth, false) && auth->size() >= 7 && auth->compare(0, 7, "Bearer ") == 0) {
    // "Bearer " is seven characters long and matched with its exact case, so "Bearer abc" yields
    // "abc".
    out.push_back(auth->substr(7));
  }
  if (const std::string* token = first_header(request, "x-quorvellanta-webhook-token");
      token && is_visible_ascii(*token, false)) {
    out.push_back(*token);
  }
  return out;
}

json::Value webhook_trigger(const WebhookRequest& request) {
  // Keyed by lower-case name, so the worker sees one spelling in sorted order; of a repeated
  // header the last value stays.
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : request.headers) {
    // A value with other bytes is left out of the trigger instead of failing the webhook.
    if (!is_visible_ascii(value, true)) continue;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers[lower] = value;
  }
  json::Value header_object = json::Value::object();
  for (auto& [name, value] : headers) header_object.append_member(name, value);
  json::Value query = json::Value::object();
  for (const auto& [name, value] : request.query) query.append_member(name, value);
  // A body that is not JSON does not fail the webhook: the worker gets null in `body` and the text
  // in `raw_body`, which also tells such a body from a literal null.
  auto body = json::parse(request.body);

  json::Value trigger = json::Value::object();
  trigger.append_member("kind", "webhook");
  trigger.append_member("method", "POST");
  trigger.append_member("headers", std::move(header_object));
  trigger.append_member("query", std::move(query));
  trigger.append_member("body", body ? std::move(*body) : json::Value());
  // Can go into a JSON string because `check_webhook` has already refused bodies that are not
  // valid UTF-8.
  trigger.append_member("raw_body", request.body);
  return trigger;
}

// Accepts the characters HTTP allows in a header name: letters, digits and the listed punctuation.
// A space, a colon or an empty name is refused.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

Result<Response, CoreError> webhook_reply(const std::string& app_id, const WorkerRunOutcome& outcome) {
  // Without a response of its own, the worker's result is wrapped as {"ok": true, "result": ...}
  // with status 200.
  if (!outcome.http_response) {
    json::Value body = json::Value::object();
    body.append_member("ok", true);
    body.append_member("result", outcome.result);
    return Response::json(200, json::to_string(body));
  }
  const json::Value& reply = *outcome.http_response;
  // A response that is not an object has none of the three members and so becomes an empty 200
  // reply.
  const json::Value* status = reply.is_object() ? reply.find("status") : nullptr;
  const json::Value* body = reply.is_object() ? reply.find("body") : nullptr;
  const json::Value* headers = reply.is_object() ? reply.find("headers") : nullptr;
  int code = 200;
  // A status that is not an unsigned integer, such as the string "404", is passed over and 200
  // stays. An integer outside 100 to 999 is an error: 99 and 1000 both fail.
  if (status && status->is_uint()) {
    if (status->as_uint() < 100 || status->as_uint() > 999) return Err(err_worker_webhook_status_invalid(app_id));
    code = static_cast<int>(status->as_uint());
  }
  std::string text;
  // A string is sent as its bare text, hi and not "hi"; any other value is sent as JSON.
  if (body) text = body->is_string() ? std::string(body->as_string()) : json::to_string(*body);
  Response response = Response::text(code, std::move(text));
  if (headers && headers->is_object()) {
    for (const auto& member : headers->members()) {
      // One bad name or value fails the whole reply, not just that header.
      if (!is_header_name(member.key())) return Err(err_worker_webhook_header_name_invalid(app_id));
      // A header value that is not a string is sent as an empty one.
      std::string value = member.value.is_string() ? std::string(member.value.as_string()) : std::string();
      if (!https::is_request_header_value(value)) return Err(err_worker_webhook_header_value_invalid(app_id));
      response.headers.set(member.key(), value);
    }
  }
  return response;
}

// Splits and decodes a query string. From "a=1&&b&a=2+3" the empty pair is skipped, b gets an
// empty value, and a ends as "2 3" because the later pair replaces the earlier.
Result<std::map<std::string, std::string>, std::string> read_query_map(std::string_view query) {
  std::map<std::string, std::string> out;
  auto decode = [](std::string_view part) { return url::percent_decode(part, /*plus_as_space=*/true); };
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    // With no '&' left, `amp` is npos and this takes the whole rest; the same works for a pair
    // without '='.
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string key = decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
    // Checked after decoding, since an escape such as %FF turns plain ASCII into bytes that are
    // not UTF-8, and these strings later go into the JSON trigger.
    if (!text::is_valid_utf8(key) || !text::is_valid_utf8(value)) return Err(std::string("invalid UTF-8"));
    out[std::move(key)] = std::move(value);
  }
  return out;
}

// Starts the webhook; the route awaits the receiver for its answer. (A plain function, so the request
// never becomes a coroutine parameter.)
http::Receiver<Result<Response, CoreError>> start_webhook(orch::StateHandle state, WebhookRequest request) {
  auto [sender, receiver] = http::one_shot<Result<Response, CoreError>>();
  auto answer = std::make_shared<http::OneShotSender<Result<Response, CoreError>>>(std::move(sender));
  // The request ends with this function while the run may still be queued; `start_worker_webhook`
  // copies what the run needs before it returns.
  start_worker_webhook(state, request, [answer](Result<Response, CoreError> a) { answer->send(std::move(a)); });
  return std::move(receiver);
}

Task<Response> answer_worker_webhook(Request& req, orch::StateHandle state, bool with_token) {
  WebhookRequest request;
  auto app_param = req.param("app_id");
  if (!app_param) co_return Response::text(400, "Missing path parameter `app_id`");
  request.app_id = std::string(*app_param);
  if (with_token) {
    auto token = req.param("token");
    if (!token) co_return Response::text(400, "Missing path parameter `token`");
    request.path_token = std::string(*token);
  }
  auto query = read_query_map(req.query);
  if (!query) co_return Response::text(400, "Failed to deserialize query string: " + query.error());
  request.query = std::move(*query);
  request.headers = req.headers.all();
  // Read last, so a request with a bad path or query is refused without buffering its body.
  auto body = co_await req.read_body();
  if (!body) {
    // Going over the route's body limit gets 413; other read failures get 400.
    if (body.error().kind == http::BodyError::Kind::too_large) {
      co_return Response::text(413, "Failed to buffer the request body: length limit exceeded");
    }
    co_return Response::text(400, "Failed to buffer the request body: " + body.error().cause);
  }
  request.body = std::string(*body);

  using Answer = Result<Response, CoreError>;
  auto receiver = start_webhook(state, std::move(request));
  auto got = co_await receiver.next();
  if (!got) co_return ended_without_answer();
  Answer& answered = *got.value;
  if (!answered) co_return orch::error_response(webhook_error_status(answered.error()), answered.error());
  co_return std::move(*answered);
}

}  // namespace

namespace {

// A webhook that passed its checks: the run to start and what its follow-up needs.
struct CheckedWebhook {
  std::string account_id;
  // A copy from the time of the checks: the deferred action is later compared with this
  // declaration, even if a new definition is published while the run waits.
  def::WorkerDecl worker;
};

// The account, the declaration, the switch and the token, in that order.
Result<CheckedWebhook, CoreError> check_webhook(orch::OrchestratorState& s, const WebhookRequest& request) {
  const std::string& app_id = request.app_id;

  // A webhook names no account, so the run belongs to the one the server resolves here.
  auto account = orch::mcp_principal_account_id(s);
  if (!account) return Err(hide_internal(account.error()));

  auto loaded = load_worker_decl(s, app_id);
  if (!loaded) {
    // An InvalidRequest from the loader becomes the webhook's own error for a missing worker;
    // other loader errors are logged and hidden.
    if (loaded.error().code == ErrorCode::InvalidRequest) return Err(err_worker_webhook_worker_missing(app_id));
    return Err(hide_internal(loaded.error()));
  }
  const def::WorkerDecl& worker = loaded->worker;
  if (!worker.webhook) return Err(err_worker_webhook_not_configured(app_id));
  const def::WorkerWebhookDecl& webhook = *worker.webhook;

  // Without such an entry the webhook is on. With one, only the JSON value true lets requests in;
  // it is read without a workspace, so one switch covers them all.
  if (webhook.enabled_entry) {
    auto enabled = storage::read_storage_item(s, storage::StorageAddress{*account, app_id, std::nullopt},
                                              *webhook.enabled_entry);
    if (!enabled) return Err(hide_internal(enabled.error()));
    if (!(enabled->content == json::Value(true))) return Err(err_worker_webhook_disabled(app_id));
  }

  // The inner block gives the database lock back as soon as the secret has been read.
  std::optional<std::string> secret;
  {
    auto db = orch::lock_database(s);
    if (!db) return Err(hide_internal(db.error()));
    auto read = read_worker_secret(**db, s, *account, app_id, webhook.token_secret);
    if (!read) return Err(hide_internal(err_worker_webhook_secret_read_database_failed(app_id, read.error())));
    secret = std::move(read).value();
  }

  // A missing or empty secret refuses every request. Otherwise an empty candidate, as from
  // "?token=", would equal an empty secret.
  if (!secret || secret->empty()) {
    return Err(shield(webhook_secret_missing_reply(app_id, webhook.token_secret)));
  }
  bool accepted = false;
  // Does not stop at the first match, so each candidate is compared.
  for (const std::string& candidate : token_candidates(request)) accepted |= same_token(candidate, *secret);
  if (!accepted) return Err(err_worker_webhook_token_invalid(app_id));

  // Comes after the token, so this error is seen only by a caller who presented the right one.
  if (!text::is_valid_utf8(request.body)) return Err(err_worker_webhook_body_encoding_invalid(app_id));

  return CheckedWebhook{std::move(*account), worker};
}

// The follow-up action the worker deferred, then the reply.
Result<http::Response, CoreError> finish_webhook(const orch::StateHandle& state, const std::string& app_id,
                                                 const CheckedWebhook& checked, const WorkerRunOutcome& outcome) {
  const def::WorkerDecl& worker = checked.worker;
  const std::string* account = &checked.account_id;
  if (outcome.defer) {
    const json::Value& defer = *outcome.defer;
    const json::Value* action = defer.is_object() ? defer.find("action") : nullptr;
    // The run has already ended by now, so a malformed deferral changes the reply but does not
    // undo the run's work.
    if (!action || !action->is_string()) return Err(err_worker_webhook_defer_action_missing(app_id));
    const std::string name(action->as_string());
    // The worker may defer only to an action its own declaration lists.
    if (std::find(worker.actions.begin(), worker.actions.end(), name) == worker.actions.end()) {
      return Err(err_worker_webhook_defer_action_undeclared(app_id, name));
    }
    DeferredAction deferred{name, std::nullopt, std::nullopt};
    if (const json::Value* args = defer.find("args")) deferred.args = *args;
    // A `workspace_id` that is not a string is passed over, and the action runs without a
    // workspace.
    if (const json::Value* ws = defer.find("workspace_id"); ws && ws->is_string()) {
      deferred.workspace_id = std::string(ws->as_string());
    }
    // Queued before the reply is built, so the action goes ahead even when the reply then turns
    // out to have a bad status or header. The call returns at once and the sender does not wait
    // for it.
    run_deferred_worker_action(state, *account, app_id, std::move(deferred));
  }
  return webhook_reply(app_id, outcome);
}

}  // namespace

void start_worker_webhook(const orch::StateHandle& state, const WebhookRequest& request, WebhookDone done) {
  // These checks run on the calling thread. When one fails, `done` is called before this function
  // returns, so a caller must have its receiver ready beforehand.
  auto checked = check_webhook(*state, request);
  if (!checked) {
    done(Err(std::move(checked).error()));
    return;
  }
  // Moved into shared ownership because the run ends after this function has returned; copies of
  // the completion share one record.
  auto held = std::make_shared<CheckedWebhook>(std::move(*checked));
  // Starts a new call path with this app and names no workspace.
  WorkerRunRequest run{held->account_id, request.app_id, webhook_trigger(request), std::nullopt, {request.app_id},
                       std::nullopt};
  start_worker_run(state, std::move(run),
                   [state, app_id = request.app_id, held, done = std::move(done)](WorkerRunOutcomeOrError ran) {
                     // An error from the run itself goes on unchanged; the route picks the status
                     // from its code.
                     if (!ran) return done(Err(std::move(ran).error()));
                     done(finish_webhook(state, app_id, *held, *ran));
                   });
}

// The blocking form, for callers that are not coroutines. Capturing the local promise by reference
// works because `get` keeps this frame alive until the answer is set.
Result<http::Response, CoreError> run_worker_webhook(const orch::StateHandle& state, const WebhookRequest& request) {
  std::promise<Result<http::Response, CoreError>> answered;
  auto answer = answered.get_future();
  start_worker_webhook(state, request, [&answered](Result<http::Response, CoreError> a) { answered.set_value(std::move(a)); });
  return answer.get();
}

void add_worker_device_routes(http::Router& device, orch::StateHandle state) {
  const std::string path = "/apps/{app_id}/worker";
  device.route(path, "POST", [state](Request& req) { return http_invoke_worker(req, state); });
  // The limit is attached to the path, so it has to name the same path as the route above.
  device.path_layer(path, orch::http_body_limit_layer(kWorkerInvokeBodyLimit));
}

void add_worker_webhook_routes(http::Router& main, orch::StateHandle state) {
  const std::string plain = "/api/webhooks/{app_id}";
  // A second path for senders that can set nothing but a URL. Both share one handler, and the flag
  // tells it whether to expect a token segment.
  const std::string with_token = plain + "/{token}";
  main.route(plain, "POST", [state](Request& req) { return answer_worker_webhook(req, state, false); });
  main.path_layer(plain, orch::http_body_limit_layer(kWebhookBodyLimit));
  main.route(with_token, "POST", [state](Request& req) { return answer_worker_webhook(req, state, true); });
  main.path_layer(with_token, orch::http_body_limit_layer(kWebhookBodyLimit));
}

}  // namespace qv::workers
