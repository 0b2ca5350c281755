#pragma once
// A server state on a real database in a temporary folder and the tool catalogue over it; `call` runs
// one "tools/call" as the MCP endpoint does and hands back the tool result or the JSON-RPC error.

#include <gtest/gtest.h>

#include <future>

#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/mcp/catalogue.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/workers/worker_background.h"
#include "platform/http/runtime.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::mcp_tools::testing {

struct Outcome {
  bool rpc_error = false;  // a JSON-RPC error instead of a tool result
  int code = 0;            // the JSON-RPC error's code
  bool is_error = false;   // the tool result's "isError"
  std::string text;        // the tool result's text, or the JSON-RPC error's message
  std::vector<json::Value> images;  // the contents after the text, each an image content

  // The text read as JSON (null when it is not JSON).
  json::Value value() const {
    auto v = json::parse(text);
    return v ? *v : json::Value();
  }
  std::string error_id() const {
    const json::Value v = value();
    const json::Value* id = v.is_object() ? v.find("id") : nullptr;
    return id && id->is_string() ? std::string(id->as_string()) : std::string();
  }
};

class ToolsFixture : public orch::testing::StateFixture {
 protected:
  // Storage writes start watch runs of their own; none may outlive the test's state.
  void TearDown() override {
    workers::wait_for_background_runs();
    orch::testing::StateFixture::TearDown();
  }

  Outcome call(std::string_view name, std::string_view arguments = "{}", orch::McpPrincipal principal = {}) {
    http::Request request;
    request.attributes.set(principal);
    mcp::CallContext context{request, "session", "2025-11-25"};
    auto catalogue = make_tool_catalogue(state);
    json::Value args = arguments.empty() ? json::Value() : *json::parse(arguments);
    std::promise<std::optional<Result<json::Value, mcp::RpcError>>> promise;
    auto future = promise.get_future();
    auto task = std::make_shared<http::Task<Result<json::Value, mcp::RpcError>>>(
        catalogue->call(name, std::move(args), context));
    auto start = [&promise, task] {
      http::spawn(std::move(*task), [&promise](std::optional<Result<json::Value, mcp::RpcError>> value, std::exception_ptr) {
        promise.set_value(std::move(value));
      });
    };
    if (runtime) runtime->post(start);
    else start();
    auto got = future.get();
    Outcome out;
    if (!got) {
      ADD_FAILURE() << "the call threw";
      return out;
    }
    if (!*got && got->error().code == -32602 &&
        got->error().message.starts_with("failed to deserialize parameters:")) {
      // What the MCP layer hands the agent: a tool result marked as an error.
      out.is_error = true;
      out.text = got->error().message;
      return out;
    }
    if (!*got) {
      out.rpc_error = true;
      out.code = got->error().code;
      out.text = got->error().message;
      return out;
    }
    const json::Value& result = **got;
    out.is_error = result.find("isError")->as_bool();
    const json::Value& content = *result.find("content");
    EXPECT_GE(content.items().size(), 1u);
    EXPECT_EQ(content.items()[0].find("type")->as_string(), "text");
    out.text = std::string(content.items()[0].find("text")->as_string());
    for (std::size_t i = 1; i < content.items().size(); ++i) {
      EXPECT_EQ(content.items()[i].find("type")->as_string(), "image");
      out.images.push_back(content.items()[i]);
    }
    return out;
  }

  // Calls run on this runtime when set (tools that wait for a timer or a shell need one).
  http::Runtime* runtime = nullptr;
};

// {"id":ID,"name":"N",...,"ui":...} with `extra` members before "ui".
inline std::string app_definition(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","name":"Name )" + id + R"(","description":"about )" + id +
         R"(","requires":{"blocks":40})" + extra + R"(,"ui":{"type":"text","value":"hi"}})";
}

}  // namespace qv::mcp_tools::testing
