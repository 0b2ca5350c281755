/*
 * Puts an app and one of its versions into the shell state and carries its windows and permissions
 * along. Apps received from the registry and definitions imported as text go through different
 * checks, then meet in apply_app_version, which does the actual storing. That function needs the
 * former version records while it moves windows and rechecks grants, so it replaces them only at
 * the end. A separate clean-up removes retired apps and whatever refers to them.
 */
#include "core/apps/app_versions.h"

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
#include "platform/text/rfc3339.h"
#include "core/state/layout_merge.h"
#include "core/state/record_choosers.h"
#include "core/state/state_list_filters.h"
#include "data/state_migrate.h"

namespace qv::core {

namespace {

using PermissionMap = std::map<std::string, std::string>;  // permission id -> module name

// Returns a pointer into the vector, good only until app_versions is changed; null when that pair
// is not stored.
const registry::AppVersion* stored_version(const SharedState& s, std::string_view app_id, std::uint32_t version) {
  for (const auto& v : s.app_versions)
    if (v.app_id == app_id && v.version == version) return &v;
  return nullptr;
}

}  // namespace

void apply_app_version(CoreState& s, const registry::App& app, const registry::AppVersion& version,
                       bool replace_versions) {
  SharedState& sh = s.shared;
  const def::AppDefinition& next = version.definition;
  const PermissionMap next_map = validation::permission_modules_by_id(next);

  recheck_pc_access_after_app_update(s.device.pc_access, app.id, next.permissions);
  recheck_process_access_after_app_update(s.device.process_access, app.id, next.permissions);

  // Taken before the app record is stored below, after which the answer would be true in every
  // case.
  const bool existed = std::any_of(sh.apps.begin(), sh.apps.end(), [&](const registry::App& a) { return a.id == app.id; });
  std::map<std::string, PermissionMap> moved;  // window id -> the permission map of its former version
  for (auto& w : sh.windows) {
    if (w.app_id != app.id) continue;
    // Has to come before the versions are removed further down, as the former definition supplies
    // the window's old permission map.
    const registry::AppVersion* old = stored_version(sh, w.app_id, w.app_version);
    if (!existed && old) continue;  // a new app takes only windows whose version is not stored
    // A window whose former version is not stored is still moved, with an empty map as its former
    // permissions.
    moved[w.id] = old ? validation::permission_modules_by_id(old->definition) : PermissionMap();
    w.state = data::apply_state_migrate(next, w.state);
    w.app_version = version.version;
    // Windows take the version's creation time, not the time of the move.
    w.updated_at = version.created_at;
  }

  // Needs the loop finished: `moved` names exactly the windows that changed version, each with its
  // former permissions.
  recheck_grants_after_app_update(s.device.grants, moved, next_map);

  auto found = std::find_if(sh.apps.begin(), sh.apps.end(), [&](const registry::App& a) { return a.id == app.id; });
  if (found != sh.apps.end()) *found = app;
  else sh.apps.push_back(app);
  // Removal precedes the push, otherwise the new version would go too. Without replacement nothing
  // here looks for an equal version number, so the caller must pass one that is not stored yet;
  // import_app_definition does so by counting up.
  if (replace_versions) remove_app_versions_of_app(sh.app_versions, app.id);
  sh.app_versions.push_back(version);
}

bool apply_registry_app(CoreState& s, const registry::RegistryApp& received) {
  const registry::App& app = received.app;
  const registry::AppVersion& version = received.version;
  if (decl::is_builtin_app_id(app.id)) return false;
  // The record, its version and the definition must name one app and its current version: a pair that
  // does not would store a version under another app (a built-in one among them) and an app without one.
  if (version.app_id != app.id || version.definition.id != app.id || version.version != app.current_version) {
    std::cerr << "레지스트리 앱 반영을 건너뜁니다: app_id=" << app.id
              << ", code=" << error_code_diagnostic_name(ErrorCode::InvalidAppDefinition) << "\n";
    return false;
  }
  // A version that the shell's supported set does not cover is skipped without a message and
  // leaves the state as it was.
  if (!validation::supported_covers_app(validation::current_supported(), version.definition)) return false;

  SharedState& sh = s.shared;
  const bool version_stored = std::any_of(sh.app_versions.begin(), sh.app_versions.end(),
                                          [&](const registry::AppVersion& v) { return v == version; });
  // When this exact version record is stored and the app is already at it, only the app record can
  // differ. It is then overwritten alone, without moving windows or rechecking grants. If the
  // stored app is at another version, say 2 while 3 is received, control falls through to the full
  // application.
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
  apply_app_version(s, app, version, true);
  return true;
}

Result<std::pair<registry::App, registry::AppVersion>, CoreError> import_app_definition(CoreState& s,
                                                                                        std::string_view text) {
  // A text that does not load returns its error here; this and the two refusals below come before
  // the state is touched.
  QV_TRY_ASSIGN(def::AppDefinition definition, validation::load_app_definition(text));
  if (decl::is_builtin_app_id(definition.id)) return Err(err_desk_app_import_builtin(definition.id));
  if (!validation::supported_covers_app(validation::current_supported(), definition))
    return Err(err_desk_app_import_unsupported_shell());
  // Read once, so the app's updated_at and the version's created_at are equal.
  const std::string now = text::now_rfc3339();
  registry::App app;
  app.id = definition.id;
  app.name = definition.name;
  app.current_version = 1;
  app.created_at = now;
  // A stored app with this id continues its numbering and keeps its creation time: stored at 3,
  // the import becomes 4. With no such app the values set above stand, version 1 created now.
  for (const auto& a : s.shared.apps)
    if (a.id == definition.id) {
      app.current_version = a.current_version + 1;
      app.created_at = a.created_at;
      break;
    }
  app.updated_at = now;
  registry::AppVersion version;
  version.app_id = app.id;
  version.version = app.current_version;
  // Moved only after the id and name were copied out of it above.
  version.definition = std::move(definition);
  version.created_at = now;
  apply_app_version(s, app, version, false);
  // apply_app_version has stored copies by now, so the locals can be moved into the result.
  return std::make_pair(std::move(app), std::move(version));
}

void remove_former_builtin_apps(CoreState& s) {
  SharedState& sh = s.shared;
  if (std::any_of(sh.apps.begin(), sh.apps.end(), [](const registry::App& a) { return decl::is_retired_builtin_id(a.id); })) {
    remove_retired_builtin_apps(sh.apps);
    remove_retired_builtin_app_versions(sh.app_versions);
    remove_retired_builtin_pc_access(s.device.pc_access);
  }
  remove_retired_app_windows(s, false);
  // Collected before any of these apps is removed, because the same list also selects the versions
  // to remove.
  const std::vector<std::string> legacy = retired_builtin_app_ids(sh.apps);
  remove_apps_with_ids(sh.apps, legacy);
  remove_app_versions_of_apps(sh.app_versions, legacy);
  // Comes last, so that it sees the state after all the removals above.
  prune_dangling_entities(s);
}

}  // namespace qv::core
