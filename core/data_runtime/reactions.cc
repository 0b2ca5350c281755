// Reloads that other parts of the core ask for: a permission's sources after a folder grant, every
// store source, the sources waiting for a login, failed sources of connections that changed; and
// whether a window counts as visible.

#include "core/data_runtime/data_runtime.h"

namespace qv::runtime {

namespace {

// The ids of the app's connection permissions that name one of `connections`.
std::set<std::string> connection_permissions(const WindowDataModel& model, const std::set<std::string, std::less<>>& connections) {
  std::set<std::string> out;
  for (const auto& p : model.definition().permissions) {
    const auto* c = std::get_if<def::ConnectionPermission>(&p);
    if (c != nullptr && connections.count(c->connection) != 0) out.insert(c->id);
  }
  return out;
}

}  // namespace

void DataRuntime::refresh_lists(std::vector<std::pair<std::string, std::vector<std::string>>> lists) {
  for (const auto& [window_id, sources] : lists) {
    if (!sources.empty()) (void)refresh(window_id, sources, false);
  }
}

void DataRuntime::refresh_permission_sources(const std::string& window_id, std::string_view permission) {
  std::vector<std::string> sources;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end()) return;
    for (const auto& [id, decl] : m->second.index().sources) {
      if (declared_source_permission(decl) == permission) sources.push_back(id);
    }
  }
  refresh_lists({{window_id, std::move(sources)}});
}

void DataRuntime::refresh_store_sources() {
  std::vector<std::pair<std::string, std::vector<std::string>>> lists;
  {
    std::lock_guard lock(models_mu_);
    for (const auto& [window_id, model] : models_) {
      std::vector<std::string> sources;
      for (const auto& [id, decl] : model.index().sources) {
        if (std::holds_alternative<def::StoreSource>(decl)) sources.push_back(id);
      }
      if (!sources.empty()) lists.emplace_back(window_id, std::move(sources));
    }
  }
  refresh_lists(std::move(lists));
}

void DataRuntime::refresh_after_login(std::string_view connection) {
  std::vector<std::pair<std::string, std::vector<std::string>>> lists;
  const std::set<std::string, std::less<>> names{std::string(connection)};
  {
    std::lock_guard lock(models_mu_);
    for (const auto& [window_id, model] : models_) {
      std::set<std::string> permissions = connection_permissions(model, names);
      std::vector<std::string> sources;
      for (const auto& [id, s] : model.sources) {
        if (s.status.kind == ViewSourceStatus::Kind::LoginRequired && permissions.count(s.status.permission) != 0) {
          sources.push_back(id);
        }
      }
      if (!sources.empty()) lists.emplace_back(window_id, std::move(sources));
    }
  }
  refresh_lists(std::move(lists));
}

void DataRuntime::connections_changed(const std::vector<std::string>& connections) {
  for (const auto& name : connections) {
    source_streams_mark_stale(name);
    sync_source_streams();
  }
  const std::set<std::string, std::less<>> names(connections.begin(), connections.end());
  std::vector<std::pair<std::string, std::vector<std::string>>> lists;
  {
    std::lock_guard lock(models_mu_);
    for (const auto& [window_id, model] : models_) {
      std::set<std::string> permissions = connection_permissions(model, names);
      if (permissions.empty()) continue;
      for (const auto& permission : permissions) cache_.forget(permission, model.app_id);
      std::vector<std::string> sources;
      for (const auto& [id, decl] : model.index().sources) {
        const auto* request = std::get_if<def::RequestSource>(&decl);
        if (request == nullptr || permissions.count(request->permission) == 0) continue;
        if (model.sources.at(id).status.kind == ViewSourceStatus::Kind::Failed) sources.push_back(id);
      }
      if (!sources.empty()) lists.emplace_back(window_id, std::move(sources));
    }
  }
  refresh_lists(std::move(lists));
}

bool DataRuntime::window_visible(const std::string& window_id) {
  auto window = host_.find_window(window_id);
  return window && window->visible && host_.shell_window_visible();
}

}  // namespace qv::runtime
