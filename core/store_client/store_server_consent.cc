/*
 * Blocks the calling thread on a future while the matching promise waits in table_ under a fresh
 * request id, so the answer has to come from another thread. allow_server checks the request
 * against the state, files the promise, raises the event and waits. respond fulfils the promise,
 * while after_commit and clear destroy it, which the waiter takes as a no. After a yes it is the
 * waiting thread that commits the server to the device's list. Code that needs both enters the
 * state first and takes table_mu_ inside it; reversing that order in one place could deadlock.
 */
#include "core/store_client/store_server_consent.h"

#include <algorithm>
#include <variant>

#include "contract/error/catalogue_gen.h"
#include "platform/text/uuid.h"
#include "core/store_client/store_address.h"

namespace qv::store {

namespace {

// All three must match: a window that went from version 3 to version 4 of the same app no longer
// counts as the one that asked.
bool window_shows(const core::CoreState& s, std::string_view id, std::string_view app_id, std::uint32_t version) {
  return std::any_of(s.shared.windows.begin(), s.shared.windows.end(), [&](const core::AppWindow& w) {
    return w.id == id && w.app_id == app_id && w.app_version == version;
  });
}

}  // namespace

// Reads the state passed in, so call it inside a store read or commit; the link generation must
// also still be the one the request was filed under.
bool ServerConsents::still_asking(const core::CoreState& s, const Pending& p) const {
  return p.generation == core_.link_generation() && window_shows(s, p.window_id, p.app_id, p.app_version);
}

Result<bool, CoreError> ServerConsents::allow_server(std::string_view window_id, std::string_view permission,
                                                     const json::Value& server) {
  if (!server.is_string()) return Err(err_storeclient_server_allow_address_invalid());
  QV_TRY_ASSIGN(StoreUrl normalized, normalize_store_url(server.as_string()));
  const std::string id = text::uuid_v4();
  std::promise<bool> answer;
  // The future is taken here because the promise itself is moved into table_ below.
  std::future<bool> answered = answer.get_future();
  enum class Step { Ask, Allowed, Stopping };
  std::string app_name;
  Pending asked;
  QV_TRY_ASSIGN(Step step, core_.store().read([&](const core::CoreState& s) -> Result<Step, CoreError> {
    const core::AppWindow* window = nullptr;
    for (const auto& w : s.shared.windows) {
      if (w.id == window_id) {
        window = &w;
        break;
      }
    }
    if (window == nullptr) return Err(err_storeclient_server_allow_window_missing());
    const def::AppDefinition* definition = nullptr;
    for (const auto& v : s.shared.app_versions) {
      if (v.app_id == window->app_id && v.version == window->app_version) {
        definition = &v.definition;
        break;
      }
    }
    if (definition == nullptr) return Err(err_storeclient_server_allow_window_missing());
    // The permission must be a store permission with this id in the definition of the exact
    // version the window runs; another kind of permission with the same id does not count.
    const bool declared = std::any_of(definition->permissions.begin(), definition->permissions.end(),
                                      [&](const def::PermissionDecl& p) {
                                        const auto* store = std::get_if<def::StorePermission>(&p);
                                        return store != nullptr && store->id == permission;
                                      });
    if (!declared) return Err(err_storeclient_server_allow_permission_undeclared(permission));
    const auto& allowed = s.device.store_servers;
    // The list holds normalized addresses, so the comparison is made with normalized.url and not
    // with the text the app sent.
    if (std::find(allowed.begin(), allowed.end(), normalized.url) != allowed.end()) return Step::Allowed;
    if (core_.shutting_down()) return Step::Stopping;
    app_name = definition->name;
    // This copy carries an empty promise; it keeps what was asked for the check after the wait,
    // when the table entry is already gone.
    asked = Pending{{}, window->id, window->app_id, normalized.url, core_.link_generation(), window->app_version};
    std::lock_guard lock(table_mu_);
    if (core_.shutting_down()) return Step::Stopping;  // looked at again under the lock the stop takes
    table_.emplace(id, Pending{std::move(answer), asked.window_id, asked.app_id, asked.server, asked.generation,
                               asked.app_version});
    return Step::Ask;
  }));
  if (step == Step::Allowed) return true;
  if (step == Step::Stopping) return false;
  // Raised after the entry is in the table, so even an immediate answer finds its request, and
  // outside the read, so no lock is held during the event or the wait.
  core_.events().raise_core_event(
      page_events::StoreServerPermission{std::string(window_id), id, app_name, normalized.url});
  bool yes = false;
  try {
    // Destroying a promise that was never set makes get() throw future_error (broken promise).
    yes = answered.get();
  } catch (const std::future_error&) {
    yes = false;  // withdrawn
  }
  if (!yes) return false;

  // The list and device.json change together, under the state lock; a failed save restores the list.
  auto committed = core_.store().commit<int>(core::CommitMode::Untracked, [&](core::CoreState& s) -> Result<int, CoreError> {
    // Checked again because the window, the link or the core may have changed between the answer
    // and this commit.
    if (core_.shutting_down() || !still_asking(s, asked)) return Err(err_storeclient_server_allow_context_changed());
    auto& allowed = s.device.store_servers;
    // Two requests for the same server can both be answered yes; the second finds the address
    // present and adds nothing.
    if (std::find(allowed.begin(), allowed.end(), asked.server) == allowed.end()) allowed.push_back(asked.server);
    return 0;
  });
  if (!committed) {
    // A changed context goes back as it is; any other commit error is wrapped as a failed save
    // with its message as detail.
    if (committed.error().id == "STORECLIENT_SERVER_ALLOW_CONTEXT_CHANGED") return Err(std::move(committed).error());
    return Err(core_error_with_details(err_storeclient_server_allow_save_failed(), {committed.error().message}));
  }
  if (committed->second) core_.events().publish_state_changed(core::state_changed_event(committed->second));
  if (on_allowed_) on_allowed_();
  return true;
}

Result<void, CoreError> ServerConsents::respond(std::string_view window_id, const std::string& request_id,
                                                std::string_view server, bool allow) {
  return core_.store().read([&](const core::CoreState& s) -> Result<void, CoreError> {
    std::lock_guard lock(table_mu_);
    auto it = table_.find(request_id);
    if (it == table_.end()) return Err(err_storeclient_server_allow_request_expired());
    if (it->second.window_id != window_id) return Err(err_storeclient_server_allow_window_mismatch());
    if (it->second.server != server) return Err(err_storeclient_server_allow_target_mismatch());
    // From here the request is used up: if the context check below fails, entry is destroyed on
    // return and the waiter gets a no.
    Pending entry = std::move(it->second);
    table_.erase(it);
    if (core_.shutting_down() || !still_asking(s, entry)) return Err(err_storeclient_server_allow_context_changed());
    entry.answer.set_value(allow);
    return Ok();
  });
}

void ServerConsents::after_commit() {
  // Declared outside the read so that the promises are destroyed, and their waiters woken, after
  // table_mu_ is released.
  std::vector<Pending> dropped;  // the waiting actions answer no once these go
  core_.store().read([&](const core::CoreState& s) {
    std::lock_guard lock(table_mu_);
    for (auto it = table_.begin(); it != table_.end();) {
      if (still_asking(s, it->second)) {
        ++it;
      } else {
        dropped.push_back(std::move(it->second));
        it = table_.erase(it);
      }
    }
  });
}

void ServerConsents::clear() {
  // Declared before the lock guard, so it is destroyed after it: the waiters wake once the mutex
  // is free.
  std::map<std::string, Pending> dropped;
  std::lock_guard lock(table_mu_);
  dropped.swap(table_);
}

}  // namespace qv::store
