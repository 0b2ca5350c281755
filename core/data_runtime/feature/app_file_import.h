#pragma once
// "shell.import_app": the user picks an app definition file in the shell's file dialog and it is
// imported as "app.import" imports a definition text.

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/base/result.h"

namespace qv::runtime {

// True when an app was imported, false when the user chose nothing. The file must be a plain file (not a
// folder or a link) of at most 1 MiB holding UTF-8 text. Runs on the caller's thread and holds no lock
// while the dialog is open or the file is read.
Result<bool, CoreError> import_app_from_file(core::Core& core);

}  // namespace qv::runtime
