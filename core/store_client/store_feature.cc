#include "core/store_client/store_feature.h"

#include "contract/codec/codec.h"
#include "contract/core_request/operation_families_gen.h"
#include "contract/error/catalogue_gen.h"

namespace qv::store {

namespace cr = core_request;

std::shared_ptr<StoreFeature> attach_store_feature(core::Core& core, std::shared_ptr<const TransportSeam> seam) {
  auto feature = std::make_shared<StoreFeature>();
  feature->consents = std::make_shared<InstallConsents>(core);
  feature->servers = std::make_shared<ServerConsents>(core);
  feature->seam = std::move(seam);
  feature->latest = std::make_shared<StoreLatestReleases>(StoreLatestReleases::Clock::now());
  std::weak_ptr<StoreFeature> weak = feature;
  // Installation consents first, then store-server consents.
  core.events().add_reaction(core::EventBus::Stage::AfterQueue, [weak] {
    if (auto f = weak.lock()) {
      f->consents->after_commit();
      f->servers->after_commit();
    }
  });
  // A link change withdraws the pending update consents (announced at once) and the store-server consents.
  core.update_device_event_hooks([weak](core::DeviceEventHooks& hooks) {
    auto before = std::move(hooks.link_changed);
    hooks.link_changed = [weak, before] {
      if (before) before();
      if (auto f = weak.lock()) {
        f->consents->cancel_updates();
        f->consents->flush_closed();
        f->servers->clear();
      }
    };
  });
  core.add_shutdown_step([weak](bool) {
    if (auto f = weak.lock()) {
      f->consents->clear();
      f->servers->clear();
    }
  });
  // A stop answers every consent still asked as a no at once: no request waits for a person through it.
  core.add_stop_reaction([weak] {
    if (auto f = weak.lock()) {
      f->consents->clear();
      f->servers->clear();
    }
  });
  core.attach(core::CoreHandler::Store, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    using Answer = Result<core::CoreResponse, CoreError>;
    auto f = weak.lock();
    if (!f) return core::answer_unavailable(request);
    return cr::answer_store(request, cr::Answers{
    [&](cr::StoreRespondServerPermission& r) -> Answer {
      QV_TRY(f->servers->respond(r.window_id, r.request_id, r.server, r.allow));
      return *cr::bare_reply(core::CoreOp::StoreRespondServerPermission);
    },
    [&](cr::AppRespondInstallPermission& r) -> Answer {
      // An owner of neither shape cannot be the one that asked.
      auto owner = codec::from_content<InstallConsentOwner>(r.owner);
      if (!owner) return Err(err_storeclient_install_owner_mismatch());
      QV_TRY(f->consents->respond(*owner, r.request_id, r.digest, r.allow));
      return *cr::bare_reply(core::CoreOp::AppRespondInstallPermission);
    }},
    core::answer_unavailable);
  });
  return feature;
}

}  // namespace qv::store
