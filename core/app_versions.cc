/*
 * Changes which apps and versions the core state holds, and brings the windows and permissions
 * that depend on them into line. A version received from the registry and a definition imported as
 * text both pass the built-in and support checks before they reach the common apply step. That
 * step trims device access, moves windows to the new version, drops grants that no longer match
 * and only then stores the app. The last two functions go the other way and take out retired
 * built-in apps with their windows, grants and versions.
 */
#include "core/app_versions.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/load.h"
#include "contract/validation/supported.h"
#include "core/ids.h"
#include "core/layout_merge.h"
#include "core/record_choosers.h"
#include "data/state_migrate.h"

namespace qv::core {

namespace {

using PermissionMap = std::map<std::string, std::string>;  // permission id -> module name

// The pointer is into `app_versions`, so it is good only until that list changes.
const registry::AppVersion* stored_version(const SharedState& s, std::string_view app_id, std::uint32_t version) {
  for (const auto& v : s.app_versions)
    if (v.app_id == app_id && v.version == version) return &v;
  return nullptr;
}

// The scope counts as well as the identifier: a files permission that keeps its id but is no
// longer of Pc scope does not keep the access.
bool declares_pc_files(const def::AppDefinition& d, const std::string& permission) {
  for (const auto& p : d.permissions)
    if (const auto* f = std::get_if<def::FilesPermission>(&p); f && f->id == permission && f->scope == def::FilesScope::Pc)
      return true;
  return false;
}

bool declares_process(const def::AppDefinition& d, const std::string& permission) {
  for (const auto& p : d.permissions)
    if (const auto* x = std::get_if<def::ProcessPermission>(&p); x && x->id == permission) return true;
  return false;
}

// An id missing from either map gives false, so a comparison with an empty map matches nothing.
bool same_module(const PermissionMap& a, const PermissionMap& b, const std::string& id) {
  auto x = a.find(id), y = b.find(id);
  return x != a.end() && y != b.end() && x->second == y->second;
}

}  // namespace

// `app` and `version` must not refer to elements of the state's own lists: with `replace_versions`
// the stored versions are erased before `version` is copied in.
void apply_app_version(CoreState& s, const registry::App& app, const registry::AppVersion& version,
                       bool replace_versions) {
  SharedState& sh = s.shared;
  const def::AppDefinition& next = version.definition;
  const PermissionMap next_map = validation::permission_modules_by_id(next);

  auto& pc = s.device.pc_access;
  // Access is dropped for this app alone, and only where the new definition no longer declares it.
  pc.erase(std::remove_if(pc.begin(), pc.end(),
                          [&](const PcAccess& a) { return a.app_id == app.id && !declares_pc_files(next, a.permission); }),
           pc.end());
  auto& processes = s.device.process_access;
  processes.erase(std::remove_if(processes.begin(), processes.end(),
                                 [&](const ProcessAccess& a) {
                                   return a.app_id == app.id && !declares_process(next, a.permission);
                                 }),
                  processes.end());

  // This has to be asked before the app is stored further down, or it would be true for new apps
  // too.
  const bool existed = std::any_of(sh.apps.begin(), sh.apps.end(), [&](const registry::App& a) { return a.id == app.id; });
  std::map<std::string, PermissionMap> moved;  // window id -> the permission map of its former version
  for (auto& w : sh.windows) {
    if (w.app_id != app.id) continue;
    const registry::AppVersion* old = stored_version(sh, w.app_id, w.app_version);
    if (!existed && old) continue;  // a new app takes only windows whose version is not stored
    // The former permissions are taken now because the stored versions may be erased below. A
    // window whose version is not stored gets an empty map and so loses all its grants.
    moved[w.id] = old ? validation::permission_modules_by_id(old->definition) : PermissionMap();
    w.state = data::apply_state_migrate(next, w.state);
    w.app_version = version.version;
    // The version's own creation time is used, not the clock.
    w.updated_at = version.created_at;
  }

  auto& grants = s.device.grants;
  grants.erase(std::remove_if(grants.begin(), grants.end(),
                              [&](const Grant& g) {
                                auto it = moved.find(g.window_id);
                                // A grant of a moved window survives only if its permission id
                                // names the same module before and after. If "p" went from module
                                // m1 to m2, the grant for "p" goes; grants of windows that did not
                                // move stay.
                                return it != moved.end() && !(same_module(it->second, next_map, g.permission));
                              }),
               grants.end());

  auto found = std::find_if(sh.apps.begin(), sh.apps.end(), [&](const registry::App& a) { return a.id == app.id; });
  // Overwriting in place keeps the app's position in the list.
  if (found != sh.apps.end()) *found = app;
  else sh.apps.push_back(app);
  if (replace_versions)
    sh.app_versions.erase(std::remove_if(sh.app_versions.begin(), sh.app_versions.end(),
                                         [&](const registry::AppVersion& v) { return v.app_id == app.id; }),
                          sh.app_versions.end());
  sh.app_versions.push_back(version);
}

// Returns true when the state was changed. A built-in id, an unsupported definition, an identical
// app or a definition that fails to load gives false and leaves the state as it was.
bool apply_registry_app(CoreState& s, const registry::RegistryApp& received) {
  const registry::App& app = received.app;
  const registry::AppVersion& version = received.version;
  if (decl::is_builtin_app_id(app.id)) return false;
  if (!validation::supported_covers_app(validation::current_supported(), version.definition)) return false;

  SharedState& sh = s.shared;
  const bool version_stored = std::any_of(sh.app_versions.begin(), sh.app_versions.end(),
                                          [&](const registry::AppVersion& v) { return v == version; });
  // With the same version stored and current, only the app's own record can differ, so it is
  // replaced without touching windows or grants. If the stored app is at 3 and the received one at
  // 2, the full apply below runs even though version 2 is stored.
  if (version_stored) {
    auto found = std::find_if(sh.apps.begin(), sh.apps.end(), [&](const registry::App& a) {
      return a.id == app.id && a.current_version == app.current_version;
    });
    if (found != sh.apps.end()) {
      if (*found == app) return false;
      *found = app;
      return true;
    }
  }

  // The version stored is the one received; reading its text again only tests that it still loads.
  auto loaded = validation::load_app_definition(codec::to_text(version.definition));
  if (!loaded) {
    std::cerr << "레지스트리 앱 반영을 건너뜁니다: app_id=" << app.id
              << ", code=" << error_code_diagnostic_name(loaded.error().code) << "\n";
    return false;
  }
  // The received version becomes the only one stored for this app.
  apply_app_version(s, app, version, true);
  return true;
}

// Every check comes before the first write, so a refused import leaves the state unchanged.
Result<std::pair<registry::App, registry::AppVersion>, CoreError> import_app_definition(CoreState& s,
                                                                                        std::string_view text) {
  QV_TRY_ASSIGN(def::AppDefinition definition, validation::load_app_definition(text));
  if (decl::is_builtin_app_id(definition.id)) return Err(err_desk_app_import_builtin(definition.id));
  if (!validation::supported_covers_app(validation::current_supported(), definition))
    return Err(err_desk_app_import_unsupported_shell());
  // One clock reading serves the app, the version and, through the version, the moved windows, so
  // their times agree.
  const std::string now = core_now_rfc3339();
  registry::App app;
  app.id = definition.id;
  app.name = definition.name;
  app.current_version = 1;
  app.created_at = now;
  for (const auto& a : s.shared.apps)
    if (a.id == definition.id) {
      // An app at version 4 is imported as 5 and keeps its creation time; an unknown id starts at
      // 1.
      app.current_version = a.current_version + 1;
      app.created_at = a.created_at;
      break;
    }
  app.updated_at = now;
  registry::AppVersion version;
  version.app_id = app.id;
  version.version = app.current_version;
  // Moving the definition has to wait until its id and name have been read above.
  version.definition = std::move(definition);
  version.created_at = now;
  // Earlier versions stay stored beside the new one.
  apply_app_version(s, app, version, false);
  return std::make_pair(std::move(app), std::move(version));
}

void remove_retired_app_windows(CoreState& s, bool record) {
  // The identifiers are copied out first, because they are still needed after the windows are
  // erased.
  const std::vector<std::string> removed = windows_of_retired_builtin_apps(s.shared.windows, s.shared.apps);
  if (removed.empty()) return;
  const std::set<std::string> removed_set(removed.begin(), removed.end());
  auto gone = [&](const std::string& id) { return removed_set.count(id) > 0; };
  auto& windows = s.shared.windows;
  windows.erase(std::remove_if(windows.begin(), windows.end(), [&](const AppWindow& w) { return gone(w.id); }),
                windows.end());
  auto& grants = s.device.grants;
  grants.erase(std::remove_if(grants.begin(), grants.end(), [&](const Grant& g) { return gone(g.window_id); }),
               grants.end());
  auto& shared = s.shared_windows;
  // This list holds plain window identifiers, so the test applies to its elements directly.
  shared.erase(std::remove_if(shared.begin(), shared.end(), gone), shared.end());
  if (record)
    for (const auto& id : removed) s.sync.record(EntityKey{EntityKind::Window, id});
}

void remove_former_builtin_apps(CoreState& s) {
  SharedState& sh = s.shared;
  auto erase = [](auto& list, auto pred) { list.erase(std::remove_if(list.begin(), list.end(), pred), list.end()); };
  if (std::any_of(sh.apps.begin(), sh.apps.end(), [](const registry::App& a) { return decl::is_retired_builtin_id(a.id); })) {
    erase(sh.apps, [](const registry::App& a) { return decl::is_retired_builtin_id(a.id); });
    erase(sh.app_versions, [](const registry::AppVersion& v) { return decl::is_retired_builtin_id(v.app_id); });
    erase(s.device.pc_access, [](const PcAccess& a) { return decl::is_retired_builtin_id(a.app_id); });
  }
  remove_retired_app_windows(s, false);
  // The ids are gathered from the app list before it is trimmed, so the versions can still be
  // matched once their apps are gone.
  const std::vector<std::string> legacy_ids = retired_builtin_app_ids(sh.apps);
  const std::set<std::string> legacy(legacy_ids.begin(), legacy_ids.end());
  erase(sh.apps, [&](const registry::App& a) { return legacy.count(a.id) > 0; });
  erase(sh.app_versions, [&](const registry::AppVersion& v) { return legacy.count(v.app_id) > 0; });
  // Pruning runs last so that it works on the final lists of apps, versions and windows.
  prune_dangling_entities(s);
}

}  // namespace qv::core
