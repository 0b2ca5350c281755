#pragma once
// The files feature attached to the core: the "files.*" operations of app windows, their client files
// and exports, and the "files.changed" event.

#include <memory>

#include "core/state/core.h"
#include "core/files/client_files.h"
#include "core/files/file_ops.h"

namespace qv::files {

class FilesFeature;

// The desktop of this machine (GIO: the freedesktop trash, default programs and the file manager).
std::shared_ptr<Desktop> system_desktop();

// Attaches the feature as the core's files handler (and its byte operations); `desktop` defaults to
// the system's.
std::shared_ptr<FilesFeature> attach_files(core::Core& core, std::shared_ptr<Desktop> desktop = nullptr);

// The feature's table of files handed to app clients (the data runtime's client blobs enter and read
// files through it).
ClientFiles& client_files(FilesFeature& feature);

// Runs one files request (what the attached handler does).
Result<core::CoreResponse, CoreError> handle_files_request(FilesFeature& feature, core::CoreRequest request);

}  // namespace qv::files
