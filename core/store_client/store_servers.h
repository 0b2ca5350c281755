#pragma once
// Whether a store may be used on this device, which transport carries its requests and which invite
// code goes with them; the per-store locks and the latest index read from each store.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store_client/store_fetch.h"
#include "core/store_client/store_records.h"
#include "platform/json/value.h"

namespace qv::store {

// map[normalized server] = the invite trimmed and in ASCII lower case; nothing happens when either is
// absent, the server does not normalize or the invite is empty.
void add_store_invite(std::map<std::string, std::string>& invites, const std::optional<std::string>& server,
                      const std::optional<std::string>& invite);

// The invites of a value as the store app keeps them: an object {server: invite} or an array of
// {"server", "invite"}; bad pairs are skipped, a later pair for a store replaces an earlier one.
std::map<std::string, std::string> store_invites_from_value(const json::Value& value);

// What authorizing a store reads of the device. Each call takes its own lock; none is held across calls.
class StoreServerState {
 public:
  virtual ~StoreServerState() = default;
  // The normalized addresses the user allowed on this device.
  virtual std::vector<std::string> granted_store_servers() = 0;
  // The loaded "invites" values of the open store app windows, in the order of the window list.
  virtual std::vector<json::Value> store_window_invites() { return {}; }
  // The invite the device remembers for the store.
  virtual std::optional<std::string> device_store_invite(const std::string& url) = 0;
  // What ends a store request under way at once (the core stopping); none: the request's own limits.
  virtual std::function<bool()> stop_check() { return {}; }
};

// The access to one store: normalized, allowed (a granted store gets the direct transport, any other the
// public one), with the invite of the first store window that has one, else the device's.
Result<StoreAccess, CoreError> authorize_store_server(StoreServerState& state, std::string_view address,
                                                      std::shared_ptr<const TransportSeam> seam = nullptr);

// The store client's own state in the core: one lock per store, kept for the core's life, and the latest
// index read from each store.
class StoreClientState {
 public:
  std::shared_ptr<std::mutex> store_server_lock(const std::string& url);
  void record_store_index(const std::string& url, StoreIndexValue index);
  std::optional<StoreIndexValue> latest_index(const std::string& url) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
  std::map<std::string, StoreIndexValue> indexes_;
};

}  // namespace qv::store
