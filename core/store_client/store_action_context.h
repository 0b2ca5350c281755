#pragma once
// The window behind a store action (`store.install`, `store.remove`): the window exists and shows a
// stored version of its app, that version declares the store permission the action names, and the
// core's link as it is now (a revoked link counts as none).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "core/state_files/link_file.h"
#include "platform/json/value.h"
#include "platform/base/result.h"

namespace qv::store {

struct StoreActionContext {
  std::string app_id;               // of the window
  std::optional<core::LinkFile> link;  // none, or not revoked
  std::string link_status;          // "unlinked", "pairing", "connected", "offline", "revoked"
  std::uint32_t app_version = 0;
  std::uint64_t link_generation = 0;
};

// `installing` chooses the error ids: STORECLIENT_INSTALL_WINDOW_MISSING or
// STORECLIENT_REMOVE_WINDOW_MISSING, ..._PERMISSION_UNDECLARED naming the permission.
Result<StoreActionContext, CoreError> resolve_store_action(core::Core& core, std::string_view window_id,
                                                           std::string_view permission, bool installing);

// As above for an installation, which also needs a connected, usable link
// (STORECLIENT_INSTALL_SERVER_DISCONNECTED).
Result<StoreActionContext, CoreError> resolve_install_context(core::Core& core, std::string_view window_id,
                                                              std::string_view permission);

// The link state's name in a state's link status ("unlinked" when it has none).

}  // namespace qv::store
