#pragma once
// The processes feature attached to the core: programs that an app's client code starts under a declared
// process permission and the person's consent, their output read and acknowledged by position, their
// input, their stop, and the tool relay that lets such a program call the linked server's MCP tools
// without holding the device's token.
//
// Consent is remembered in the device state per app, permission and key: with a declared command the
// key covers that program with that environment (any arguments), without one the exact declared program
// (command, arguments and environment).
// Programs follow the state: a closed window, or a permission its app no longer declares, stops them at
// the next commit; a link that changes withdraws their tools; the core's shutdown stops them all.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/state/core.h"

namespace qv::processes {

class ProcessHost;

struct ProcessesOptions {
  // The "file://" address of a window's stored file ("process.file_uri"); unavailable when empty.
  std::function<Result<std::string, CoreError>(std::string_view window_id, std::string_view key)> file_uri;
  // Where program names without a slash are looked for, whatever PATH the app declares;
  // empty: this process's own PATH.
  std::string search_path;
};

// Attaches the feature as the core's processes handler.
std::shared_ptr<ProcessHost> attach_processes(core::Core& core, ProcessesOptions options = {});

// Runs one request of the family (what the attached handler does).
Result<core::CoreResponse, CoreError> handle_process_request(ProcessHost& host, core::CoreRequest request);

// Brings the programs in step with the state (what runs after every commit).
void sync_processes_after_commit(ProcessHost& host);
// Withdraws every program's tools (the link was revoked, removed or switched); the programs keep running.
void reset_process_services(ProcessHost& host);
// Stops every program and the relay; waits for them.
void stop_all_processes(ProcessHost& host);

}  // namespace qv::processes
