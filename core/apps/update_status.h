#pragma once
// The updater's latest status, kept in memory only ("unavailable" at every start) and shown through
// the snapshot's "update", and the "update.restart" operation.

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "contract/update/update_records.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {

class Core;

// Stores the status and publishes a snapshot, unless it equals the stored one (then nothing happens).
void set_update_status(Core& core, UpdateStatus status);

// Writes pending state files, then installs a downloaded update through the host's updater. A failed
// install turns the status to "failed" with the updater's text as its reason.
Result<core_request::CoreResponse, CoreError> update_restart(Core& core);

}  // namespace qv::core
