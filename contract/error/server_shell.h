#pragma once
// The core's side of its server: the layout sync state file, preference requests and server selection.

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "platform/base/result.h"

namespace qv {

// Loading "sync.json": an error of the shared local-state routine (a missing file is not one) becomes the
// file's own entry, carrying the routine error's detail lines; an error that no rule names passes unchanged.
CoreError sync_state_load_error(CoreError routine_error);
// Saving "sync.json", likewise.
CoreError sync_state_save_error(CoreError routine_error);
// Deleting "sync.json": a missing file counts as deleted (success); any other I/O error gives
// SERVER_LAYOUT_SYNC_STATE_REMOVE_FAILED with its text.
Result<void, CoreError> sync_state_remove_error(const IoError& error);

// A failed preference request: a record of the server passes unchanged; a failure without stage and text
// gives SERVER_PREFERENCES_RESPONSE_STATUS_FAILED without details; otherwise the stage decides, and the one
// detail line is the failure's text with the device token masked.
CoreError preferences_call_error(const RegistryCallFailure& failure, std::string_view device_token);

// The server selection noted when a request to the server started, compared when it is sent and when its
// answer arrives: a changed selection ends the operation with SERVER_SWITCH_CANCELLED.
Result<void, CoreError> server_selection_error(std::uint64_t noted_selection, std::uint64_t current_selection);

}  // namespace qv
