/*
 * Answers the files requests of app windows and tells listeners what changed on disk. A request
 * enters through a handler attached to the core, which locks a weak pointer to the feature and
 * picks the matching lambda. Access comes first: inside a read of the state store, the window and
 * permission become a root folder, copied out as plain values. The listing, reading or changing of
 * files then works from those values after the read has ended. A change that succeeded is
 * announced under the stored root text of the grant, not under its canonical path.
 */
#include "core/files/files_feature.h"

#include "contract/core_request/operation_families_gen.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/path_text.h"
#include "core/state/core_event.h"
#include "core/files/client_files.h"
#include "core/files/default_folders.h"
#include "core/files/files_access.h"
#include "core/files/files_open.h"
#include "core/desktop/folder_pick.h"

namespace qv::files {

namespace cr = core_request;

// What the handlers of one core share. The handlers hold it weakly, so it lives as long as someone
// keeps the pointer returned by attach_files.
class FilesFeature {
 public:
  FilesFeature(core::Core& core, std::shared_ptr<Desktop> desktop)
      : core(core), desktop(std::move(desktop)), clients(core) {}
  // Held by reference, so the core has to outlive the feature.
  core::Core& core;
  // Dereferenced without a null check by remove and reveal; attach_files puts the system desktop
  // in place of null before it constructs the feature.
  std::shared_ptr<Desktop> desktop;
  // One cache serves listings, the folder dialog and "files.open". It has its own lock, so it can
  // be used while the state store is being read or committed.
  PcRoots pc_roots;
  ClientFiles clients;

  // Built anew for each request from the core's current data folder. Without one, data_folder
  // stays empty, which the resolver takes as a core that has none.
  Resolver resolver() const {
    Resolver r;
    if (core.data_dir()) r.data_folder = *core.data_dir();
    return r;
  }
};

namespace {

// Raises nothing for an empty list, as when each path of a move failed.
void emit_files_changed(core::Core& core, const std::string& root, const std::vector<FileChange>& changes) {
  if (changes.empty()) return;
  core.events().raise_core_event(page_events::FilesChanged{root, changes});
}

// The access phase of the changing operations: the stored root text and the canonical root.
struct WriteAccess {
  // The grant's text as stored; it goes into the change event, while the file operations work
  // under the canonical root.
  std::string stored_root;
  fs::path root;
};

// Both values come from one read of the state, so they describe the same grant. An error here ends
// the request before anything on disk is changed.
Result<WriteAccess, CoreError> write_access(core::Core& core, const std::string& window_id,
                                            const std::string& permission) {
  return core.store().read([&](const core::CoreState& s) -> Result<WriteAccess, CoreError> {
    // Asks for write access first, so a read-only permission is reported as such even when it is
    // also of PC scope.
    QV_TRY(check_files_permission(s, window_id, permission, true));
    QV_TRY_ASSIGN(bool pc, core::lookup_files_permission(s, window_id, permission));
    // Write, mkdir, rename, move, copy and remove all pass through here, which limits them to
    // folder-scope permissions.
    if (pc) return Err(err_file_pc_scope_not_supported(permission));
    WriteAccess out;
    QV_TRY_ASSIGN(out.stored_root, grant_root_path(s, window_id, permission));
    QV_TRY_ASSIGN(out.root, resolve_files_root(s, window_id, permission, true));
    return out;
  });
}

// Keeps one reply entry per path, in order, with failures included.
std::vector<cr::FileOpResult> file_op_results(const std::vector<PathResult>& results) {
  std::vector<cr::FileOpResult> out;
  for (const auto& r : results) out.push_back(path_result(r));
  return out;
}

// Leaves out failed paths: of three paths where the second failed, two changes remain. With
// only_to the old path is cleared, because a copy leaves its source in place and a change with
// both ends would read as a move.
std::vector<FileChange> ok_changes(const std::vector<PathResult>& results, bool only_to) {
  std::vector<FileChange> out;
  for (const auto& r : results) {
    if (!r.outcome) continue;
    FileChange c = *r.outcome;
    if (only_to) c.from.reset();
    out.push_back(std::move(c));
  }
  return out;
}

Result<cr::CoreResponse, CoreError> files_list(FilesFeature& f, const cr::FilesList& q) {
  const Resolver r = f.resolver();
  struct Target {
    // Set when a PC-scope request names no folder; root and folder then stay empty and must not be
    // used.
    bool pc_top = false;
    fs::path root, folder;
    std::string base;
  };
  // Checks access and resolves the folder inside the read; the folder itself is listed afterwards
  // from the returned copy.
  QV_TRY_ASSIGN(Target t, f.core.store().read([&](const core::CoreState& s) -> Result<Target, CoreError> {
    QV_TRY_ASSIGN(bool pc, core::lookup_files_permission(s, q.window_id, q.permission));
    Target t;
    if (pc) {
      QV_TRY(check_pc_access(s, q.window_id, q.permission));
      if (q.dir.empty()) {
        t.pc_top = true;
        return t;
      }
      QV_TRY_ASSIGN(ResolvedPcPath p, resolve_pc_path(r, f.pc_roots, f.core.host(), q.dir));
      t.root = p.root;
      t.folder = p.path;
      // base is the folder relative to root, so the first segment is dropped: "x/docs/a" gives
      // "docs/a", and "x" alone gives an empty base.
      const std::size_t slash = q.dir.find('/');
      t.base = slash == std::string::npos ? std::string() : q.dir.substr(slash + 1);
      return t;
    }
    QV_TRY_ASSIGN(t.root, resolve_files_root(s, q.window_id, q.permission, false));
    // An empty dir is allowed and means the granted folder itself; a missing folder is an error.
    QV_TRY_ASSIGN(t.folder, r.under_root(t.root, q.dir, true, false));
    t.base = q.dir;
    return t;
  }));
  std::vector<ListEntry> entries;
  if (t.pc_top) {
    // Refreshes the cached locations from the shell, so the top level reflects what the host
    // reports now.
    entries = list_pc_roots(r, f.pc_roots.refresh(f.core.host()));
  } else {
    QV_TRY_ASSIGN(entries, list_folder(r, t.root, t.folder, q.dir, t.base));
  }
  cr::reply::FilesList reply;
  reply.entries.reserve(entries.size());
  for (const auto& e : entries) reply.entries.push_back(folder_entry(e));
  return cr::CoreResponse(std::move(reply));
}

// "files.dialog_list": the folders under a place of the PC ("" for its known folders and drives), for the
// folder dialog the page draws while the question is open.
Result<cr::CoreResponse, CoreError> files_dialog_list(FilesFeature& f, const cr::FilesDialogList& q) {
  // The open question is what admits this request: it is matched by its id, and no files
  // permission is looked up.
  if (!f.core.folder_dialogs().open(q.request_id)) return Err(err_desk_folder_dialog_closed());
  const Resolver r = f.resolver();
  std::vector<ListEntry> entries;
  if (q.dir.empty()) {
    entries = list_pc_roots(r, f.pc_roots.refresh(f.core.host()));
  } else {
    QV_TRY_ASSIGN(ResolvedPcPath p, resolve_pc_path(r, f.pc_roots, f.core.host(), q.dir));
    const std::size_t slash = q.dir.find('/');
    const std::string base = slash == std::string::npos ? std::string() : q.dir.substr(slash + 1);
    QV_TRY_ASSIGN(entries, list_folder(r, p.root, p.path, q.dir, base));
  }
  // Only folders can be chosen in the dialog, so other entries are dropped here.
  cr::reply::FilesDialogList reply;
  for (const auto& e : entries)
    if (e.dir) reply.entries.push_back(folder_entry(e));
  return cr::CoreResponse(std::move(reply));
}

// "files.dialog_answer": the folder the person chose (a PC path), or none when the dialog was cancelled.
Result<cr::CoreResponse, CoreError> files_dialog_answer(FilesFeature& f, const cr::FilesDialogAnswer& q) {
  // Stays empty for a cancelled dialog, and is passed on that way as the answer.
  std::optional<fs::path> folder;
  if (q.path) {
    // Checked before the path is resolved, so a late answer is told that the dialog closed and not
    // that its path is bad.
    if (!f.core.folder_dialogs().open(q.request_id)) return Err(err_desk_folder_dialog_closed());
    // A path that fails to resolve returns here, before answer is called, so this request leaves
    // the question unanswered.
    QV_TRY_ASSIGN(ResolvedPcPath p, resolve_pc_path(f.resolver(), f.pc_roots, f.core.host(), *q.path));
    folder = p.path;
  }
  // The question may have closed since the check above, so the result of answer decides. A cancel
  // is checked only here.
  if (!f.core.folder_dialogs().answer(q.request_id, q.window_id, std::move(folder)))
    return Err(err_desk_folder_dialog_closed());
  return cr::CoreResponse(cr::reply::FilesDialogAnswer{});
}

// Takes the folder grant directly, with no PC branch, and asks for no write access, so a read-only
// permission is enough.
Result<cr::CoreResponse, CoreError> files_read(FilesFeature& f, const cr::FilesRead& q) {
  QV_TRY_ASSIGN(fs::path root, f.core.store().read([&](const core::CoreState& s) {
    return resolve_files_root(s, q.window_id, q.permission, false);
  }));
  QV_TRY_ASSIGN(ReadText text, read_text_file(f.resolver(), root, q.path));
  cr::reply::FilesRead reply;
  reply.path = q.path;
  reply.text = std::move(text.text);
  reply.revision = std::move(text.revision);
  return cr::CoreResponse(std::move(reply));
}

// "files.reveal" and "files.path": the item's absolute path in either scope.
Result<std::string, CoreError> files_path_text(FilesFeature& f, const std::string& window_id,
                                               const std::string& permission, const std::string& path) {
  const Resolver r = f.resolver();
  return f.core.store().read([&](const core::CoreState& s) -> Result<std::string, CoreError> {
    QV_TRY(check_files_permission(s, window_id, permission, false));
    QV_TRY_ASSIGN(bool pc, core::lookup_files_permission(s, window_id, permission));
    if (pc) {
      QV_TRY(check_pc_access(s, window_id, permission));
      QV_TRY_ASSIGN(ResolvedPcPath p, resolve_pc_path(r, f.pc_roots, f.core.host(), path));
      // In PC scope the resolved path is the answer; there is no grant text to build it from.
      return path_text(p.path);
    }
    QV_TRY_ASSIGN(fs::path root, resolve_files_root(s, window_id, permission, false));
    // Called for its checks alone; the resolved path is discarded. The answer uses the stored root
    // instead: if "/home/a/docs" is a link to "/mnt/d", "x.txt" is given as "/home/a/docs/x.txt",
    // not "/mnt/d/x.txt".
    QV_TRY(r.under_root(root, path, true, false));
    QV_TRY_ASSIGN(std::string stored, grant_root_path(s, window_id, permission));
    // The empty path is handled apart because joining it with "/" would add a trailing separator
    // to the root.
    return path_text(path.empty() ? fs::path(stored) : fs::path(stored) / path);
  });
}

}  // namespace

// The lambdas capture this call's locals by reference, so they must run before it returns and must
// not be kept.
Result<core::CoreResponse, CoreError> handle_files_request(FilesFeature& f, core::CoreRequest request) {
  using Answer = Result<core::CoreResponse, CoreError>;
  const Resolver r = f.resolver();
  // The picker, file handle and export operations are the client files' own.
  return cr::answer_files(request, cr::Answers{
    [&](cr::FilesPick& q) -> Answer { return answer_client_file(f.clients, q); },
    [&](cr::ClientFileOpen& q) -> Answer { return answer_client_file(f.clients, q); },
    [&](cr::FilesSavePrompt& q) -> Answer { return answer_client_file(f.clients, q); },
    [&](cr::ExportBegin& q) -> Answer { return answer_client_file(f.clients, q); },
    [&](cr::ExportTruncate& q) -> Answer { return answer_client_file(f.clients, q); },
    [&](cr::ExportClose& q) -> Answer { return answer_client_file(f.clients, q); },
    [&](cr::ExportAbort& q) -> Answer { return answer_client_file(f.clients, q); },
    [&](cr::FilesList& q) -> Answer { return files_list(f, q); },
    [&](cr::FilesDialogList& q) -> Answer { return files_dialog_list(f, q); },
    [&](cr::FilesDialogAnswer& q) -> Answer { return files_dialog_answer(f, q); },
    [&](cr::FilesRead& q) -> Answer { return files_read(f, q); },
    [&](cr::FilesWrite& q) -> Answer {
      QV_TRY_ASSIGN(WriteAccess a, write_access(f.core, q.window_id, q.permission));
      QV_TRY_ASSIGN(std::string revision, write_file_text(r, a.root, q.path, q.text, q.expected_revision));
      // Reached only after the write succeeded, since the macro above returns on an error. There
      // is no old path to report.
      emit_files_changed(f.core, a.stored_root, {FileChange{std::nullopt, q.path}});
      cr::reply::FilesWrite reply;
      reply.path = q.path;
      reply.revision = std::move(revision);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::FilesMkdir& q) -> Answer {
      QV_TRY_ASSIGN(WriteAccess a, write_access(f.core, q.window_id, q.permission));
      QV_TRY_ASSIGN(std::string made, create_folder(r, a.root, q.parent, q.name));
      // The event copies the path, so it has to come before the move into the reply.
      emit_files_changed(f.core, a.stored_root, {FileChange{std::nullopt, made}});
      cr::reply::FilesMkdir reply;
      reply.path = std::move(made);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::FilesRename& q) -> Answer {
      QV_TRY_ASSIGN(WriteAccess a, write_access(f.core, q.window_id, q.permission));
      QV_TRY_ASSIGN(FileChange c, rename_entry(r, a.root, q.path, q.name));
      emit_files_changed(f.core, a.stored_root, {c});
      cr::reply::FilesRename reply;
      // Both ends are dereferenced unchecked: rename_entry must fill from and to whenever it
      // succeeds.
      reply.from = *c.from;
      reply.to = *c.to;
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::FilesMove& q) -> Answer {
      QV_TRY_ASSIGN(WriteAccess a, write_access(f.core, q.window_id, q.permission));
      // Failures are kept per path: one that cannot be moved does not fail the request, and its
      // error travels in the reply beside the others' results.
      auto results = move_paths(r, a.root, q.paths, q.destination);
      emit_files_changed(f.core, a.stored_root, ok_changes(results, false));
      cr::reply::FilesMove reply;
      reply.results = file_op_results(results);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::FilesCopy& q) -> Answer {
      QV_TRY_ASSIGN(WriteAccess a, write_access(f.core, q.window_id, q.permission));
      auto results = copy_paths(r, a.root, q.paths, q.destination);
      // Passes true so that the event names just the new copies.
      emit_files_changed(f.core, a.stored_root, ok_changes(results, true));
      cr::reply::FilesCopy reply;
      reply.results = file_op_results(results);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::FilesRemove& q) -> Answer {
      QV_TRY_ASSIGN(WriteAccess a, write_access(f.core, q.window_id, q.permission));
      auto results = remove_paths(r, *f.desktop, a.root, q.paths, q.permanent);
      // Passes false, so a change keeps the old path that remove_paths reported.
      emit_files_changed(f.core, a.stored_root, ok_changes(results, false));
      cr::reply::FilesRemove reply;
      reply.results = file_op_results(results);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::FilesReveal& q) -> Answer {
      QV_TRY_ASSIGN(std::string text, files_path_text(f, q.window_id, q.permission, q.path));
      // Access was checked while the text was built. A failure of the desktop is sorted into not
      // found, then busy, with I/O as the rest, and names the path as requested, not the absolute
      // one.
      if (auto shown = f.desktop->reveal_path(text); !shown) {
        const IoError& e = shown.error();
        if (io_error_is_not_found(e)) return Err(err_file_reveal_open_not_found(q.path, e));
        if (io_error_is_system_busy(e)) return Err(err_file_reveal_open_busy(q.path, e));
        return Err(err_file_reveal_open_io(q.path, e));
      }
      return cr::CoreResponse(cr::reply::FilesReveal{});
    },
    [&](cr::FilesPrepareDefaultFolder& q) -> Answer {
      return prepare_default_folder(f.core, r, q.window_id, q.permission);
    },
    [&](cr::FilesAllowDefaultFolder& q) -> Answer {
      return allow_default_folder(f.core, r, q.window_id, q.permission);
    },
    [&](cr::FilesPath& q) -> Answer {
      QV_TRY_ASSIGN(std::string text, files_path_text(f, q.window_id, q.permission, q.path));
      cr::reply::FilesPath reply;
      reply.text = std::move(text);
      return cr::CoreResponse(std::move(reply));
    }},
    [&](core::CoreRequest& other) -> Answer {
      // "client.release", the core's own operation, reaches this family to let go of a window's files.
      if (other.op() == cr::CoreOp::ClientRelease) return answer_client_file(f.clients, other.get<cr::ClientRelease>());
      // Any other operation that reaches this family is refused.
      return Err(err_file_write_request_invalid());
    });
}

ClientFiles& client_files(FilesFeature& feature) { return feature.clients; }

std::shared_ptr<FilesFeature> attach_files(core::Core& core, std::shared_ptr<Desktop> desktop) {
  if (!desktop) desktop = system_desktop();
  auto feature = std::make_shared<FilesFeature>(core, std::move(desktop));
  // The core stores the handlers, so a strong pointer in them would keep the feature alive for as
  // long as the core holds them.
  std::weak_ptr<FilesFeature> weak = feature;
  core.attach(cr::CoreHandler::Files, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    // The locked pointer keeps the feature alive until this request is answered.
    auto f = weak.lock();
    if (!f) return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "files"));
    return handle_files_request(*f, std::move(request));
  });
  // "files.open" changes the shell state (a window raised or opened, its grant and state) in one commit.
  core.attach(cr::CoreHandler::State, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    using Answer = Result<core::CoreResponse, CoreError>;
    // Serves two cases: the feature is gone, or the state operation is not one answered here.
    const auto unavailable = [](const core::CoreRequest& other) -> Answer {
      return Err(err_shell_feature_unavailable(cr::core_op_name(other.op()), "state"));
    };
    auto f = weak.lock();
    if (!f) return unavailable(request);
    return cr::answer_state(
        request, [&](cr::FilesOpen& q) -> Answer { return files_open(f->core, f->resolver(), f->pc_roots, q); },
        unavailable);
  });
  core.attach_binary(cr::CoreHandler::Files, [weak](const core::BinaryRequest& request) -> Result<std::string, CoreError> {
    auto f = weak.lock();
    if (!f) return Err(err_shell_feature_unavailable(request.operation, "files"));
    return handle_client_bytes(f->clients, request);
  });
  // Files handed to clients are released when the server is switched, and again at shutdown
  // whatever the step's argument.
  core.update_device_event_hooks([weak](core::DeviceEventHooks& hooks) {
    hooks.switching_server.push_back([weak] {
      if (auto f = weak.lock()) f->clients.release_all();
    });
  });
  core.add_shutdown_step([weak](bool) {
    if (auto f = weak.lock()) f->clients.release_all();
  });
  return feature;
}

}  // namespace qv::files
