#include "core/data_runtime/feature/app_comments.h"

#include <openssl/evp.h>

#include "contract/codec/codec.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"

namespace qv::runtime {

namespace cr = core_request;
using core::CoreOp;
using core::CoreRequest;
using core::CoreResponse;
using core::RegistryError;

namespace {

struct Call {
  core::LinkFile link;
  std::uint64_t generation = 0;
};

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Result<Call, CoreError> connected_call(core::Core& core) {
  return core.store().read([&](const core::CoreState& s) -> Result<Call, CoreError> {
    const json::Value* state = s.link.find("state");
    const bool connected = state && state->is_string() && state->as_string() == "connected";
    auto link = core.current_link();
    if (!connected || !link) return Err(err_comment_client_not_connected());
    return Call{std::move(*link), core.link_generation()};
  });
}

Result<std::string, CoreError> guarded_comment_call(core::Core& core, const Call& call,
                                                    const core::AppCommentRequest& request) {
  if (core.link_generation() != call.generation) return Err(err_server_switch_cancelled());
  auto body = core.registry().app_comment_request(call.link.server_url, call.link.token, request);
  if (core.link_generation() != call.generation) return Err(err_server_switch_cancelled());
  if (!body) return Err(app_comment_client_error(call.link, body.error()));
  return std::move(*body);
}

template <class T>
Result<T, CoreError> read_comment_reply(const Call& call, std::string_view body) {
  auto read = codec::from_text<T>(body);
  if (!read) {
    RegistryError e;
    e.variant = RegistryError::Variant::Failure;
    e.kind = core::FailureKind::Read;
    e.message = read.error().rendered();
    return Err(app_comment_client_error(call.link, e));
  }
  return std::move(*read);
}

core::AppCommentRequest comment_request(std::string method, std::string app_id, std::optional<std::string> id = {},
                                        std::optional<std::string> action = {}) {
  core::AppCommentRequest r;
  r.method = std::move(method);
  r.app_id = std::move(app_id);
  r.comment_id = std::move(id);
  r.action = std::move(action);
  return r;
}

json::Value meta_value(const AppCommentAppMeta& meta) {
  json::Value out;
  codec::to_value(meta, out);
  return out;
}

// Stores the counters of a changing op, or gives the reason the op must fail.
Result<void, CoreError> keep_counters(core::Core& core, const Call& call, const AppCommentAppMeta& meta) {
  QV_TRY_ASSIGN(bool applied, commit_comment_change(core, call.generation, meta));
  if (!applied) return Err(err_server_switch_cancelled());
  return Ok();
}

}  // namespace

Result<bool, CoreError> commit_comment_change(core::Core& core, std::uint64_t generation, const AppCommentAppMeta& meta) {
  return core.commit_state<bool>(core::CommitMode::Untracked, [&](core::CoreState& s) -> Result<bool, CoreError> {
    if (core.link_generation() != generation) return false;
    auto& counters = s.shared.app_comments;
    if (!counters) counters.emplace();
    auto it = counters->find(meta.app_id);
    if (it != counters->end()) {
      auto held = codec::from_value<AppCommentAppMeta>(it->second);
      if (held && held->revision >= meta.revision) return true;
    }
    counters->insert_or_assign(meta.app_id, meta_value(meta));
    return true;
  });
}

CoreError app_comment_client_error(const core::LinkFile& link, const RegistryError& failure) {
  switch (failure.variant) {
    case RegistryError::Variant::Unauthorized:
    case RegistryError::Variant::NotFound:
      return err_comment_client_response_status_failed(std::nullopt);
    case RegistryError::Variant::Server:
      return failure.server;
    case RegistryError::Variant::Failure:
      break;
  }
  std::string detail = mask_token(failure.message, link.token);
  switch (failure.kind) {
    case core::FailureKind::Request: return err_comment_client_request_send_failed(detail);
    case core::FailureKind::Status: return err_comment_client_response_status_failed(detail);
    case core::FailureKind::Read: break;
  }
  return err_comment_client_response_read_failed(detail);
}

Result<CoreResponse, CoreError> handle_app_comments_request(core::Core& core, CoreRequest request) {
  QV_TRY_ASSIGN(Call call, connected_call(core));
  switch (request.op()) {
    case CoreOp::CommentList: {
      const auto& r = request.get<cr::CommentList>();
      auto req = comment_request("GET", r.app_id);
      req.cursor = r.cursor;
      QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
      QV_TRY_ASSIGN(CommentListReply listed, read_comment_reply<CommentListReply>(call, body));
      cr::reply::CommentList reply;
      reply.items = std::move(listed.items);
      reply.next_cursor = std::move(listed.next_cursor);
      reply.app_revision = listed.app_revision;
      return CoreResponse(std::move(reply));
    }
    case CoreOp::CommentGet: {
      const auto& r = request.get<cr::CommentGet>();
      QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, comment_request("GET", r.app_id, r.id)));
      QV_TRY_ASSIGN(CommentThreadReply got, read_comment_reply<CommentThreadReply>(call, body));
      cr::reply::CommentGet reply;
      reply.thread = std::move(got.thread);
      return CoreResponse(std::move(reply));
    }
    case CoreOp::CommentCreate: {
      const auto& r = request.get<cr::CommentCreate>();
      auto req = comment_request("POST", r.app_id);
      req.body = r.request;
      QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
      QV_TRY_ASSIGN(CommentThreadMetaReply made, read_comment_reply<CommentThreadMetaReply>(call, body));
      QV_TRY(keep_counters(core, call, made.meta));
      cr::reply::CommentCreate reply;
      reply.thread = std::move(made.thread);
      reply.meta = meta_value(made.meta);
      return CoreResponse(std::move(reply));
    }
    case CoreOp::CommentReply: {
      const auto& r = request.get<cr::CommentReply>();
      auto req = comment_request("POST", r.app_id, r.id, "replies");
      json::Value body_value;
      codec::to_value(r.request, body_value);
      req.body = std::move(body_value);
      QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
      QV_TRY_ASSIGN(CommentReplyMetaReply made, read_comment_reply<CommentReplyMetaReply>(call, body));
      QV_TRY(keep_counters(core, call, made.meta));
      cr::reply::CommentReply reply;
      reply.reply = std::move(made.reply);
      reply.meta = meta_value(made.meta);
      return CoreResponse(std::move(reply));
    }
    case CoreOp::CommentResolve: {
      const auto& r = request.get<cr::CommentResolve>();
      auto req = comment_request("PUT", r.app_id, r.id, "resolved");
      req.body = r.request;
      QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
      QV_TRY_ASSIGN(CommentThreadMetaReply made, read_comment_reply<CommentThreadMetaReply>(call, body));
      QV_TRY(keep_counters(core, call, made.meta));
      cr::reply::CommentResolve reply;
      reply.thread = std::move(made.thread);
      reply.meta = meta_value(made.meta);
      return CoreResponse(std::move(reply));
    }
    case CoreOp::CommentDelete:
    case CoreOp::CommentMarkRead:
    case CoreOp::CommentMarkSent: {
      core::AppCommentRequest req;
      if (request.op() == CoreOp::CommentDelete) {
        const auto& r = request.get<cr::CommentDelete>();
        req = comment_request("DELETE", r.app_id, r.id);
      } else if (request.op() == CoreOp::CommentMarkRead) {
        const auto& r = request.get<cr::CommentMarkRead>();
        req = comment_request("POST", r.app_id, r.id, "read");
      } else {
        const auto& r = request.get<cr::CommentMarkSent>();
        req = comment_request("POST", r.app_id, std::nullopt, "sent");
        json::Value ids = json::Value::array();
        for (const auto& id : r.ids) ids.push_back(json::Value(id));
        req.body = json::Value::object({{"ids", std::move(ids)}});
      }
      QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, req));
      QV_TRY_ASSIGN(CommentMetaReply made, read_comment_reply<CommentMetaReply>(call, body));
      QV_TRY(keep_counters(core, call, made.meta));
      json::Value meta = meta_value(made.meta);
      if (request.op() == CoreOp::CommentDelete) {
        cr::reply::CommentDelete reply;
        reply.meta = std::move(meta);
        return CoreResponse(std::move(reply));
      }
      if (request.op() == CoreOp::CommentMarkRead) {
        cr::reply::CommentMarkRead reply;
        reply.meta = std::move(meta);
        return CoreResponse(std::move(reply));
      }
      cr::reply::CommentMarkSent reply;
      reply.meta = std::move(meta);
      return CoreResponse(std::move(reply));
    }
    case CoreOp::CommentImage: {
      const auto& r = request.get<cr::CommentImage>();
      QV_TRY_ASSIGN(std::string body, guarded_comment_call(core, call, comment_request("GET", r.app_id, r.id)));
      QV_TRY_ASSIGN(CommentThreadReply got, read_comment_reply<CommentThreadReply>(call, body));
      const json::Value* image = got.thread.is_object() ? got.thread.find("image") : nullptr;
      if (image == nullptr || image->is_null()) return Err(err_comment_image_not_found());
      QV_TRY_ASSIGN(std::string bytes, guarded_comment_call(core, call, comment_request("GET", r.app_id, r.id, "image")));
      cr::reply::CommentImage reply;
      reply.image = json::Value::object({{"meta", *image}, {"image_base64", json::Value(base64(bytes))}});
      return CoreResponse(std::move(reply));
    }
    default:
      return Err(err_shell_feature_unavailable(cr::core_op_info(request.op()).name, "comments"));
  }
}

}  // namespace qv::runtime
