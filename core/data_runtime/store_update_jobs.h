#pragma once
// The threads behind a store update that the server asked for ("store.update_requested"): the update
// thread runs the update and replies to the server; when the update needs the user's consent, the install
// thread waits for the answer and installs. Work started for one server never lands on another: both
// compare the core's link generation before they reply or install.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include "contract/declarations/store_update.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::runtime {

// An installation prepared by the store client, written once the user agrees. The store client's own.
class PreparedInstall {
 public:
  virtual ~PreparedInstall() = default;
};

using InstallOutcome = Result<decl::StoreUpdateInstalled, CoreError>;

// An update that waits for the user: the consent request the reply names, the prepared installation, the
// receiving end of the consent channel (closed when the consents are cleared) and the sending end of the
// install's result channel.
struct UpdateNeedsConsent {
  std::string consent_request_id;
  std::unique_ptr<PreparedInstall> prepared;
  std::future<bool> consent;
  std::promise<InstallOutcome> result;
};

// What the threads need of the core and its store client.
class StoreUpdater {
 public:
  virtual ~StoreUpdater() = default;
  // Advanced by the core when its server link changes or it shuts down.
  virtual std::uint64_t link_generation() const = 0;
  // A finished result to report, an installation waiting for consent, or the failure.
  using UpdateOutcome = std::variant<decl::StoreUpdateResult, UpdateNeedsConsent, CoreError>;
  virtual UpdateOutcome update_app_from_store(std::uint64_t generation, const decl::StoreUpdateRequest& request) = 0;
  virtual InstallOutcome write_install(const PreparedInstall& prepared) = 0;
  // Posts the reply to the current link's server (nothing without a link); the failure's text (the device
  // token never in it).
  virtual Result<void, std::string> send_store_update_reply(const decl::StoreUpdateResponse& reply) = 0;
  // Starts a thread for `body`; the core keeps track of it.
  virtual void start_thread(std::function<void()> body) = 0;
  // The error output.
  virtual void write_error(const std::string& line) = 0;
};

struct StoreUpdateJob {
  decl::StoreUpdateRequest request;
  std::shared_ptr<StoreUpdater> core;
  std::uint64_t generation = 0;  // the core's link generation when the device event arrived
};

struct StoreInstallJob {
  std::unique_ptr<PreparedInstall> prepared;
  std::future<bool> consent;
  std::promise<InstallOutcome> result;
  std::shared_ptr<StoreUpdater> core;
  std::uint64_t generation = 0;  // taken at the start of the update
};

// Runs the update and replies with its result, "error" with its failure, or "consent_required" with the
// consent request; in the last case it then starts the install thread.
void store_update_thread(StoreUpdateJob job);
// Waits without a time limit for the user's answer. No (or the channel closed): ends without installing
// and without sending anything. Yes: installs while the link generation is unchanged, else the outcome is
// STORECLIENT_INSTALL_SERVER_DISCONNECTED; the outcome goes to the result channel.
void store_install_thread(StoreInstallJob job);

}  // namespace qv::runtime
