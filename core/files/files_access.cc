/*
 * Decides whether an app window may touch files and turns the path texts it sends into real
 * locations on disk. The state checks come first: window, app version and declared permission are
 * looked up, then the stored folder grant or the PC access entry. What they yield is a canonical
 * root, and Resolver::under_root places a relative path below it, refusing whatever leads out of
 * the root or into the data folder. PC paths start with a root id instead, which is looked up in a
 * cached list guarded by a mutex. Containment is judged on canonical paths, so a root has to be
 * canonical before it is handed to the resolver.
 */
#include "core/files/files_access.h"

#include <variant>
#include <vector>

#include "contract/error/catalogue_gen.h"
#include "contract/error/file.h"
#include "contract/error/path_text.h"
#include "contract/validation/path_safety.h"
#include "core/files/rooted_fs.h"
#include "core/state/state_commands.h"

namespace qv::files {

namespace {

// Both pointers lead into the CoreState that was searched, so a Declared must not outlive that
// state or be kept across a change to it. On success both are set.
struct Declared {
  const core::AppWindow* window = nullptr;
  const def::FilesPermission* files = nullptr;
};

// Goes from the window to the app version it runs, then to that version's permission list. Each
// step that fails has its own error, so a closed window can be told from an app that did not
// declare the permission.
Result<Declared, CoreError> find_declared(const core::CoreState& s, const std::string& window_id,
                                          const std::string& permission) {
  Declared out;
  for (const auto& w : s.shared.windows)
    if (w.id == window_id) {
      out.window = &w;
      break;
    }
  if (!out.window) return Err(err_file_access_window_not_found(window_id));
  const registry::AppVersion* version = core::find_app_version(s.shared, out.window->app_id, out.window->app_version);
  if (!version)
    return Err(err_file_access_app_version_not_found(window_id, out.window->app_id, out.window->app_version));
  for (const auto& p : version->definition.permissions) {
    // The cast picks the variant base so that visit can read the id whatever kind of permission it
    // holds. The spelled-out return type keeps a reference into the definition instead of copying
    // each id.
    const std::string& id = std::visit([](const auto& x) -> const std::string& { return x.id; },
                                       static_cast<const def::PermissionDecl::Variant&>(p));
    if (id != permission) continue;  // the first declaration with the id decides
    // get_if gives null when the id belongs to another kind of permission; that is an error here,
    // and the search does not go on to later declarations.
    out.files = std::get_if<def::FilesPermission>(&p);
    if (!out.files) return Err(err_file_access_permission_not_files(permission));
    return out;
  }
  return Err(err_file_access_permission_undeclared(permission));
}

bool is_missing(const IoError& e) { return io_error_is_not_found(e); }

// Paths compared component by component, exactly; separators and single-dot steps do not count.
bool same_path(const fs::path& a, const fs::path& b) {
  // Splits a path into the parts that count. "/data//docs/./" and "/data/docs" both become "/",
  // "data", "docs" and compare equal. A ".." is kept as a part, so "/data/x/../docs" stays
  // different.
  auto steps = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& c : p)
      if (!c.empty() && c != ".") out.push_back(c);
    return out;
  };
  return steps(a) == steps(b);
}

}  // namespace

// The result tells whether the permission allows writing, not merely that the check passed: a
// read-only permission asked with write false succeeds and yields false. With write true, success
// implies true.
Result<bool, CoreError> check_files_permission(const core::CoreState& s, const std::string& window_id,
                                               const std::string& permission, bool write) {
  QV_TRY_ASSIGN(Declared d, find_declared(s, window_id, permission));
  const bool readwrite = d.files->access == def::FileAccess::Readwrite;
  if (write && !readwrite) return Err(err_file_write_read_only_permission(permission));
  return readwrite;
}

// Returns the folder text as it was stored, without looking at the disk or at the app's
// declarations. resolve_files_root does both around this call, so the text should not be used as a
// root directly.
Result<std::string, CoreError> grant_root_path(const core::CoreState& s, const std::string& window_id,
                                               const std::string& permission) {
  for (const auto& g : s.device.grants)
    if (g.window_id == window_id && g.permission == permission) return g.root_path;
  return Err(err_file_access_folder_not_chosen(permission));
}

// Gives the canonical folder behind a window's grant. The declaration is checked before the grant
// is looked up, so a grant left in the state does not help once the app version no longer declares
// the permission or declares it without write access.
Result<fs::path, CoreError> resolve_files_root(const core::CoreState& s, const std::string& window_id,
                                               const std::string& permission, bool write) {
  QV_TRY(check_files_permission(s, window_id, permission, write));
  QV_TRY_ASSIGN(Declared d, find_declared(s, window_id, permission));
  // A permission with PC scope has no single folder as its root; its paths have to go through
  // resolve_pc_path.
  if (d.files->scope == def::FilesScope::Pc) return Err(err_file_access_pc_scope_folder_required(permission));
  QV_TRY_ASSIGN(std::string stored, grant_root_path(s, window_id, permission));
  auto canonical = canonicalize(stored);
  if (!canonical) return Err(err_file_access_root_from_io(fs::path(stored), canonical.error()));
  auto st = stat_path(*canonical);
  // The stored path must still be its own canonical form. If "/home/u/docs" was granted and "docs"
  // has since become a link to "/srv/x", the canonical path is "/srv/x" and the grant is refused
  // instead of silently moving to another folder. A file now standing in the folder's place is
  // refused too.
  if (!same_path(*canonical, fs::path(stored)) || !st || !is_folder(*st))
    return Err(err_file_access_root_changed(path_text(stored)));
  return *canonical;
}

// Access is matched by the window's app id, not by the window, so it holds for every window of
// that app, unlike folder grants, which are matched by window id.
Result<void, CoreError> check_pc_access(const core::CoreState& s, const std::string& window_id,
                                        const std::string& permission) {
  // Asks for read access only; whether the permission allows writing has to be checked separately.
  QV_TRY(check_files_permission(s, window_id, permission, false));
  QV_TRY_ASSIGN(Declared d, find_declared(s, window_id, permission));
  for (const auto& a : s.device.pc_access)
    if (a.app_id == d.window->app_id && a.permission == permission) return Ok();
  return Err(err_file_pc_access_not_granted(permission));
}

// Runs wholly inside the store's read callback, because the window and version pointers refer to
// the state passed to it. Only the result leaves the callback.
Result<void, CoreError> check_client_window(core::Core& core, const std::string& window_id) {
  return core.store().read([&](const core::CoreState& s) -> Result<void, CoreError> {
    const core::AppWindow* window = nullptr;
    for (const auto& w : s.shared.windows)
      if (w.id == window_id) {
        window = &w;
        break;
      }
    if (!window) return Err(err_file_client_window_not_found(window_id));
    const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
    if (!version) return Err(err_file_client_app_version_not_found(window_id, window->app_id, window->app_version));
    if (!version->definition.client) return Err(err_file_client_not_declared(window_id, window->app_id));
    return Ok();
  });
}

// Turns a relative path into a canonical one below root, which must itself be canonical. An
// existing path comes back with its links resolved. For a missing one the folder is resolved and
// the last name appended: with root "/r" and an existing "/r/a", "a/new.txt" gives "/r/a/new.txt".
// allow_missing covers just that last name; if "a" is missing too, the call fails either way.
Result<fs::path, CoreError> Resolver::under_root(const fs::path& root, const std::string& relative, bool allow_empty,
                                                 bool allow_missing) const {
  if (!validation::is_valid_relative_path(relative, allow_empty)) return Err(err_file_path_outside_root(relative));
  // Appending an empty path would add a trailing separator, so the root is taken as it is.
  const fs::path joined = relative.empty() ? root : root / relative;
  fs::path candidate;
  bool exists = true;
  std::optional<IoError> missing;
  auto canonical = canonicalize(joined);
  if (canonical) {
    if (!path_within(*canonical, root)) return Err(err_file_path_outside_root(relative));
    candidate = *canonical;
  } else if (!is_missing(canonical.error())) {
    if (io_error_is_system_busy(canonical.error())) return Err(err_file_path_busy(relative, canonical.error()));
    return Err(err_file_path_io(relative, canonical.error()));
  } else {
    missing = canonical.error();
    // Done before the folder is resolved, so that a dangling link at the end of the path is judged
    // by where it points and not by where it lies.
    QV_TRY(check_missing_under_root(root, joined));
    const fs::path parent = joined.parent_path();
    if (parent.empty() || parent == joined) return Err(err_file_path_not_found(path_text(joined)));
    auto cparent = canonicalize(parent);
    if (!cparent) {
      if (is_missing(cparent.error()))
        return Err(core_error_with_details(err_file_path_not_found(relative), {io_error_text(cparent.error())}));
      return Err(err_file_path_io(path_text(joined), cparent.error()));
    }
    // The link check above follows a dangling link to where it points; the folder that holds the name
    // must itself lie under the root, or a link out of the root would lead to a name inside it.
    if (!path_within(*cparent, root)) return Err(err_file_path_outside_root(relative));
    const fs::path name = joined.filename();
    if (name.empty()) return Err(err_file_path_not_found(path_text(joined)));
    candidate = *cparent / name;
    exists = false;
  }
  // Runs before a missing path is reported, so a name inside the data folder gives the protected
  // error whether or not it exists.
  QV_TRY(keep_out_of_data_folder(candidate));
  if (!exists && !allow_missing)
    return Err(core_error_with_details(err_file_path_not_found(relative), {io_error_text(*missing)}));
  return candidate;
}

// Finds out where a path that could not be resolved would end up, following one dangling link per
// round. It succeeds as soon as the path itself, or the folder that would hold it, resolves to a
// place under root.
Result<void, CoreError> Resolver::check_missing_under_root(const fs::path& root, const fs::path& start) const {
  fs::path path = start;
  for (int hops = 0; hops < 64; ++hops) {
    auto canonical = canonicalize(path);
    if (canonical) {
      if (path_within(*canonical, root)) return Ok();
      return Err(err_file_path_outside_root(path_text(path)));
    }
    if (!is_missing(canonical.error())) return Err(err_file_path_io(path_text(path), canonical.error()));
    // canonicalize follows links while lstat looks at the entry itself. An entry that exists here
    // although its path is missing is therefore a link whose target is gone.
    auto st = lstat_path(path);
    if (st && is_link(*st)) {
      auto target = read_link(path);
      if (!target) {
        if (is_missing(target.error()))
          return Err(core_error_with_details(err_file_path_not_found(path_text(path)), {io_error_text(target.error())}));
        return Err(err_file_path_io(path_text(path), target.error()));
      }
      if (target->is_absolute()) {
        path = *target;
      } else {
        // A relative target counts from the folder holding the link: "/r/l" pointing to "../x/new"
        // becomes "/r/../x/new", whose folder resolves to "/x", outside "/r".
        const fs::path parent = path.parent_path();
        if (parent.empty()) return Err(err_file_path_not_found(path_text(path)));
        path = parent / *target;
      }
      // The target is kept as written: a ".." step goes up from the folder the system reaches, which
      // through a link is not the one the text names, so only the system's own look-ups judge it.
      continue;
    }
    // No link is left to follow, so the name itself is absent and its folder decides.
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path) return Err(err_file_path_not_found(path_text(path)));
    auto cparent = canonicalize(parent);
    if (cparent) {
      if (path_within(*cparent, root)) return Ok();
      return Err(err_file_path_outside_root(path_text(path)));
    }
    if (is_missing(cparent.error()))
      return Err(core_error_with_details(err_file_path_not_found(path_text(path)), {io_error_text(cparent.error())}));
    return Err(err_file_path_io(path_text(path), cparent.error()));
  }
  // A chain of dangling links this long is a loop.
  return Err(err_file_path_io(path_text(start), IoError::from_errno(ELOOP)));
}

// The candidate must already be canonical, since only the data folder is resolved here before the
// two are compared. An empty data_folder turns the check off, but one that is set and cannot be
// resolved fails the call: without its real location nothing can be ruled out.
Result<void, CoreError> Resolver::keep_out_of_data_folder(const fs::path& candidate) const {
  if (data_folder.empty()) return Ok();
  auto canonical = canonicalize(data_folder);
  if (!canonical) {
    if (is_missing(canonical.error()))
      return Err(core_error_with_details(err_file_path_not_found(path_text(data_folder)),
                                         {io_error_text(canonical.error())}));
    return Err(err_file_path_io(path_text(data_folder), canonical.error()));
  }
  if (path_within(candidate, *canonical)) return Err(err_file_path_protected(path_text(candidate)));
  return Ok();
}

// Same rule as keep_out_of_data_folder, with errors that name the data folder check itself and
// tell a busy system apart. The path is compared as given, so it should be resolved beforehand.
Result<void, CoreError> Resolver::check_outside_data_folder(const fs::path& path) const {
  if (data_folder.empty()) return Ok();
  auto canonical = canonicalize(data_folder);
  if (!canonical) {
    const std::string folder = path_text(data_folder);
    if (is_missing(canonical.error())) return Err(err_file_data_path_check_not_found(folder, canonical.error()));
    if (io_error_is_system_busy(canonical.error())) return Err(err_file_data_path_check_busy(folder, canonical.error()));
    return Err(err_file_data_path_check_io(folder, canonical.error()));
  }
  if (path_within(path, *canonical)) return Err(err_file_path_protected(path_text(path)));
  return Ok();
}

// Walks the path as written, one step at a time: for "a/b/c" it looks at "a", "a/b" and "a/b/c"
// below root. A link is refused even when it points back inside the root, which under_root would
// accept. The root itself is not examined.
Result<void, CoreError> check_no_links_under_root(const fs::path& root, const std::string& relative) {
  if (relative.empty()) return Ok();
  fs::path p = root;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    p /= relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    auto st = lstat_path(p);
    if (!st) {
      // Nothing can exist below a missing name, so there are no further links to find.
      if (is_missing(st.error())) return Ok();
      if (io_error_is_system_busy(st.error())) return Err(err_file_link_check_busy(relative, st.error()));
      return Err(err_file_link_check_io(relative, st.error()));
    }
    if (is_link(*st)) return Err(err_file_path_outside_root(relative));
    if (slash == std::string::npos) return Ok();
    start = slash + 1;
  }
}

// Looks at the entry itself, so a dangling link counts as existing: its name is taken even though
// its target is gone.
Result<bool, CoreError> path_exists(const fs::path& path) {
  auto st = lstat_path(path);
  if (st) return true;
  if (is_missing(st.error())) return false;
  if (io_error_is_system_busy(st.error())) return Err(err_file_path_exists_check_busy(path_text(path), st.error()));
  return Err(err_file_path_exists_check_io(path_text(path), st.error()));
}

// The destination must exist; an empty one means the root itself. The link check needs the text as
// it was sent, because the path under_root returns has its links already resolved and would no
// longer show them.
Result<fs::path, CoreError> resolve_destination_folder(const Resolver& r, const fs::path& root,
                                                       const std::string& destination) {
  QV_TRY_ASSIGN(fs::path resolved, r.under_root(root, destination, true, false));
  QV_TRY(check_no_links_under_root(root, destination));
  auto st = stat_path(resolved);
  if (!st) {
    if (is_missing(st.error())) return Err(err_file_destination_folder_metadata_not_found(destination, st.error()));
    if (io_error_is_system_busy(st.error()))
      return Err(err_file_destination_folder_metadata_busy(destination, st.error()));
    return Err(err_file_destination_folder_metadata_io(destination, st.error()));
  }
  // The resolved path held no links when it was made, so a link found now was put there in
  // between. stat alone would follow it and still report a folder.
  auto own = lstat_path(resolved);
  if (!is_folder(*st) || !own || is_link(*own)) return Err(err_file_destination_not_folder(destination));
  return resolved;
}

// An empty parent stands for the root; adding the slash there would turn "name" into "/name",
// which is no longer relative.
std::string join_relative_path(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// Returns a copy, because refresh may replace the list as soon as the lock is released.
std::optional<core::PcRoot> PcRoots::find(const std::string& id) const {
  std::lock_guard lock(mu_);
  for (const auto& r : roots_)
    if (r.id == id) return r;
  return std::nullopt;
}

// Replaces the whole list, so roots the host no longer reports disappear. The caller gets its own
// copy and can walk it without the lock.
std::vector<core::PcRoot> PcRoots::refresh(core::ShellHost& host) {
  std::vector<core::PcRoot> fresh = host.host_known_folders();  // asked without the lock
  std::lock_guard lock(mu_);
  roots_ = fresh;
  return fresh;
}

// The first step of the path is a root id and the rest lies below that root: "docs/a/b.txt" splits
// into "docs" and "a/b.txt", while "docs" alone leaves an empty rest and means the root folder
// itself.
Result<ResolvedPcPath, CoreError> resolve_pc_path(const Resolver& r, PcRoots& roots, core::ShellHost& host,
                                                  const std::string& pc_path) {
  if (pc_path.empty()) return Err(err_file_pc_root_empty_path());
  if (!validation::is_valid_relative_path(pc_path, false)) return Err(err_file_path_outside_root(pc_path));
  const std::size_t slash = pc_path.find('/');
  const std::string id = pc_path.substr(0, slash);
  const std::string rest = slash == std::string::npos ? std::string() : pc_path.substr(slash + 1);
  std::optional<core::PcRoot> root = roots.find(id);
  if (!root) {
    // The host is asked again only when the id is not in the cached list, which covers an empty
    // cache and a root that appeared later.
    for (const auto& fresh : roots.refresh(host))
      if (fresh.id == id) {
        root = fresh;
        break;
      }
  }
  if (!root) return Err(err_file_pc_root_missing(id));
  // under_root compares against the root as given, so it is made canonical first; a root that has
  // gone from the disk is reported as missing, like an unknown id.
  auto canonical = canonicalize(root->path);
  if (!canonical) {
    if (is_missing(canonical.error())) return Err(err_file_pc_root_missing(id, canonical.error()));
    return Err(err_file_path_io(pc_path, canonical.error()));
  }
  // With allow_missing false the target must exist, so this function cannot be used to name a file
  // about to be created.
  QV_TRY_ASSIGN(fs::path resolved, r.under_root(*canonical, rest, true, false));
  return ResolvedPcPath{*canonical, std::move(resolved)};
}

}  // namespace qv::files
