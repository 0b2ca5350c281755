#include "contract/validation/check_context.h"

#include "contract/definition/block_walk.h"

namespace qv::validation {

CheckContext::CheckContext(const def::AppDefinition& definition, DefinitionCheckReport& report)
    : definition_(definition), report_(report) {
  def::walk_ui_trees(definition, [&](const std::string& path, const def::Block& block) {
    if (std::holds_alternative<def::RepeatBlock>(block)) template_paths_.insert(path + "/template");
  });
}

std::uint32_t CheckContext::module_edition(std::string_view name) const {
  auto it = definition_.requires_.modules.find(std::string(name));
  return it == definition_.requires_.modules.end() ? 0 : it->second;
}

bool CheckContext::has_module(std::string_view name) const {
  return definition_.requires_.modules.count(std::string(name)) != 0;
}

void CheckContext::add(std::string_view place, std::string_view text) {
  std::string line;
  line.reserve(place.size() + 2 + text.size());
  line += place;
  line += ": ";
  line += text;
  report_.messages.push_back(std::move(line));
}

bool CheckContext::state_declared(std::string_view key) const {
  return definition_.state.find(std::string(key)) != definition_.state.end();
}

const def::PermissionDecl* CheckContext::permission(std::string_view id) const {
  for (const def::PermissionDecl& p : definition_.permissions) {
    if (permission_id(p) == id) return &p;
  }
  return nullptr;
}

const def::StorageEntryDecl* CheckContext::storage_entry(std::string_view id) const {
  if (!definition_.storage) return nullptr;
  for (const def::StorageEntryDecl& e : definition_.storage->entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

std::size_t CheckContext::enclosing_templates(std::string_view pointer) const {
  if (template_paths_.empty()) return 0;
  std::size_t count = 0;
  std::string prefix;
  for (std::size_t i = 1; i <= pointer.size(); ++i) {
    if (i == pointer.size() || pointer[i] == '/') {
      prefix.assign(pointer.substr(0, i));
      if (template_paths_.count(prefix)) ++count;
    }
  }
  return count;
}

std::string_view permission_module(const def::PermissionDecl& permission) {
  static constexpr std::string_view kNames[] = {"files", "connection", "http", "process", "profiler", "store"};
  return kNames[permission.index()];
}

std::string_view permission_id(const def::PermissionDecl& permission) {
  return std::visit([](const auto& p) -> std::string_view { return p.id; }, permission);
}

}  // namespace qv::validation
