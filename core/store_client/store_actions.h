#pragma once
// The store actions of app windows: `store.install` (the release checked, the user asked where the
// change needs it, the install sent to the registry server) and `store.remove`.

#include <string_view>

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "core/store_client/store_feature.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::store {

// `store.install`: true once installed, false when the user declined or the request was withdrawn
// (the action list ends there). The window and permission are tested first, then the connection, then
// the server (a text), the id (a text) and the release (a whole number from 1 to 4294967295).
Result<bool, CoreError> run_store_install(core::Core& core, StoreFeature& store, std::string_view window_id,
                                          std::string_view permission, const json::Value& server,
                                          const json::Value& id, const json::Value& release, bool replace);

// `store.remove`: through the registry server while connected, from this device alone for a custom app
// while there is no link at all and `allow_custom` is set. Built-in apps never go.
Result<void, CoreError> remove_installed_app(core::Core& core, std::string_view window_id,
                                             std::string_view permission, const json::Value& id, bool allow_custom);

}  // namespace qv::store
