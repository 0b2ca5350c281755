/*
 * Turns requests on two path patterns into calls of storage functions and sends their results back
 * as JSON. Each handler first awaits take, which yields either all that the call needs or a
 * finished error response that the handler returns as it stands. The storage function then works
 * on the account resolved from the calling device, not on one named by the request. Its failures
 * go through app_value_failure, while failures met in take are answered there.
 */
#include "orchestrator/app_values/app_values_http.h"

#include <optional>
#include <string>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "contract/storage/storage_requests.h"
#include "orchestrator/app_values/builtin_values.h"
#include "orchestrator/db/access.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "orchestrator/storage/broadcast.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"

namespace qv::orch {

namespace {

using http::Request;
using http::Response;
using http::Task;

// 2u << 20 is 2,097,152 bytes (2 MiB). It bounds the list path, where the only body read is the
// move request.
constexpr std::size_t kListLimit = 2u << 20;
// 8u << 20 is 8,388,608 bytes (8 MiB), for the path where a PUT body carries the whole content.
constexpr std::size_t kValueLimit = 8u << 20;

// The queries of the app value routes: "prefix" and "workspace_id" for the listing, "workspace_id" for the
// others. Other keys are ignored; a declared key given twice is refused.
struct AppValueQuery {
  // Its presence picks the kind of listing. When set, it must equal the concrete path of a
  // declared collection.
  std::optional<std::string> prefix;
  std::optional<std::string> workspace_id;
};
struct WorkspaceQuery {
  std::optional<std::string> workspace_id;
};

// The unnamed pointer only selects the overload. The description is built at the first call and
// lives until the program ends, so the returned reference stays valid.
const codec::TypeDesc& qv_describe(const AppValueQuery*) {
  static const auto d = codec::Record<AppValueQuery>("AppValueListQuery")
                            .field<&AppValueQuery::prefix>("prefix")
                            .field<&AppValueQuery::workspace_id>("workspace_id")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const WorkspaceQuery*) {
  static const auto d = codec::Record<WorkspaceQuery>("WorkspaceQuery")
                            .field<&WorkspaceQuery::workspace_id>("workspace_id")
                            .lenient()
                            .build();
  return d;
}

// What the request itself says. key stays empty for a listing and a move, and query.prefix can be
// set only for a listing.
struct AppValueCall {
  std::string device_id;
  std::string app_id;
  std::string key;
  AppValueQuery query;
};

// Body must be default constructible, because take creates the whole struct first and fills it
// step by step.
template <class Body>
struct Taken {
  AppValueCall call;
  Body body;
  std::string account_id;
};

using NoBody = std::monostate;
using AppValueMoveBody = storage::AppValueMoveRequest;

// The device, the path parameters, the query, the body (when `Body` is not NoBody), then the account.
template <class Body>
Task<Result<Taken<Body>, Response>> take(Request& req, OrchestratorState& state, bool with_key) {
  // The identity has to be attached before a handler runs. Its absence is a fault in the server's
  // set-up, so the answer is 500 and not a client error.
  const DeviceIdentity* device = req.attributes.get<DeviceIdentity>();
  if (!device) co_return Err(Response::text(500, "Missing request extension: the device identity was not attached"));
  Taken<Body> t;
  t.call.device_id = device->id;
  // app_id is checked first, so it is the one named when both parameters are bad. Without with_key
  // the loop must stop before key, as the list path has no such parameter and would be answered
  // 500.
  for (std::string_view name : {std::string_view("app_id"), std::string_view("key")}) {
    if (name == "key" && !with_key) break;
    auto value = req.param(name);
    if (!value) co_return Err(Response::text(500, "Missing path parameter `" + std::string(name) + "`"));
    if (!text::is_valid_utf8(*value)) {
      co_return Err(Response::text(400, "Invalid URL: path parameter `" + std::string(name) + "` is not valid UTF-8"));
    }
    (name == "app_id" ? t.call.app_id : t.call.key) = std::string(*value);
  }
  // A move has no key in its path either, so the body type tells it apart from the listing. A
  // prefix sent with a move is thus one of the ignored keys.
  if (with_key || std::is_same_v<Body, AppValueMoveBody>) {
    auto query = codec::from_query<WorkspaceQuery>(req.query);
    if (!query) co_return Err(Response::text(400, "Failed to deserialize query string: " + query.error().rendered()));
    t.call.query.workspace_id = std::move(query->workspace_id);
  } else {
    auto query = codec::from_query<AppValueQuery>(req.query);
    if (!query) co_return Err(Response::text(400, "Failed to deserialize query string: " + query.error().rendered()));
    t.call.query = std::move(*query);
  }
  // For NoBody this block is not compiled in, so a listing or a read leaves the request body
  // alone.
  if constexpr (!std::is_same_v<Body, NoBody>) {
    auto read = co_await read_json_body<Body>(req);
    if (!read) co_return Err(std::move(read).error());
    t.body = std::move(*read);
  }
  // The account is looked up last, so a malformed request is refused before this lookup is made.
  auto account = device_account_id(state, t.call.device_id);
  if (!account) co_return Err(error_response(storage::app_value_error_status(account.error()).status, account.error()));
  t.account_id = std::move(*account);
  co_return std::move(t);
}

// A service failure: the error reply by kind, or 409 with only the current revision (not logged).
Response app_value_failure(const CoreError& error) {
  storage::HttpReply reply = storage::app_value_error_status(error);
  if (reply.status == 409) return Response::json(409, std::move(reply.body));
  return error_response(reply.status, error);
}

Task<Response> http_list_app_values(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, false);
  if (!t) co_return std::move(t).error();
  json::Value reply;
  if (t->call.query.prefix) {
    auto listed = storage::list_builtin_collection_documents(*state, t->account_id, t->call.app_id,
                                                             *t->call.query.prefix, t->call.query.workspace_id);
    if (!listed) co_return app_value_failure(listed.error());
    codec::to_value(*listed, reply);
  } else {
    // workspace_id is not passed on here, so it has no effect on a listing without a prefix.
    auto listed = storage::list_app_values(*state, t->account_id, t->call.app_id);
    if (!listed) co_return app_value_failure(listed.error());
    codec::to_value(*listed, reply);
  }
  co_return Response::json(200, json::to_string(reply));
}

Task<Response> http_read_app_value(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, true);
  if (!t) co_return std::move(t).error();
  // A key with nothing stored is no failure: the result comes back without exists being set and is
  // sent like a value that was found.
  auto read = storage::read_app_value(*state, t->account_id, t->call.app_id, t->call.key, t->call.query.workspace_id);
  if (!read) co_return app_value_failure(read.error());
  co_return write_json_reply(*read);
}

Task<Response> http_write_app_value(Request& req, StateHandle state, storage::WatchRunStarter watch) {
  auto t = co_await take<storage::AppValueWrite>(req, *state, true);
  if (!t) co_return std::move(t).error();
  // The workspace of a write comes from the body, while reads, resets and moves take it from the
  // query.
  auto written = storage::write_app_value(*state, t->account_id, t->call.app_id, t->call.key, t->body.kind,
                                          t->body.content, t->body.expected_revision, t->body.workspace_id, watch);
  if (!written) co_return app_value_failure(written.error());
  co_return write_json_reply(storage::StorageWriteReply{*written});
}

Task<Response> http_delete_app_value(Request& req, StateHandle state, storage::WatchRunStarter watch) {
  auto t = co_await take<storage::StorageResetRequest>(req, *state, true);
  if (!t) co_return std::move(t).error();
  auto deleted = storage::delete_app_value(*state, t->account_id, t->call.app_id, t->call.key,
                                           t->body.expected_revision, t->call.query.workspace_id, watch);
  if (!deleted) co_return app_value_failure(deleted.error());
  co_return write_json_reply(storage::StorageResetReply{});
}

Task<Response> http_move_app_value(Request& req, StateHandle state) {
  auto t = co_await take<storage::AppValueMoveRequest>(req, *state, false);
  if (!t) co_return std::move(t).error();
  // Both keys are in the body, so take ran without with_key. A move gets no watch to call.
  auto moved = storage::move_app_value(*state, t->account_id, t->call.app_id, t->body, t->call.query.workspace_id);
  if (!moved) co_return app_value_failure(moved.error());
  co_return write_json_reply(storage::StorageWriteReply{*moved});
}

}  // namespace

void add_app_value_routes(http::Router& device, StateHandle state, storage::WatchRunStarter watch) {
  const std::string list = "/app-values/{app_id}";
  // The star makes key take the rest of the path, slashes included: "/app-values/notes/a/b" gives
  // app_id "notes" and key "a/b".
  const std::string value = list + "/{*key}";
  device.route(list, "GET", [state](Request& req) { return http_list_app_values(req, state); });
  device.route(list, "POST", [state](Request& req) { return http_move_app_value(req, state); });
  device.path_layer(list, http_body_limit_layer(kListLimit));
  device.route(value, "GET", [state](Request& req) { return http_read_app_value(req, state); });
  // The handlers run after this function has returned, so the lambdas hold their own copies of
  // state and watch.
  device.route(value, "PUT", [state, watch](Request& req) { return http_write_app_value(req, state, watch); });
  device.route(value, "DELETE", [state, watch](Request& req) { return http_delete_app_value(req, state, watch); });
  device.path_layer(value, http_body_limit_layer(kValueLimit));
}

}  // namespace qv::orch
