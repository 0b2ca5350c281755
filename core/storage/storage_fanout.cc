#include "core/storage/storage_fanout.h"

#include "contract/codec/codec.h"
#include "contract/validation/storage_keys.h"
#include "core/apps/app_versions.h"
#include "core/state/text_filters.h"

namespace qv::core {

namespace {

const def::StorageDecl* version_storage(const SharedState& s, std::string_view app_id, std::uint32_t version) {
  for (const auto& v : s.app_versions)
    if (v.app_id == app_id && v.version == version) return v.definition.storage ? &*v.definition.storage : nullptr;
  return nullptr;
}

// The storage declared by the app's current definition, when the app has one.
const def::StorageDecl* current_storage(const SharedState& s, std::string_view app_id) {
  for (const auto& a : s.apps)
    if (a.id == app_id) return version_storage(s, app_id, a.current_version);
  return nullptr;
}

const Desktop* find_desktop(const SharedState& s, std::string_view id) {
  for (const auto& d : s.desktops)
    if (d.id == id) return &d;
  return nullptr;
}

bool change_concerns(const SharedState& s, const AppWindow& w, const storage::StorageItemMeta& item) {
  const Desktop* desktop = find_desktop(s, w.desktop_id);
  const def::StorageDecl* storage = version_storage(s, w.app_id, w.app_version);
  if (!desktop || !storage) return false;
  for (const auto& entry : storage->entries)
    if (entry.id == item.entry_id)
      return match_storage_entry_key(entry, desktop->workspace_id, item.key).kind != StorageKeyMatch::Kind::NoMatch;
  return false;
}

void deliver(Core& core, std::vector<std::pair<std::string, storage::StorageChange>>& updates) {
  const DeviceEventHooks hooks = core.device_event_hooks();
  for (auto& [window_id, change] : updates) {
    if (hooks.storage_changed) hooks.storage_changed(window_id, change);
    core.events().raise_core_event(page_events::StorageUpdate{window_id, std::move(change)});
  }
}

}  // namespace

StorageKeyMatch match_storage_entry_key(const def::StorageEntryDecl& entry, std::string_view workspace_id,
                                        std::string_view key) {
  const std::string resolved = validation::fill_workspace_placeholder(entry.key, workspace_id);
  StorageKeyMatch out;
  if (entry.collection) {
    if (key.size() <= resolved.size() + 1 || key.compare(0, resolved.size(), resolved) != 0 ||
        key[resolved.size()] != '/')
      return out;
    std::string_view rest = key.substr(resolved.size() + 1);
    if (!validation::valid_storage_key(rest)) return out;
    out.kind = StorageKeyMatch::Kind::Document;
    out.document = std::string(rest);
    return out;
  }
  if (key == resolved) out.kind = StorageKeyMatch::Kind::Entry;
  return out;
}

void notify_storage_update(Core& core, std::string_view app_id, const storage::StorageChange& change) {
  const auto* changed = std::get_if<storage::StorageChanged>(&change);
  auto windows = core.store().read([&](const CoreState& state) {
    std::vector<std::string> out;
    const SharedState& s = state.shared;
    if (!current_storage(s, app_id)) return out;
    for (const auto& w : s.windows) {
      if (w.app_id != app_id) continue;
      if (changed && !change_concerns(s, w, changed->item)) continue;
      out.push_back(w.id);
    }
    return out;
  });
  std::vector<std::pair<std::string, storage::StorageChange>> updates;
  for (auto& id : windows) updates.emplace_back(std::move(id), change);
  deliver(core, updates);
}

void notify_storage_moved(Core& core, std::string_view app_id, const std::optional<std::string>& entry_id,
                          const std::string& bucket_id, std::string_view from_key, std::string_view to_key,
                          const std::string& revision) {
  auto updates = core.store().read([&](const CoreState& state) {
    std::vector<std::pair<std::string, storage::StorageChange>> out;
    const SharedState& s = state.shared;
    for (const auto& w : s.windows) {
      if (w.app_id != app_id) continue;
      const Desktop* desktop = find_desktop(s, w.desktop_id);
      const def::StorageDecl* storage = version_storage(s, w.app_id, w.app_version);
      if (!desktop || !storage) continue;
      for (const auto& entry : storage->entries) {
        if (!entry.collection || (entry_id && entry.id != *entry_id)) continue;
        auto from = match_storage_entry_key(entry, desktop->workspace_id, from_key);
        auto to = match_storage_entry_key(entry, desktop->workspace_id, to_key);
        if (from.kind != StorageKeyMatch::Kind::Document || to.kind != StorageKeyMatch::Kind::Document) continue;
        out.emplace_back(w.id, storage::StorageMoved{bucket_id, entry.id, std::move(from.document),
                                                     std::move(to.document), revision});
        break;
      }
    }
    return out;
  });
  deliver(core, updates);
}

std::vector<storage::StorageItemMeta> map_app_values_to_storage_items(Core& core, std::string_view app_id,
                                                                      const std::vector<storage::AppValueMeta>& values,
                                                                      AppValuesMode mode) {
  return core.store().read([&](const CoreState& state) {
    std::vector<storage::StorageItemMeta> out;
    const def::StorageDecl* storage = current_storage(state.shared, app_id);
    if (!storage) return out;
    for (const auto& value : values) {
      const def::StorageEntryDecl* covering = nullptr;
      for (const auto& entry : storage->entries)
        if (validation::storage_entry_matches_key(entry, value.key)) {
          covering = &entry;
          break;
        }
      if (!covering || (mode == AppValuesMode::Snapshot && covering->collection)) continue;
      out.push_back(storage::StorageItemMeta{covering->id, value.key, value.kind, value.revision, value.revision.has_value()});
    }
    return out;
  });
}

}  // namespace qv::core
