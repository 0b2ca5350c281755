/*
 * Gives a window the known folder that its app's permission names as the default, or answers why
 * it cannot have it yet. Both entry points go through one function whose look-ups and changes
 * happen inside a single commit: it looks for a grant the window already has, reads the permission
 * from the window's app version, finds the folder among those the host reports, checks for consent
 * and resolves the path. A step that cannot go on ends the commit with its own answer, so grants
 * and consents change only once the folder has been resolved. The core is told of a new grant
 * after the commit has returned.
 */
#include "core/files/default_folders.h"

#include <sys/stat.h>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/path_text.h"
#include "core/files/rooted_fs.h"
#include "platform/text/rfc3339.h"
#include "core/state/state_commands.h"
#include "core/state/state_list_filters.h"

namespace qv::files {

namespace cr = core_request;

namespace {

// What a request needs from the state, taken out as copies: the app that consent is stored under,
// and the folder and access a stored consent must match.
struct DefaultFolderPermission {
  std::string app_id;
  def::KnownFolder folder = def::KnownFolder::Documents;
  def::FileAccess access = def::FileAccess::Read;
};

// Goes from the window to its app version and from there to the declaration. An unknown window and
// an unknown version have errors of their own; a permission that is undeclared, not for files, of
// another scope or without a default folder ends in the one invalid-permission error.
Result<DefaultFolderPermission, CoreError> default_folder_permission(const core::CoreState& s,
                                                                     const std::string& window_id,
                                                                     const std::string& permission) {
  const core::AppWindow* window = nullptr;
  for (const auto& w : s.shared.windows)
    if (w.id == window_id) window = &w;
  if (window == nullptr) return Err(err_file_access_window_not_found(window_id));
  const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
  if (version == nullptr) return Err(err_file_access_app_version_not_found(std::nullopt, window->app_id, window->app_version));
  for (const auto& p : version->definition.permissions) {
    const std::string& id = std::visit([](const auto& x) -> const std::string& { return x.id; },
                                       static_cast<const def::PermissionDecl::Variant&>(p));
    if (id != permission) continue;  // the first declaration with the id decides
    const auto* files = std::get_if<def::FilesPermission>(&p);
    if (files == nullptr || files->scope != def::FilesScope::Folder || !files->default_folder) break;
    return DefaultFolderPermission{window->app_id, *files->default_folder, files->access};
  }
  return Err(err_desk_default_folder_permission_invalid(permission));
}

// These ids must match the ones the host gives its known folders, since the look-up compares them
// as text.
std::string_view known_folder_id(def::KnownFolder folder) {
  switch (folder) {
    case def::KnownFolder::Desktop: return "desktop";
    case def::KnownFolder::Documents: return "documents";
    case def::KnownFolder::Downloads: return "downloads";
    case def::KnownFolder::Pictures: return "pictures";
    case def::KnownFolder::Music: return "music";
    case def::KnownFolder::Videos: return "videos";
  }
  return "";
}

// The shell's known folder, when it reports one and it exists as a folder.
Result<std::optional<core::PcRoot>, CoreError> resolve_known_folder(core::Core& core, def::KnownFolder folder) {
  const char* label = known_folder_label(folder);
  for (auto& root : core.host().host_known_folders()) {
    if (root.kind != core::PcRoot::Kind::Known || root.id != known_folder_id(folder)) continue;
    auto st = stat_path(root.path);
    if (!st) {
      // Only a missing path counts as the PC lacking the folder. Another failure, such as a denied
      // look-up, is returned as an error so that it is not taken for absence.
      if (io_error_is_not_found(st.error())) return std::optional<core::PcRoot>();
      return Err(err_desk_default_folder_resolve_failed(label, st.error()));
    }
    // Followed to its end: a known folder that is a link to a folder elsewhere is that folder.
    if (!is_folder(*st)) return Err(err_desk_default_folder_not_directory(label));
    return std::optional<core::PcRoot>(std::move(root));
  }
  return std::optional<core::PcRoot>();
}

// The folder's canonical path, kept out of the core's data folder; none when it is gone.
Result<std::optional<fs::path>, CoreError> check_default_folder_path(const Resolver& r, const fs::path& path,
                                                                     def::KnownFolder folder) {
  // Made canonical first, so that the check against the data folder sees the real place and not a
  // link to it.
  auto canonical = canonicalize(path);
  if (!canonical) {
    // The folder may have gone since resolve_known_folder looked at it; that too is answered as
    // unavailable and not as an error.
    if (io_error_is_not_found(canonical.error())) return std::optional<fs::path>();
    return Err(err_desk_default_folder_resolve_failed(known_folder_label(folder), canonical.error()));
  }
  QV_TRY_ASSIGN(fs::path resolved, r.under_root(*canonical, "", true, false));
  return std::optional<fs::path>(std::move(resolved));
}

core::DefaultFolderResult ready(const core::Grant& g) { return core::DefaultFolderReady{g}; }

core::DefaultFolderResult unavailable() { return core::DefaultFolderUnavailable{}; }

core::DefaultFolderResult consent_required(def::KnownFolder folder, def::FileAccess access) {
  return core::DefaultFolderConsentRequired{folder, access};
}

// What the commit hands out: the answer, and whether a grant was written just now, which decides
// if the core is told of it.
struct Outcome {
  core::DefaultFolderResult result;
  bool granted = false;
};

// Both operations: an existing grant answers at once; otherwise the known folder is looked up and, with
// a consent (stored, or given now with `allow`), becomes the window's grant.
Result<cr::CoreResponse, CoreError> run(core::Core& core, const Resolver& r, const std::string& window_id,
                                        const std::string& permission, bool allow) {
  QV_TRY_ASSIGN(Outcome outcome, core.commit_state<Outcome>(core::CommitMode::Untracked,
                                                            [&](core::CoreState& s) -> Result<Outcome, CoreError> {
    for (const auto& g : s.device.grants) {
      if (g.window_id != window_id || g.permission != permission) continue;
      // An existing grant is answered only after its root resolves again. When that fails the
      // error goes back, and no new grant is tried in its place.
      QV_TRY(resolve_files_root(s, window_id, permission, false));
      return Outcome{ready(g), false};
    }
    QV_TRY_ASSIGN(DefaultFolderPermission d, default_folder_permission(s, window_id, permission));
    QV_TRY_ASSIGN(std::optional<core::PcRoot> root, resolve_known_folder(core, d.folder));
    // Tested before consent, so the user is not asked about a folder the PC does not have.
    if (!root) return Outcome{unavailable(), false};
    core::DefaultFolderAccess consent{d.app_id, permission, d.folder, d.access, ""};
    if (!allow) {
      bool consented = false;
      // Consent counts only when app, permission, folder and access all match. If a newer app
      // version declares another access for the same folder, the stored record no longer fits and
      // the answer is consent_required again.
      for (const auto& c : s.device.default_folder_access)
        consented = consented || (c.app_id == consent.app_id && c.permission == consent.permission &&
                                  c.folder == consent.folder && c.access == consent.access);
      if (!consented) return Outcome{consent_required(d.folder, d.access), false};
    }
    QV_TRY_ASSIGN(std::optional<fs::path> path, check_default_folder_path(r, root->path, d.folder));
    if (!path) return Outcome{unavailable(), false};
    const std::string now = text::now_rfc3339();
    // The grant keeps the resolved path, not the one the host reported, but takes the host's
    // label.
    core::Grant grant{window_id, permission, path_text(*path), root->label, now};
    // Keeps at most one grant for a window and permission, which the search at the top relies on
    // when it takes the first match.
    core::remove_window_grant(s.device.grants, window_id, permission);
    s.device.grants.push_back(grant);
    if (allow) {
      // Allowing again, perhaps from a second window of the app, adds no second record: the stored
      // one stays with its earlier time.
      bool present = false;
      for (const auto& c : s.device.default_folder_access)
        present = present || (c.app_id == consent.app_id && c.permission == consent.permission &&
                              c.folder == consent.folder && c.access == consent.access);
      consent.granted_at = now;
      if (!present) s.device.default_folder_access.push_back(std::move(consent));
    }
    return Outcome{ready(grant), true};
  }));
  // Runs once the commit is over, and is skipped for answers that left the grants as they were.
  if (outcome.granted) core.grant_recorded(window_id, permission);
  if (allow) {
    cr::reply::FilesAllowDefaultFolder reply;
    reply.result = std::move(outcome.result);
    return cr::CoreResponse(std::move(reply));
  }
  cr::reply::FilesPrepareDefaultFolder reply;
  reply.result = std::move(outcome.result);
  return cr::CoreResponse(std::move(reply));
}

}  // namespace

// The label goes into error texts here; the grant's label comes from the host's root instead.
const char* known_folder_label(def::KnownFolder folder) {
  switch (folder) {
    case def::KnownFolder::Desktop: return "바탕 화면";
    case def::KnownFolder::Documents: return "문서";
    case def::KnownFolder::Downloads: return "다운로드";
    case def::KnownFolder::Pictures: return "사진";
    case def::KnownFolder::Music: return "음악";
    case def::KnownFolder::Videos: return "동영상";
  }
  return "";
}

// Stores no consent, but can still write a grant when a matching consent is already there.
Result<cr::CoreResponse, CoreError> prepare_default_folder(core::Core& core, const Resolver& resolver,
                                                           const std::string& window_id, const std::string& permission) {
  return run(core, resolver, window_id, permission, false);
}

// The call itself counts as the consent, so no stored one is needed. If the folder turns out to be
// missing, neither grant nor consent is stored.
Result<cr::CoreResponse, CoreError> allow_default_folder(core::Core& core, const Resolver& resolver,
                                                         const std::string& window_id, const std::string& permission) {
  return run(core, resolver, window_id, permission, true);
}

}  // namespace qv::files
