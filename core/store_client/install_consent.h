#pragma once
// The user's consent to installations from a store: pending requests kept in memory, each shown to
// the page once as "app.install_permission" and answered through "app.respond_install_permission".
// A window's store.install waits for the answer; an update the server asked for gets handles back at
// once and, after a yes, reports the installation's outcome so that the page's answer carries it.
// Requests whose context is gone (the window closed or changed, the server changed) are withdrawn after
// the next commit; shell requests are announced as "app.install_permission_closed".

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/core_request/request_records.h"
#include "contract/declarations/store.h"
#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "core/data_runtime/store_update_jobs.h"
#include "platform/base/result.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::store {

// Who raised a consent request, tagged by "kind": "window" or "shell"; the page sends it back as it
// received it. The record of the request that answers it.
using WindowConsentOwner = core_request::InstallConsentWindow;
using ShellConsentOwner = core_request::InstallConsentShell;
using InstallConsentOwner = core_request::InstallConsentOwner;

// What the user is asked about.
struct ConsentSubject {
  std::uint32_t release = 0;
  std::string store_url;
  std::string digest;  // of the release's manifest
  def::AppDefinition definition;
  std::optional<decl::StoreOrigin> from_origin;  // the installed app's origin that is being replaced
  bool replacing = false;
  bool modified = false;
};

// For an update's installation: the request id, the user's answer (broken when withdrawn), and where
// the installation's outcome goes after a yes.
struct InstallConsentHandles {
  std::string request_id;
  std::future<bool> answer;
  std::promise<runtime::InstallOutcome> completion;
};

class InstallConsents {
 public:
  explicit InstallConsents(core::Core& core) : core_(core) {}

  // Blocks until the answer; a withdrawal or shutdown is a no. STORECLIENT_INSTALL_CONTEXT_CHANGED when
  // no window shows that app version.
  Result<bool, CoreError> request_install_consent(const WindowConsentOwner& owner, const ConsentSubject& subject);
  // Does not block; none when the core is stopping or the link generation is no longer `generation`.
  std::optional<InstallConsentHandles> request_update_install_consent(std::uint64_t generation,
                                                                      const ConsentSubject& subject);
  // The page's answer. STORECLIENT_INSTALL_REQUEST_EXPIRED, _OWNER_MISMATCH, _WINDOW_MISMATCH,
  // _DIGEST_MISMATCH (the request stays pending), _RESPONSE_CLOSED; after a yes to an update, the
  // installation's error.
  Result<void, CoreError> respond(const InstallConsentOwner& owner, const std::string& request_id,
                                  const std::string& digest, bool allow);

  // After every commit: withdraws requests whose window or server is gone, then raises the closed events.
  void after_commit();
  // Withdraws every update request; their closed events wait for the next flush.
  void cancel_updates();
  void flush_closed();
  // Shutdown: everything withdrawn, nothing announced.
  void clear();

  std::size_t pending() const;

 private:
  struct Pending {
    std::promise<bool> answer;
    std::optional<std::future<runtime::InstallOutcome>> completion;
    std::string digest;
    InstallConsentOwner owner;
  };
  void raise_event(const InstallConsentOwner& owner, const std::string& request_id, const ConsentSubject& subject);
  void raise_closed(const std::string& request_id);

  core::Core& core_;
  mutable std::mutex table_mu_;
  std::map<std::string, Pending> table_;
  std::mutex closed_mu_;
  std::vector<std::string> closed_;
};

}  // namespace qv::store
