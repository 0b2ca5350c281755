#pragma once
// The device routes through which a paired shell puts apps into the registry: POST "/apps" publishes an
// uploaded definition as the app's next version (2 MiB body), POST "/app-installs" installs a store
// release the user approved, after its manifest, files and connections were checked (32 MiB body).
// Both sit in the device block behind the device layer.

#include <string>

#include "orchestrator/apps/install_checks.h"
#include "orchestrator/db/registry_records.h"
#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::apps {

inline constexpr std::size_t kUploadBodyLimit = 2u << 20;
inline constexpr std::size_t kInstallBodyLimit = 32u << 20;

struct DeviceUploadRequest {
  std::string definition_json;
};

using registry::DeviceInstallReply;  // contract/registry, shared with the core

const codec::TypeDesc& qv_describe(const DeviceUploadRequest*);
const codec::TypeDesc& qv_describe(const DeviceInstallRequest*);

// Adds the two routes with their body limits to the device block (relative paths).
void add_registry_app_routes(http::Router& device, orch::StateHandle state);

}  // namespace qv::apps
