#include "orchestrator/mcp/tool_result.h"

#include <openssl/evp.h>

#include "orchestrator/db/utilities.h"
#include "platform/json/writer.h"
#include "platform/mcp/service.h"

namespace qv::mcp_tools {

json::Value tool_text_result(const json::Value& value) { return mcp::text_tool_result(json::to_string(value), false); }

json::Value tool_error_result(const CoreError& error) {
  orch::log_core_error(error, "mcp");
  return mcp::text_tool_result(core_error_to_json(error), true);
}

void add_png_content(json::Value& result, std::string base64_png) {
  json::Value* content = result.find("content");
  content->push_back(json::Value::object(
      {{"type", json::Value("image")}, {"data", json::Value(std::move(base64_png))}, {"mimeType", json::Value("image/png")}}));
}

std::string base64_text(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace qv::mcp_tools
