/*
 * Opens a file seen by one window in another app's window. One state commit covers the whole path:
 * the file is resolved through the asking window's permission, the app's declaration is matched
 * against the extension, a window is reused or opened, and that window receives the folder grant
 * and the file's path. The grant and the path belong together, since the path is relative to the
 * granted root. Commands applied on the way can change the window list, so ids and copies are
 * carried across them and the window is looked up again.
 */
#include "core/files/files_open.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/path_text.h"
#include "core/desktop/folder_pick.h"
#include "core/files/rooted_fs.h"
#include "platform/text/rfc3339.h"
#include "core/state/state_commands.h"

namespace qv::files {

namespace cr = core_request;

namespace {

// The pointer goes stale once the window list grows; null means no such window.
core::AppWindow* find_window(core::CoreState& s, std::string_view id) {
  for (auto& w : s.shared.windows)
    if (w.id == id) return &w;
  return nullptr;
}

// Likewise stale after a push to the grants.
core::Grant* find_grant(core::CoreState& s, std::string_view window_id, std::string_view permission) {
  for (auto& g : s.device.grants)
    if (g.window_id == window_id && g.permission == permission) return &g;
  return nullptr;
}

}  // namespace

// Looks at the last segment only: "v1.2/readme" gives "", "a/B.TAR.GZ" gives "gz", and ".profile"
// gives "" because its dot comes first. A trailing dot also gives "".
std::string file_open_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  const std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return "";
  std::string out;
  // The root locale keeps the result independent of the machine's language; Turkish rules would
  // turn "I" into a dotless i.
  icu::UnicodeString::fromUTF8(icu::StringPiece(ext.data(), static_cast<std::int32_t>(ext.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

Result<cr::CoreResponse, CoreError> files_open(core::Core& core, const Resolver& r, PcRoots& roots,
                                               const cr::FilesOpen& q) {
  // Returns the window by value, because the reply is built after the commit has ended.
  QV_TRY_ASSIGN(core::AppWindow target, core.commit_state<core::AppWindow>(
      core::CommitMode::Tracked, [&](core::CoreState& s) -> Result<core::AppWindow, CoreError> {
    // Where the file is, through the asking window's permission.
    QV_TRY_ASSIGN(bool pc, core::lookup_files_permission(s, q.window_id, q.permission));
    fs::path file;
    if (pc) {
      QV_TRY(check_pc_access(s, q.window_id, q.permission));
      QV_TRY_ASSIGN(ResolvedPcPath p, resolve_pc_path(r, roots, core.host(), q.path));
      file = std::move(p.path);
    } else {
      QV_TRY_ASSIGN(fs::path root, resolve_files_root(s, q.window_id, q.permission, false));
      QV_TRY_ASSIGN(file, r.under_root(root, q.path, false, false));
    }
    // Folders, devices and paths that cannot be looked at all get the same error.
    auto st = stat_path(file);
    if (!st || !S_ISREG(st->st_mode)) return Err(err_file_open_not_file(q.path));

    const core::AppWindow* asking = find_window(s, q.window_id);
    if (asking == nullptr) return Err(err_file_access_window_not_found(q.window_id));
    const std::string desktop_id = asking->desktop_id;

    // The folder handed over: the one the explorer sees, or in the PC scope the file's own folder.
    core::Grant source;
    if (pc) {
      const fs::path parent = file.parent_path();
      // The filesystem root is its own parent, so it has no folder to hand over.
      if (parent.empty() || parent == file) return Err(err_file_path_not_found(path_text(file)));
      // For "/home/a/b.txt" the grant gets root "/home/a" and name "a"; a parent without a last
      // component is named by its full path.
      const fs::path name = last_component(parent);
      source = core::Grant{q.window_id, q.permission, path_text(parent),
                           name.empty() ? path_text(parent) : path_text(name), text::now_rfc3339()};
    } else {
      const core::Grant* g = find_grant(s, q.window_id, q.permission);
      if (g == nullptr) return Err(err_file_access_folder_not_chosen(q.permission));
      // Copied, since grants may be added below.
      source = *g;
    }

    const registry::App* app = core::find_app(s.shared, q.app_id);
    if (app == nullptr) return Err(err_file_open_app_not_found(q.app_id));
    const std::uint32_t version = app->current_version;
    const registry::AppVersion* v = core::find_app_version(s.shared, q.app_id, version);
    if (v == nullptr) return Err(err_file_open_app_version_not_found(q.app_id, version));
    if (!v->definition.opens) return Err(err_file_open_app_cannot_open(q.app_id, q.path, std::nullopt));
    // Copied because it is still needed after the state commands have run.
    const def::OpensDecl opens = *v->definition.opens;
    const std::string ext = file_open_extension(q.path);
    bool listed = false;
    // An exact match against the lowercased extension, so a declared one matches only in lower
    // case. A file without an extension needs "" in the list.
    for (const auto& e : opens.extensions) listed = listed || e == ext;
    if (!listed) return Err(err_file_open_app_cannot_open(q.app_id, q.path, ext));

    // A window of the app on the same desktop to reuse: the top-most (the later one on equal z).
    const core::AppWindow* reuse = nullptr;
    for (const auto& w : s.shared.windows) {
      if (w.app_id != q.app_id || w.desktop_id != desktop_id) continue;
      if (!pc) {
        // In folder scope a window qualifies only if it already has the same root, so its folder
        // is never switched. In PC scope any window of the app on this desktop will do, and its
        // grant is redirected below.
        const core::Grant* g = find_grant(s, w.id, opens.permission);
        if (g == nullptr || g->root_path != source.root_path) continue;
      }
      if (reuse == nullptr || w.z >= reuse->z) reuse = &w;
    }

    std::string target_id;
    const std::string now = text::now_rfc3339();
    if (reuse != nullptr) {
      target_id = reuse->id;
      QV_TRY(core::apply_state_command(s, core::CoreRequest(cr::WindowRaise{target_id})));
      if (core::Grant* g = find_grant(s, target_id, opens.permission)) {
        // An unchanged root keeps its original grant time.
        if (g->root_path != source.root_path) {
          g->root_path = source.root_path;
          g->root_name = source.root_name;
          g->granted_at = now;
        }
      } else {
        s.device.grants.push_back(core::Grant{target_id, opens.permission, source.root_path, source.root_name, now});
      }
    } else {
      cr::WindowOpen open;
      open.desktop_id = desktop_id;
      open.app_id = q.app_id;
      open.rect = q.rect;
      QV_TRY_ASSIGN(cr::CoreResponse opened, core::apply_state_command(s, core::CoreRequest(std::move(open))));
      target_id = opened.get<cr::reply::WindowOpen>().window.id;
      s.device.grants.push_back(core::Grant{target_id, opens.permission, source.root_path, source.root_name, now});
    }

    core::AppWindow* w = find_window(s, target_id);
    if (w == nullptr) return Err(err_file_access_window_not_found(target_id));
    // Relative to the root just granted: in PC scope that is the file's parent, so the name is
    // enough; otherwise the root is shared and the requested path still holds.
    w->state[opens.state] = json::Value(pc ? path_text(last_component(file)) : q.path);
    // Applied after the path, so a declared value under the same key replaces it.
    for (const auto& [key, value] : opens.set_state) w->state[key] = value;
    w->updated_at = now;
    return *w;
  }));
  cr::reply::FilesOpen reply;
  reply.window = std::move(target);
  return cr::CoreResponse(std::move(reply));
}

}  // namespace qv::files
