#pragma once
// "files.open": a file seen through one window's files permission is shown by an app that declares
// the file's extension in its `opens` section. A window of that app on the same desktop is raised (in a
// folder scope only one that already sees the same folder), or a new one opens; that window's
// permission named by `opens` is pointed at the folder that holds the file, and the file's path goes
// into its state. Everything happens in one commit of the state.

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "core/files/files_access.h"
#include "core/state/core.h"
#include "platform/base/result.h"

namespace qv::files {

Result<core_request::CoreResponse, CoreError> files_open(core::Core& core, const Resolver& resolver, PcRoots& roots,
                                                         const core_request::FilesOpen& request);

// The extension that decides which apps open a file: the text after the last "." of the path's last
// segment, in lower case; empty without one, for a name whose only "." leads it, or for text that is not
// valid UTF-8.
std::string file_open_extension(std::string_view path);

}  // namespace qv::files
