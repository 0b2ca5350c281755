#include "core/store_client/core_store_client.h"

#include <map>
#include <mutex>

#include "contract/codec/codec.h"
#include "core/link/device_events.h"
#include "core/store_client/store_index.h"
#include "core/store_client/store_servers.h"

namespace qv::store {

namespace {

class CoreServerState final : public StoreServerState {
 public:
  explicit CoreServerState(core::Core& core) : core_(core) {}
  std::vector<std::string> granted_store_servers() override {
    return core_.store().read([](const core::CoreState& s) { return s.device.store_servers; });
  }
  // The store app's windows in the order of the window list, each with its "invites" entry as the data
  // runtime holds it; the state lock is let go before the data runtime is asked.
  std::vector<json::Value> store_window_invites() override {
    const std::vector<std::string> windows = core_.store().read([](const core::CoreState& s) {
      std::vector<std::string> ids;
      for (const auto& w : s.shared.windows) {
        if (w.app_id == "store") ids.push_back(w.id);
      }
      return ids;
    });
    std::vector<json::Value> out;
    if (windows.empty()) return out;
    const auto lookup = core_.device_event_hooks().loaded_storage_value;
    if (!lookup) return out;
    for (const std::string& id : windows) {
      if (auto value = lookup(id, "invites")) out.push_back(std::move(*value));
    }
    return out;
  }
  std::optional<std::string> device_store_invite(const std::string& url) override {
    return core_.store().read([&](const core::CoreState& s) -> std::optional<std::string> {
      auto it = s.device.store_invites.find(url);
      if (it == s.device.store_invites.end()) return std::nullopt;
      return it->second;
    });
  }
  std::function<bool()> stop_check() override {
    return [core = &core_] { return core->shutting_down(); };
  }

 private:
  core::Core& core_;
};

runtime::StoreFetchError runtime_error(StoreFetchError e) {
  runtime::StoreFetchError out{std::move(e.error), e.status, std::nullopt};
  if (e.rate_limit) out.retry_after = e.rate_limit->retry_after_secs;
  return out;
}

class CoreStoreClient final : public runtime::StoreClient {
 public:
  CoreStoreClient(core::Core& core, std::shared_ptr<const TransportSeam> seam,
                  std::shared_ptr<StoreLatestReleases> latest)
      : core_(core), servers_(core), seam_(std::move(seam)), latest_(std::move(latest)) {}

  Result<runtime::StoreAuthorization, CoreError> authorize(std::string_view, std::string_view server) override {
    QV_TRY_ASSIGN(StoreAccess access, authorize_store_server(servers_, server, seam_));
    runtime::StoreAuthorization out;
    out.server = access.store.url;
    out.invite = access.invite;
    out.access = std::make_shared<const StoreAccess>(std::move(access));
    return out;
  }

  Result<std::string, CoreError> normalize(std::string_view server) override {
    QV_TRY_ASSIGN(StoreUrl store, normalize_store_url(server));
    return std::move(store.url);
  }

  Result<runtime::StoreIndex, runtime::StoreFetchError> fetch_index(const runtime::StoreAuthorization& authorization,
                                                                    std::string_view permission) override {
    QV_TRY_ASSIGN(const StoreAccess* access, access_of(authorization));
    auto index = fetch_store_index(*access, permission);
    if (!index) return Err(runtime_error(std::move(index).error()));
    runtime::StoreIndex out;
    out.format = index->format;
    out.generated_at = index->generated_at;
    out.items.reserve(index->items.size());
    for (const StoreIndexItem& item : index->items) {
      json::Value v;
      codec::to_value(item, v);
      out.items.push_back(std::move(v));
    }
    std::lock_guard lock(mu_);
    fetched_[access->store.url] = std::move(*index);
    return out;
  }

  Result<json::Value, runtime::StoreFetchError> fetch_detail(const runtime::StoreAuthorization& authorization,
                                                             std::string_view id, std::string_view permission) override {
    QV_TRY_ASSIGN(const StoreAccess* access, access_of(authorization));
    auto detail = fetch_store_detail(*access, id, permission);
    if (!detail) return Err(runtime_error(std::move(detail).error()));
    json::Value out;
    codec::to_value(*detail, out);
    return out;
  }

  void record_index(std::string_view server, const runtime::StoreIndex&) override {
    std::optional<StoreIndexValue> index;
    {
      std::lock_guard lock(mu_);
      auto it = fetched_.find(std::string(server));
      if (it == fetched_.end()) return;
      index = std::move(it->second);
      fetched_.erase(it);
    }
    const bool changed = latest_->record(*index, StoreLatestReleases::Clock::now());
    state_.record_store_index(std::string(server), std::move(*index));
    if (changed) core::data_apps_changed(core_);
  }

  std::shared_ptr<std::mutex> fetch_lock(std::string_view server) override {
    return latest_->fetch_lock(std::string(server));
  }

 private:
  static Result<const StoreAccess*, runtime::StoreFetchError> access_of(const runtime::StoreAuthorization& a) {
    if (!a.access) {
      return Err(runtime::StoreFetchError{err_storeclient_server_permission_required(a.server), std::nullopt,
                                          std::nullopt});
    }
    return a.access.get();
  }

  core::Core& core_;
  CoreServerState servers_;
  std::shared_ptr<const TransportSeam> seam_;
  StoreClientState state_;
  std::shared_ptr<StoreLatestReleases> latest_;
  std::mutex mu_;
  std::map<std::string, StoreIndexValue> fetched_;  // read, not yet recorded
};

}  // namespace

Result<StoreAccess, CoreError> authorize_core_store(core::Core& core, std::string_view address,
                                                    std::shared_ptr<const TransportSeam> seam) {
  CoreServerState state(core);
  return authorize_store_server(state, address, std::move(seam));
}

std::unique_ptr<runtime::StoreClient> make_core_store_client(core::Core& core,
                                                             std::shared_ptr<const TransportSeam> seam,
                                                             std::shared_ptr<StoreLatestReleases> latest) {
  if (!latest) latest = std::make_shared<StoreLatestReleases>(StoreLatestReleases::Clock::now());
  return std::make_unique<CoreStoreClient>(core, std::move(seam), std::move(latest));
}

std::set<std::string> latest_release_candidates(core::Core& core) {
  std::vector<std::optional<std::string>> origins;
  std::vector<std::string> granted;
  core.store().read([&](const core::CoreState& s) {
    for (const auto& app : s.shared.apps) {
      if (app.origin) origins.push_back(app.origin->store_url);
    }
    granted = s.device.store_servers;
  });
  std::set<std::string> out;
  permitted_store_urls(origins, granted, out);
  return out;
}

bool latest_release_check(core::Core& core, StoreLatestReleases& latest, const std::string& store,
                          StoreLatestReleases::Clock::time_point start, std::ostream& errors,
                          std::shared_ptr<const TransportSeam> seam) {
  bool changed = false;
  {
    auto lock = latest.fetch_lock(store);
    std::lock_guard held(*lock);
    if (!latest.read_since(store, start)) {
      std::optional<CoreError> failure;
      auto access = authorize_core_store(core, store, std::move(seam));
      if (!access) {
        failure = std::move(access).error();
      } else {
        auto index = fetch_store_index(*access, "");
        if (index) {
          changed = latest.record(*index, StoreLatestReleases::Clock::now());
        } else {
          failure = std::move(index.error().error);
        }
      }
      if (failure) {
        latest.failed(store, StoreLatestReleases::Clock::now());
        errors << "스토어 최신 판을 확인하지 못했습니다: "
               << (failure->id ? "code=" + *failure->id + " " + failure->message : failure->message) << '\n';
      }
    }
  }
  latest.finished(store);
  return changed;
}

bool store_remember_invite(core::Core& core, const json::Value& value) {
  std::map<std::string, std::string> invites = store_invites_from_value(value);
  // Compared and replaced under one lock: the same invites change nothing and write nothing. A failed
  // write restores the previous state; nothing is reported.
  auto replaced = core.commit_state<bool>(core::CommitMode::Untracked, [&](core::CoreState& s) -> Result<bool, CoreError> {
    if (s.device.store_invites == invites) return false;
    s.device.store_invites = std::move(invites);
    return true;
  });
  return replaced.ok() && *replaced;
}

}  // namespace qv::store
