#include "core/store_client/store_feature.h"

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"

namespace qv::store {

namespace cr = core_request;

std::shared_ptr<StoreFeature> attach_store_feature(core::Core& core, std::shared_ptr<const TransportSeam> seam) {
  auto feature = std::make_shared<StoreFeature>();
  feature->consents = std::make_shared<InstallConsents>(core);
  feature->seam = std::move(seam);
  std::weak_ptr<InstallConsents> weak = feature->consents;
  core.events().add_reaction(core::EventBus::Stage::AfterQueue, [weak] {
    if (auto consents = weak.lock()) consents->after_commit();
  });
  core.add_shutdown_step([weak](bool) {
    if (auto consents = weak.lock()) consents->clear();
  });
  core.attach(core::CoreHandler::Store, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    auto consents = weak.lock();
    if (consents && request.op() == core::CoreOp::AppRespondInstallPermission) {
      auto& r = request.get<cr::AppRespondInstallPermission>();
      // An owner of neither shape cannot be the one that asked.
      auto owner = codec::from_content<InstallConsentOwner>(r.owner);
      if (!owner) return Err(err_storeclient_install_owner_mismatch());
      QV_TRY(consents->respond(*owner, r.request_id, r.digest, r.allow));
      return *cr::bare_reply(core::CoreOp::AppRespondInstallPermission);
    }
    const auto& info = cr::core_op_info(request.op());
    return Err(err_shell_feature_unavailable(info.name, cr::core_handler_name(info.handler)));
  });
  return feature;
}

}  // namespace qv::store
