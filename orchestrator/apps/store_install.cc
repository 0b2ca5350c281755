/*
 * Installs a store release by checking the request in stages and then publishing its definition
 * with an install context. The accounts are compared before the content is looked at, and nothing
 * is published until the manifest and connections have passed. Each failure carries its HTTP
 * status: 500 for a failed account lookup, 403 for a different account, 400 for the rest.
 */
#include "orchestrator/apps/store_install.h"

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"

namespace qv::apps {

Result<PublishOutcome, HttpFailure> install_store_app(orch::OrchestratorState& state, std::string_view device_id,
                                                         const DeviceInstallRequest& request) {
  auto device_account = orch::device_account_id(state, device_id);
  if (!device_account) return Err(HttpFailure{500, device_account.error()});
  auto owner = orch::mcp_principal_account_id(state);
  if (!owner) return Err(HttpFailure{500, owner.error()});
  if (*device_account != *owner) {
    return Err(HttpFailure{403, err_registryinstall_install_account_forbidden(request.origin.store_app_id)});
  }
  if (auto checked = check_install_manifest(request); !checked) return Err(HttpFailure{400, checked.error()});
  // The result is kept, because the checked connections are moved into the install context below.
  auto connections = check_install_connections(request);
  if (!connections) return Err(HttpFailure{400, connections.error()});

  PublishRequest publish;
  publish.definition_text = request.definition_json;
  publish.created_by = "device:" + std::string(device_id);
  publish.asset_uploads = request.asset_uploads;
  // Stays empty when the request names no version, which is also how a first install is told from
  // an update when publishing fails.
  std::optional<std::uint32_t> expected;
  if (request.expected_current_version) expected = request.expected_current_version->value;
  publish.install = InstallContext{request.origin, *device_account, std::move(connections).value(), expected,
                                   request.replace};
  auto published = publish_app(state, publish);
  if (!published) {
    const bool update = request.expected_current_version.has_value();
    return Err(HttpFailure{400, map_install_publish_error(request.definition_json, update, published.error())});
  }
  return std::move(published).value();
}

}  // namespace qv::apps
