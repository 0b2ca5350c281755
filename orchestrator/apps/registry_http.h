#pragma once
// The device routes through which a paired shell puts apps into the registry: POST "/apps" publishes an
// uploaded definition as the app's next version (2 MiB body), POST "/app-installs" installs a store
// release the user approved, after its manifest, files and connections were checked (32 MiB body), and
// DELETE "/apps/{app_id}" removes an app (2 MiB body). All sit in the device block behind the device layer.

#include <string>

#include "contract/codec/describe.h"
#include "orchestrator/apps/install_checks.h"
#include "orchestrator/apps/layout_writer.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::apps {

inline constexpr std::size_t kUploadBodyLimit = 2u << 20;
inline constexpr std::size_t kInstallBodyLimit = 32u << 20;

using registry::DeviceInstallReply;  // contract/registry, shared with the core
using registry::DeviceUploadRequest;

using decl::DeviceRemoveRequest;  // contract/declarations, written by the core

// Adds the routes with their body limits to the device block (relative paths); DELETE "/apps/{app_id}"
// removes an app the user installed from the store, closing its windows through `layout`.
void add_registry_app_routes(http::Router& device, orch::StateHandle state, LayoutWriter layout);

}  // namespace qv::apps
