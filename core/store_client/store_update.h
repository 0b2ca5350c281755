#pragma once
// The first half of an update from the store that the server asked for: the request still valid, the
// app not a built-in one, the store chosen (the request's or the installed app's origin), authorized,
// its index read and the app found in it and runnable by this shell.

#include <chrono>
#include <optional>
#include <string_view>

#include "contract/declarations/store.h"
#include "contract/declarations/store_update.h"
#include "core/core.h"
#include "core/store_client/store_fetch.h"
#include "core/store_client/store_records.h"
#include "core/store_client/store_transport.h"

namespace qv::store {

struct StoreUpdateTarget {
  StoreAccess access;
  StoreIndexItem item;                             // the app's entry of the store's index
  bool installed = false;                          // an app with that id is on this device
  std::optional<decl::StoreOrigin> installed_origin;
};

// True when `text` reads as an RFC 3339 date and time ("2026-12-18T07:00:00.000Z", an offset instead of
// "Z" too) that lies after `now`.
bool expires_after(std::string_view text, std::chrono::system_clock::time_point now);

// STORECLIENT_UPDATE_REQUEST_EXPIRED, STORECLIENT_UPDATE_BUILTIN, STORECLIENT_UPDATE_STORE_REQUIRED,
// STORECLIENT_UPDATE_APP_MISSING, the store's authorization and index errors, STORECLIENT_FETCH_NOT_FOUND
// naming the app when the index does not list it, STORECLIENT_INSTALL_INCOMPATIBLE.
Result<StoreUpdateTarget, CoreError> find_store_update(core::Core& core, const decl::StoreUpdateRequest& request,
                                                       std::chrono::system_clock::time_point now,
                                                       std::shared_ptr<const TransportSeam> seam = nullptr);

}  // namespace qv::store
