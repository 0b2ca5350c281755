/*
 * Answers the app-comment operations by turning each into a request to the linked server and its
 * reply text into a typed answer. Apart from capturing a picture, an operation starts by noting
 * the link and its generation, and that one snapshot then goes through the request, the reading of
 * the reply and the storing of counters. A result fetched from one server therefore cannot be
 * recorded after a switch to another. Listing and reading return what the server sent, while
 * operations that change something must first store the returned counters in the shared state, and
 * fail if that is refused.
 */
#include "core/data_runtime/feature/app_comments.h"

#include "contract/codec/codec.h"
#include "contract/core_request/operation_families_gen.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/comment.h"
#include "contract/error/server_shell.h"
#include "core/comments/comment_capture.h"
#include "core/comments/comment_replies.h"
#include "core/registry/registry_error_form.h"
#include "core/state/operation_commits.h"
#include "platform/text/base64.h"

namespace qv::runtime {

namespace cr = core_request;
using core::CoreOp;
using core::CoreRequest;
using core::CoreResponse;
using core::RegistryError;

namespace {

// The link supplies the address and token for the whole operation, so both calls of an image go to
// the same server. The generation is the value that later checks compare with the current one.
struct Call {
  core::LinkFile link;
  std::uint64_t generation = 0;
};


// A held link is not enough, because the link state must also be connected. The state, the link
// and the generation are taken inside a single store read, and everything later in the operation
// relies on them belonging together.
Result<Call, CoreError> connected_call(core::Core& core) {
  return core.store().read([&](const core::CoreState& s) -> Result<Call, CoreError> {
    const bool connected = std::holds_alternative<core::LinkConnected>(s.link);
    auto link = core.current_link();
    if (!connected || !link) return Err(err_comment_client_not_connected());
    return Call{std::move(*link), core.link_generation()};
  });
}

Result<std::string, CoreError> guarded_comment_call(core::Core& core, const Call& call,
                                                    const core::AppCommentRequest& request) {
  // Nothing is sent if the server changed after the snapshot. This matters most for the second
  // call of an image, which starts after a full round trip.
  QV_TRY(server_selection_error(call.generation, core.link_generation()));
  auto body = core.registry().app_comment_request(call.link.server_url, call.link.token, request);
  // Checked before the body is looked at, so a switch wins over both a good reply and a failed
  // one. With a snapshot of generation 4 and a switch to 5 during the request, even a complete
  // body is dropped and the switch error is returned.
  QV_TRY(server_selection_error(call.generation, core.link_generation()));
  if (!body) return Err(app_comment_client_error(call.link, body.error()));
  return std::move(*body);
}

core::CommentCallContext context_of(const Call& call) { return core::CommentCallContext{call.link.token}; }

// The method, the id and the action together choose the operation: GET without an id lists, GET
// with an id reads a thread, and POST with an id and "replies" adds a reply. Callers set the
// cursor or body afterwards, where the operation has one.
core::AppCommentRequest comment_request(std::string method, std::string app_id, std::optional<std::string> id = {},
                                        std::optional<std::string> action = {}) {
  core::AppCommentRequest r;
  r.method = std::move(method);
  r.app_id = std::move(app_id);
  r.comment_id = std::move(id);
  r.action = std::move(action);
  return r;
}

template <class T>
json::Value value_of(const T& record) {
  json::Value out;
  codec::to_value(record, out);
  return out;
}

// Stores the counters of a changing op, or gives the reason the op must fail.
Result<void, CoreError> keep_counters(core::Core& core, const Call& call, const AppCommentAppMeta& meta) {
  QV_TRY_ASSIGN(bool applied, commit_comment_change(core, call.generation, meta));
  // The server has already answered by now, so this error does not mean that the change was not
  // made there, only that its counters were not kept here.
  if (!applied) return Err(err_server_switch_cancelled());
  return Ok();
}

}  // namespace

Result<bool, CoreError> commit_comment_change(core::Core& core, std::uint64_t generation, const AppCommentAppMeta& meta) {
  return core::commit_comment_meta(core, generation, meta);
}

CoreError app_comment_client_error(const core::LinkFile& link, const RegistryError& failure) {
  return comment_client_error(registry_call_failure(failure), link.token);
}

namespace {

// Each comment operation is one call of the linked server's comment routes (two for an image).
Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentList& r) {
  auto req = comment_request("GET", r.app_id);
  req.cursor = r.cursor;
  QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
  QV_TRY_ASSIGN(comments::AppCommentListReply listed, core::read_comment_list_reply(context_of(call), body));
  cr::reply::CommentList reply;
  reply.items = std::move(listed.items);
  reply.next_cursor = std::move(listed.next_cursor);
  // The revision is only passed on to the caller. A list does not touch the stored counters,
  // unlike the changing operations below.
  reply.app_revision = listed.app_revision;
  return CoreResponse(std::move(reply));
}

Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentGet& r) {
  QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, comment_request("GET", r.app_id, r.id)));
  QV_TRY_ASSIGN(comments::ThreadReply got, core::read_thread_reply(context_of(call), body));
  cr::reply::CommentGet reply;
  reply.thread = got.thread;
  return CoreResponse(std::move(reply));
}

Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentCreate& r) {
  auto req = comment_request("POST", r.app_id);
  req.body = value_of(r.request);
  QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
  QV_TRY_ASSIGN(comments::ThreadMetaReply made, core::read_thread_meta_reply(context_of(call), body));
  // Must succeed before the reply is built: if the generation has moved on, the caller gets the
  // error and not the new thread.
  QV_TRY(keep_counters(core, call, made.meta));
  cr::reply::CommentCreate reply;
  reply.thread = made.thread;
  reply.meta = made.meta;
  return CoreResponse(std::move(reply));
}

Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentReply& r) {
  auto req = comment_request("POST", r.app_id, r.id, "replies");
  req.body = value_of(r.request);
  QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
  QV_TRY_ASSIGN(comments::ReplyMetaReply made, core::read_reply_meta_reply(context_of(call), body));
  QV_TRY(keep_counters(core, call, made.meta));
  cr::reply::CommentReply reply;
  reply.reply = made.reply;
  reply.meta = made.meta;
  return CoreResponse(std::move(reply));
}

Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentResolve& r) {
  auto req = comment_request("PUT", r.app_id, r.id, "resolved");
  req.body = value_of(r.request);
  QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
  QV_TRY_ASSIGN(comments::ThreadMetaReply made, core::read_thread_meta_reply(context_of(call), body));
  QV_TRY(keep_counters(core, call, made.meta));
  cr::reply::CommentResolve reply;
  reply.thread = made.thread;
  reply.meta = made.meta;
  return CoreResponse(std::move(reply));
}

// A change whose answer is the app's counters alone, which are kept before the reply gives them.
template <class Reply>
Result<CoreResponse, CoreError> counters_change(core::Core& core, const Call& call, const core::AppCommentRequest& req) {
  QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
  QV_TRY_ASSIGN(comments::MetaReply made, core::read_meta_reply(context_of(call), body));
  QV_TRY(keep_counters(core, call, made.meta));
  Reply reply;
  reply.meta = made.meta;
  return CoreResponse(std::move(reply));
}

Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentDelete& r) {
  return counters_change<cr::reply::CommentDelete>(core, call, comment_request("DELETE", r.app_id, r.id));
}

Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentMarkRead& r) {
  return counters_change<cr::reply::CommentMarkRead>(core, call, comment_request("POST", r.app_id, r.id, "read"));
}

Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentMarkSent& r) {
  // Marks many comments in one call, so the route has no comment id and the ids travel in the
  // body. The empty id holds its place so that "sent" lands in the action.
  auto req = comment_request("POST", r.app_id, std::nullopt, "sent");
  req.body = value_of(comments::AppCommentMarkSentRequest{r.ids});
  return counters_change<cr::reply::CommentMarkSent>(core, call, req);
}

Result<CoreResponse, CoreError> comment_call(core::Core& core, const Call& call, const cr::CommentImage& r) {
  QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, comment_request("GET", r.app_id, r.id)));
  QV_TRY_ASSIGN(comments::ThreadReply got, core::read_thread_reply(context_of(call), body));
  // The thread is read first because it holds the image's record. Without one the operation ends
  // here and no second request is made.
  if (!got.thread.image) return Err(err_comment_image_not_found());
  QV_TRY_ASSIGN(std::string bytes, guarded_comment_call(core, call, comment_request("GET", r.app_id, r.id, "image")));
  cr::reply::CommentImage reply;
  // The second body is the raw image and not a record, so no reply reader runs on it. Base64 makes
  // it fit for a text reply at the cost of a third more size: 300 bytes become 400 characters.
  reply.image = comments::AppCommentImage{*got.thread.image, qv::text::base64_encode(bytes)};
  return CoreResponse(std::move(reply));
}

}  // namespace

Result<CoreResponse, CoreError> handle_app_comments_request(core::Core& core, CoreRequest request) {
  using Answer = Result<CoreResponse, CoreError>;
  // The handler naming `CommentCapture` is a better match than the generic one, so a capture never
  // reaches `connected_call`. Its parameter is unnamed because the whole request is moved on from
  // there.
  return cr::answer_comments(request, cr::Answers{
    // The picture is taken from the window on this device, linked to a server or not.
    [&](cr::CommentCapture&) -> Answer { return core::handle_comment_capture(core, std::move(request)); },
    // Every other operation needs the linked server: `comment_call` has one overload per operation.
    [&](const auto& r) -> Answer {
      QV_TRY_ASSIGN(Call call, connected_call(core));
      return comment_call(core, call, r);
    }},
    core::answer_unavailable);
}

}  // namespace qv::runtime
