#include "core/link/app_import.h"

#include "contract/codec/codec.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "core/apps/app_commits.h"
#include "core/link/device_events.h"
#include "core/registry/registry_client.h"

namespace qv::core {

namespace cr = core_request;

namespace {

std::string member_text(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? std::string(m->as_string()) : std::string();
}

cr::CoreResponse reply(const registry::App& app, const registry::AppVersion& version) {
  cr::reply::AppImport r;
  r.app = std::move(app);
  r.version = std::move(version);
  return cr::CoreResponse(std::move(r));
}

CoreError import_error(const RegistryError& e, const std::string& host) {
  switch (e.variant) {
    case RegistryError::Variant::Server: return e.server;
    case RegistryError::Variant::Unauthorized: return err_conn_link_import_unauthorized(host, status_failure_text(401, host));
    case RegistryError::Variant::NotFound: return err_conn_link_import_not_found(host);
    case RegistryError::Variant::Failure: break;
  }
  switch (e.kind) {
    case FailureKind::Request: return err_conn_link_import_unreachable(host, e.message);
    case FailureKind::Status: return err_conn_link_import_rejected(host, e.message);
    case FailureKind::Read: break;
  }
  return err_conn_link_import_response_read_failed(host, e.message);
}

}  // namespace

Result<cr::CoreResponse, CoreError> import_linked_app(Core& core, const cr::AppImport& request) {
  const LinkStatus status = core.store().read([](const CoreState& s) { return s.link; });
  if (std::holds_alternative<LinkUnlinked>(status)) {
    QV_TRY_ASSIGN(auto imported, commit_import_app_definition(core, request.definition_json));
    data_apps_changed(core);
    return reply(imported.first, imported.second);
  }
  const auto* offline = std::get_if<LinkOffline>(&status);
  const bool reachable =
      std::holds_alternative<LinkConnected>(status) || (offline != nullptr && offline->mode == LinkMode::Embedded);
  const std::optional<LinkFile> link = core.current_link();
  if (!reachable || !link) return Err(err_app_import_server_not_connected());

  const std::string host = registry_host(link->server_url);
  auto app = core.registry().upload_app(link->server_url, link->token,
                                        registry::DeviceUploadRequest{request.definition_json});
  if (!app) {
    RegistryError e = std::move(app.error());
    // The server no longer knows this device: the link is revoked before the refusal is answered.
    if (e.variant == RegistryError::Variant::Unauthorized) apply_link_revocation(core, *link);
    if (e.variant == RegistryError::Variant::Failure) e.message = registry_error_text(e, link->token);
    return Err(import_error(e, host));
  }
  QV_TRY(commit_imported_registry_app(core, *app));
  data_apps_changed(core);
  return reply(app->app, app->version);
}

}  // namespace qv::core
