// The comment tools. The comment store of the local server is not there yet: each tool reads its
// arguments and answers MCP_TOOL_UNAVAILABLE.
#include "orchestrator/mcp/unavailable_tool.h"

namespace qv::mcp_tools {

namespace {

using namespace tool_args;

constexpr std::string_view kList = "list_app_comments";
constexpr std::string_view kGet = "get_app_comment";
constexpr std::string_view kReply = "reply_app_comment";
constexpr std::string_view kResolve = "resolve_app_comment";

constexpr ToolRoute kRoutes[] = {
    {"list_app_comments", &unavailable<ListCommentsArgs, &kList>},
    {"get_app_comment", &unavailable<GetCommentArgs, &kGet>},
    {"reply_app_comment", &unavailable<ReplyCommentArgs, &kReply>},
    {"resolve_app_comment", &unavailable<ResolveCommentArgs, &kResolve>},
};

}  // namespace

std::span<const ToolRoute> comment_tool_routes() { return kRoutes; }

}  // namespace qv::mcp_tools
