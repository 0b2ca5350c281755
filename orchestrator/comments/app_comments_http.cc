/*
 * Turns HTTP requests about app comments into calls on the comment store, and writes the results
 * back as JSON, or as raw PNG bytes for a picture. A handler gathers its inputs into one call
 * record: it checks the path, then the body or query, and lastly replaces the device id with the
 * account id, stopping at the first step that fails. The operations work on that account id, so
 * they must not run before the replacement. Bad input comes back as a finished reply, while errors
 * from the operations pass through a mapping from error code to status.
 */
#include "orchestrator/comments/app_comments_http.h"

#include <optional>
#include <string>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "orchestrator/comments/app_comments.h"
#include "orchestrator/comments/app_comments_write.h"
#include "orchestrator/db/access.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"

namespace qv::comments {

namespace {

using http::Request;
using http::Response;
using http::Task;
using orch::DeviceIdentity;
using orch::error_response;
using orch::OrchestratorState;
using orch::read_json_body;
using orch::StateHandle;
using orch::write_json_reply;

// 30 MiB (30 * 1048576). A create request can carry its picture inside the JSON body, so it gets
// far more room than the 2 MiB of the other bodies.
constexpr std::size_t kCreateLimit = 31457280;
constexpr std::size_t kSmallBodyLimit = 2097152;

// The list route's query; other keys are ignored, a key given twice is refused.
struct AppCommentListQuery {
  // Unset when the key is absent and handed on that way, which keeps "no filter given" apart from
  // false.
  std::optional<bool> resolved;
  std::optional<std::string> cursor;
};

// The pointer argument only selects this overload by its type and is not read. The description is
// built on the first call and kept for later ones.
const codec::TypeDesc& qv_describe(const AppCommentListQuery*) {
  static const auto d = codec::Record<AppCommentListQuery>("AppCommentListQuery")
                            .field<&AppCommentListQuery::resolved>("resolved")
                            .field<&AppCommentListQuery::cursor>("cursor")
                            .lenient()
                            .build();
  return d;
}

// A code without its own case becomes 500, so a new kind of error that is the client's doing needs
// a case here to be reported as such.
int comment_http_status(const CoreError& error) {
  switch (error.code) {
    case ErrorCode::InvalidRequest: return 400;
    case ErrorCode::NotFound: return 404;
    case ErrorCode::Conflict: return 409;
    default: return 500;
  }
}

Response failure(const CoreError& error) { return error_response(comment_http_status(error), error); }

// What every route takes before its operation: the account of the calling device and the path
// parameters, as texts, unchanged.
struct CommentCall {
  // Holds the device id after take_path and the account id after find_account.
  std::string account_id;
  std::string app_id;
  // Stays empty on routes whose path names no comment.
  std::string comment_id;
};

// Returns its error as a finished reply that the caller can hand out unchanged. A missing device
// or parameter is a 500, since it points to how the route was wired and not to what the client
// sent; a parameter that is not UTF-8 is a 400.
Result<CommentCall, Response> take_path(const Request& req, bool with_comment) {
  const DeviceIdentity* device = req.attributes.get<DeviceIdentity>();
  if (!device) return Err(Response::text(500, "Missing request extension: the device identity was not attached"));
  CommentCall call;
  for (std::string_view name : {std::string_view("app_id"), std::string_view("id")}) {
    // app_id comes first in the list, so it is already filled in here, and a route without `{id}`
    // does not fail for lacking it.
    if (name == "id" && !with_comment) break;
    auto value = req.param(name);
    if (!value) return Err(Response::text(500, "Missing path parameter `" + std::string(name) + "`"));
    // The ids go on into queries and not-found errors, so malformed bytes are stopped before the
    // text is copied.
    if (!text::is_valid_utf8(*value)) {
      return Err(Response::text(400, "Invalid URL: path parameter `" + std::string(name) + "` is not valid UTF-8"));
    }
    (name == "app_id" ? call.app_id : call.comment_id) = std::string(*value);
  }
  call.account_id = device->id;  // replaced by the account below
  return call;
}

// Must run exactly once, after take_path: a second run would look up the account id as if it were
// a device id.
Result<void, Response> find_account(OrchestratorState& state, CommentCall& call) {
  auto account = orch::device_account_id(state, call.account_id);
  if (!account) return Err(failure(account.error()));
  call.account_id = std::move(*account);
  return Ok();
}

// Takes the path, then the body when `Body` is not void, then the account. Any failure is the reply.
template <class Body>
struct Taken {
  CommentCall call;
  // An empty monostate on routes that take no body.
  Body body;
};

template <class Body>
Task<Result<Taken<Body>, Response>> take(Request& req, OrchestratorState& state, bool with_comment) {
  auto call = take_path(req, with_comment);
  if (!call) co_return Err(std::move(call).error());
  // The value exists before the body is read, so a body type needs a default constructor.
  Body body{};
  // Compiled out for NoBody, so those routes leave whatever body the client sent unread.
  if constexpr (!std::is_same_v<Body, std::monostate>) {
    auto read = co_await read_json_body<Body>(req);
    if (!read) co_return Err(std::move(read).error());
    body = std::move(*read);
  }
  // Comes last, so that a bad path or body is answered without an account lookup.
  if (auto found = find_account(state, *call); !found) co_return Err(std::move(found).error());
  co_return Taken<Body>{std::move(*call), std::move(body)};
}

using NoBody = std::monostate;

// Does by hand what `take` does for the other routes, because its input is a query string instead
// of a JSON body. The order is the same: the account is looked up once the rest has parsed.
Task<Response> http_list_app_comments(Request& req, StateHandle state) {
  auto call = take_path(req, false);
  if (!call) co_return std::move(call).error();
  auto query = codec::from_query<AppCommentListQuery>(req.query);
  if (!query) co_return Response::text(400, "Failed to deserialize query string: " + query.error().rendered());
  if (auto found = find_account(*state, *call); !found) co_return std::move(found).error();
  // A view into query->cursor, which lives in this coroutine until the page has been read. An
  // absent cursor stays absent and does not become an empty text.
  std::optional<std::string_view> cursor;
  if (query->cursor) cursor = *query->cursor;
  auto page = read_app_comment_list(*state, call->account_id, call->app_id, query->resolved, cursor);
  if (!page) co_return failure(page.error());
  co_return write_json_reply(*page);
}

// The comment's id comes from the body, so a client can repeat the same request and get the stored
// thread back instead of a second comment.
Task<Response> http_create_app_comment(Request& req, StateHandle state) {
  auto t = co_await take<AppCommentCreateRequest>(req, *state, false);
  if (!t) co_return std::move(t).error();
  auto made = create_app_comment(*state, t->call.account_id, t->call.app_id, t->body);
  if (!made) co_return failure(made.error());
  co_return write_json_reply(ThreadMetaReply{std::move(made->thread), made->meta});
}

Task<Response> http_mark_app_comments_sent(Request& req, StateHandle state) {
  auto t = co_await take<AppCommentMarkSentRequest>(req, *state, false);
  if (!t) co_return std::move(t).error();
  auto meta = mark_app_comments_sent(*state, t->call.account_id, t->call.app_id, t->body.ids);
  if (!meta) co_return failure(meta.error());
  co_return write_json_reply(MetaReply{*meta});
}

Task<Response> http_get_app_comment(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, true);
  if (!t) co_return std::move(t).error();
  auto thread = read_app_comment(*state, t->call.account_id, t->call.comment_id, t->call.app_id);
  if (!thread) co_return failure(thread.error());
  co_return write_json_reply(ThreadReply{std::move(*thread)});
}

// A comment that is already gone is answered with the app's counters, just like a successful
// delete, and not with a 404.
Task<Response> http_delete_app_comment(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, true);
  if (!t) co_return std::move(t).error();
  auto meta = delete_app_comment(*state, t->call.account_id, t->call.app_id, t->call.comment_id);
  if (!meta) co_return failure(meta.error());
  co_return write_json_reply(MetaReply{*meta});
}

Task<Response> http_reply_app_comment(Request& req, StateHandle state) {
  auto t = co_await take<AppCommentReplyRequest>(req, *state, true);
  if (!t) co_return std::move(t).error();
  // The author is fixed here and not taken from the body. A user's reply leaves the unread mark as
  // it was, whereas an agent's reply sets it.
  auto added = add_app_comment_reply(*state, t->call.account_id, std::string_view(t->call.app_id), t->call.comment_id,
                                     t->body, AppCommentAuthor::User);
  if (!added) co_return failure(added.error());
  co_return write_json_reply(ReplyMetaReply{added->reply, added->meta});
}

Task<Response> http_resolve_app_comment(Request& req, StateHandle state) {
  auto t = co_await take<AppCommentResolveRequest>(req, *state, true);
  if (!t) co_return std::move(t).error();
  auto resolved = set_app_comment_resolved(*state, t->call.account_id, std::string_view(t->call.app_id),
                                           t->call.comment_id, t->body);
  if (!resolved) co_return failure(resolved.error());
  co_return write_json_reply(ThreadMetaReply{std::move(resolved->thread), resolved->meta});
}

// A comment with nothing unread also answers with the counters, so a client may repeat the call.
Task<Response> http_mark_app_comment_read(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, true);
  if (!t) co_return std::move(t).error();
  auto meta = mark_app_comment_read(*state, t->call.account_id, t->call.app_id, t->call.comment_id);
  if (!meta) co_return failure(meta.error());
  co_return write_json_reply(MetaReply{*meta});
}

Task<Response> http_get_app_comment_image(Request& req, StateHandle state) {
  auto t = co_await take<NoBody>(req, *state, true);
  if (!t) co_return std::move(t).error();
  auto png = read_app_comment_image(*state, t->call.account_id, t->call.comment_id, std::string_view(t->call.app_id));
  if (!png) co_return failure(png.error());
  // The bytes bypass the JSON writer, so the status and content type are set by hand.
  Response out = Response::empty(200);
  out.headers.set("Content-Type", "image/png");
  out.body.assign(png->begin(), png->end());
  co_return out;
}

}  // namespace

void add_app_comment_routes(http::Router& device, StateHandle state) {
  // The outer lambda borrows `state`, which is enough while routes are being added; the inner one
  // copies it, because the handlers outlive this function. The request reaches a coroutine by
  // reference, so it has to stay alive until the task ends.
  auto bind = [&state](Task<Response> (*route)(Request&, StateHandle)) {
    return [state, route](Request& req) { return route(req, state); };
  };
  const std::string app = "/app-comments/{app_id}";
  const std::string comment = app + "/{id}";
  device.route(app, "GET", bind(http_list_app_comments));
  device.route(app, "POST", bind(http_create_app_comment));
  // Routes that read a JSON body are paired with a limit on their path; the read, delete,
  // mark-read and picture routes add none of their own.
  device.path_layer(app, orch::http_body_limit_layer(kCreateLimit));
  device.route(app + "/sent", "POST", bind(http_mark_app_comments_sent));
  device.path_layer(app + "/sent", orch::http_body_limit_layer(kSmallBodyLimit));
  device.route(comment, "GET", bind(http_get_app_comment));
  device.route(comment, "DELETE", bind(http_delete_app_comment));
  device.route(comment + "/replies", "POST", bind(http_reply_app_comment));
  device.path_layer(comment + "/replies", orch::http_body_limit_layer(kSmallBodyLimit));
  device.route(comment + "/resolved", "PUT", bind(http_resolve_app_comment));
  device.path_layer(comment + "/resolved", orch::http_body_limit_layer(kSmallBodyLimit));
  device.route(comment + "/read", "POST", bind(http_mark_app_comment_read));
  device.route(comment + "/image", "GET", bind(http_get_app_comment_image));
}

}  // namespace qv::comments
