#pragma once
// The app preview: what a window of a stored app, or of a definition not uploaded yet, would show,
// computed on the server without any shell. Sources the server can reach are read (public HTTPS, relayed
// connections), others come from samples or stay idle; every expression is evaluated once and every
// value slot reported. Problems of single sources or values are part of the report; only the arguments,
// the definition and the context end the preview with an error.
//
// The call blocks while a source's request is in flight: run it off the server's I/O threads.

#include <string>

#include "contract/error/core_error.h"
#include "contract/tool_args/tool_args.h"
#include "orchestrator/db/state.h"
#include "orchestrator/preview/sources.h"
#include "platform/base/result.h"

namespace qv::preview {

// The report as compact JSON text: "sources", "source_meta", "values", "notes", "badge" and, when
// there are any, "warnings". `args.workspace_id` is expected to be filled with the request's workspace
// by the caller when the agent gave none.
Result<std::string, CoreError> preview_app_definition(orch::OrchestratorState& state, const tool_args::PreviewArgs& args,
                                                      const PreviewServices& services = {});

}  // namespace qv::preview
