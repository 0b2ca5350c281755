/*
 * Checks that the assets named by an app definition exist for the account and have a usable
 * format. Each check looks up the stored format name of an exact id and version, and turns a
 * database failure, a missing version and a wrong format into separate errors. Built-in assets are
 * recognised from the catalogue for dependencies and icons, without a query. The checks stop at
 * the first problem, so the order of the calls decides which error the caller sees.
 */
#include "orchestrator/apps/asset_checks.h"

#include "contract/declarations/assets.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

// The stored format name of one registered version, none when there is no such version.
Result<std::optional<std::string>, sql::DbError> registered_format(sql::Connection& db, std::string_view account_id,
                                                                   std::string_view id, std::uint32_t version) {
  // Callers must test both layers: a failed result is a database error, while a successful but
  // empty optional means the version is not registered for this account.
  return sql::query_optional(db, "SELECT format FROM asset_versions WHERE account_id=?1 AND id=?2 AND version=?3",
                             {account_id, id, version}, sql::read_text0);
}

// Finds the format by trying codes 0 to 9 and comparing names. A format given a code of 10 or more
// would not be found until the bound is raised.
std::optional<decl::AssetFormat> format_of_name(std::string_view name) {
  for (std::uint8_t code = 0; code < 10; ++code) {
    auto f = decl::asset_format_from_code(code);
    if (f && decl::asset_format_name(*f) == name) return f;
  }
  return std::nullopt;
}

}  // namespace

Result<void, CoreError> check_asset_dependencies(sql::Connection& db, std::string_view account_id,
                                                 const std::vector<def::AssetDep>& assets) {
  for (const def::AssetDep& dep : assets) {
    // Built-in assets have no need of a row in asset_versions, so they must be skipped before the
    // lookup or they could be reported as missing.
    if (decl::is_builtin_asset(dep.id, dep.version)) continue;
    auto found = registered_format(db, account_id, dep.id, dep.version);
    if (!found) return Err(err_asset_app_dependency_lookup_failed(dep.id, dep.version, found.error().text));
    if (!*found) return Err(err_asset_app_dependency_not_found(dep.id, dep.version));
  }
  return Ok();
}

Result<void, CoreError> check_client_entry_asset(sql::Connection& db, std::string_view account_id,
                                                 const def::AppDefinition& definition) {
  if (!definition.client) return Ok();
  const def::AssetDep& entry = definition.client->entry;
  // There is no built-in shortcut here: the client entry has to be a version registered by the
  // account, even if a built-in asset has the same id and version.
  auto found = registered_format(db, account_id, entry.id, entry.version);
  if (!found) return Err(err_asset_app_client_entry_lookup_failed(entry.id, entry.version, found.error().text));
  if (!*found) return Err(err_asset_app_client_entry_not_found(entry.id, entry.version));
  if (**found != decl::asset_format_name(decl::AssetFormat::Javascript)) {
    return Err(err_asset_app_client_entry_format_invalid(entry.id, entry.version));
  }
  return Ok();
}

Result<void, CoreError> check_app_icon_asset(sql::Connection& db, std::string_view account_id,
                                             const def::AppDefinition& definition) {
  if (!definition.icon) return Ok();
  const def::AppIconRef& icon = *definition.icon;
  std::optional<decl::AssetFormat> format;
  // The catalogue answers with a format code, and kNoAssetFormat means the icon is not built in.
  // Only then is the account's own table consulted, so a built-in icon takes precedence over a
  // registered one with the same id and version.
  const std::uint8_t builtin = decl::builtin_asset_format(icon.asset, icon.version);
  if (builtin != decl::kNoAssetFormat) {
    format = decl::asset_format_from_code(builtin);
  } else {
    auto found = registered_format(db, account_id, icon.asset, icon.version);
    if (!found) {
      return Err(err_asset_app_icon_lookup_failed(definition.id, icon.asset, icon.version, found.error().text));
    }
    if (!*found) return Err(err_asset_app_icon_not_found(definition.id, icon.asset, icon.version));
    format = format_of_name(**found);
  }
  // A stored format name outside the list cannot be served as an icon either.
  if (!format) return Err(err_asset_app_icon_format_invalid(definition.id, icon.asset, icon.version));
  // The format is known by now, whichever source it came from, so built-in and registered icons
  // pass through the same rule.
  QV_TRY(decl::check_app_icon_format(icon, definition.id, *format));
  return Ok();
}

Result<void, CoreError> check_definition_assets(sql::Connection& db, std::string_view account_id,
                                                const def::AppDefinition& definition) {
  QV_TRY(check_asset_dependencies(db, account_id, definition.assets));
  QV_TRY(check_client_entry_asset(db, account_id, definition));
  QV_TRY(check_app_icon_asset(db, account_id, definition));
  return Ok();
}

}  // namespace qv::apps
