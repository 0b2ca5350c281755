/*
 * Supplies the tool set, the router and the server description that the endpoint tests run
 * against. A request passes the bearer check, then the body limit, then the service, which picks a
 * tool by name and runs it. The bearer check leaves a Caller on the request, and "whoami" reads it
 * back through the call context, so that one tool shows whether attributes travel the whole way.
 */
#include "platform/mcp/tests/sample_tools.h"

#include "platform/http/layers.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::mcp::testing {

namespace {

using json::Value;

class SampleTools final : public ToolProvider {
 public:
  SampleTools() {
    const char* descriptors = R"([
      {"name":"echo","description":"되돌려 줍니다.","inputSchema":{"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object","properties":{"text":{"type":"string"}},"required":["text"]}},
      {"name":"fail","description":"늘 실패합니다.","inputSchema":{"type":"object","properties":{}}},
      {"name":"tagged","description":"헤더로도 받습니다.","inputSchema":{"type":"object","properties":{"region":{"type":"string","x-mcp-header":"Region"}}}},
      {"name":"whoami","description":"호출자를 알려 줍니다.","inputSchema":{"type":"object","properties":{}}}
    ])";
    // The parsed tree serves lookups and the text serves listings. The text is a member because
    // tools_json returns a view of it. The literal has to stay sorted by name, as the provider
    // interface promises.
    tools_ = *json::parse(descriptors);
    tools_text_ = json::to_string(tools_);
  }
  std::string_view tools_json() const override { return tools_text_; }
  // The comparison is exact, so "Echo" and "echo " find nothing. The pointer leads into tools_ and
  // lives as long as this object.
  const Value* find_tool(std::string_view name) const override {
    for (const Value& t : tools_.items())
      if (t.find("name")->as_string() == name) return &t;
    return nullptr;
  }
  http::Task<qv::Result<Value, RpcError>> call(std::string_view name, Value arguments,
                                               const CallContext& context) override {
    if (name == "echo") {
      const Value* text = arguments.find("text");
      // The code together with this message prefix makes the service send a tool result marked as
      // an error instead of a JSON-RPC error.
      if (!text) co_return qv::Err(RpcError{-32602, "failed to deserialize parameters: missing field `text`", {}});
      if (!text->is_string())
        co_return qv::Err(RpcError{-32602, "failed to deserialize parameters: `text` must be a string", {}});
      co_return text_tool_result(json::to_string(Value::object({{"text", *text}})), false);
    }
    if (name == "fail") {
      co_return text_tool_result(R"({"id":"SAMPLE_FAILED","code":"server","message":"실패했습니다.","details":[]})", true);
    }
    if (name == "tagged") {
      const Value* region = arguments.find("region");
      // The argument is written as JSON, so eu comes back as "eu" with its quotes, and a missing
      // one as null.
      co_return text_tool_result(region ? json::to_string(*region) : "null", false);
    }
    const Caller* caller = context.http.attributes.get<Caller>();
    Value who = Value::object({{"caller", caller ? Value(caller->name) : Value()},
                               {"session", !context.session_id.empty()},
                               {"version", context.protocol_version}});
    co_return text_tool_result(json::to_string(who), false);
  }

 private:
  Value tools_;
  std::string tools_text_;
};

http::Task<http::Response> bearer(http::Request& req, const http::Handler& next) {
  auto auth = req.headers.get("authorization");
  if (!auth || *auth != std::string("Bearer ") + kToken)
    co_return http::Response::json(401, R"({"id":"REJECTED"})");
  req.attributes.set(Caller{"owner"});
  co_return co_await next(req);
}

http::Response too_large(std::size_t) { return http::Response::json(413, R"({"id":"TOO_LARGE"})"); }

}  // namespace

std::shared_ptr<ToolProvider> make_sample_tools() { return std::make_shared<SampleTools>(); }

http::Router sample_router(McpService& service) {
  http::Router router;
  router.mount("/mcp", service.handler());
  router.layer_all(http::body_limit_layer(48u << 20, too_large));
  // The layer added last runs first: an oversized request without the token gets 401, not 413.
  router.layer_all(bearer);
  router.route("/api/health", "GET",
               [](http::Request&) -> http::Task<http::Response> { co_return http::Response::json(200, R"({"ok":true})"); });
  return router;
}

ServerInfo sample_info() {
  ServerInfo info;
  info.name = "quorvellanta";
  info.version = "0.1.0";
  info.instructions = kGuide;
  info.capabilities = json::Value::object({{"tools", json::Value::object()}});
  return info;
}

}  // namespace qv::mcp::testing
