/*
 * Carries a store update from the request through the reply to the install. The update thread
 * answers at once, even when consent is needed, and leaves the wait for the user to a second
 * thread that takes over the prepared install and both channel ends.
 */
#include "core/data_runtime/store_update_jobs.h"

#include "contract/error/catalogue_gen.h"

namespace qv::runtime {

namespace {

// A failed send is only written to the error output and not tried again.
void reply(StoreUpdateJob& job, decl::StoreUpdateResult result) {
  if (job.core->link_generation() != job.generation) return;  // a reply for a server that is gone
  decl::StoreUpdateResponse response{job.request.request_id, std::move(result)};
  auto sent = job.core->send_store_update_reply(response);
  if (!sent) job.core->write_error("앱 갱신 응답 전송 실패: " + sent.error());
}

}  // namespace

void store_update_thread(StoreUpdateJob job) {
  if (job.core->link_generation() != job.generation) return;  // arrived for a server that is gone: dropped
  StoreUpdater::UpdateOutcome outcome = job.core->update_app_from_store(job.generation, job.request);
  if (auto* result = std::get_if<decl::StoreUpdateResult>(&outcome)) {
    reply(job, std::move(*result));
  } else if (auto* failure = std::get_if<CoreError>(&outcome)) {
    reply(job, decl::StoreUpdateFailed{std::move(*failure)});
  } else {
    auto& pending = std::get<UpdateNeedsConsent>(outcome);
    reply(job, decl::StoreUpdateConsentRequired{pending.consent_request_id});
    // The job can only be moved, while std::function needs a callable it can copy, hence the
    // shared pointer.
    auto install = std::make_shared<StoreInstallJob>(StoreInstallJob{std::move(pending.prepared),
                                                                     std::move(pending.consent),
                                                                     std::move(pending.result), job.core,
                                                                     job.generation});
    job.core->start_thread([install] { store_install_thread(std::move(*install)); });
  }
}

void store_install_thread(StoreInstallJob job) {
  bool agreed = false;
  try {
    agreed = job.consent.get();
  } catch (const std::future_error&) {
    return;  // the consents were cleared (a server switch or shutdown)
  }
  if (!agreed) return;
  InstallOutcome outcome = Err(err_storeclient_install_server_disconnected());
  // Compared after the wait, as the link may have changed meanwhile; the disconnected outcome set
  // above then stands.
  if (job.core->link_generation() == job.generation) {
    outcome = job.core->write_install(*job.prepared);
    if (!outcome) {
      const CoreError& e = outcome.error();
      job.core->write_error(e.id ? "앱 갱신 설치 실패: code=" + *e.id + " " + e.message : "앱 갱신 설치 실패: " + e.message);
    }
  }
  job.result.set_value(std::move(outcome));
}

}  // namespace qv::runtime
