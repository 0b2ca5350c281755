/*
 * Serves a shell's event stream and the preferences of its account. The stream handler finds the
 * device itself from the bearer token, while the preference handlers expect a device identity
 * already attached to the request and turn it into an account id. A preference change reads its
 * body first, then resolves the account, and only then updates. The preference results, good or
 * bad, leave through one reply function.
 */
#include "orchestrator/devices/device_events_http.h"

#include <string>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/devices/coded_json_body.h"
#include "orchestrator/devices/layout_checks.h"
#include "orchestrator/devices/preferences.h"
#include "orchestrator/http/http_layers.h"
#include "platform/http/sse.h"

namespace qv::devices {

namespace {

using http::Request;
using http::Response;
using http::Task;

// Codes other than these two count as failures of the server.
int status_of(const CoreError& e) {
  if (e.code == ErrorCode::InvalidRequest) return 400;
  if (e.code == ErrorCode::NotFound) return 404;
  return 500;
}

Task<Response> http_device_events(Request& req, orch::StateHandle state, DeviceStreamSources sources) {
  auto token = orch::read_bearer_token(req);
  std::optional<orch::DeviceIdentity> device;
  if (token) {
    auto found = orch::find_device_by_token(*state, *token);
    if (found) device = std::move(*found);
  }
  // A missing token and a lookup that yields no device both leave `device` empty, so the caller
  // gets the same 401 and cannot tell them apart.
  if (!device) co_return orch::error_response(401, err_server_http_device_auth_rejected());
  // A missing or unreadable header becomes "no record" here and is passed on to the stream; it
  // does not refuse the request.
  auto supported = read_supported_header(req.headers.get("x-quorvellanta-supported"));
  const std::uint32_t version = read_registry_version(req.headers.get("x-quorvellanta-registry"));
  auto stream = device_event_stream(state, device->id, std::move(supported), version, std::move(sources));
  if (!stream) co_return orch::error_response(500, stream.error());
  co_return http::sse_response(std::move(*stream));
}

// A missing identity means that the route was reached without the layer that attaches it. That is
// a wiring error of the server and not of the shell, hence 500 and not 401.
Result<std::string, Response> account_of(const Request& req, orch::OrchestratorState& state) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  if (!device) return Err(Response::text(500, "Missing request extension: the device identity was not attached"));
  auto account = orch::device_account_id(state, device->id);
  if (!account) return Err(orch::error_response(status_of(account.error()), account.error()));
  return std::move(*account);
}

Response preferences_reply(const Result<AccountPreferences, CoreError>& r) {
  if (!r) return orch::error_response(status_of(r.error()), r.error());
  return Response::json(200, codec::to_text(*r));
}

Task<Response> http_get_preferences(Request& req, orch::StateHandle state) {
  auto account = account_of(req, *state);
  if (!account) co_return std::move(account).error();
  co_return preferences_reply(read_account_preferences_locked(*state, *account));
}

Task<Response> http_set_default_preference(Request& req, orch::StateHandle state) {
  // The body is read before the account is looked up, so a malformed body gives 400 without
  // touching the database.
  auto body = co_await read_coded_json_body<DefaultRequest>(req, err_server_preferences_body_invalid());
  if (!body) co_return std::move(body).error();
  auto account = account_of(req, *state);
  if (!account) co_return std::move(account).error();
  // `app_id` stays empty when the record has none, and that absence is handed on as it is.
  // Otherwise it is a view into `body`, which lives in the coroutine until the reply is made.
  std::optional<std::string_view> app_id;
  if (body->app_id) app_id = *body->app_id;
  co_return preferences_reply(
      update_account_preferences(*state, *account, app_id, PreferenceAction::set_default));
}

Task<Response> http_answer_preference(Request& req, orch::StateHandle state) {
  auto body = co_await read_coded_json_body<AnswerRequest>(req, err_server_preferences_body_invalid());
  if (!body) co_return std::move(body).error();
  auto account = account_of(req, *state);
  if (!account) co_return std::move(account).error();
  co_return preferences_reply(update_account_preferences(
      *state, *account, std::string_view(body->app_id),
      body->use_as_default ? PreferenceAction::answer_as_default : PreferenceAction::answer));
}

}  // namespace

std::optional<orch::Supported> read_supported_header(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  for (unsigned char c : *header) {
    // Tab and the range 0x20 to 0x7E pass. One byte outside it, such as 0x0A or the 0xC3 that
    // begins "é" in UTF-8, rejects the whole header, so other characters must arrive as JSON
    // escapes. Reading as unsigned char keeps bytes from 0x80 up from comparing as negative
    // numbers.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  auto record = codec::from_text<orch::Supported>(*header);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// The handler moves its `sources` into the stream, so the route keeps its own copy and passes a
// fresh one for each request.
void add_device_event_routes(http::Router& device, orch::StateHandle state, DeviceStreamSources sources) {
  device.route("/events", "GET",
               [state, sources](Request& req) { return http_device_events(req, state, sources); });
}

void add_preference_routes(http::Router& device, orch::StateHandle state) {
  device.route("/preferences", "GET", [state](Request& req) { return http_get_preferences(req, state); });
  device.route("/preferences/default", "POST",
               [state](Request& req) { return http_set_default_preference(req, state); });
  // The limit is 2u << 20 = 2,097,152 bytes. A body over it is the one body failure that keeps its
  // own status and does not become the coded 400.
  device.path_layer("/preferences/default", orch::http_body_limit_layer(kPreferenceBodyLimit));
  device.route("/preferences/answer", "POST", [state](Request& req) { return http_answer_preference(req, state); });
  device.path_layer("/preferences/answer", orch::http_body_limit_layer(kPreferenceBodyLimit));
}

}  // namespace qv::devices
