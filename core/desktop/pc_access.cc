/*
 * Records an app's access to the whole PC's files, and hands web addresses to the host to open.
 * The first operation does its checks and its change inside one commit, so the window, the version
 * and the declaration it saw are those the access is recorded for. The second changes no state: it
 * checks the address, then the window if one is named, and only then calls the host.
 */
#include "core/desktop/pc_access.h"

#include <variant>

#include "contract/codec/codec.h"
#include "contract/definition/permission.h"
#include "contract/error/catalogue_gen.h"
#include "core/state/core.h"
#include "platform/text/rfc3339.h"
#include "core/state/state_commands.h"
#include "platform/url/url.h"

namespace qv::core {

namespace cr = core_request;

namespace {

bool declares_pc_files(const registry::AppVersion& version, const std::string& permission) {
  for (const auto& d : version.definition.permissions)
    if (const auto* f = std::get_if<def::FilesPermission>(&d); f && f->id == permission && f->scope == def::FilesScope::Pc)
      return true;
  return false;
}

}  // namespace

Result<cr::CoreResponse, CoreError> files_allow_pc(Core& core, const std::string& window_id, const std::string& permission) {
  PcAccess access;
  QV_TRY(core.commit_state<bool>(CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    const AppWindow* w = nullptr;
    for (const auto& x : s.shared.windows)
      if (x.id == window_id) {
        w = &x;
        break;
      }
    if (!w) return Err(err_desk_pc_access_window_not_found(window_id));
    // The error below shows the app's name when the app is registered, and its id otherwise.
    std::string label = w->app_id;
    if (const registry::App* app = find_app(s.shared, w->app_id)) label = app->name;
    const registry::AppVersion* version = find_app_version(s.shared, w->app_id, w->app_version);
    if (!version) return Err(err_desk_pc_access_app_version_not_found(label, w->app_version, w->app_id));
    if (!declares_pc_files(*version, permission)) return Err(err_desk_pc_access_permission_undeclared(permission));
    // Access is kept by app and permission, not by window, so a second window of the same app
    // finds the entry made through the first.
    for (const auto& a : s.device.pc_access)
      if (a.app_id == w->app_id && a.permission == permission) {
        // The stored entry goes into the reply, so a repeated request gets the time of the first
        // grant.
        access = a;
        return false;  // already granted: nothing changes, nothing is written
      }
    access = PcAccess{w->app_id, permission, text::now_rfc3339()};
    s.device.pc_access.push_back(access);
    return true;
  }));
  cr::reply::FilesAllowPc r;
  r.access = std::move(access);
  return cr::CoreResponse(std::move(r));
}

Result<cr::CoreResponse, CoreError> external_open(Core& core, const cr::ExternalOpen& request) {
  auto parsed = url::parse(request.url);
  if (!parsed) return Err(err_desk_external_open_url_invalid());
  // Checked before the host, so that "mailto:x@y" is reported as an unsupported scheme and not as
  // an invalid address.
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return Err(err_desk_external_open_scheme_unsupported(parsed->scheme));
  if (!parsed->host || parsed->hostname().empty()) return Err(err_desk_external_open_url_invalid());
  if (request.window_id) {
    bool found = core.store().read([&](const CoreState& s) {
      for (const auto& w : s.shared.windows)
        if (w.id == *request.window_id) return true;
      return false;
    });
    if (!found) return Err(err_desk_external_open_window_not_found(*request.window_id));
  }
  // The host gets the text as received, not a form rebuilt from the parsed parts.
  auto opened = core.host().open_url(request.url);
  if (!opened) {
    if (opened.error().not_found) return Err(err_desk_external_open_handler_not_found());
    return Err(err_desk_external_open_failed());
  }
  return *cr::bare_reply(cr::CoreOp::ExternalOpen);
}

}  // namespace qv::core
