#pragma once
// Installing a release of a store app through the registry server of the link: the plan (the release
// checked file by file, what is installed now, whether the change needs the user's consent), the body
// sent to the server, and the write that puts the server's answer into the shell state in one commit.
// Every decision taken before a download, a consent wait or the server call is tested again afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "contract/declarations/device_installs.h"
#include "contract/declarations/store.h"
#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "core/state_files/link_file.h"
#include "core/registry/registry_client.h"
#include "core/store_client/store_bundle.h"
#include "core/store_client/store_transport.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::store {

// The window whose action asked for an installation.
struct InstallOwner {
  std::string window_id;
  std::string permission;
  std::string app_id;
  std::uint32_t app_version = 0;
};

struct InstallPlan {
  StoreBundle bundle;
  std::string store_url;     // normalized
  std::string store_app_id;
  core::LinkFile link;       // whose server and token the install request uses
  std::optional<InstallOwner> owner;  // none for an installation the shell starts
  std::optional<decl::StoreOrigin> installed_origin;
  bool installed = false;    // an app with the store app id existed when the plan was made
  std::uint32_t current_version = 0;
  std::optional<std::uint32_t> installed_version;
  std::uint64_t link_generation = 0;
  std::uint32_t release = 0;
  bool replace = false;
  bool replacing = false;      // replace and installed and (not same_origin or modified)
  bool modified = false;       // installed from a store, and changed since
  bool same_origin = false;    // installed from this store under this id
  bool parts_changed = false;  // nothing installed, or the declared parts differ
  bool needs_consent = false;  // parts_changed or not same_origin or replace
};

// What an installation may change of an app's rights: {"permissions" (sorted by id), "storage",
// "client", "worker", "agent"}, absent sections as null. For comparison only.
json::Value declared_parts(const def::AppDefinition& definition);

// Reads the state, changes nothing. The store's authorization and bundle errors;
// STORECLIENT_INSTALL_INCOMPATIBLE when this shell cannot run the release; STORECLIENT_INSTALL_LOCAL_MODIFIED
// when the installed store app was changed and `replace` is false.
Result<InstallPlan, CoreError> check_install_compatibility(core::Core& core, std::optional<InstallOwner> owner,
                                                           core::LinkFile link, std::uint64_t generation,
                                                           std::string_view store, std::string_view store_app_id,
                                                           std::uint32_t release, bool replace,
                                                           std::shared_ptr<const TransportSeam> seam = nullptr);

// A plan without owner over the core's current link (STORECLIENT_INSTALL_SERVER_DISCONNECTED without
// a connected, usable one).
Result<InstallPlan, CoreError> prepare_shell_install(core::Core& core, std::string_view store,
                                                     std::string_view store_app_id, std::uint32_t release, bool replace,
                                                     std::shared_ptr<const TransportSeam> seam = nullptr);

// The body of the registry request.
decl::DeviceInstallRequest install_request(const InstallPlan& plan);

// The registry server's failures as the user sees them: its own error unchanged, the rest as
// STORECLIENT_INSTALL_REGISTRY_FAILED / STORECLIENT_REMOVE_REGISTRY_FAILED with the cause, and a body
// the server refused as too large, while installing, as STORECLIENT_INSTALL_REQUEST_TOO_LARGE.
CoreError map_registry_install_error(const core::RegistryError& failure, bool installing,
                                     std::string_view store_app_id);

// Sends the install to the registry server and applies its answer in one commit; the answer's
// `unchanged`. STORECLIENT_INSTALL_CONTEXT_CHANGED when the link, the asking window or the installed app
// changed since the plan was made.
Result<bool, CoreError> write_install(core::Core& core, const InstallPlan& plan);

}  // namespace qv::store
