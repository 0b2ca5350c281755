#pragma once
// Whether every asset a definition names can be served: its dependencies (built-in or registered),
// its client entry (a registered JavaScript version) and its icon (built-in or registered, SVG, PNG
// or WebP). They read the caller's connection inside its transaction, so versions stored earlier in
// the same transaction count. They write nothing.

#include <optional>
#include <string_view>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"

namespace qv::apps {

Result<void, CoreError> check_asset_dependencies(sql::Connection& db, std::string_view account_id,
                                                 const std::vector<def::AssetDep>& assets);
Result<void, CoreError> check_client_entry_asset(sql::Connection& db, std::string_view account_id,
                                                 const def::AppDefinition& definition);
Result<void, CoreError> check_app_icon_asset(sql::Connection& db, std::string_view account_id,
                                             const def::AppDefinition& definition);
// The three in that order.
Result<void, CoreError> check_definition_assets(sql::Connection& db, std::string_view account_id,
                                                const def::AppDefinition& definition);

}  // namespace qv::apps
