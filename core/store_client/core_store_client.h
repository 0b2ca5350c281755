#pragma once
// The store client of a running core: the data runtime's store sources read store indexes and app
// details through it, with the stores the user allowed and the invite codes kept in the device state.

#include <memory>
#include <ostream>
#include <set>

#include "core/state/core.h"
#include "core/data_runtime/store_sources.h"
#include "core/store_client/store_fetch.h"
#include "core/store_client/store_latest.h"
#include "core/store_client/store_transport.h"
#include "platform/json/value.h"

namespace qv::store {

// Every index it reads is also recorded in `latest` (a new record when none is given).
std::unique_ptr<runtime::StoreClient> make_core_store_client(core::Core& core,
                                                             std::shared_ptr<const TransportSeam> seam = nullptr,
                                                             std::shared_ptr<StoreLatestReleases> latest = nullptr);

// The stores that installed apps came from and that may be read without asking: each origin's
// normalized address, when it needs no grant or is granted on this device.
std::set<std::string> latest_release_candidates(core::Core& core);

// One background check of a store, holding the store's fetch lock: nothing when it was read less than an
// hour before `start`; else its index is read and recorded (true when the remembered releases changed).
// A failure is written to `errors` as one line and delays the store by an hour. The store stops counting
// as being checked.
bool latest_release_check(core::Core& core, StoreLatestReleases& latest, const std::string& store,
                          StoreLatestReleases::Clock::time_point start, std::ostream& errors,
                          std::shared_ptr<const TransportSeam> seam = nullptr);

// The access to a store as this core's device allows it (its granted stores and remembered invites).
Result<StoreAccess, CoreError> authorize_core_store(core::Core& core, std::string_view address,
                                                    std::shared_ptr<const TransportSeam> seam = nullptr);

// Keeps the invites of the store app's "invites" value as the device's, and writes "device.json" when
// they changed; a failed write leaves the previous invites in place and is not reported. True when the
// device's invites changed (store sources should read again).
bool store_remember_invite(core::Core& core, const json::Value& invites);

}  // namespace qv::store
