#pragma once
// The account export: everything one account owns on this server in one bundle (its asset versions
// with their bytes, the current definitions of the registry's live apps, its layout records and its
// stored values), for the import on another server. It writes nothing.

#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/json/value.h"

namespace qv::apps {

struct TransferValue {
  std::string app_id;
  std::string key;
  std::string kind;  // "json" or "md"
  json::Value content;
  std::optional<std::string> workspace_id;
  bool operator==(const TransferValue&) const = default;
};

struct TransferBundle {
  std::vector<decl::AssetUpload> assets;
  std::vector<def::AppDefinition> apps;
  json::Value layout;  // the change-set form: the five record lists filled, the five deletion lists empty
  std::vector<TransferValue> values;
};

Result<TransferBundle, CoreError> export_account(orch::OrchestratorState& state, std::string_view account_id);

// The bundle as JSON: assets, apps, layout, values.
json::Value transfer_bundle_value(const TransferBundle& bundle);

}  // namespace qv::apps
