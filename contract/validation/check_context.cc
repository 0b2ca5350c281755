#include "contract/validation/check_context.h"

#include "contract/definition/block_walk.h"

namespace qv::validation {

CheckContext::CheckContext(const def::AppDefinition& definition, DefinitionCheckReport& report)
    : definition_(definition), report_(report) {
  for (const def::PermissionDecl& p : definition.permissions) {
    permissions_.emplace(permission_id(p), &p);
    has_store_permission_ = has_store_permission_ || std::holds_alternative<def::StorePermission>(p);
  }
  if (definition.storage) {
    for (const def::StorageEntryDecl& e : definition.storage->entries) storage_entries_.emplace(e.id, &e);
  }
  if (definition.client) {
    client_actions_.insert(definition.client->actions.begin(), definition.client->actions.end());
    client_channels_.insert(definition.client->channels.begin(), definition.client->channels.end());
  }
  if (definition.worker) worker_actions_.insert(definition.worker->actions.begin(), definition.worker->actions.end());
  for (const def::AssetDep& a : definition.assets) asset_versions_.emplace(a.id, a.version);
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
  auto it = permissions_.find(id);
  return it == permissions_.end() ? nullptr : it->second;
}

const def::StorageEntryDecl* CheckContext::storage_entry(std::string_view id) const {
  auto it = storage_entries_.find(id);
  return it == storage_entries_.end() ? nullptr : it->second;
}

bool CheckContext::asset_declared(std::string_view id, std::uint32_t version) const {
  auto [from, to] = asset_versions_.equal_range(id);
  for (auto it = from; it != to; ++it) {
    if (it->second == version) return true;
  }
  return false;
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

const def::Block* CheckContext::block_at(std::string_view pointer) {
  if (!blocks_indexed_) {
    def::walk_ui_trees(definition_, [&](const std::string& path, const def::Block& block) { blocks_by_path_.emplace(path, &block); });
    blocks_indexed_ = true;
  }
  auto it = blocks_by_path_.find(std::string(pointer));
  return it == blocks_by_path_.end() ? nullptr : it->second;
}

std::string_view permission_module(const def::PermissionDecl& permission) {
  static constexpr std::string_view kNames[] = {"files", "connection", "http", "process", "profiler", "store"};
  return kNames[permission.index()];
}

std::string_view permission_id(const def::PermissionDecl& permission) {
  return std::visit([](const auto& p) -> std::string_view { return p.id; }, permission);
}

}  // namespace qv::validation
