#pragma once
// The nine built-in apps: their ids never come from the registry tables.

#include <array>
#include <string_view>

namespace qv::orch {

inline constexpr std::array<std::string_view, 9> kBuiltinAppIds = {
    "store", "explorer", "web-browser", "weather", "md-editor", "profiler", "html-report", "agent", "calculator"};

inline bool is_builtin_app_id(std::string_view id) {
  for (std::string_view b : kBuiltinAppIds) {
    if (b == id) return true;
  }
  return false;
}

}  // namespace qv::orch
