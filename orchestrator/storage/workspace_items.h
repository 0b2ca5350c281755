#pragma once
// The storage items of one workspace as the snapshot reads them, with the app row each bucket belongs to.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/sql/error.h"
#include "platform/sql/row.h"

namespace qv::orch {

// One storage item of a workspace: the bucket's app id, bucket id, key, kind, and the app row's id
// and current definition when they exist.
struct WorkspaceStorageItem {
  std::string app_id;
  std::string bucket_id;
  std::string key;
  std::string kind;
  std::optional<std::string> registry_app_id;
  std::optional<std::string> definition;
  bool operator==(const WorkspaceStorageItem&) const = default;
};
inline constexpr std::string_view kWorkspaceStorageItems =
    "SELECT b.app_id,b.id,i.key,i.kind,a.id,v.definition FROM app_storage_items i JOIN app_storage_buckets b ON "
    "b.id=i.bucket_id LEFT JOIN apps a ON a.id=b.app_id LEFT JOIN app_versions v ON v.app_id=a.id AND "
    "v.version=a.current_version WHERE b.account_id=?1 AND i.workspace_id=?2 ORDER BY b.app_id,i.key";
Result<WorkspaceStorageItem, sql::DbError> workspace_storage_item_from_row(const sql::Row& row);

}  // namespace qv::orch
