#pragma once
// Publishing: the one way a definition enters the registry. In one transaction it registers the
// uploaded assets, checks the definition's assets, adds a version (or none when the definition
// equals the current one), revives a deleted app, records a store installation and carries the
// app's open windows to the new version. Events go out only after the commit. A publication that
// fails leaves every table as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/apps/app_window.h"
#include "orchestrator/apps/install_guards.h"
#include "orchestrator/apps/open_device.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/db/state.h"
#include "platform/sql/error.h"

namespace qv::apps {

struct PublishRequest {
  std::string definition_text;
  std::string created_by;  // "agent", "device:<id>" or "transfer"
  bool open = false;
  std::optional<std::string> workspace_id;
  std::optional<std::string> origin_device;
  std::vector<decl::AssetUpload> asset_uploads;
  std::optional<InstallContext> install;
};

struct PublishChanges {
  std::vector<AppWindow> windows;
  bool unchanged = false;
  bool revived = false;
  bool installation_written = false;
};

struct PublishOutcome {
  orch::RegistryApp app;
  bool unchanged = false;
  std::optional<OpenDevice> opened_on;
};

Result<PublishOutcome, CoreError> publish_app(orch::OrchestratorState& state, const PublishRequest& request);

// The body of the publication on the caller's open transaction; never commits or rolls back.
Result<PublishChanges, CoreError> run_publish_transaction(sql::Connection& db, const def::AppDefinition& definition,
                                                          const std::vector<decl::AssetUpload>& asset_uploads,
                                                          std::string_view account_id, std::string_view now,
                                                          std::string_view created_by,
                                                          const std::optional<InstallContext>& install);

// Every window of the app moved to `version`, in order of creation then id; the rewritten windows.
Result<std::vector<AppWindow>, CoreError> migrate_app_windows(sql::Connection& db, const def::AppDefinition& definition,
                                                              std::uint32_t version, std::string_view now);

// The registry app as the publication left it, read inside its transaction; it keeps the definition.
Result<orch::RegistryApp, CoreError> load_published_app(sql::Connection& db, def::AppDefinition definition,
                                                        bool installing);

CoreError publish_database_error(const sql::DbError& source, std::string_view app_id, bool installing);

}  // namespace qv::apps
