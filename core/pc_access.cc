/*
 * Handles two requests made on behalf of app windows: granting an app access to the PC's files,
 * and opening a web address through the host. A grant is looked up and recorded inside one state
 * commit, so the window, its app version, the declared permission and any earlier grant are all
 * judged on the same state. Opening an address changes no state here; its checks all come before
 * the call to the host.
 */
#include "core/pc_access.h"

#include <variant>

#include "contract/codec/codec.h"
#include "contract/definition/permission.h"
#include "contract/error/catalogue_gen.h"
#include "core/core.h"
#include "core/ids.h"
#include "core/state_commands.h"
#include "platform/url/url.h"

namespace qv::core {

namespace cr = core_request;

namespace {

// A missing definition, a missing permission list and a list that does not decode all count as not
// declared, so the grant is refused. The id alone is not enough: a files permission with another
// scope does not match.
bool declares_pc_files(const json::Value& version, const std::string& permission) {
  const json::Value* def = version.find("definition");
  const json::Value* list = def ? def->find("permissions") : nullptr;
  if (!list) return false;
  auto decls = codec::from_value<std::vector<def::PermissionDecl>>(*list);
  if (!decls) return false;
  for (const auto& d : *decls)
    if (const auto* f = std::get_if<def::FilesPermission>(&d); f && f->id == permission && f->scope == def::FilesScope::Pc)
      return true;
  return false;
}

bool names(const json::Value& v, std::string_view key, std::string_view value) {
  const json::Value* m = v.find(key);
  return m && m->is_string() && m->as_string() == value;
}

}  // namespace

Result<cr::CoreResponse, CoreError> files_allow_pc(Core& core, const std::string& window_id, const std::string& permission) {
  // Filled inside the commit on both successful paths, so the reply carries either the earlier
  // grant or the new one.
  json::Value access;
  QV_TRY(core.commit_state<bool>(CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    const AppWindow* w = nullptr;
    for (const auto& x : s.shared.windows)
      if (x.id == window_id) {
        w = &x;
        break;
      }
    if (!w) return Err(err_desk_pc_access_window_not_found(window_id));
    // Used only in the error text; the app id stands in when the app has no string name.
    std::string label = w->app_id;
    if (const json::Value* app = find_app(s.shared, w->app_id))
      if (const json::Value* n = app->find("name"); n && n->is_string()) label = std::string(n->as_string());
    const json::Value* version = find_app_version(s.shared, w->app_id, w->app_version);
    if (!version) return Err(err_desk_pc_access_app_version_not_found(label, w->app_version, w->app_id));
    if (!declares_pc_files(*version, permission)) return Err(err_desk_pc_access_permission_undeclared(permission));
    // Grants are keyed by app and permission, not by window or version: a second window of the
    // same app gets the first record back, with its original granted_at.
    for (const auto& a : s.device.pc_access)
      if (names(a, "app_id", w->app_id) && names(a, "permission", permission)) {
        access = a;
        return false;  // already granted: nothing changes, nothing is written
      }
    access = json::Value::object({{"app_id", json::Value(w->app_id)},
                                  {"permission", json::Value(permission)},
                                  {"granted_at", json::Value(core_now_rfc3339())}});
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
  auto opened = core.host().open_url(request.url);
  if (!opened) {
    if (opened.error().not_found) return Err(err_desk_external_open_handler_not_found());
    return Err(err_desk_external_open_failed());
  }
  return *cr::bare_reply(cr::CoreOp::ExternalOpen);
}

}  // namespace qv::core
