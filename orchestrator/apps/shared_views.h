#pragma once
// Shared views: what a shell's shared windows show, as text, kept in memory per (device, window)
// until the shell removes it, uploads it again, or goes away. Agents list them per workspace.

#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "orchestrator/sessions/shared_windows.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::apps {

struct ShareUpload {
  std::string workspace_id;
  std::string app_name;
  std::string text;
  bool visual = false;
  bool operator==(const ShareUpload&) const = default;
};

struct SharedView {
  std::string window_id;
  std::string workspace_id;
  std::string app_name;
  std::string device_name;
  std::string updated_at;
  bool visual = false;
  std::string text;
  bool operator==(const SharedView&) const = default;
};

const codec::TypeDesc& qv_describe(const ShareUpload*);
const codec::TypeDesc& qv_describe(const SharedView*);

// The body of an upload read and checked in order: readable (SHARE_UPLOAD_BODY_INVALID naming the
// window), a workspace that is not blank, a text of at most 16 KiB.
Result<ShareUpload, CoreError> read_share_upload(std::string_view body, std::string_view window_id);

Result<void, CoreError> store_shared_view(orch::OrchestratorState& state, std::string_view device_id,
                                          std::string_view device_name, std::string_view window_id,
                                          const ShareUpload& upload);
void remove_shared_view(orch::OrchestratorState& state, std::string_view device_id, std::string_view window_id);
// One view per window of the workspace (the newest upload), ordered by app name, then window id; an
// empty list for a workspace of another account.
Result<std::vector<SharedView>, CoreError> list_shared_views(orch::OrchestratorState& state,
                                                             std::string_view workspace_id);
// A device that goes away drops its views with orch::drop_device_shares (orchestrator/sessions).

}  // namespace qv::apps
