/*
 * Turns the embedded definition texts into app and version records and brings the shell state in
 * line with them. The catalogue decides which apps exist, their order, version numbers and release
 * times, while the definition text supplies the name and content. The lookup by id, the runtime
 * declarations and the import all start from the same freshly built list, so a definition that is
 * missing or does not load ends the program whichever of them is called.
 */
#include "core/apps/builtin_apps.h"

#include <algorithm>
#include <string>

#include "contract/codec/codec.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/load.h"
#include "core/apps/app_versions.h"
#include "core/apps/builtin_assets.h"
#include "core/apps/builtin_files.h"

namespace qv::core {

namespace {

// The id plus ".json" must equal the file's path exactly: "notes" finds "notes.json" and nothing
// in a subfolder.
std::optional<std::string_view> definition_text(std::string_view id) {
  const std::string name = std::string(id) + ".json";
  for (const EmbeddedFile& f : builtin_definition_files()) {
    if (f.path == name) return f.content;
  }
  return std::nullopt;
}

}  // namespace

Result<def::AppDefinition, CoreError> load_builtin_definition(std::string_view text) {
  QV_TRY_ASSIGN(def::AppDefinition definition, validation::load_app_definition(text));
  // An icon is optional; a definition without one passes with no asset lookup.
  if (definition.icon) {
    const def::AppIconRef& icon = *definition.icon;
    const auto format = decl::asset_format_from_code(decl::builtin_asset_format(icon.asset, icon.version));
    if (!format) return Err(err_asset_app_icon_not_found(definition.id, icon.asset, icon.version));
    QV_TRY(decl::check_app_icon_format(icon, definition.id, *format));
  }
  return definition;
}

std::vector<BuiltinAppPair> builtin_app_list() {
  std::vector<BuiltinAppPair> out;
  for (const decl::BuiltinApp& entry : decl::builtin_apps()) {
    const auto text = definition_text(entry.id);
    if (!text) builtin_fatal("기본 앱 정의", entry.id);
    auto definition = load_builtin_definition(*text);
    if (!definition) builtin_fatal("유효한 기본 앱 정의", core_error_to_json(definition.error()));
    registry::App app;
    app.id = std::string(entry.id);
    // Copied before the definition is moved into the version record below.
    app.name = definition->name;
    app.current_version = entry.version;
    app.created_at = std::string(entry.released_at);
    app.updated_at = app.created_at;
    registry::AppVersion version;
    version.app_id = app.id;
    version.version = entry.version;
    version.definition = std::move(*definition);
    version.created_at = app.created_at;
    out.emplace_back(std::move(app), std::move(version));
  }
  return out;
}

std::optional<BuiltinAppPair> builtin_app_by_id(std::string_view id) {
  // The loop keeps the returned list alive until it ends and nobody else holds it, so the match
  // can be moved out.
  for (BuiltinAppPair& pair : builtin_app_list()) {
    if (pair.first.id == id) return std::move(pair);
  }
  return std::nullopt;
}

std::vector<registry::BuiltinRuntimeSpec> builtin_runtime_specs() {
  std::vector<registry::BuiltinRuntimeSpec> out;
  for (const BuiltinAppPair& pair : builtin_app_list()) {
    const def::AppDefinition& d = pair.second.definition;
    // Either section is enough for an entry; an app with neither is left out of the list.
    if (!d.storage && !d.worker) continue;
    out.push_back(registry::BuiltinRuntimeSpec{pair.first.id, pair.second.version, d.storage, d.worker});
  }
  return out;
}

json::Value builtin_runtime_specs_value() {
  json::Value out;
  codec::to_value(builtin_runtime_specs(), out);
  return out;
}

void import_builtin_apps(CoreState& s) {
  // Runs first, so retired apps and their windows are gone before current ones are compared and
  // applied.
  remove_former_builtin_apps(s);
  for (const auto& pair : builtin_app_list()) {
    // Named references, not a structured binding: lambdas below capture them.
    const registry::App& app = pair.first;
    const registry::AppVersion& version = pair.second;
    const SharedState& sh = s.shared;
    const bool same_app = std::any_of(sh.apps.begin(), sh.apps.end(), [&](const registry::App& a) {
      return a.id == app.id && a.current_version == app.current_version;
    });
    // Compares the whole version record, not just its number. A definition text that changed under
    // an unchanged number, say still 5, therefore fails the test and is applied again, replacing
    // the stored record.
    const bool same_version = std::any_of(sh.app_versions.begin(), sh.app_versions.end(),
                                          [&](const registry::AppVersion& v) { return v == version; });
    if (same_app && same_version) continue;
    apply_app_version(s, app, version, true);
  }
}

}  // namespace qv::core
