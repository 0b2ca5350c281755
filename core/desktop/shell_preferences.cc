/*
 * Sends a preference change to the linked server and stores the preferences it answers with. The
 * link and its generation are taken in one read of the state, the call is made after that read has
 * ended, and the commit is given the same generation, so that an answer can be matched to the link
 * it was asked over.
 */
#include "core/desktop/shell_preferences.h"

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server_shell.h"
#include "core/state/core.h"
#include "core/state/operation_commits.h"
#include "core/registry/registry_client.h"
#include "core/registry/registry_error_form.h"

namespace qv::core {

namespace cr = core_request;

Result<cr::CoreResponse, CoreError> handle_shell_preferences_request(Core& core, cr::CoreRequest request) {
  const bool set_default = request.holds<cr::ShellPreferencesSetDefault>();
  json::Value body = json::Value::object();
  if (set_default) {
    const auto& r = request.get<cr::ShellPreferencesSetDefault>();
    // Without an app id the member is still sent, as null.
    body.append_member("app_id", r.app_id ? json::Value(*r.app_id) : json::Value());
  } else {
    const auto& r = request.get<cr::ShellPreferencesAnswer>();
    body.append_member("app_id", json::Value(r.app_id));
    body.append_member("use_as_default", json::Value(r.use_as_default));
  }
  std::optional<LinkFile> link;
  std::uint64_t generation = 0;
  // The link is copied out because the call below outlives this read; a connected state without a
  // link counts as not connected.
  const bool connected = core.store().read([&](const CoreState& s) {
    if (!std::holds_alternative<LinkConnected>(s.link)) return false;
    link = core.current_link();
    generation = core.link_generation();
    return link.has_value();
  });
  if (!connected) return Err(err_server_preferences_not_connected());

  auto reply = core.registry().post_preferences(link->server_url, link->token, set_default ? "default" : "answer", body);
  if (!reply) return Err(preferences_call_error(registry_call_failure(reply.error()), link->token));
  QV_TRY_ASSIGN(bool applied, commit_preferences(core, generation, *reply));
  // The commit went through without error but did not apply the answer, so the caller gets an
  // error and not preferences that were never stored.
  if (!applied) return Err(err_server_switch_cancelled());
  if (set_default) {
    cr::reply::ShellPreferencesSetDefault r;
    r.preferences = std::move(*reply);
    return cr::CoreResponse(std::move(r));
  }
  cr::reply::ShellPreferencesAnswer r;
  r.preferences = std::move(*reply);
  return cr::CoreResponse(std::move(r));
}

}  // namespace qv::core
