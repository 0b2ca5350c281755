#pragma once
// "files.pick_folder": the user picks a folder for a folder-scoped files permission of a window, and
// it becomes the window's grant for that permission (replacing an earlier one). The dialog belongs to
// the shell host; a host without one (the command-line core) answers as a cancelled dialog, so the
// reply's grant is null and nothing changes. The page learns beforehand from the host features
// ("pick_folder" false) that no dialog will come. A shell without a window has the page draw the dialog
// ("files.folder_dialog", answered with "files.dialog_answer"); its answer counts as the dialog's.

#include <string>

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/base/result.h"

namespace qv::core {

// The window's app declares `permission` as a files permission: whether its scope is the whole PC.
Result<bool, CoreError> lookup_files_permission(const CoreState& state, const std::string& window_id,
                                                const std::string& permission);

Result<core_request::CoreResponse, CoreError> files_pick_folder(Core& core, const std::string& window_id,
                                                                const std::string& permission);

}  // namespace qv::core
