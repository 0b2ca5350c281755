/*
 * Serves an app's stored items and collection documents to devices over HTTP. Each handler first
 * runs take, which turns the request into a device, app, entry, query, optional body and account,
 * or into a ready error reply. The handler then calls the storage service with an address built
 * from those parts and writes the result as JSON. Successful writes and resets are broadcast and
 * start a worker watch run before the reply is returned; a move is broadcast with its two keys.
 * The device identity must already be attached to the request when a handler runs.
 */
#include "orchestrator/storage/app_storage_http.h"

#include <optional>
#include <string>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "contract/storage/storage_requests.h"
#include "orchestrator/db/access.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/collections.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/workers/worker_background.h"
#include "platform/text/utf8.h"

namespace qv::orch {

namespace {

using http::Request;
using http::Response;
using http::Task;

// 8 shifted by 20 bits is 8,388,608 bytes (8 MiB), the body limit for the item and document paths.
constexpr std::size_t kItemLimit = 8u << 20;
// 2 MiB, or 2,097,152 bytes, for the move path.
constexpr std::size_t kMoveLimit = 2u << 20;

// The query of every storage route; other keys are ignored, a key given twice is refused.
struct StorageQuery {
  std::optional<std::string> workspace_id;
  // Optional here because the routes share this query type; the document handlers check for it
  // themselves and answer with their own error.
  std::optional<std::string> doc;
};

const codec::TypeDesc& qv_describe(const StorageQuery*) {
  static const auto d = codec::Record<StorageQuery>("StorageQuery")
                            .field<&StorageQuery::workspace_id>("workspace_id")
                            .field<&StorageQuery::doc>("doc")
                            .lenient()
                            .build();
  return d;
}

// What every route takes from the request before any database work.
struct StorageCall {
  std::string device_id;
  std::string app_id;
  // Stays empty on the route that lists items, whose path has no entry.
  std::string entry_id;
  StorageQuery query;
};

// A path parameter names one app or one entry: valid UTF-8, not empty, no "." or ".." and no separator
// or control byte, whether it was sent plainly or percent-encoded.
std::optional<std::string> path_parameter_fault(std::string_view value) {
  if (!text::is_valid_utf8(value)) return "it is not valid UTF-8";
  if (value.empty() || value == "." || value == "..") return "it does not name one item";
  // The bytes must be unsigned: the lead byte 0xC3 of "é" would be negative as a signed char, fall
  // below 0x20 and get valid non-ASCII names refused.
  for (unsigned char c : value) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return "it holds a path separator or a control character";
  }
  return std::nullopt;
}

// Separates two kinds of failure. A missing identity or path parameter means the route was set up
// wrongly and gives 500, while a bad value or query comes from the client and gives 400. The first
// failure ends the checks, in the order identity, app_id, entry_id, query.
Result<StorageCall, Response> take_call(const Request& req, bool with_entry) {
  const DeviceIdentity* device = req.attributes.get<DeviceIdentity>();
  if (!device) return Err(Response::text(500, "Missing request extension: the device identity was not attached"));
  StorageCall call;
  call.device_id = device->id;
  for (std::string_view name : {std::string_view("app_id"), std::string_view("entry_id")}) {
    // entry_id has to stay last in the list, because this break ends the loop and would skip
    // whatever followed it.
    if (name == "entry_id" && !with_entry) break;
    auto value = req.param(name);
    if (!value) return Err(Response::text(500, "Missing path parameter `" + std::string(name) + "`"));
    if (auto fault = path_parameter_fault(*value)) {
      return Err(Response::text(400, "Invalid URL: path parameter `" + std::string(name) + "`: " + *fault));
    }
    (name == "app_id" ? call.app_id : call.entry_id) = std::string(*value);
  }
  auto query = codec::from_query<StorageQuery>(req.query);
  if (!query) return Err(Response::text(400, "Failed to deserialize query string: " + query.error().rendered()));
  call.query = std::move(*query);
  return call;
}

// Used for failures of the account lookup only; failures of the storage service get their status
// from storage_error_status in storage_failure.
int kind_status(const CoreError& error) {
  switch (error.code) {
    case ErrorCode::InvalidRequest: return 400;
    case ErrorCode::NotFound: return 404;
    case ErrorCode::Conflict: return 409;
    default: return 500;
  }
}

// A failure of the service or of the route's own checks: the error reply by kind, or the conflict reply
// (not logged) with the current revision.
Response storage_failure(const CoreError& error) {
  // The prepared body is used only for 409, where the client needs the current revision to try
  // again. Other statuses keep just the number and build their reply from the error.
  storage::HttpReply reply = storage::storage_error_status(error);
  if (reply.status == 409) return Response::json(409, std::move(reply.body));
  return error_response(reply.status, error);
}

// The account comes from the lookup by device id and not from the request, so a caller cannot name
// another account. An absent workspace_id is passed on as absent.
storage::StorageAddress address(const std::string& account_id, const StorageCall& call) {
  return storage::StorageAddress{account_id, call.app_id, call.query.workspace_id};
}

// Takes the call and, when `Body` is not void, the JSON body; then the account. Any failure is the reply.
template <class Body>
struct Taken {
  StorageCall call;
  Body body;
  std::string account_id;
};

// The order decides which error a client sees and what work is done: path and query faults are
// answered before the body is read, and the account is looked up only once the body has been
// accepted.
template <class Body>
Task<Result<Taken<Body>, Response>> take(Request& req, OrchestratorState& state, bool with_entry) {
  auto call = take_call(req, with_entry);
  if (!call) co_return Err(std::move(call).error());
  Body body{};
  // Decided at compile time, so with NoBody the reader is not even instantiated and a body sent to
  // such a route is left unread.
  if constexpr (!std::is_same_v<Body, std::monostate>) {
    auto read = co_await read_json_object_body<Body>(req);
    if (!read) co_return Err(std::move(read).error());
    body = std::move(*read);
  }
  auto account = device_account_id(state, call->device_id);
  if (!account) co_return Err(error_response(kind_status(account.error()), account.error()));
  co_return Taken<Body>{std::move(*call), std::move(body), std::move(*account)};
}

using NoBody = std::monostate;

Task<Response> http_list_storage_items(Request& req, StateHandle state) {
  // False because this path has no entry_id; passing true would turn each request into the 500 for
  // a missing path parameter.
  auto t = co_await take<NoBody>(req, *state, false);
  if (!t) co_return std::move(t).error();
  auto listed = storage::list_storage_items(*state, address(t->account_id, t->call));
  if (!listed) co_return storage_failure(listed.error());
  co_return write_json_reply(*listed);
}

Task<Response> http_read_storage_item(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, true);
  if (!t) co_return std::move(t).error();
  auto read = storage::read_storage_item(*state, address(t->account_id, t->call), t->call.entry_id);
  if (!read) co_return storage_failure(read.error());
  co_return write_json_reply(*read);
}

// The handlers take the state handle by value, so the coroutine keeps its own copy while it is
// suspended reading the body.
Task<Response> http_write_storage_item(Request& req, StateHandle state) {
  auto t = co_await take<storage::StorageWriteRequest>(req, *state, true);
  if (!t) co_return std::move(t).error();
  auto written = storage::write_storage_item(*state, address(t->account_id, t->call), t->call.entry_id,
                                             t->body.content, t->body.expected_revision);
  if (!written) co_return storage_failure(written.error());
  // Reached only after the write succeeded, so a refused or conflicting write notifies nobody and
  // starts no worker run. The account used here is the one the service returned.
  storage::broadcast_storage_change(*state, t->call.app_id, written->account_id, written->change);
  workers::spawn_worker_watch_run(state, written->account_id, t->call.app_id, t->call.entry_id,
                                  t->call.query.workspace_id);
  co_return write_json_reply(written->reply);
}

Task<Response> http_reset_storage_item(Request& req, StateHandle state) {
  auto t = co_await take<storage::StorageResetRequest>(req, *state, true);
  if (!t) co_return std::move(t).error();
  // The expected revision is handed on even when absent, leaving that case to the service; the
  // document reset below insists on one.
  auto reset = storage::reset_storage_item(*state, address(t->account_id, t->call), t->call.entry_id,
                                           t->body.expected_revision);
  if (!reset) co_return storage_failure(reset.error());
  storage::broadcast_storage_change(*state, t->call.app_id, reset->account_id, reset->change);
  workers::spawn_worker_watch_run(state, reset->account_id, t->call.app_id, t->call.entry_id,
                                  t->call.query.workspace_id);
  co_return write_json_reply(reset->reply);
}

Task<Response> http_list_collection_documents(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, true);
  if (!t) co_return std::move(t).error();
  // On the collection routes entry_id names the collection, and the doc query key names a document
  // in it.
  auto listed = storage::list_collection_documents(*state, address(t->account_id, t->call), t->call.entry_id);
  if (!listed) co_return storage_failure(listed.error());
  co_return write_json_reply(*listed);
}

Task<Response> http_read_collection_document(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, true);
  if (!t) co_return std::move(t).error();
  if (!t->call.query.doc) co_return storage_failure(err_storage_http_document_read_required());
  auto read = storage::read_collection_document(*state, address(t->account_id, t->call), t->call.entry_id,
                                                *t->call.query.doc);
  if (!read) co_return storage_failure(read.error());
  co_return write_json_reply(*read);
}

Task<Response> http_write_collection_document(Request& req, StateHandle state) {
  auto t = co_await take<storage::StorageWriteRequest>(req, *state, true);
  if (!t) co_return std::move(t).error();
  // Checked after take, so a malformed body or a failed account lookup is reported before a
  // missing doc. The check must come before the dereference in the service call.
  if (!t->call.query.doc) co_return storage_failure(err_storage_http_document_write_required());
  auto written = storage::write_collection_document(*state, address(t->account_id, t->call), t->call.entry_id,
                                                    *t->call.query.doc, t->body.content, t->body.expected_revision);
  if (!written) co_return storage_failure(written.error());
  // The account is the one take looked up, unlike the item routes, which use the one in the
  // service's result.
  storage::broadcast_storage_change(*state, t->call.app_id, t->account_id, written->change);
  workers::spawn_worker_watch_run(state, t->account_id, t->call.app_id, t->call.entry_id, t->call.query.workspace_id);
  co_return write_json_reply(storage::StorageWriteReply{written->revision});
}

Task<Response> http_reset_collection_document(Request& req, StateHandle state) {
  auto t = co_await take<storage::StorageResetRequest>(req, *state, true);
  if (!t) co_return std::move(t).error();
  if (!t->call.query.doc) co_return storage_failure(err_storage_http_document_reset_required());
  // A document reset without an expected revision is refused here, before the service is called.
  if (!t->body.expected_revision) co_return storage_failure(err_storage_http_revision_required());
  auto change = storage::reset_collection_document(*state, address(t->account_id, t->call), t->call.entry_id,
                                                   *t->call.query.doc, t->body.expected_revision);
  if (!change) co_return storage_failure(change.error());
  storage::broadcast_storage_change(*state, t->call.app_id, t->account_id, *change);
  workers::spawn_worker_watch_run(state, t->account_id, t->call.app_id, t->call.entry_id, t->call.query.workspace_id);
  std::optional<std::string> revision;
  // The change is a variant, and only StorageChanged carries an item to take a revision from. For
  // another alternative the pointer is null and the reply goes out with no revision.
  if (const auto* changed = std::get_if<storage::StorageChanged>(&*change)) revision = changed->item.revision;
  co_return write_json_reply(storage::StorageResetReply{revision});
}

Task<Response> http_move_collection_document(Request& req, StateHandle state) {
  auto t = co_await take<storage::CollectionMove>(req, *state, true);
  if (!t) co_return std::move(t).error();
  // The body is passed on whole and the doc query key is not consulted.
  auto moved = storage::move_collection_document(*state, address(t->account_id, t->call), t->call.entry_id, t->body);
  if (!moved) co_return storage_failure(moved.error());
  // Both keys come from the service's result, so listeners get the old and the new place of the
  // document in one message.
  storage::broadcast_storage_moved(*state, t->call.app_id, t->account_id, moved->change, moved->from_key,
                                   moved->to_key);
  co_return write_json_reply(storage::StorageWriteReply{moved->revision});
}

}  // namespace

void add_app_storage_routes(http::Router& device, StateHandle state) {
  // The outer lambda may capture state by reference because it is used only during this call. The
  // inner one is stored in the router and outlives it, so it must hold its own copy of the handle;
  // a reference there would dangle.
  auto bind = [&state](Task<Response> (*route)(Request&, StateHandle)) {
    return [state, route](Request& req) { return route(req, state); };
  };
  const std::string items = "/app-storage/{app_id}/items";
  const std::string item = items + "/{entry_id}";
  const std::string collection = "/app-storage/{app_id}/collections/{entry_id}";
  const std::string document = collection + "/document";
  const std::string move = collection + "/move";

  device.route(items, "GET", bind(http_list_storage_items));
  device.route(item, "GET", bind(http_read_storage_item));
  device.route(item, "PUT", bind(http_write_storage_item));
  device.route(item, "DELETE", bind(http_reset_storage_item));
  // The limit is attached to the path and not to one method, so it has to be repeated for each
  // path that accepts a body. The items and collection paths only answer GET and get none.
  device.path_layer(item, http_body_limit_layer(kItemLimit));
  device.route(collection, "GET", bind(http_list_collection_documents));
  device.route(document, "GET", bind(http_read_collection_document));
  device.route(document, "PUT", bind(http_write_collection_document));
  device.route(document, "DELETE", bind(http_reset_collection_document));
  device.path_layer(document, http_body_limit_layer(kItemLimit));
  device.route(move, "POST", bind(http_move_collection_document));
  device.path_layer(move, http_body_limit_layer(kMoveLimit));
}

}  // namespace qv::orch
