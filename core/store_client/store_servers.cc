/*
 * Decides how a store is reached and keeps what the client remembers per store.
 * authorize_store_server normalizes the address, checks it against the granted list, looks for an
 * invite and returns an access with a matching transport. Invites, locks and indexes are all keyed
 * by the normalized address, so callers must pass that form to the lookups.
 */
#include "core/store_client/store_servers.h"


namespace qv::store {

void add_store_invite(std::map<std::string, std::string>& invites, const std::optional<std::string>& server,
                      const std::optional<std::string>& invite) {
  if (!server || !invite) return;
  auto store = normalize_store_url(*server);
  if (!store) return;
  // An empty access is passed just to have the invite cleaned; if nothing is left of it, an
  // earlier invite for the store stays in place.
  StoreAccess trimmed = store_access_with_invite(StoreAccess{}, invite);
  if (!trimmed.invite) return;
  invites[store->url] = std::move(*trimmed.invite);
}

std::map<std::string, std::string> store_invites_from_value(const json::Value& value) {
  std::map<std::string, std::string> out;
  auto text_of = [](const json::Value* v) -> std::optional<std::string> {
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
  };
  if (value.is_object()) {
    for (const auto& member : value.members()) {
      if (member.value.is_string()) add_store_invite(out, std::string(member.key()), text_of(&member.value));
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const json::Value& element = value[i];
      if (!element.is_object()) continue;
      // text_of turns a missing or non-string member into nullopt, which add_store_invite skips.
      add_store_invite(out, text_of(element.find("server")), text_of(element.find("invite")));
    }
  }
  return out;
}

Result<StoreAccess, CoreError> authorize_store_server(StoreServerState& state, std::string_view address,
                                                      std::shared_ptr<const TransportSeam> seam) {
  QV_TRY_ASSIGN(StoreUrl store, normalize_store_url(address));
  // A refusal returns here, before any invite is read; granted then only chooses the transport.
  QV_TRY_ASSIGN(bool granted, check_store_server_allowed(store, state.granted_store_servers()));
  std::optional<std::string> invite;
  for (const json::Value& value : state.store_window_invites()) {
    auto invites = store_invites_from_value(value);
    if (auto it = invites.find(store.url); it != invites.end()) {
      invite = it->second;
      break;
    }
  }
  // Asked only when no window had an invite, and before store is moved into the access below.
  if (!invite) invite = state.device_store_invite(store.url);
  StoreAccess access;
  access.store = std::move(store);
  if (granted) {
    access.transport = std::make_shared<AllowedServerTransport>(std::move(seam), state.stop_check());
  } else {
    access.transport = std::make_shared<PublicStoreTransport>(std::move(seam), state.stop_check());
  }
  return store_access_with_invite(std::move(access), invite);
}

// mu_ covers just the lookup. The mutex is returned unlocked and the caller locks it, so long work
// on one store does not hold up the others; callers with the same url share one mutex.
std::shared_ptr<std::mutex> StoreClientState::store_server_lock(const std::string& url) {
  std::lock_guard lock(mu_);
  auto& slot = locks_[url];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

void StoreClientState::record_store_index(const std::string& url, StoreIndexValue index) {
  std::lock_guard lock(mu_);
  indexes_[url] = std::move(index);
}

// Returns a copy, so the caller can use it after mu_ is released while a newer index is recorded.
std::optional<StoreIndexValue> StoreClientState::latest_index(const std::string& url) const {
  std::lock_guard lock(mu_);
  auto it = indexes_.find(url);
  if (it == indexes_.end()) return std::nullopt;
  return it->second;
}

}  // namespace qv::store
