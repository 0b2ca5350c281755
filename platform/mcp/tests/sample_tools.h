#pragma once
// A small tool set for testing the MCP endpoint: "echo" (one required text), "fail" (always a tool
// error), "whoami" (the caller the authentication layer attached) and "tagged" (an argument carried in a
// header as well). Served behind a bearer-token layer at "/mcp".

#include <memory>
#include <string>

#include "platform/http/router.h"
#include "platform/http/runtime.h"
#include "platform/mcp/service.h"

namespace qv::mcp::testing {

inline constexpr const char* kToken = "test-token";
inline constexpr const char* kGuide = "sample 지침\r\nsecond line\r\n";

// The caller the test authentication layer attaches to each request.
struct Caller {
  std::string name;
};

std::shared_ptr<ToolProvider> make_sample_tools();

// The router with "/mcp" behind the bearer-token layer and a 48 MiB body limit.
http::Router sample_router(McpService& service);

ServerInfo sample_info();

}  // namespace qv::mcp::testing
