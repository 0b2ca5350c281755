/*
 * Pairs each consent request with a promise that its asker waits on. A request enters the table
 * before its event is raised, so that the page's reply finds it, and respond() takes it out and
 * fulfils the promise. Withdrawal is simply destroying the entry: the broken promise wakes the
 * waiter with a future_error, which a window's request turns into a no. Locks nest as store read,
 * then table_mu_, then closed_mu_, while events are raised and promises are settled after they are
 * released.
 */
#include "core/store_client/install_consent.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "platform/text/uuid.h"

namespace qv::store {

namespace {

// Id, app and version must all match, so a window that stays open but moves to another version of
// the app counts as gone.
bool window_shows(const core::CoreState& s, const WindowConsentOwner& owner) {
  for (const auto& w : s.shared.windows) {
    if (w.id == owner.window_id && w.app_id == owner.app_id && w.app_version == owner.app_version) return true;
  }
  return false;
}

}  // namespace

void InstallConsents::raise_event(const InstallConsentOwner& owner, const std::string& request_id,
                                  const ConsentSubject& subject) {
  // Stays empty when the app is not installed or has no store origin.
  std::optional<std::uint32_t> installed_release;
  core_.store().read([&](const core::CoreState& s) {
    for (const auto& app : s.shared.apps) {
      if (app.id == subject.definition.id) {
        if (app.origin) installed_release = app.origin->release;
        break;
      }
    }
  });
  core_.events().raise_core_event(page_events::AppInstallPermission{
      owner, request_id, subject.definition.name, subject.release, installed_release, subject.store_url,
      subject.from_origin, subject.replacing, subject.modified, subject.digest, subject.definition});
}

void InstallConsents::raise_closed(const std::string& request_id) {
  core_.events().raise_core_event(page_events::AppInstallPermissionClosed{request_id});
}

Result<bool, CoreError> InstallConsents::request_install_consent(const WindowConsentOwner& owner,
                                                                 const ConsentSubject& subject) {
  const std::string id = text::uuid_v4();
  std::promise<bool> answer;
  std::future<bool> answered = answer.get_future();
  enum class Entered { Yes, NoWindow, Stopping };
  // The window test and the table entry share one store read, so the entry is made against the
  // same state that showed the window. Taking table_mu_ inside the read is the order
  // after_commit() uses too; the reverse order could deadlock.
  const Entered entered = core_.store().read([&](const core::CoreState& s) {
    if (!window_shows(s, owner)) return Entered::NoWindow;
    std::lock_guard lock(table_mu_);
    // Tested under the lock that clear() takes as well, so a request entered before clear() runs
    // is swept up by it rather than left waiting.
    if (core_.shutting_down()) return Entered::Stopping;
    table_.emplace(id, Pending{std::move(answer), std::nullopt, subject.digest, InstallConsentOwner(owner)});
    return Entered::Yes;
  });
  if (entered == Entered::NoWindow) return Err(err_storeclient_install_context_changed());
  if (entered == Entered::Stopping) return false;
  raise_event(InstallConsentOwner(owner), id, subject);
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return false;  // withdrawn
  }
}

// Splits two promise pairs: the table keeps the answer's promise and the completion's future, the
// caller gets the opposite ends. The caller has to fulfil or drop `completion` after a yes,
// because respond() blocks on it.
std::optional<InstallConsentHandles> InstallConsents::request_update_install_consent(std::uint64_t generation,
                                                                                     const ConsentSubject& subject) {
  InstallConsentHandles handles;
  handles.request_id = text::uuid_v4();
  std::promise<bool> answer;
  handles.answer = answer.get_future();
  std::future<runtime::InstallOutcome> completion = handles.completion.get_future();
  const ShellConsentOwner owner{generation, handles.request_id};
  {
    std::lock_guard lock(table_mu_);
    if (core_.shutting_down() || core_.link_generation() != generation) return std::nullopt;
    table_.emplace(handles.request_id,
                   Pending{std::move(answer), std::move(completion), subject.digest, InstallConsentOwner(owner)});
  }
  raise_event(InstallConsentOwner(owner), handles.request_id, subject);
  bool gone = false;
  {
    // The entry can disappear between being added and the event going out. Its closed event may
    // then have preceded the event that shows it, so another one is raised.
    std::lock_guard lock(table_mu_);
    gone = table_.find(handles.request_id) == table_.end();
  }
  if (gone) raise_closed(handles.request_id);  // withdrawn while it was being shown
  return handles;
}

Result<void, CoreError> InstallConsents::respond(const InstallConsentOwner& owner, const std::string& request_id,
                                                 const std::string& digest, bool allow) {
  Pending entry;
  {
    std::lock_guard lock(table_mu_);
    auto it = table_.find(request_id);
    if (it == table_.end()) return Err(err_storeclient_install_request_expired());
    // Comparing the alternatives first keeps the std::get calls below from throwing on an owner of
    // the other kind.
    if (owner.index() != it->second.owner.index()) return Err(err_storeclient_install_owner_mismatch());
    if (const auto* shell = std::get_if<ShellConsentOwner>(&owner)) {
      if (*shell != std::get<ShellConsentOwner>(it->second.owner)) return Err(err_storeclient_install_owner_mismatch());
    } else if (std::get<WindowConsentOwner>(owner) != std::get<WindowConsentOwner>(it->second.owner)) {
      return Err(err_storeclient_install_window_mismatch());
    }
    if (digest != it->second.digest) return Err(err_storeclient_install_digest_mismatch());
    // Reached after every check has passed, so a refused reply leaves the request pending. Erasing
    // under the lock means a second reply for the same id finds nothing and is reported as
    // expired.
    entry = std::move(it->second);
    table_.erase(it);
  }
  if (!allow) entry.completion.reset();
  try {
    entry.answer.set_value(allow);
  } catch (const std::future_error&) {
    return Err(err_storeclient_install_response_closed());
  }
  if (allow && entry.completion) {
    try {
      // Waits for the installation with no lock held, so other requests can be entered, answered
      // or withdrawn meanwhile.
      runtime::InstallOutcome outcome = entry.completion->get();
      if (!outcome) return Err(std::move(outcome).error());
    } catch (const std::future_error&) {
      return Err(err_storeclient_install_response_closed());  // the update gave up without an outcome
    }
  }
  return Ok();
}

void InstallConsents::after_commit() {
  std::vector<std::string> closed;
  std::vector<Pending> dropped;  // released after the locks
  core_.store().read([&](const core::CoreState& s) {
    const std::uint64_t generation = core_.link_generation();
    std::lock_guard lock(table_mu_);
    for (auto it = table_.begin(); it != table_.end();) {
      bool stays = false;
      if (const auto* shell = std::get_if<ShellConsentOwner>(&it->second.owner)) {
        stays = shell->generation == generation;
        // Shell requests alone are announced as closed; a window's request ends quietly through
        // its broken promise.
        if (!stays) closed.push_back(it->first);
      } else {
        stays = window_shows(s, std::get<WindowConsentOwner>(it->second.owner));
      }
      if (stays) {
        ++it;
      } else {
        dropped.push_back(std::move(it->second));
        it = table_.erase(it);
      }
    }
  });
  // Breaks the promises here, outside the locks, so waiters wake before the closed events are
  // raised.
  dropped.clear();
  if (!closed.empty()) {
    std::lock_guard lock(closed_mu_);
    closed_.insert(closed_.end(), closed.begin(), closed.end());
  }
  flush_closed();
}

void InstallConsents::cancel_updates() {
  // Declared outside the locked block, so the promises break once both locks are released.
  std::vector<Pending> dropped;
  {
    std::lock_guard lock(table_mu_);
    std::lock_guard queue(closed_mu_);
    for (auto it = table_.begin(); it != table_.end();) {
      if (std::holds_alternative<ShellConsentOwner>(it->second.owner)) {
        closed_.push_back(it->first);
        dropped.push_back(std::move(it->second));
        it = table_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void InstallConsents::flush_closed() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(closed_mu_);
    // Swapping the queue out lets each id be announced by one flush only, and the events are
    // raised without the lock.
    ids.swap(closed_);
  }
  if (core_.shutting_down()) return;
  for (const std::string& id : ids) raise_closed(id);
}

void InstallConsents::clear() {
  // Outlives both locks, so waiters are woken when the function returns.
  std::map<std::string, Pending> dropped;
  {
    std::lock_guard lock(table_mu_);
    dropped.swap(table_);
  }
  std::lock_guard lock(closed_mu_);
  closed_.clear();
}

std::size_t InstallConsents::pending() const {
  std::lock_guard lock(table_mu_);
  return table_.size();
}

}  // namespace qv::store
