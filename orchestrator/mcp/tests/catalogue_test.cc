/*
 * Checks the tool catalogue in two ways: what it lists, and how calls through it fail. The listing
 * tests build a catalogue from a null pointer, since they only read descriptors, and hold the
 * names, descriptions and schemas against fixed expectations. The call tests use the fixture and
 * separate two kinds of failure: an unknown tool name is a protocol error, while unreadable
 * arguments give a tool result marked as an error. The last test skips the catalogue and calls the
 * `unavailable` adapter directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "orchestrator/mcp/catalogue.h"
#include "orchestrator/mcp/tests/tools_fixture.h"
#include "orchestrator/mcp/unavailable_tool.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::mcp_tools {
namespace {

using testing::ToolsFixture;

// Parses the listing's JSON text rather than asking for single tools, so the test sees the order
// of the tools and of each tool's members.
json::Value listed() {
  auto catalogue = make_tool_catalogue(nullptr);
  auto v = json::parse(catalogue->tools_json());
  EXPECT_TRUE(v.ok());
  return *v;
}

// In byte order "_" (0x5F) comes before the lower-case letters, so "list_app_storage" stands
// before "list_apps", and a name that is a prefix of another, such as "get_app", comes first.
TEST(ToolCatalogue, ListsEveryToolSortedByTheBytesOfItsName) {
  const json::Value tools = listed();
  std::vector<std::string> names;
  for (const json::Value& t : tools.items()) {
    names.emplace_back(t.find("name")->as_string());
    std::vector<std::string> keys;
    for (const auto& m : t.members()) keys.emplace_back(m.key());
    // A vector and not a set, so the order of the three members counts, and an extra member fails
    // as well.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"})) << names.back();
  }
  // A new tool has to be put in here at its sorted place, and the count of 37 in the next test has
  // to change with it.
  const std::vector<std::string> expected = {
      "act_window", "approve_device", "delete_app", "delete_app_secret", "delete_connection", "delete_workspace",
      "get_app", "get_app_comment", "get_app_worker_status", "get_asset", "get_shared_view", "get_workspace",
      "invoke_app_worker", "list_app_comments", "list_app_secrets", "list_app_storage", "list_apps", "list_assets",
      "list_connections", "list_devices", "list_worker_runs", "list_workspaces", "move_app_storage", "open_app",
      "preview_app", "read_app_storage", "read_window", "reply_app_comment", "reset_app_storage",
      "resolve_app_comment", "revoke_device", "set_app_secret", "set_connection", "tool_update_app_from_store",
      "upload_app", "upload_asset", "write_app_storage"};
  EXPECT_EQ(names, expected);
  // The same text every time.
  EXPECT_EQ(make_tool_catalogue(nullptr)->tools_json(), make_tool_catalogue(nullptr)->tools_json());
}

// Goes from the description table to the catalogue, so each described tool must be found there
// with the same text. The listing test covers the other direction with its fixed list of names.
TEST(ToolCatalogue, DescriptorsCarryTheirDescriptionAndSchema) {
  auto catalogue = make_tool_catalogue(nullptr);
  EXPECT_EQ(tool_descriptions().size(), 37u);
  for (const ToolDescription& d : tool_descriptions()) {
    const json::Value* tool = catalogue->find_tool(d.name);
    // Fatal, because the lines after it dereference `tool`.
    ASSERT_NE(tool, nullptr) << d.name;
    EXPECT_EQ(tool->find("description")->as_string(), d.description);
    const json::Value& schema = *tool->find("inputSchema");
    EXPECT_EQ(schema.find("type")->as_string(), "object") << d.name;
    // Only the top level of the schema is looked at here; titles and descriptions on nested
    // properties don't matter to this check.
    EXPECT_EQ(schema.find("title"), nullptr) << d.name;
    EXPECT_EQ(schema.find("description"), nullptr) << d.name;
  }
  EXPECT_EQ(catalogue->find_tool("list_apps")->find("description")->as_string(),
            "레지스트리에 있는 앱의 현재 버전과 이름을 나열합니다. 수정할 앱을 찾을 때 사용합니다.");
  // Tools without arguments share the plain object schema; tools with a record name the draft.
  for (const char* name : {"list_assets", "list_apps", "list_workspaces", "list_devices", "list_connections"})
    EXPECT_EQ(json::to_string(*catalogue->find_tool(name)->find("inputSchema")), R"({"type":"object","properties":{}})");
  EXPECT_EQ(catalogue->find_tool("get_app")->find("inputSchema")->find("$schema")->as_string(),
            "https://json-schema.org/draft/2020-12/schema");
  auto schema_text = [&](const char* name) { return json::to_string(*catalogue->find_tool(name)->find("inputSchema")); };
  // Tools that take the same arguments must publish the same schema text. The two comparisons with
  // list_app_secrets tie three tools together, so changing the arguments of one of them breaks the
  // match.
  EXPECT_EQ(schema_text("get_workspace"), schema_text("get_shared_view"));
  EXPECT_EQ(schema_text("list_app_secrets"), schema_text("get_app_worker_status"));
  EXPECT_EQ(schema_text("list_app_secrets"), schema_text("list_worker_runs"));
  // Lookups are exact.
  for (const char* name : {"List_apps", "list_apps ", "", "update_app_from_store"})
    EXPECT_EQ(catalogue->find_tool(name), nullptr) << name;
}

class CatalogueCalls : public ToolsFixture {};

// The two failures reach the client by different routes: `rpc_error` with code -32602, JSON-RPC's
// invalid params, for a name that isn't found, and `is_error` without `rpc_error` for arguments
// that can't be read.
TEST_F(CatalogueCalls, UnknownNamesAreProtocolErrorsAndBadArgumentsToolErrors) {
  // Names are neither case-folded nor trimmed: "LIST_APPS" and "list_apps " fail just like a name
  // that doesn't exist.
  for (const char* name : {"LIST_APPS", "list_apps ", "nope"}) {
    auto out = call(name);
    EXPECT_TRUE(out.rpc_error) << name;
    EXPECT_EQ(out.code, -32602);
    EXPECT_EQ(out.text, "tool not found");
  }
  // Empty argument text gives the same answer as "{}": the required field is missing. The last
  // three rows give only the common prefix, which is enough for the starts_with below.
  struct Case {
    const char* tool;
    const char* arguments;
    const char* text;
  } cases[] = {
      {"get_app", "{}", "failed to deserialize parameters: missing field `app_id`"},
      {"get_app", "", "failed to deserialize parameters: missing field `app_id`"},
      {"get_app", R"({"app_id":7})", "failed to deserialize parameters: "},
      {"revoke_device", R"({"device_id":null})", "failed to deserialize parameters: "},
      {"read_window", R"({"window_id":"w","extra":1})", "failed to deserialize parameters: "},
  };
  for (const Case& c : cases) {
    auto out = call(c.tool, c.arguments);
    EXPECT_FALSE(out.rpc_error) << c.tool << " " << c.arguments;
    EXPECT_TRUE(out.is_error);
    EXPECT_TRUE(out.text.starts_with(c.text)) << out.text;
  }
  // Tools without arguments ignore whatever comes.
  auto out = call("list_apps", R"({"anything":[1,2]})");
  // The argument object has a member that list_apps doesn't know, yet the call succeeds.
  // read_window, in the table above, refuses its extra member.
  EXPECT_FALSE(out.is_error) << out.text;
}

// The reader's text follows the prefix bare: no member path and no position, for every kind of
// failure and wherever in the arguments it happens.
TEST_F(CatalogueCalls, ArgumentErrorsGiveTheBareReaderText) {
  // The first problem in the order of the text is the one reported: the two read_window rows hold
  // the same two mistakes, and swapping the members changes the message. A wrong type also comes
  // before a missing field, as {"entry_id":1} has no app_id but is refused for the integer. For
  // the version, 4294967296 is 2^32, one more than a u32 can hold, so it is an invalid value,
  // whereas 1.5 and "3" are invalid types.
  struct Case {
    const char* tool;
    const char* arguments;
    const char* text;  // after "failed to deserialize parameters: "
  } cases[] = {
      {"list_app_storage", R"({"app_id":7})", "invalid type: integer `7`, expected a string"},
      {"list_app_storage", R"({"app_id":null})", "invalid type: null, expected a string"},
      {"list_app_storage", R"({"entry_id":1})", "invalid type: integer `1`, expected a string"},
      {"write_app_storage", R"({"app_id":"a","kind":"JSON","content":1})",
       "unknown variant `JSON`, expected `json` or `md`"},
      {"write_app_storage", R"({"app_id":"a","kind":1,"content":1})",
       "invalid type: integer `1`, expected string or map"},
      {"write_app_storage", R"({"app_id":"a","kind":{},"content":1})",
       "invalid value: map, expected map with a single key"},
      {"write_app_storage", R"({"app_id":"a","kind":{"md":true},"content":1})",
       "invalid type: boolean `true`, expected unit"},
      {"read_window", R"({"extra":1,"window_id":2})", "unknown field `extra`, expected `window_id` or `image`"},
      {"read_window", R"({"window_id":2,"extra":1})", "invalid type: integer `2`, expected a string"},
      {"get_app", R"({"app_id":"a","version":-1})", "invalid value: integer `-1`, expected u32"},
      {"get_app", R"({"app_id":"a","version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"get_app", R"({"app_id":"a","version":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {"get_app", R"({"app_id":"a","version":"3"})", "invalid type: string \"3\", expected u32"},
      {"resolve_app_comment", R"({"comment_id":"c","resolved":null})", "invalid type: null, expected a boolean"},
      {"set_connection", R"({"name":"n","kind":"Relay"})", "unknown variant `Relay`, expected `relay` or `oauth`"},
      {"set_connection", R"({"name":"n","kind":"relay","base_url":"u","paths":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {"set_connection", R"({"name":"n","kind":"relay","base_url":"u","headers":{"X":1}})",
       "invalid type: integer `1`, expected a string"},
      {"preview_app", R"({"state":[]})", "invalid type: sequence, expected a map"},
      {"preview_app", R"({"max_chars":-1})", "invalid value: integer `-1`, expected usize"},
      {"upload_app", R"({"definition":{},"asset_uploads":[{"id":"a","extra":1}]})",
       "unknown field `extra`, expected one of `id`, `version`, `format`, `sha256`, `source`, `license`, `data_base64`"},
      {"upload_app", R"({"definition":{},"asset_uploads":[["a",1]]})",
       "invalid length 2, expected struct AssetUpload with 7 elements"},
      {"upload_asset", R"({"id":"a","version":1,"format":"bmp"})",
       "unknown variant `bmp`, expected one of `html`, `svg`, `png`, `webp`, `jpeg`, `gif`, `javascript`, `woff2`, `ttf`, `otf`"},
  };
  for (const Case& c : cases) {
    auto out = call(c.tool, c.arguments);
    EXPECT_FALSE(out.rpc_error) << c.tool << " " << c.arguments;
    EXPECT_TRUE(out.is_error) << c.tool << " " << c.arguments;
    // Equality and not a prefix match, so a path or position added after the reader's text would
    // fail here.
    EXPECT_EQ(out.text, std::string("failed to deserialize parameters: ") + c.text) << c.tool << " " << c.arguments;
  }
}

// Declared at namespace scope because its address is a template argument below, which needs an
// object with static storage. The name is not one of the catalogue's tools.
constexpr std::string_view kPendingTool = "pending_tool";

// Every catalogue tool has its service now; the adapter kept for a tool without one still reads the
// arguments first and then answers the coded error naming the tool.
TEST_F(CatalogueCalls, ToolsWithoutTheirServiceAnswerACodedError) {
  http::Request request;
  mcp::CallContext context{request, "session", "2025-11-25"};
  // The call is put together by hand because the adapter is run without looking up a tool by name.
  const ToolCall call{*state, context, state};
  auto answered = unavailable<tool_args::AppIdArgs, &kPendingTool>(call, *json::parse(R"({"app_id":"a"})"));
  // The adapter's answer counts as a success at this level: the failure is carried inside the
  // result, in isError.
  ASSERT_TRUE(answered.ok());
  EXPECT_TRUE(answered->find("isError")->as_bool());
  // The coded error is itself JSON text inside the first content item, so it has to be parsed a
  // second time before its members can be read.
  auto error = json::parse(answered->find("content")->items()[0].find("text")->as_string());
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->find("id")->as_string(), "MCP_TOOL_UNAVAILABLE");
  EXPECT_EQ(error->find("code")->as_string(), "unavailable");
  EXPECT_TRUE(std::string(error->find("message")->as_string()).starts_with("pending_tool: "));
  // The same adapter without app_id. The answer is now a failed result with the reader's message
  // and not the coded error, which shows that the arguments are read first.
  auto unread = unavailable<tool_args::AppIdArgs, &kPendingTool>(call, *json::parse("{}"));
  ASSERT_FALSE(unread.ok());
  EXPECT_TRUE(unread.error().message.starts_with("failed to deserialize parameters: missing field `app_id`"));
}

}  // namespace
}  // namespace qv::mcp_tools
