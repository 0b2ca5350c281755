// The comment tools: list an account's comments per app or one app's page, read one comment with its
// replies (and its stored picture on request), reply as the agent, resolve or reopen. A call made with
// a device's token works on that device's account, any other call on the MCP account.
#include "contract/codec/codec.h"
#include "orchestrator/app_values/tool_addressing.h"
#include "orchestrator/comments/app_comments.h"
#include "orchestrator/comments/app_comments_write.h"
#include "orchestrator/mcp/tool_route.h"
#include "platform/text/uuid.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

using namespace tool_args;

template <class T>
Value to_json(const T& record) {
  Value v;
  codec::to_value(record, v);
  return v;
}

// Each handler below resolves the account first and passes it to the comments module, so that one
// rule decides whose comments a call reaches.
Result<std::string, CoreError> caller_account(const ToolCall& call) {
  return storage::resolve_caller_account(call.state, call.principal());
}

// The answer has two shapes. Without app_id it is {"apps": [...]} and the resolved and cursor
// arguments play no part; with app_id it is one page of that app's comments, filtered and
// positioned by them.
ToolValue handle_list_app_comments(const ToolCall& call, ListCommentsArgs args) {
  QV_TRY_ASSIGN(std::string account, caller_account(call));
  if (!args.app_id) {
    QV_TRY_ASSIGN(std::vector<comments::AppCommentAppMeta> apps, comments::list_comment_app_ids(call.state, account));
    Value list = Value::array();
    for (const comments::AppCommentAppMeta& meta : apps) list.push_back(to_json(meta));
    return Value::object({{"apps", std::move(list)}});
  }
  // The view borrows from args.cursor, which lives until the handler returns.
  const std::optional<std::string_view> cursor =
      args.cursor ? std::optional<std::string_view>(*args.cursor) : std::nullopt;
  QV_TRY_ASSIGN(comments::AppCommentListReply page,
                comments::read_app_comment_list(call.state, account, *args.app_id, args.resolved, cursor));
  return to_json(page);
}

// Written by hand because its result can hold a picture next to the text, while the other handlers
// return a single JSON value through adapt. Arguments that cannot be read give an RPC error;
// failures after that come back as tool results that carry the error, so the agent can read them.
CallOutcome adapt_get_app_comment(const ToolCall& call, const Value& arguments) {
  auto args = read_args<GetCommentArgs>(arguments);
  if (!args) return Err(deserialize_error(args.error()));
  auto account = caller_account(call);
  if (!account) return tool_error_result(account.error());
  auto thread = comments::read_app_comment(call.state, *account, args->comment_id, std::nullopt);
  if (!thread) return tool_error_result(thread.error());
  std::optional<std::string> png;
  // Asking for the image of a comment that has none is not an error: the thread comes back alone.
  if (args->image.value_or(false) && thread->summary().image) {
    auto bytes = comments::read_app_comment_image(call.state, *account, args->comment_id, std::nullopt);
    // A picture that is recorded but cannot be read fails the whole call, and the thread already
    // read is not returned.
    if (!bytes) return tool_error_result(bytes.error());
    // Base64 turns the raw bytes into text that can travel inside the JSON result.
    png = base64_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  Value result = tool_text_result(Value::object({{"thread", to_json(*thread)}}));
  if (png) add_png_content(result, std::move(*png));
  return result;
}

ToolValue handle_reply_app_comment(const ToolCall& call, ReplyCommentArgs args) {
  QV_TRY_ASSIGN(std::string account, caller_account(call));
  // Without a reply_id each call gets a fresh UUID, so a caller that needs to know or reuse the id
  // has to send its own.
  comments::AppCommentReplyRequest request{args.reply_id ? *args.reply_id : text::uuid_v4(), std::move(args.text)};
  // The author is fixed to Agent here and cannot be chosen through the arguments.
  QV_TRY_ASSIGN(comments::ReplyAndMeta stored,
                comments::add_app_comment_reply(call.state, account, std::nullopt, args.comment_id, request,
                                                comments::AppCommentAuthor::Agent));
  return Value::object({{"reply", to_json(stored.reply)}, {"meta", to_json(stored.meta)}});
}

// One tool serves both directions: resolved is passed as given, true to close and false to reopen.
// The fixed version goes along unchanged, with no check here that it is set only when closing.
ToolValue handle_resolve_app_comment(const ToolCall& call, ResolveCommentArgs args) {
  QV_TRY_ASSIGN(std::string account, caller_account(call));
  QV_TRY_ASSIGN(comments::CommentAndMeta changed,
                comments::set_app_comment_resolved(call.state, account, std::nullopt, args.comment_id,
                                                   comments::AppCommentResolveRequest{args.resolved, args.fixed_app_version}));
  return Value::object({{"thread", to_json(changed.thread)}, {"meta", to_json(changed.meta)}});
}

// Only get_app_comment supplies its own adapter; the others let adapt read the arguments into the
// named type. The names must equal those in the catalogue's descriptions, since a described tool
// with no route aborts the process.
constexpr ToolRoute kRoutes[] = {
    {"list_app_comments", &adapt<ListCommentsArgs, &handle_list_app_comments>},
    {"get_app_comment", &adapt_get_app_comment},
    {"reply_app_comment", &adapt<ReplyCommentArgs, &handle_reply_app_comment>},
    {"resolve_app_comment", &adapt<ResolveCommentArgs, &handle_resolve_app_comment>},
};

}  // namespace

std::span<const ToolRoute> comment_tool_routes() { return kRoutes; }

}  // namespace qv::mcp_tools
