/*
 * Decides for one device at a time whether an event goes out and in what form. The stream asks
 * passes_registry_gate first, then prepare_event_for_device, then
 * adapt_event_for_registry_version; a none or false on the way drops the event for that device.
 * The preparation reads the shared tables of DeviceSessions (support records, stream versions,
 * capability sets), which the stream fills when it opens, so an event prepared before that finds
 * no entry to pass on. Its numbered steps depend on their order, because earlier ones rewrite the
 * event that later ones test.
 */
#include "orchestrator/devices/event_routing.h"

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/device_events/device_events.h"
#include "contract/storage/storage_records.h"
#include "contract/validation/definition_helpers.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_list.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/sessions/device_sessions.h"

namespace qv::devices {

namespace {

using orch::OrchestratorState;
using orch::Supported;

// A poisoned lock counts as not being a member, so a set that cannot be read withholds the event.
bool in_set(orch::PoisonLock<orch::IdSet>& set, std::string_view device_id) {
  auto s = set.lock();
  return s && (*s)->count(device_id) > 0;
}

// The device's entry in `device_support`: absent when there is none, no record, or the lock is poisoned.
std::optional<Supported> support_of(OrchestratorState& state, std::string_view device_id) {
  // The record is returned as a copy, so callers use it after the lock is gone.
  auto table = orch::device_sessions(state).device_support.lock();
  if (!table) return std::nullopt;
  auto it = (*table)->find(device_id);
  if (it == (*table)->end()) return std::nullopt;
  return it->second;
}

// The list holds a version per open stream, and one that is high enough will do. With streams at
// 11 and 17 a need of 12 is met here; the stream at 11 is held back by passes_registry_gate
// instead.
bool has_version_at_least(OrchestratorState& state, std::string_view device_id, std::uint32_t needed) {
  auto table = orch::device_sessions(state).device_stream_versions.lock();
  if (!table) return false;
  auto it = (*table)->find(device_id);
  if (it == (*table)->end()) return false;
  for (std::uint32_t v : it->second) {
    if (v >= needed) return true;
  }
  return false;
}

// Leaves the app's record in the event but takes away the instruction to open it and the place to
// open it in.
void close_opening(json::Value& event) {
  event.set("open", json::Value(false));
  event.erase("workspace_id");
}

// A member of another type reads the same as a missing one.
std::optional<std::string> text_member(const json::Value& event, std::string_view key) {
  const json::Value* v = event.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

// "app_value.changed" for a shell that knows storage but not app values.
std::optional<json::Value> app_value_as_storage_change(OrchestratorState& state, std::string_view device_id,
                                                       const json::Value& event) {
  auto read = events::read_device_event(event);
  if (!read) return std::nullopt;
  const auto* value = std::get_if<events::AppValueChanged>(&*read);
  if (!value) return std::nullopt;
  const std::string& key = value->item.key;
  auto db = state.database.lock();
  if (!db) return std::nullopt;
  auto spec = apps::load_builtin_runtime_spec(**db, value->app_id);
  if (!spec || !*spec || !(*spec)->storage) return std::nullopt;
  // Points into `spec`, which therefore has to outlive the last use of `entry`. The first
  // declaration that matches the key wins.
  const def::StorageEntryDecl* entry = nullptr;
  for (const def::StorageEntryDecl& e : (*spec)->storage->entries) {
    if (validation::storage_entry_matches_key(e, key)) {
      entry = &e;
      break;
    }
  }
  if (!entry) return std::nullopt;
  // Collection entries need a further capability, so a shell with plain storage hears nothing of
  // them.
  if (entry->collection && !in_set(orch::device_sessions(state).collection_devices, device_id)) return std::nullopt;
  // A value without a revision is reported as no longer existing.
  const bool exists = value->item.revision.has_value();
  return events::device_event_value(events::StorageChangedEvent{
      value->app_id, storage::StorageChanged{value->bucket_id, storage::StorageItemMeta{entry->id, key, value->item.kind,
                                                                                        value->item.revision, exists}}});
}

bool device_can_show_registry_app(const std::optional<Supported>& supported, const orch::RegistryApp& app) {
  return orch::device_can_show_definition(supported, app.version.definition);
}

}  // namespace

// A kind not listed here passes at every version, so a new kind that older shells cannot read
// needs its own line. At version 13, for example, preference events pass and comment events do
// not.
bool passes_registry_gate(std::string_view kind, std::uint32_t v) {
  if (kind == "window.control") return v >= 12;
  if (kind == "store.update_requested") return v >= 17;
  if (kind == "preferences.snapshot" || kind == "preferences.changed") return v >= 13;
  if (kind == "app_comments.snapshot" || kind == "app_comments.changed") return v >= 14;
  return true;
}

// The envelope is taken by value: the steps below move from it and rewrite it, and the other
// devices' copies must stay as they were sent.
std::optional<json::Value> prepare_event_for_device(OrchestratorState& state, std::string_view device_id,
                                                    orch::DeviceEventEnvelope envelope,
                                                    const ConnectionSummary& connections) {
  // The sending device gets its own answer in place of the general event. For the others a null
  // event means there is nothing to tell.
  if (envelope.echo_device) {
    if (*envelope.echo_device == device_id) envelope.event = std::move(envelope.echo_event);
    else if (envelope.event.is_null()) return std::nullopt;
  }
  json::Value& event = envelope.event;
  // An event without a text kind gets the empty string, which matches none of the kinds tested
  // below.
  const std::string kind = text_member(event, "event").value_or(std::string());
  const bool is_target = envelope.device_id && *envelope.device_id == device_id;

  // 1. Addressed requests.
  if (kind == "window.control" || kind == "store.update_requested") {
    // These numbers repeat those of passes_registry_gate and have to change together with them.
    const std::uint32_t needed = kind == "window.control" ? 12 : 17;
    if (!envelope.device_only || !is_target || !has_version_at_least(state, device_id, needed)) return std::nullopt;
  }
  // 2. Account.
  if (!envelope.account_id.empty()) {
    auto account = orch::device_account_id(state, device_id);
    // An account that cannot be read is treated like a foreign one. A published app still goes to
    // foreign accounts, but only as a listing, since the opening concerns the publisher's account.
    if (!account || *account != envelope.account_id) {
      if (kind != "app.published") return std::nullopt;
      close_opening(event);
    }
  }
  // 3. Layout sync.
  orch::DeviceSessions& sessions = orch::device_sessions(state);
  const bool layout_sync = in_set(sessions.layout_sync_devices, device_id);
  if ((kind == "layout.snapshot" || kind == "layout.changed") && !layout_sync) return std::nullopt;
  // 4. App value changes.
  std::string current = kind;
  // From here `current` names the event as it now stands while `kind` keeps the name it arrived
  // with. A rewritten change must be tested as "storage.changed" in step 5, so later steps use
  // `current`.
  if (kind == "app_value.changed" && !in_set(sessions.app_value_devices, device_id)) {
    if (!in_set(sessions.storage_devices, device_id)) return std::nullopt;
    auto rewritten = app_value_as_storage_change(state, device_id, event);
    if (!rewritten) return std::nullopt;
    event = std::move(*rewritten);
    current = "storage.changed";
  }
  // 5. Capability sets.
  if ((current == "app_values.snapshot" || current == "app_value.changed") && !in_set(sessions.app_value_devices, device_id)) {
    return std::nullopt;
  }
  if ((current == "storage.snapshot" || current == "storage.changed") && !in_set(sessions.storage_devices, device_id)) {
    return std::nullopt;
  }
  // A move needs both capabilities: collections, and the storage or app value form in which the
  // shell would receive it.
  if (current == "storage.moved" &&
      !(in_set(sessions.collection_devices, device_id) && in_set(sessions.storage_devices, device_id))) {
    return std::nullopt;
  }
  if (current == "app_value.moved" &&
      !(in_set(sessions.collection_devices, device_id) && in_set(sessions.app_value_devices, device_id))) {
    return std::nullopt;
  }
  // 6. Connections: always the device's own account's list.
  if (current == "connections.snapshot") {
    auto support = support_of(state, device_id);
    if (!support) return std::nullopt;
    auto it = support->modules.find("connection");
    if (it == support->modules.end() || it->second < 1) return std::nullopt;
    // Without a source the list is empty and the event still goes out; a source that answers none
    // drops it.
    auto list = connections ? connections(state, device_id) : std::optional<json::Value>(json::Value::array());
    if (!list) return std::nullopt;
    event.set("connections", std::move(*list));
  }
  // 7. Published apps.
  if (current == "app.published") {
    const json::Value* app_value = event.find("app");
    if (!app_value) return std::nullopt;
    // Decoded into the typed record so that the definition can be checked and stripped for this
    // shell, then encoded again. An app that cannot be decoded is dropped.
    auto app = codec::from_value<orch::RegistryApp>(*app_value);
    if (!app) return std::nullopt;
    auto support = support_of(state, device_id);
    if (!device_can_show_registry_app(support, *app)) return std::nullopt;
    app->version.definition =
        validation::strip_worker_for_device(std::move(app->version.definition), support ? &*support : nullptr);
    json::Value stripped;
    codec::to_value(*app, stripped);
    event.set("app", std::move(stripped));
  }
  // 8. App openings.
  const auto workspace_id = text_member(event, "workspace_id");
  if (current == "app.open") {
    const auto app_id = text_member(event, "app_id").value_or(std::string());
    auto support = support_of(state, device_id);
    // A built-in app states its needs in the catalogue, so they are copied into the same
    // requirement types that other definitions use and checked by the same function.
    if (const decl::BuiltinApp* builtin = decl::builtin_app(app_id)) {
      def::Requires requires_;
      requires_.blocks = builtin->blocks;
      for (const auto& [name, version] : builtin->modules) requires_.modules.emplace(std::string(name), version);
      std::vector<def::AssetDep> assets;
      for (const auto& [id, version] : builtin->assets) assets.push_back({std::string(id), version});
      if (!orch::device_supports_requirements(support, requires_, assets)) return std::nullopt;
    }
    auto app = orch::load_app_record(state, app_id);
    if (app && *app && !device_can_show_registry_app(support, **app)) return std::nullopt;
    if (workspace_id) {
      // A failed ownership lookup counts as not owning the workspace.
      auto owns = orch::device_owns_workspace(state, device_id, *workspace_id);
      if (!owns || !*owns) return std::nullopt;
    }
  }
  // 9. Opening target.
  const json::Value* open = event.find("open");
  const bool opening = current == "app.open" || (current == "app.published" && open && open->is_bool() && open->as_bool());
  if (opening) {
    // An addressed opening: "app.open" reaches the target alone, while "app.published" reaches the
    // others too with its opening closed. If A is the target and B syncs layouts, B lists the app
    // and only A opens it. A device without layout sync falls through to step 10 unless the
    // envelope is for one device only.
    if (envelope.device_id && (envelope.device_only || layout_sync)) {
      if (current == "app.open") return is_target ? std::optional<json::Value>(std::move(event)) : std::nullopt;
      if (!is_target) close_opening(event);
      return std::move(event);
    }
    // With no device addressed, a shell that syncs layouts does not open the app from this event;
    // it still gets the published record.
    if (!envelope.device_id && layout_sync) {
      if (current == "app.open") return std::nullopt;
      close_opening(event);
      return std::move(event);
    }
    // 10. Workspace shown.
    if (workspace_id) {
      // Stays false when the index is poisoned or has no entry for the device, so the app does not
      // open there.
      bool shown = false;
      if (auto index = state.device_workspace_index.lock()) {
        auto it = (*index)->find(device_id);
        shown = it != (*index)->end() && it->second.count(*workspace_id) > 0;
      }
      if (current == "app.open") return shown ? std::optional<json::Value>(std::move(event)) : std::nullopt;
      if (!shown) close_opening(event);
    }
  }
  return std::move(event);
}

// Example: at version 15 a "layout.changed" whose only filled list is "desktop_wallpapers" loses
// it and the result is false. If "desktop_shortcuts" also has items, these stay and the result is
// true.
bool adapt_event_for_registry_version(std::uint32_t v, json::Value& event) {
  const json::Value* kind_value = event.find("event");
  if (!kind_value || !kind_value->is_string()) return true;
  const std::string_view kind = kind_value->as_string();
  if (kind == "layout.snapshot") {
    // The cuts add up: version 14 loses both lists, version 15 only the wallpapers.
    if (v <= 15) event.erase("desktop_wallpapers");
    if (v <= 14) event.erase("desktop_shortcuts");
    return true;
  }
  if (kind != "layout.changed") return true;
  json::Value* changes = event.find("changes");
  if (!changes || !changes->is_object()) return true;
  // Set only when a cut list had items. A change that was already empty on arrival is thus passed
  // on, not mistaken for one emptied here.
  bool had = false;
  auto cut = [&](std::string_view list) {
    json::Value* l = changes->find(list);
    if (!l) return;
    if (l->is_array() && !l->empty()) had = true;
    changes->erase(list);
  };
  if (v <= 15) {
    cut("desktop_wallpapers");
    cut("deleted_desktop_wallpapers");
  }
  if (v <= 14) {
    cut("desktop_shortcuts");
    cut("deleted_desktop_shortcuts");
  }
  if (!had) return true;
  for (const auto& member : changes->members()) {
    if (member.value.is_array() && !member.value.empty()) return true;
  }
  return false;
}

// Applies the same check and worker stripping as step 7, so an app looks alike in the first
// snapshot and in a later "app.published".
std::vector<orch::RegistryApp> filter_apps_for_device(std::vector<orch::RegistryApp> apps,
                                                      const std::optional<Supported>& supported) {
  std::vector<orch::RegistryApp> out;
  out.reserve(apps.size());
  for (orch::RegistryApp& app : apps) {
    if (!device_can_show_registry_app(supported, app)) continue;
    app.version.definition =
        validation::strip_worker_for_device(std::move(app.version.definition), supported ? &*supported : nullptr);
    out.push_back(std::move(app));
  }
  return out;
}

}  // namespace qv::devices
