/*
 * Answers questions about protocol versions by scanning kSupportedVersions, so acceptance,
 * negotiation and both listings follow that one list.
 */
#include "platform/mcp/protocol.h"

namespace qv::mcp {

bool is_supported_version(std::string_view version) {
  for (auto v : kSupportedVersions)
    if (v == version) return true;
  return false;
}

std::string_view negotiate_version(std::string_view requested) {
  if (requested < kPerRequestVersion && is_supported_version(requested)) {
    // Returns the list's own view, not the argument's, so the result outlives the requested text.
    for (auto v : kSupportedVersions)
      if (v == requested) return v;
  }
  return kFallbackVersion;
}

std::string supported_versions_text() {
  std::string out;
  for (auto v : kSupportedVersions) {
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

json::Value supported_versions_array() {
  json::Value out = json::Value::array();
  for (auto v : kSupportedVersions) out.push_back(json::Value(v));
  return out;
}

}  // namespace qv::mcp
