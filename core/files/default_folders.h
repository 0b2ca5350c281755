#pragma once
// Default folders: a folder-scope files permission may name a known folder of the PC (documents,
// downloads, ...). The first window of an app asks the user once; with that consent on this device every
// later window of the app gets the folder as its grant without a dialog.
//
// "files.prepare_default_folder" answers "ready" (with the grant), "consent_required" (the folder and
// access the consent would cover) or "unavailable" (the PC has no such folder); "files.allow_default_folder"
// records the consent and grants the folder. Both run inside one commit of the state; a grant recorded
// replaces the window's earlier grant for the permission.

#include <optional>
#include <string>

#include "contract/core_request/operations_gen.h"
#include "contract/definition/permission.h"
#include "contract/error/core_error.h"
#include "core/files/files_access.h"
#include "core/state/core.h"
#include "platform/base/result.h"

namespace qv::files {

// The label of a known folder in messages and grants ("문서" for documents).
const char* known_folder_label(def::KnownFolder folder);

Result<core_request::CoreResponse, CoreError> prepare_default_folder(core::Core& core, const Resolver& resolver,
                                                                     const std::string& window_id,
                                                                     const std::string& permission);
Result<core_request::CoreResponse, CoreError> allow_default_folder(core::Core& core, const Resolver& resolver,
                                                                   const std::string& window_id,
                                                                   const std::string& permission);

}  // namespace qv::files
