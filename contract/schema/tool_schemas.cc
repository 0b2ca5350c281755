#include "contract/schema/tool_schemas.h"

#include <array>
#include <map>
#include <mutex>

namespace qv::schema {
namespace {

struct ToolEntry {
  std::string_view name;
  std::string (*make)();
};

// Filled as the tools' argument records are described.
constexpr std::array<ToolEntry, 0> kTools = {};

constexpr std::array<std::string_view, kTools.size()> names_of() {
  std::array<std::string_view, kTools.size()> out{};
  for (std::size_t i = 0; i < kTools.size(); ++i) out[i] = kTools[i].name;
  return out;
}
constexpr auto kNames = names_of();

}  // namespace

const std::string* tool_input_schema_text(std::string_view name) {
  static std::mutex mu;
  static std::map<std::string_view, std::string> made;
  for (const auto& t : kTools) {
    if (t.name != name) continue;
    std::lock_guard lock(mu);
    auto it = made.find(t.name);
    if (it == made.end()) it = made.emplace(t.name, t.make()).first;
    return &it->second;
  }
  return nullptr;
}

std::span<const std::string_view> tool_names() { return kNames; }

}  // namespace qv::schema
